#include "update/UpdateVersion.h"

#include <QStringList>

#include <cstring>
#include <optional>
#include <utility>

const char ApplicationVersion[] = "2.5.0.0";

UpdateInfoRecord UpdateInfo = {};

namespace {

constexpr int MaxVersionLength = 31;

constexpr int VersionFields = 4;

// The numbers of a version, each without its leading zeros, so that two of them compare as
// numbers by length first and then digit by digit, however long they are; empty when the text
// is not a version.
QStringList versionFields(const QString &text)
{
    if (text.size() > MaxVersionLength)
        return {};
    const QStringList fields = text.split(QLatin1Char('.'));
    if (fields.size() != VersionFields)
        return {};
    QStringList numbers;
    for (const QString &field : fields) {
        if (field.isEmpty())
            return {};
        for (const QChar c : field) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return {};
        }
        qsizetype zeros = 0;
        while (zeros + 1 < field.size() && field.at(zeros) == QLatin1Char('0'))
            ++zeros;
        numbers << field.mid(zeros);
    }
    return numbers;
}

int compareNumbers(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

void setField(char (&field)[32], const QString &text)
{
    std::memset(field, 0, sizeof field);
    const QByteArray bytes = text.toLatin1().left(MaxVersionLength);
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

// The field at which two versions first differ and how (below 0 older, above 0 newer), or {-1, 0}
// when they are equal; nullopt when either is not a version.
std::optional<std::pair<int, int>> firstDifference(const QString &line, const QString &installed)
{
    const QStringList offered = versionFields(line);
    const QStringList current = versionFields(installed);
    if (offered.isEmpty() || current.isEmpty())
        return std::nullopt;
    for (int i = 0; i < VersionFields; ++i) {
        const int order = compareNumbers(offered.at(i), current.at(i));
        if (order != 0)
            return std::make_pair(i, order);
    }
    return std::make_pair(-1, 0);
}

} // namespace

OfferedUpdate CompareVersions(const QString &line, const QString &installed)
{
    const auto difference = firstDifference(line, installed);
    if (!difference || difference->second <= 0)
        return OfferedUpdate::None;
    return difference->first == 0 ? OfferedUpdate::Major : OfferedUpdate::Minor;
}

bool IsVersion(const QString &text)
{
    return !versionFields(text).isEmpty();
}

bool SameVersion(const QString &line, const QString &installed)
{
    const auto difference = firstDifference(line, installed);
    return difference && difference->second == 0;
}

void SetUpdateInfo(OfferedUpdate kind, const QString &version)
{
    const bool major = kind == OfferedUpdate::Major;
    setField(UpdateInfo.type, major ? QStringLiteral("Major") : QStringLiteral("Minor"));
    setField(UpdateInfo.version, version);
    setField(UpdateInfo.label, major ? QStringLiteral("Major Update") : QStringLiteral("Minor Update"));
}
