#pragma once

#include <QString>

// The version of this build.
extern const char ApplicationVersion[];

enum class OfferedUpdate { None, Major, Minor };

// Compares a version line with an installed version digit by digit at character positions 0, 2,
// 4 and 6 (a missing or non-digit character counts as 0): the first position that differs
// decides; a greater digit in the line offers an update, a major one at position 0. A line longer
// than 31 characters is no version and offers nothing.
OfferedUpdate CompareVersions(const QString &line, const QString &installed);

// The record of the offered update, written to the version store after its installation: three
// zero-filled fields of at most 31 characters.
struct UpdateInfoRecord
{
    char type[32];    // "Major" or "Minor"
    char version[32]; // the version line
    char label[32];   // "Major Update" or "Minor Update"
};
extern UpdateInfoRecord UpdateInfo;

// Fills UpdateInfo for an offered update.
void SetUpdateInfo(OfferedUpdate kind, const QString &version);
