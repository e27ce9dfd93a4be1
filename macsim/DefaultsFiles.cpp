#include "macsim/DefaultsFiles.h"
#include "macsim/Applet.h"
#include "platform/Machine.h"
#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"
#include "platform/UserHome.h"

#include <QDir>
#include <QFile>

namespace macsim {

namespace {

QString preferencesFolder()
{
    const QString home = platform::userHome(platform::Machine::consoleUser());
    if (home.isEmpty())
        return QString();
    return platform::hostPath(home + QStringLiteral("/Library/Preferences"));
}

// The file of a domain named by its name or by its full path (with or without ".plist").
QString domainFile(const QString &domain)
{
    QString file = domain.startsWith(QLatin1Char('/')) ? platform::hostPath(domain)
                                                       : preferencesFolder() + QLatin1Char('/') + domain;
    if (!file.endsWith(QLatin1String(".plist")))
        file += QStringLiteral(".plist");
    return file;
}

} // namespace

int defaultsDelete(const QStringList &arguments)
{
    const QString domain = arguments.value(1);
    const QString file = domainFile(domain);
    QVariantMap dictionary;
    if (domain.isEmpty() || !platform::readPlistFile(file, &dictionary)) {
        err(QStringLiteral("\nDomain (%1) not found.\nDefaults have not been changed.\n").arg(domain));
        return 1;
    }
    return QFile::remove(file) ? 0 : 1;
}

} // namespace macsim
