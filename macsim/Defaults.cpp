// defaults: the preference domains of the simulated Mac. A domain is the property-list file
// <home>/Library/Preferences/<domain>.plist of the console user (XML or binary, as a Mac keeps
// them) or, for fixtures, an entry of the machine description's "preferences"; one map of a
// domain to its file (macsim::domainFile) serves `read`, `find` and `delete`. `read` prints a
// domain or one key in the old property-list text of the Mac's tool; `find WORD` prints every
// domain whose name, keys or values hold the word (letter case ignored) as
// "Found N keys in domain 'D': {...}"; `delete DOMAIN KEY` removes the key from the file, which
// keeps its format and every other value exactly as it was. A domain file that is there but
// cannot be read (broken, or beyond the reader's bounds) is never taken for a missing domain:
// `read` and `delete` fail on it, and `find` names it on standard error and exits 1 after listing
// what it found elsewhere.

#include "macsim/Applet.h"
#include "macsim/DefaultsFiles.h"
#include "platform/Machine.h"
#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"
#include "platform/UserHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

QString indent(int level)
{
    return QString(level * 4, QLatin1Char(' '));
}

// Words of letters, digits and '_' stand bare; anything else is quoted ("com.apple.Safari", "-").
QString quoted(const QString &text)
{
    static const QRegularExpression bare(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (bare.match(text).hasMatch())
        return text;
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// A value in the old property-list text, appended to the text so far: each level's text is
// written once, never copied into the level above it.
void describe(const QVariant &value, int level, QString &out)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        out += QStringLiteral("{\n");
        for (auto it = map.begin(); it != map.end(); ++it) {
            out += indent(level + 1) + quoted(it.key()) + QStringLiteral(" = ");
            describe(it.value(), level + 1, out);
            out += QStringLiteral(";\n");
        }
        out += indent(level) + QLatin1Char('}');
        return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList items = value.toList();
        out += QStringLiteral("(\n");
        for (qsizetype i = 0; i < items.size(); ++i) {
            out += indent(level + 1);
            describe(items.at(i), level + 1, out);
            out += i + 1 < items.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
        }
        out += indent(level) + QLatin1Char(')');
        return;
    }
    case QMetaType::Bool:
        out += value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        return;
    case QMetaType::Double: {
        const double number = value.toDouble();
        const bool whole = std::isfinite(number) && std::fabs(number) < 9e18 && number == double(qint64(number));
        out += whole ? QString::number(qint64(number)) : QString::number(number);
        return;
    }
    case QMetaType::LongLong:
    case QMetaType::Int:
        out += QString::number(value.toLongLong());
        return;
    case QMetaType::ULongLong:
        out += QString::number(value.toULongLong());
        return;
    case QMetaType::QByteArray:
        out += QLatin1Char('<') + QString::fromLatin1(value.toByteArray().toHex(' ')) + QLatin1Char('>');
        return;
    case QMetaType::QDateTime:
        out += QLatin1Char('"') + value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000\"");
        return;
    case QMetaType::QString:
        out += quoted(value.toString());
        return;
    default:
        out += QStringLiteral("\"\"");
        return;
    }
}

QString describe(const QVariant &value, int level)
{
    QString out;
    describe(value, level, out);
    return out;
}

// Whether a value holds the word (letter case ignored) where its text shows it: in a key or in
// the text of a string, number, date or data. Each part is searched on its own, never the whole
// value's text, so that a search takes time linear in the value.
bool holdsWord(const QVariant &value, const QString &word)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (quoted(it.key()).contains(word, Qt::CaseInsensitive) || holdsWord(it.value(), word))
                return true;
        }
        return false;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList items = value.toList();
        return std::any_of(items.cbegin(), items.cend(), [&](const QVariant &item) { return holdsWord(item, word); });
    }
    default:
        return describe(value, 0).contains(word, Qt::CaseInsensitive);
    }
}

QString consoleHome()
{
    return platform::userHome(platform::Machine::consoleUser());
}

using Load = macsim::DomainFile::Load;

// A domain file parsed, through the same bounded reader as the program's own, for reading only
// (a change goes through macsim::DomainFile). A link is not followed and counts as missing; a
// file that is there but is no readable dictionary is unreadable.
Load loadFile(const QString &hostFile, QVariantMap *dictionary)
{
    const QFileInfo info(hostFile);
    if (hostFile.isEmpty() || info.isSymLink() || !info.exists())
        return Load::Missing;
    return platform::readPlistFile(hostFile, dictionary) ? Load::Read : Load::Unreadable;
}

void unreadableDomain(const QString &domain)
{
    macsim::err(QStringLiteral("Could not read domain %1; exiting\n").arg(domain));
}

QJsonObject machinePreferences()
{
    return platform::Machine::load().value(QLatin1String("preferences")).toObject();
}

// A domain of the machine description, named as it keys it or by the last part of a path.
QString machineDomainKey(const QJsonObject &preferences, const QString &domain)
{
    if (preferences.contains(domain))
        return domain;
    QString name = domain.section(QLatin1Char('/'), -1);
    if (name.endsWith(QLatin1String(".plist")))
        name.chop(6);
    return preferences.contains(name) ? name : QString();
}

void missingPair(const QString &domain, const QString &key)
{
    macsim::err(QStringLiteral("\nThe domain/default pair of (%1, %2) does not exist\n").arg(domain, key));
}

int readDomain(const QStringList &arguments)
{
    const QString domain = arguments.value(1);
    QVariant value;
    QVariantMap dictionary;
    const Load load = loadFile(macsim::domainFile(domain), &dictionary);
    if (load == Load::Unreadable) {
        unreadableDomain(domain);
        return 1;
    }
    if (load == Load::Read) {
        value = dictionary;
    } else {
        const QJsonObject preferences = machinePreferences();
        const QString key = machineDomainKey(preferences, domain);
        if (key.isEmpty()) {
            missingPair(domain, arguments.value(2));
            return 1;
        }
        const QJsonValue json = preferences.value(key);
        // A domain given as text is printed as it stands: fixtures with a layout of their own.
        if (json.isString() && arguments.size() < 3) {
            QString text = json.toString();
            if (!text.endsWith(QLatin1Char('\n')))
                text += QLatin1Char('\n');
            macsim::out(text);
            return 0;
        }
        value = json.toVariant();
    }
    if (arguments.size() >= 3) {
        const QVariantMap map = value.toMap();
        if (!map.contains(arguments.at(2))) {
            missingPair(domain, arguments.at(2));
            return 1;
        }
        const QVariant entry = map.value(arguments.at(2));
        macsim::out((entry.typeId() == QMetaType::QString ? entry.toString() : describe(entry, 0)) + QLatin1Char('\n'));
        return 0;
    }
    macsim::out(describe(value, 0) + QLatin1Char('\n'));
    return 0;
}

// Every domain of the console user's preferences and of the machine description, by name; the
// files that cannot be read go to *unreadable.
QMap<QString, QVariantMap> allDomains(QStringList *unreadable)
{
    QMap<QString, QVariantMap> domains;
    const QJsonObject preferences = machinePreferences();
    for (auto it = preferences.begin(); it != preferences.end(); ++it) {
        if (it.value().isObject() && !it.key().startsWith(QLatin1Char('/')))
            domains.insert(it.key(), it.value().toObject().toVariantMap());
    }
    const QString home = consoleHome();
    if (!home.isEmpty()) {
        const QDir folder(platform::hostPath(home + QStringLiteral("/Library/Preferences")));
        // Listed by the same map that `read` and `delete` use: a file whose name gives no domain
        // that leads back to it ("x.PLIST") is none, and a hidden one is one like any other.
        const QFileInfoList files =
            folder.entryInfoList({QStringLiteral("*.plist")}, QDir::Files | QDir::Hidden | QDir::CaseSensitive, QDir::Name);
        for (const QFileInfo &info : files) {
            const QString domain = macsim::fileDomain(info.fileName());
            if (domain.isEmpty() || info.isSymLink())
                continue;
            QVariantMap dictionary;
            const Load load = loadFile(macsim::domainFile(domain), &dictionary);
            if (load == Load::Read)
                domains.insert(domain, dictionary);
            else if (load == Load::Unreadable)
                *unreadable << domain;
        }
    }
    return domains;
}

int findWord(const QStringList &arguments)
{
    const QString word = arguments.value(1);
    if (word.isEmpty()) {
        macsim::err(QStringLiteral("Command line interface to a user's defaults.\n"));
        return 255;
    }
    QStringList unreadable;
    const QMap<QString, QVariantMap> domains = allDomains(&unreadable);
    for (auto it = domains.begin(); it != domains.end(); ++it) {
        QVariantMap found;
        if (it.key().contains(word, Qt::CaseInsensitive)) {
            found = it.value();
        } else {
            for (auto entry = it.value().begin(); entry != it.value().end(); ++entry) {
                if (entry.key().contains(word, Qt::CaseInsensitive) || holdsWord(entry.value(), word))
                    found.insert(entry.key(), entry.value());
            }
        }
        if (found.isEmpty())
            continue;
        macsim::out(QStringLiteral("Found %1 keys in domain '%2': ").arg(found.size()).arg(it.key())
                    + describe(found, 0) + QLatin1Char('\n'));
    }
    // A domain that could not be searched may hold the word: the search is incomplete.
    for (const QString &domain : std::as_const(unreadable))
        macsim::err(QStringLiteral("Could not read domain %1\n").arg(domain));
    return unreadable.isEmpty() ? 0 : 1;
}

int deleteKey(const QStringList &arguments)
{
    const QString domain = arguments.value(1);
    const QString key = arguments.value(2);
    // The file is changed as it is held, not through values read from it: every other entry is
    // written back exactly as it was, in the file's own format.
    macsim::DomainFile file(macsim::domainFile(domain));
    platform::PlistDocument document;
    const Load load = file.read(&document);
    if (load == Load::Unreadable) {
        unreadableDomain(domain);
        return 1;
    }
    if (load == Load::Read) {
        if (!document.remove(key)) {
            missingPair(domain, key);
            return 1;
        }
        if (!file.replace(document.data())) {
            macsim::err(QStringLiteral("Could not write domain %1; exiting\n").arg(domain));
            return 1;
        }
        return 0;
    }
    QJsonObject machine = platform::Machine::load();
    QJsonObject preferences = machine.value(QLatin1String("preferences")).toObject();
    const QString name = machineDomainKey(preferences, domain);
    QJsonObject values = preferences.value(name).toObject();
    if (name.isEmpty() || !values.contains(key)) {
        missingPair(domain, key);
        return 1;
    }
    values.remove(key);
    preferences.insert(name, values);
    machine.insert(QStringLiteral("preferences"), preferences);
    platform::Machine::save(machine);
    return 0;
}

int defaults(const QStringList &arguments)
{
    const QString verb = arguments.value(0);
    if (verb == QLatin1String("read") && arguments.size() >= 2)
        return readDomain(arguments);
    if (verb == QLatin1String("find") && arguments.size() >= 2)
        return findWord(arguments);
    if (verb == QLatin1String("delete") && arguments.size() >= 3)
        return deleteKey(arguments);
    // A whole domain: its file goes.
    if (verb == QLatin1String("delete") && arguments.size() == 2)
        return macsim::defaultsDelete(arguments);
    macsim::err(QStringLiteral("Command line interface to a user's defaults.\n"));
    return 255;
}

} // namespace

MACSIM_APPLET("defaults", defaults);
