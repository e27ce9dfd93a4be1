// The wiping page's trace trees on a large home: 20,000 files in the Safari cache, a ten-level
// link loop in the preferences and in the Skype folder (walked on every build), a link to "/".
// Builds the four trees with detection and the enabling passes, as a new wiping page does, then
// sizes every enabled item's paths (links not followed). Prints the time of each and the peak
// memory; everything lives in a temporary machine root.
//
// usage: norquil-bench-traces [--files N] [--repeat N]

#include "app/ConsoleUser.h"
#include "traces/InstalledApplications.h"
#include "traces/TraceResolver.h"
#include "traces/TraceTrees.h"
#include "../BenchMemory.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// Bytes under a host path, links not followed.
qint64 sizeOf(const QByteArray &host)
{
    struct stat st;
    // lstat describes a link itself, so a link is never taken for a folder here; that alone ends
    // the recursion inside the link loops. A path that does not exist adds 0.
    if (::lstat(host.constData(), &st) != 0)
        return 0;
    // Only regular files count, by their length and not by the blocks they occupy; links, pipes
    // and sockets give 0.
    if (!S_ISDIR(st.st_mode))
        return S_ISREG(st.st_mode) ? st.st_size : 0;
    qint64 total = 0;
    if (DIR *dir = ::opendir(host.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            // Every folder lists itself and its parent; descending into either would recurse
            // without end.
            if (qstrcmp(entry->d_name, ".") && qstrcmp(entry->d_name, ".."))
                total += sizeOf(host + '/' + entry->d_name);
        }
        ::closedir(dir);
    }
    return total;
}

// Nests `levels` folders named "level" under hostFolder, each with a link "loop" that leads two
// folders up from the one holding it. The loop in hostFolder/level reaches hostFolder's parent,
// the one in hostFolder/level/level reaches hostFolder. A walk that follows links therefore keeps
// coming back to folders it has already seen.
void linkLoop(const QString &hostFolder, int levels)
{
    QString at = hostFolder;
    for (int i = 0; i < levels; ++i) {
        at += QStringLiteral("/level");
        // mkpath also makes missing parents, so the first pass creates hostFolder itself.
        QDir().mkpath(at);
        QFile::link(QStringLiteral("../.."), at + QStringLiteral("/loop"));
    }
    // These two are absolute host paths: "back" closes the loop from the deepest folder, and
    // "root" leads out of the temporary folder to the host's own "/".
    QFile::link(hostFolder, at + QStringLiteral("/back"));
    QFile::link(QStringLiteral("/"), hostFolder + QStringLiteral("/root"));
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("files"), QStringLiteral("files in the Safari cache"), QStringLiteral("N"), QStringLiteral("20000")});
    parser.addOption({QStringLiteral("repeat"), QStringLiteral("page builds"), QStringLiteral("N"), QStringLiteral("3")});
    parser.process(app);
    // toInt gives 0 for text that is no number: then no cache files are made, or no round runs.
    const int files = parser.value(QStringLiteral("files")).toInt();
    const int repeat = parser.value(QStringLiteral("repeat")).toInt();

    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    const QString r = root.path();
    QDir().mkpath(r + QStringLiteral("/.macsim"));
    QDir().mkpath(r + QStringLiteral("/var/tmp"));
    QDir().mkpath(r + QStringLiteral("/Applications/Safari.app"));
    QFile machine(r + QStringLiteral("/.macsim/machine.json"));
    machine.open(QIODevice::WriteOnly);
    machine.write("{\"consoleUser\": \"alice\", \"system\": {\"productVersion\": \"10.6.8\"},"
                  " \"preferences\": {\"com.skype.skype\": {\"Volume\": 1}}}");
    machine.close();
    const QString home = r + QStringLiteral("/Users/alice");
    const QString cache = home + QStringLiteral("/Library/Caches/com.apple.Safari");
    for (int i = 0; i < files; ++i) {
        // A thousand files to a folder: file 2500 lands in fsCachedData2, and the default 20000
        // fill fsCachedData0 to fsCachedData19. The folder is made when its first file comes up.
        const QString folder = cache + QStringLiteral("/fsCachedData%1").arg(i / 1000);
        if (i % 1000 == 0)
            QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/%1").arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(512, 'c'));
    }
    QDir().mkpath(home + QStringLiteral("/Library/Safari"));
    // Opening for writing is enough to create the file, which stays empty and is closed with the
    // temporary object.
    QFile(home + QStringLiteral("/Library/Safari/History.plist")).open(QIODevice::WriteOnly);
    linkLoop(home + QStringLiteral("/Library/Preferences"), 10);
    linkLoop(home + QStringLiteral("/Library/Application Support/Skype"), 10);
    // The variable is set before the first call into the application's own code, and only once the
    // home is complete.
    qputenv("NORQUIL_ROOT", r.toLocal8Bit());
    ConsoleUserHome();

    std::printf("home: %d files in the Safari cache, 10-level link loops in the preferences and Skype\n", files);
    for (int round = 0; round < repeat; ++round) {
        QElapsedTimer clock;
        clock.start();
        // New trees each round, so every build starts from empty widgets.
        QTreeWidget browsers, messengers, recent, logs;
        QString profile;
        traces::DetectInstalledBrowsers(HomePrefix());
        traces::BuildPageBrowserTree(&browsers, HomePrefix());
        // The pass works on rows that are already there, so each tree is built before its own
        // pass.
        traces::DisableMissingItems(&browsers, [&](int code) { return traces::GetBrowserTraceFiles(code, HomePrefix(), profile); }, false);
        traces::ProbeMessengers();
        traces::BuildPageMessengerTree(&messengers);
        traces::ProbeRecentFileApplications();
        traces::BuildPageRecentFileHistoryTree(&recent);
        traces::BuildPageSystemLogTree(&logs);
        traces::DisableMissingItems(&logs, [&](int code) { return traces::GetSystemTraceFiles(code, HomePrefix(), profile); }, true);
        traces::DisableMissingItems(&messengers, [&](int code) { return traces::GetMessengerTraceFiles(code, HomePrefix(), profile); }, true);
        // The clock runs on, so the second figure printed includes this one; sizing alone took
        // total minus built.
        const qint64 built = clock.elapsed();

        qint64 bytes = 0;
        int items = 0;
        for (QTreeWidgetItemIterator it(&browsers); *it; ++it) {
            const int code = traces::RowCode(*it);
            // Rows with a code outside 1 to 99, such as 208, are passed over, as are disabled
            // ones.
            if (code < 1 || code > 99 || (*it)->isDisabled())
                continue;
            ++items;
            // The paths come without the machine root, so r goes in front before the host is
            // asked. A path listed by two items is counted twice.
            for (const QString &path : traces::GetBrowserTraceFiles(code, HomePrefix(), profile))
                bytes += sizeOf((r + path).toLocal8Bit());
        }
        const qint64 total = clock.elapsed();
        std::printf("round %d: trees built in %lld ms (13 tool probes included), %d items sized (%lld bytes) by %lld ms; peak memory %ld KiB\n",
                    round + 1, static_cast<long long>(built), items, static_cast<long long>(bytes),
                    static_cast<long long>(total), benchmemory::peakResidentKiB());
    }
    // On return the temporary root is deleted; Qt removes the links themselves and does not follow
    // them.
    return 0;
}
