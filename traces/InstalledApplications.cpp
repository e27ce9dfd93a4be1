/*
 * Fills one process-wide set of flags saying which applications were found, and hands out the
 * address of a single flag by parent code. Browsers are judged by their bundle path, messengers
 * and three recent-file applications by whether a search of the preference domains for their name
 * printed anything. Both routes write to the same global, while GateOf only points into it, so a
 * gate read before the matching detection has run still shows false.
 */
#include "traces/InstalledApplications.h"

#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "traces/TraceDiscovery.h"
#include "traces/TraceResolver.h"

#include <sys/stat.h>

InstalledApplicationFlags InstalledApplications;

namespace traces {

namespace {

struct Probe
{
    const char *word;
    // A pointer to member, so one loop can set any flag of the struct from a table row.
    bool InstalledApplicationFlags::*flag;
};

// The probe words exactly, two blanks included.
const Probe MessengerProbes[] = {
    {"Adium", &InstalledApplicationFlags::adium},
    {"AIM", &InstalledApplicationFlags::aim},
    {"aMsn", &InstalledApplicationFlags::amsn},
    {"Fire", &InstalledApplicationFlags::fire},
    {"iChat.app", &InstalledApplicationFlags::iChat},
    {"ICQ", &InstalledApplicationFlags::icq},
    {"MSN  Messenger", &InstalledApplicationFlags::microsoftMessenger},
    {"Proteus", &InstalledApplicationFlags::proteus},
    {"Skype", &InstalledApplicationFlags::skype},
    {"Yahoo  Messenger", &InstalledApplicationFlags::yahooMessenger},
};

const Probe RecentFileProbes[] = {
    {"ViewIt", &InstalledApplicationFlags::viewIt},
    {"MPLayer", &InstalledApplicationFlags::mPlayer},
    {"VLC", &InstalledApplicationFlags::vlc},
};

void runProbes(const Probe *probes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (ProbeApplication(QString::fromLatin1(probes[i].word)))
            InstalledApplications.*(probes[i].flag) = true;
    }
}

void testApplication(const char *bundle, bool &flag)
{
    if (PathExists(QString::fromLatin1(bundle)))
        flag = true;
}

} // namespace

// Null stands both for a row without a gate and for an unknown code, so a caller must test the
// pointer before reading through it. The address refers to the global itself, so it stays valid
// and shows later detections too.
bool *GateOf(int parentCode)
{
    InstalledApplicationFlags &f = InstalledApplications;
    switch (parentCode) {
    case 201: return &f.camino;
    case 202: return &f.firefox;
    case 203: return &f.internetExplorer;
    case 204: return &f.omniWeb;
    case 205: return &f.opera;
    case 206: return &f.safari;
    case 208: return &f.flock;
    case 209: return &f.googleChrome;
    case 210: return &f.iCab;
    case 211: return &f.navigator;
    case 301: return &f.adium;
    case 302: return &f.aim;
    case 303: return &f.amsn;
    case 304: return &f.fire;
    case 305: return &f.iChat;
    case 306: return &f.icq;
    case 307: return &f.microsoftMessenger;
    case 308: return &f.proteus;
    case 309: return &f.skype;
    case 310: return &f.yahooMessenger;
    case 404: return &f.viewIt;
    case 408: return &f.vlc;
    case 409: return &f.mPlayer;
    default: return nullptr; // Adobe Flash Player and seven recent-file applications: always there
    }
}

void DetectInstalledBrowsers(const QString &home)
{
    InstalledApplicationFlags &f = InstalledApplications;
    testApplication("/Applications/Camino.app/", f.camino);
    testApplication("/Applications/Firefox.app/", f.firefox);
    testApplication("/Applications/Internet Explorer.app/", f.internetExplorer);
    testApplication("/Applications/OmniWeb.app/", f.omniWeb);
    testApplication("/Applications/Opera.app/", f.opera);
    testApplication("/Applications/Safari.app/", f.safari);
    testApplication("/Applications/Flock.app/", f.flock);
    testApplication("/Applications/Google Chrome.app/", f.googleChrome);
    if (PathExists(QStringLiteral("/Applications/iCab.app/")))
        FindICabVersion(home);
    f.iCab = true;
    testApplication("/Applications/Navigator.app/", f.navigator);
}

bool ProbeApplication(const QString &word)
{
    // A word with blanks goes to the tool as one argument per word.
    QStringList arguments{QStringLiteral("find")};
    // Skipping empty parts turns "MSN  Messenger" with its two blanks into the arguments find,
    // MSN, Messenger; otherwise an empty argument would stand between the words.
    arguments += word.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool answered = false;
    const QStringList lines = platform::probeLines(QStringLiteral("defaults"), arguments, QStringLiteral("/var/tmp/temp.txt"), &answered);
    // A search without an answer counts the same as one that printed nothing; runProbes then
    // leaves the flag as it was.
    return answered && !lines.isEmpty();
}

void ProbeMessengers()
{
    runProbes(MessengerProbes, std::size(MessengerProbes));
}

void ProbeRecentFileApplications()
{
    runProbes(RecentFileProbes, std::size(RecentFileProbes));
}

} // namespace traces
