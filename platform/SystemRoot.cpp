#include "platform/SystemRoot.h"

#include <QDir>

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

QString hostPath(const QString &macPath)
{
    if (!macPath.startsWith(QLatin1Char('/')))
        return macPath;
    const QString root = systemRoot();
    if (root.isEmpty() || macPath == root || macPath.startsWith(root + QLatin1Char('/')))
        return macPath;
    return root + macPath;
}

QByteArray hostPathBytes(const QByteArray &macPath)
{
    if (!macPath.startsWith('/'))
        return macPath;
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
