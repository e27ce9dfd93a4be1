#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The catalogue of overwrite methods: their WipeAlgorithm codes, every spelling of their names,
// and the passes that each engine writes for them. Every reader of a stored code (AlgoSelected,
// WipeAlgo) parses it here, and every page, report and engine takes names and passes from here.

enum class PassKind {
    Fixed,        // every byte is `a`
    RandomLow,    // one drawn byte, its lowest 8 bits, everywhere
    RandomHalf,   // one drawn byte, halved until it fits, everywhere
    RandomBlock,  // drive engine: each 512-byte sector is the base block XOR a halved draw
    RandomPieces, // file engines: each piece is filled with a halved draw of its own
    ZeroPattern,  // file engines: zero bytes, without letting events through
    XorByte,      // file engines: `a` combined with a zeroed buffer (so `a`), without events
    Triplet,      // a, b, c repeated from the start of the chunk (drive) or of the file
};

struct WipePass
{
    PassKind kind;
    uint8_t a = 0;
    uint8_t b = 0;
    uint8_t c = 0;

    bool operator==(const WipePass &) const = default;
};

// One method and the spellings its name takes.
struct OverwriteMethod
{
    uint32_t code;
    const char *radioText;       // the drive page's radio button
    const char *driveReportName; // the drive report's "Wipe Algo Used" and the traces report
    const char *fileReportName;  // the file and folder report and the Finder service dialog
    const char *description;     // the drive page's description, one line per '\n'
};

// A code that names no method (11, above 12) reads as 0, Zeroes, so that no wipe ever ends
// "completed" with nothing written. A negative int passed here arrives above 12.
uint32_t WipeAlgorithmCode(uint32_t code);
// A stored code (AlgoSelected, WipeAlgo) as decimal text: absent, not a number, negative or no
// method is 0.
uint32_t WipeAlgorithmFromText(const QString &text);

// Every method, in code order (0 to 10, then 12).
const std::vector<OverwriteMethod> &OverwriteMethods();
// The method a code is read as (WipeAlgorithmCode).
const OverwriteMethod &OverwriteMethodOf(uint32_t code);

// The passes of the method a code is read as: per chunk for the drive engine, per file for the
// main program's file engine and for the agent's file engine (which has a table of its own).
const std::vector<WipePass> &DrivePasses(uint32_t code);
const std::vector<WipePass> &FilePasses(uint32_t code);
const std::vector<WipePass> &AgentFilePasses(uint32_t code);

// The names of the method a code is read as, in each spelling.
QString DriveRadioText(uint32_t code);
QString DriveReportName(uint32_t code);
QString FileReportName(uint32_t code);
QStringList DriveDescriptionLines(uint32_t code);

// The fixed 512 printable characters that the random block combines with its drawn byte.
extern const char RandomBlockBase[513];
