#include "macsim/DefaultsFiles.h"
#include "macsim/Applet.h"
#include "platform/Machine.h"
#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace macsim {

namespace {

QString preferencesFolder()
{
    const QString user = platform::Machine::consoleUser();
    if (user.isEmpty())
        return QString();
    const QString home = user == QLatin1String("root") ? QStringLiteral("/private/var/root") : QStringLiteral("/Users/") + user;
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
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && platform::parsePlistDocument(f.readAll(), dictionary);
}

QString valueText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: return QStringLiteral("{...}");
    case QMetaType::QVariantList:
    case QMetaType::QStringList: return QStringLiteral("(...)");
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default: return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    }
}

} // namespace

int defaultsFind(const QStringList &arguments)
{
    const QString key = arguments.value(1);
    const QString folder = preferencesFolder();
    if (key.isEmpty() || folder.isEmpty())
        return 0;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.plist")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        QVariantMap dictionary;
        if (!readDomain(folder + QLatin1Char('/') + name, &dictionary) || !dictionary.contains(key))
            continue;
        out(QStringLiteral("Found 1 keys in domain '%1': {\n    %2 = %3;\n}\n")
                .arg(name.chopped(6), key, valueText(dictionary.value(key))));
    }
    return 0;
}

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
