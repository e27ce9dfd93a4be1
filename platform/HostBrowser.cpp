/*
 * Decides whether a page can be shown on the host's desktop and starts the opener for it.
 * showOnHostDesktop asks in turn for a simulated root, an opener and a host file, and returns
 * false at the first that is lacking, before any process is started.
 */
#include "platform/HostBrowser.h"

#include "platform/SystemRoot.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

namespace platform {

const QStringList &hostOpenerCandidates()
{
    static const QStringList candidates = {QStringLiteral("/usr/bin/xdg-open"), QStringLiteral("/bin/xdg-open")};
    return candidates;
}

QString hostBrowserOpener(const QProcessEnvironment &environment, const QString &qtPlatform,
                          const QStringList &candidates)
{
    // Only the exact value "0" switches the browser off; an unset variable or another value does
    // not.
    if (environment.value(QStringLiteral("NORQUIL_HOST_BROWSER")) == QLatin1String("0"))
        return {};
    if (qtPlatform == QLatin1String("offscreen") || qtPlatform == QLatin1String("minimal"))
        return {};
    // One of the two variables is enough.
    if (environment.value(QStringLiteral("DISPLAY")).isEmpty()
        && environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return {};
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        // The first usable candidate wins. A relative one is passed over, as its meaning would
        // depend on the working directory.
        if (info.isAbsolute() && info.isFile() && info.isExecutable())
            return candidate;
    }
    return {};
}

QString hostBrowserFile(const QString &url)
{
    const QUrl address(url);
    if (!address.isValid() || !address.isLocalFile())
        return {};
    // The address names the page by its path on the Mac.
    const QString local = address.toLocalFile();
    if (!local.startsWith(QLatin1Char('/')))
        return {};
    // The checks below need the host's path: the Mac path itself may name nothing, or another
    // file, on the host.
    const QFileInfo info(hostPath(local));
    const QString suffix = info.suffix().toLower();
    if (suffix != QLatin1String("htm") && suffix != QLatin1String("html") && suffix != QLatin1String("pdf"))
        return {};
    // isFile follows links and is true for a link to a regular file, so links need their own test.
    if (!info.isAbsolute() || info.isSymLink() || !info.isFile())
        return {};
    return info.absoluteFilePath();
}

bool showOnHostDesktop(const QString &url)
{
    // On the real root the desktop's own opener already has the address.
    if (systemRoot().isEmpty())
        return false;
    // platformName belongs to a GUI application; under a plain core application, or none, the
    // environment variable has to tell.
    const QString platformName = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        ? QGuiApplication::platformName()
        : QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
    const QString opener = hostBrowserOpener(QProcessEnvironment::systemEnvironment(), platformName);
    if (opener.isEmpty())
        return false;
    const QString file = hostBrowserFile(url);
    if (file.isEmpty())
        return false;
    QProcess process;
    process.setProgram(opener);
    process.setArguments({file});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // True means that the opener was started, not that a page appeared.
    return process.startDetached();
}

} // namespace platform
