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

QByteArray canonicalPathBytes(const QByteArray &path)
{
    QByteArray clean;
    clean.reserve(path.size() + 1);
    for (const QByteArray &segment : path.split('/')) {
        if (segment.isEmpty() || segment == ".")
            continue;
        if (segment == "..") {
            const qsizetype slash = clean.lastIndexOf('/');
            clean.truncate(slash < 0 ? 0 : slash);
        } else {
            clean += '/' + segment;
        }
    }
    return clean.isEmpty() ? QByteArray("/") : clean;
}

namespace {

// On a Mac "/.." is "/": ".." segments are resolved by name, so that no Mac path (a user name
// of "..", a path built from what a file says) climbs out of the folder that stands for "/".
QString withoutParentSegments(const QString &path)
{
    QString clean = QString::fromUtf8(canonicalPathBytes(path.toUtf8()));
    if (path.endsWith(QLatin1Char('/')) && clean != QLatin1String("/"))
        clean += QLatin1Char('/');
    return clean;
}

bool hasParentSegment(const QByteArray &path)
{
    return path.contains("/..") && path.split('/').contains("..");
}

} // namespace

QString hostPath(const QString &givenPath)
{
    if (!givenPath.startsWith(QLatin1Char('/')))
        return givenPath;
    const QString macPath = hasParentSegment(givenPath.toUtf8()) ? withoutParentSegments(givenPath) : givenPath;
    const QString root = systemRoot();
    if (root.isEmpty() || macPath == root || macPath.startsWith(root + QLatin1Char('/')))
        return macPath;
    return root + macPath;
}

QByteArray hostPathBytes(const QByteArray &macPath)
{
    if (!macPath.startsWith('/'))
        return macPath;
    QByteArray path = macPath;
    if (hasParentSegment(macPath)) {
        path = canonicalPathBytes(macPath);
        if (macPath.endsWith('/') && path != "/")
            path += '/';
    }
    const QByteArray root = systemRoot().toLocal8Bit();
    if (root.isEmpty() || path == root || path.startsWith(root + '/'))
        return path;
    return root + path;
}

QString macPath(const QString &hostPath)
{
    return QString::fromUtf8(macPathBytes(hostPath.toUtf8()));
}

QByteArray macPathBytes(const QByteArray &hostPath)
{
    const QByteArray root = systemRoot().toLocal8Bit();
    if (root.isEmpty())
        return hostPath;
    if (hostPath == root)
        return QByteArrayLiteral("/");
    if (hostPath.startsWith(root + '/'))
        return hostPath.mid(root.size());
    return hostPath;
}

} // namespace platform
