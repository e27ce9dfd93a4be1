/*
 * Adapts Qt's strings to the byte rules of platform::rule, which do the path work. The QString
 * forms of hostPath and macPath pass through UTF-8 and their byte forms, so both follow one rule.
 * No root is cached: NORQUIL_ROOT is read again on each call that needs it.
 */
#include "platform/SystemRoot.h"

#include "platform/SystemRootRule.h"

namespace platform {

QString systemRoot()
{
    return QString::fromLocal8Bit(rule::systemRoot());
}

QByteArray canonicalPathBytes(const QByteArray &path)
{
    return QByteArray::fromStdString(rule::canonical(std::string_view(path.constData(), size_t(path.size()))));
}

QString hostPath(const QString &macPath)
{
    return QString::fromUtf8(hostPathBytes(macPath.toUtf8()));
}

QByteArray hostPathBytes(const QByteArray &macPath)
{
    return QByteArray::fromStdString(rule::hostPath(std::string_view(macPath.constData(), size_t(macPath.size()))));
}

QString resolvedMacPath(const QString &macPath)
{
    // Named so that the view's pointer and length come from one buffer.
    const QByteArray bytes = macPath.toUtf8();
    return QString::fromStdString(rule::resolvedMacPath(std::string_view(bytes.constData(), size_t(bytes.size()))));
}

QString macPath(const QString &hostPath)
{
    return QString::fromUtf8(macPathBytes(hostPath.toUtf8()));
}

QByteArray macPathBytes(const QByteArray &hostPath)
{
    return QByteArray::fromStdString(rule::macPath(std::string_view(hostPath.constData(), size_t(hostPath.size()))));
}

} // namespace platform
