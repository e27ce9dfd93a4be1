#include "app/DefaultBrowser.h"

#include "app/ConsoleUser.h"
#include "app/OsVersion.h"
#include "platform/HostBrowser.h"
#include "platform/LaunchServices.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

QString DefaultBrowserName;

namespace {

const QString BrowserFile = QStringLiteral("/.browser");
const QString BrowserPathFile = QStringLiteral("/.browserPath");
const QString LsRegister = QStringLiteral(
    "/System/Library/Frameworks/CoreServices.framework/Versions/A/Frameworks/"
    "LaunchServices.framework/Versions/A/Support/lsregister");

// A folder by the simulated Mac's path; a link to one does not count.
bool isFolder(const QString &macPath)
{
    const QFileInfo info(platform::hostPath(macPath));
    return info.isDir() && !info.isSymLink();
}

// The last dot-separated word of the identifier in double quotes on the handler line.
QString handlerApplication(QString line)
{
    line.replace(QLatin1Char('"'), QLatin1Char('*'));
    const QString identifier = line.section(QLatin1Char('*'), 1, 1);
    const QStringList words = identifier.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : words.last();
}

// On 10.6 `open -a` wants the bundle's path: /Applications first, else what Launch Services
// has registered (outside the Trash).
QString bundlePath(const QString &name)
{
    const QString inApplications = QStringLiteral("/Applications/") + name + QStringLiteral(".app");
    if (isFolder(inApplications))
        return inApplications;

    const platform::ToolResult dump = platform::runTool(LsRegister, {QStringLiteral("-dump")});
    const QStringList lines = QString::fromUtf8(dump.standardOutput).split(QLatin1Char('\n'));
    // The name comes from the user's preferences: it is matched as text, never as a pattern.
    const QRegularExpression piece(QStringLiteral("/.*") + QRegularExpression::escape(name)
                                   + QStringLiteral(".app"));
    QByteArray candidates;
    // Each bundle line and the line after it (where the bundle's path stands).
    for (int i = 0; i < lines.size(); ++i) {
        const bool kept = lines.at(i).startsWith(QLatin1String("bundle"))
            || (i > 0 && lines.at(i - 1).startsWith(QLatin1String("bundle")));
        if (!kept)
            continue;
        const QRegularExpressionMatch match = piece.match(lines.at(i));
        if (match.hasMatch())
            candidates += match.captured(0).toUtf8() + '\n';
    }

    QString found;
    if (platform::writeCaptureFile(BrowserPathFile, candidates)) {
        const QStringList paths = platform::readCaptureLines(BrowserPathFile);
        for (const QString &path : paths) {
            if (path.contains(name + QStringLiteral(".app"), Qt::CaseInsensitive)
                && !path.contains(QLatin1String(".Trash"), Qt::CaseInsensitive) && isFolder(path)) {
                found = path;
                break;
            }
        }
    }
    platform::removeCaptureFile(BrowserPathFile);
    return found;
}

} // namespace

void DetectDefaultBrowser()
{
    ConsoleUserHome();
    // Nobody at the console: there are no per-user preferences to read.
    if (ConsoleUserName.isEmpty())
        return;

    // Read only if this call made it: a stale or planted file counts as no answer.
    const QStringList lines = platform::probeLines(
        QStringLiteral("/usr/bin/defaults"),
        {QStringLiteral("read"), HomeBase + ConsoleUserName + QStringLiteral("/Library/Preferences/com.apple.LaunchServices")},
        BrowserFile);
    QString handler;
    bool matched = false;
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).contains(QLatin1String("LSHandlerURLScheme = http")))
            continue;
        matched = true;
        // The role is either on the scheme's own line or on the line before it.
        if (lines.at(i).contains(QLatin1String("LSHandlerRoleAll")) || i == 0)
            handler = lines.at(i);
        else
            handler = lines.at(i - 1);
        break;
    }

    if (!matched)
        DefaultBrowserName.clear();
    if (handler.contains(QLatin1String("LSHandlerRoleAll"))) {
        const QString application = handlerApplication(handler);
        if (!application.isEmpty())
            DefaultBrowserName = application;
    }

    // Version digits and dots are no part of the name: browser5 is browser.
    for (int n = 0; n <= 10; ++n)
        DefaultBrowserName.remove(QString::number(n));
    DefaultBrowserName.remove(QLatin1Char('.'));

    if (DefaultBrowserName.contains(QLatin1String("explorer")))
        DefaultBrowserName = QStringLiteral("Internet Explorer");
    else if (DefaultBrowserName.contains(QLatin1String("chrome")))
        DefaultBrowserName = QStringLiteral("Google Chrome");

    if (ConsoleUserName != QLatin1String("root") && !DefaultBrowserName.isEmpty()
        && OsProductVersion().contains(QLatin1String("10.6"))) {
        const QString path = bundlePath(DefaultBrowserName);
        if (!path.isEmpty())
            DefaultBrowserName = path;
    }
}

void OpenInBrowser(const QString &url)
{
    if (!DefaultBrowserName.isEmpty())
        platform::runTool(QStringLiteral("/usr/bin/open"), {QStringLiteral("-a"), DefaultBrowserName, url});
    else
        platform::openUrl(url);
    // The simulated Mac only records the request; a help page or the agreement document is also
    // shown in the host's browser where the host has a desktop.
    platform::showOnHostDesktop(url);
}
