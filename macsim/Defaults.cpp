// defaults: reads preference domains from the machine description and prints them in the old
// property-list text that the Mac's tool prints ("read").

#include "macsim/Applet.h"
#include "macsim/DefaultsFiles.h"
#include "platform/Machine.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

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
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString describe(const QJsonValue &value, int level)
{
    switch (value.type()) {
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QString text = QStringLiteral("{\n");
        for (auto it = object.begin(); it != object.end(); ++it) // keys in sorted order, as the Mac prints them
            text += indent(level + 1) + quoted(it.key()) + QStringLiteral(" = ") + describe(it.value(), level + 1)
                + QStringLiteral(";\n");
        return text + indent(level) + QLatin1Char('}');
    }
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        QStringList items;
        for (const QJsonValue &item : array)
            items << indent(level + 1) + describe(item, level + 1);
        return QStringLiteral("(\n") + items.join(QStringLiteral(",\n")) + (items.isEmpty() ? QString() : QStringLiteral("\n"))
            + indent(level) + QLatin1Char(')');
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        return number == qint64(number) ? QString::number(qint64(number)) : QString::number(number);
    }
    case QJsonValue::String:
        return quoted(value.toString());
    default:
        return QStringLiteral("\"\"");
    }
}

// A domain is named as the machine description keys it: by its full path
// ("/Users/alice/Library/Preferences/com.apple.LaunchServices") or by its name alone.
QJsonValue domainValue(const QString &domain)
{
    const QJsonObject preferences = platform::Machine::load().value(QLatin1String("preferences")).toObject();
    if (preferences.contains(domain))
        return preferences.value(domain);
    QString name = domain.section(QLatin1Char('/'), -1);
    if (name.endsWith(QLatin1String(".plist")))
        name.chop(6);
    return preferences.value(name);
}

int readDomain(const QStringList &arguments)
{
    const QString domain = arguments.value(1);
    const QJsonValue value = domainValue(domain);
    if (value.isUndefined()) {
        macsim::err(QStringLiteral("\nThe domain/default pair of (%1, %2) does not exist\n")
                        .arg(domain, arguments.value(2)));
        return 1;
    }
    // A domain given as text is printed as it stands: fixtures with a layout of their own.
    if (value.isString() && arguments.size() < 3) {
        QString text = value.toString();
        if (!text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        macsim::out(text);
        return 0;
    }
    if (arguments.size() >= 3) {
        const QJsonValue entry = value.toObject().value(arguments.at(2));
        if (entry.isUndefined()) {
            macsim::err(QStringLiteral("\nThe domain/default pair of (%1, %2) does not exist\n")
                            .arg(domain, arguments.at(2)));
            return 1;
        }
        macsim::out((entry.isString() ? entry.toString() : describe(entry, 0)) + QLatin1Char('\n'));
        return 0;
    }
    macsim::out(describe(value, 0) + QLatin1Char('\n'));
    return 0;
}

int defaults(const QStringList &arguments)
{
    if (arguments.value(0) == QLatin1String("read") && arguments.size() >= 2)
        return readDomain(arguments);
    if (arguments.value(0) == QLatin1String("find") && arguments.size() >= 2)
        return macsim::defaultsFind(arguments);
    if (arguments.value(0) == QLatin1String("delete") && arguments.size() >= 2)
        return macsim::defaultsDelete(arguments);
    macsim::err(QStringLiteral("Command line interface to a user's defaults.\n"));
    return 255;
}

} // namespace

MACSIM_APPLET("defaults", defaults);
