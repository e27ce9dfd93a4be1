#include "platform/SystemRoot.h"

#include <QDir>
#include <QStringList>

namespace platform {

QString systemRoot()
{
    QString root = QString::fromLocal8Bit(qgetenv("NORQUIL_ROOT"));
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    if (root == QLatin1String("/"))
        root.clear();
    return root;
}

namespace {

// On a Mac "/.." is "/": ".." segments are resolved by name, so that no Mac path (a user name
// of "..", a path built from what a file says) climbs out of the folder that stands for "/".
QString withoutParentSegments(const QString &path)
{
    QStringList kept;
    for (const QString &segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("..")) {
            if (!kept.isEmpty())
                kept.removeLast();
        } else if (segment != QLatin1String(".")) {
            kept.append(segment);
        }
    }
    QString clean = QLatin1Char('/') + kept.join(QLatin1Char('/'));
    if (path.endsWith(QLatin1Char('/')) && !kept.isEmpty())
        clean += QLatin1Char('/');
    return clean;
}

bool hasParentSegment(const QString &path)
{
    return path.contains(QLatin1String("/..")) && path.split(QLatin1Char('/')).contains(QLatin1String(".."));
}

} // namespace

QString hostPath(const QString &givenPath)
{
    if (!givenPath.startsWith(QLatin1Char('/')))
        return givenPath;
    const QString macPath = hasParentSegment(givenPath) ? withoutParentSegments(givenPath) : givenPath;
    const QString root = systemRoot();
    if (root.isEmpty() || macPath == root || macPath.startsWith(root + QLatin1Char('/')))
        return macPath;
    return root + macPath;
}

QByteArray hostPathBytes(const QByteArray &macPath)
{
    if (!macPath.startsWith('/'))
        return macPath;
    if (macPath.contains("/..") && macPath.split('/').contains(".."))
        return hostPath(QString::fromLocal8Bit(macPath)).toLocal8Bit();
    const QByteArray root = systemRoot().toLocal8Bit();
    if (root.isEmpty() || macPath == root || macPath.startsWith(root + '/'))
        return macPath;
    return root + macPath;
}

QString macPath(const QString &hostPath)
{
    const QString root = systemRoot();
    if (root.isEmpty())
        return hostPath;
    if (hostPath == root)
        return QStringLiteral("/");
    if (hostPath.startsWith(root + QLatin1Char('/')))
        return hostPath.mid(root.size());
    return hostPath;
}

} // namespace platform
