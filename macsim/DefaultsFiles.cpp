#include "macsim/DefaultsFiles.h"
#include "macsim/Applet.h"
#include "platform/Machine.h"
#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"
#include "platform/UserHome.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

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

bool readDomain(const QString &file, QVariantMap *dictionary)
{
    return platform::readPlistFile(file, dictionary);
}

} // namespace

int defaultsDelete(const QStringList &arguments)
{
    const QString domain = arguments.value(1);
    const QString key = arguments.value(2);
    const QString file = domainFile(domain);
    QVariantMap dictionary;
    if (domain.isEmpty() || !readDomain(file, &dictionary)) {
        err(QStringLiteral("\nDomain (%1) not found.\nDefaults have not been changed.\n").arg(domain));
        return 1;
    }
    if (key.isEmpty()) {
        if (!QFile::remove(file))
            return 1;
        return 0;
    }
    if (!dictionary.contains(key)) {
        err(QStringLiteral("\nThe domain/default pair of (%1, %2) does not exist\n").arg(domain, key));
        return 1;
    }
    dictionary.remove(key);
    QSaveFile save(file);
    if (!save.open(QIODevice::WriteOnly) || save.write(platform::plistXmlDocument(dictionary)) < 0 || !save.commit())
        return 1;
    return 0;
}

} // namespace macsim
