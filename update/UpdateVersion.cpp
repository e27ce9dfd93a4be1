#include "update/UpdateVersion.h"

#include <cstring>

const char ApplicationVersion[] = "2.5.0.0";

UpdateInfoRecord UpdateInfo = {};

namespace {

constexpr int MaxVersionLength = 31;

int digitAt(const QString &text, int position)
{
    if (position >= text.size())
        return 0;
    const QChar c = text.at(position);
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ? c.unicode() - '0' : 0;
}

void setField(char (&field)[32], const QString &text)
{
    std::memset(field, 0, sizeof field);
    const QByteArray bytes = text.toLatin1().left(MaxVersionLength);
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

} // namespace

OfferedUpdate CompareVersions(const QString &line, const QString &installed)
{
    if (line.size() > MaxVersionLength)
        return OfferedUpdate::None;
    for (int position : {0, 2, 4, 6}) {
        const int offered = digitAt(line, position);
        const int current = digitAt(installed, position);
        if (offered != current)
            return offered > current ? (position == 0 ? OfferedUpdate::Major : OfferedUpdate::Minor)
                                     : OfferedUpdate::None;
    }
    return OfferedUpdate::None;
}

void SetUpdateInfo(OfferedUpdate kind, const QString &version)
{
    const bool major = kind == OfferedUpdate::Major;
    setField(UpdateInfo.type, major ? QStringLiteral("Major") : QStringLiteral("Minor"));
    setField(UpdateInfo.version, version);
    setField(UpdateInfo.label, major ? QStringLiteral("Major Update") : QStringLiteral("Minor Update"));
}
