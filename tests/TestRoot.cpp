/*
 * Isolates a test program from the real user's folders and gives each test a folder that plays the
 * Mac's file system. A static object redirects the home and temporary folders through the
 * environment, normally before any TestRoot exists, so the root's QTemporaryDir lands inside the
 * private folder too. TestRoot then makes its tree, writes the machine description and sets
 * NORQUIL_ROOT. That variable belongs to the whole process, so nested roots must end in reverse
 * order of their making.
 */
#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {

// Every test program runs with HOME, the XDG folders and TMPDIR inside a temporary folder of its
// own, made before main() and removed when the program ends: whatever Qt, a sound back end or a
// tool started by a test keeps in the user's folders lands there, never in the real home.
class PrivateHome
{
public:
    PrivateHome()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/norquil-test-XXXXXX";
        // mkdtemp replaces the X's in place, so afterwards the pattern holds the real folder name.
        // TMPDIR is read above, before the loop below points it into this folder.
        if (!::mkdtemp(pattern.data())) {
            std::perror("cannot make the test's private home folder");
            std::exit(1);
        }
        m_top = pattern;
        const struct { const char *variable; const char *folder; } places[] = {
            {"HOME", "home"}, {"XDG_CONFIG_HOME", "home/.config"}, {"XDG_CACHE_HOME", "home/.cache"},
            {"XDG_DATA_HOME", "home/.local/share"}, {"XDG_STATE_HOME", "home/.local/state"},
            {"XDG_RUNTIME_DIR", "runtime"}, {"TMPDIR", "tmp"},
        };
        for (const auto &place : places) {
            const std::filesystem::path path = m_top / place.folder;
            std::error_code error;
            std::filesystem::create_directories(path, error);
            // Sets exactly 0700 whatever the umask, as XDG_RUNTIME_DIR requires of its folder.
            std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
            ::setenv(place.variable, path.c_str(), 1);
        }
    }

    ~PrivateHome()
    {
        if (m_top.empty())
            return;
        std::error_code error;
        std::filesystem::remove_all(m_top, error);
    }

private:
    std::filesystem::path m_top;
};

const PrivateHome privateHome;

} // namespace

TestRoot::TestRoot(const QJsonObject &machine)
{
    // Kept apart from the value, since qgetenv gives an empty array both for an unset variable and
    // for an empty one.
    m_hadRoot = qEnvironmentVariableIsSet("NORQUIL_ROOT");
    m_previousRoot = qgetenv("NORQUIL_ROOT");
    // Without a folder NORQUIL_ROOT stays as it was, so a test has to check isValid() first.
    if (!m_dir.isValid())
        return;
    for (const char *dir : {"/.macsim", "/var/tmp", "/tmp", "/private/var/root/Library/Preferences",
                            "/Users", "/Applications", "/Library/LaunchAgents", "/Library/Preferences",
                            "/Volumes", "/etc", "/dev"})
        QDir().mkpath(m_dir.path() + QLatin1String(dir));
    // Needs the .macsim folder made above, because QFile does not create missing parent folders.
    writeMachine(machine);
    qputenv("NORQUIL_ROOT", m_dir.path().toLocal8Bit());
}

TestRoot::~TestRoot()
{
    if (m_hadRoot)
        qputenv("NORQUIL_ROOT", m_previousRoot);
    else
        qunsetenv("NORQUIL_ROOT");
}

void TestRoot::writeMachine(const QJsonObject &machine) const
{
    QFile file(m_dir.path() + QStringLiteral("/.macsim/machine.json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(machine).toJson());
}

QStringList TestRoot::calls() const
{
    QFile file(m_dir.path() + QStringLiteral("/.macsim/calls.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A log of "a\nb\n" splits into "a", "b" and "", and the last is no call.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void TestRoot::clearCalls() const
{
    // With the file gone, calls() returns an empty list until something is logged again.
    QFile::remove(m_dir.path() + QStringLiteral("/.macsim/calls.log"));
}

// The gestalt values agree with productVersion 10.6.8 (sysa 10, sys3 6, sysv 0x1068), so change
// them together.
QJsonObject TestRoot::defaultMachine()
{
    return QJsonObject{
        {QStringLiteral("consoleUser"), QStringLiteral("alice")},
        {QStringLiteral("localHostName"), QStringLiteral("alices-mac")},
        {QStringLiteral("system"), QJsonObject{{QStringLiteral("productName"), QStringLiteral("Mac OS X")},
                                               {QStringLiteral("productVersion"), QStringLiteral("10.6.8")},
                                               {QStringLiteral("buildVersion"), QStringLiteral("10K549")}}},
        {QStringLiteral("gestalt"), QJsonObject{{QStringLiteral("sysa"), 10},
                                                {QStringLiteral("sysv"), 0x1068},
                                                {QStringLiteral("sys3"), 6},
                                                {QStringLiteral("cput"), 0}}},
        {QStringLiteral("media"), QJsonArray()},
    };
}
