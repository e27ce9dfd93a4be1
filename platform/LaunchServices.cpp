/*
 * Turns the text into a URL first and gives up on an empty or invalid one, so that the log holds
 * accepted addresses, written as they were passed in.
 */
#include "platform/LaunchServices.h"
#include "platform/SystemRoot.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QUrl>

namespace platform {

QString openedUrlsLog()
{
    return hostPath(QStringLiteral("/.macsim/opened-urls.log"));
}

bool openUrl(const QString &url)
{
    const QUrl address = QUrl::fromEncoded(url.toUtf8());
    if (!address.isValid() || address.isEmpty())
        return false;
    // Opening a file for appending does not create its folder.
    QDir().mkpath(hostPath(QStringLiteral("/.macsim")));
    QFile log(openedUrlsLog());
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(url.toUtf8() + '\n');
    // A test or demo machine never starts a real browser.
    if (!systemRoot().isEmpty())
        return true;
    return QDesktopServices::openUrl(address);
}

} // namespace platform
