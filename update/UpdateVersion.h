#pragma once

#include <QString>

// The version of this build.
extern const char ApplicationVersion[];

enum class OfferedUpdate { None, Major, Minor };

// Compares an offered version (the version file's line, a manifest's version) with the installed
// one. A version is four decimal numbers separated by dots ("2.5.0.0", "2.10.0.0"); the numbers
// are compared in turn, as numbers: the first that differs decides. A greater number in the
// offered version offers an update, a major one when it is the first. Anything that is not such
// a version, on either side, or a line longer than 31 characters, offers nothing: what cannot be
// read is never newer.
OfferedUpdate CompareVersions(const QString &line, const QString &installed);
// Whether a text is such a version.
bool IsVersion(const QString &text);
// Whether two texts are versions of the same four numbers ("2.5.0.1" and "2.05.0.1"; never
// "2.5.0.10" and "2.5.0.1").
bool SameVersion(const QString &line, const QString &installed);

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
