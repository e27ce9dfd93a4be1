#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// The overwrite methods: their WipeAlgorithm codes, their names, and the passes that the
// whole-drive engine and the file engine write for each of them.

enum class PassKind {
    Fixed,        // every byte is `a`
    RandomLow,    // one drawn byte, its lowest 8 bits, everywhere
    RandomHalf,   // one drawn byte, halved until it fits, everywhere
    RandomBlock,  // drive engine: each 512-byte sector is the base block XOR a halved draw
    RandomPieces, // file engine: each 1 MiB piece is filled with a halved draw of its own
    ZeroPattern,  // file engine: zero bytes, without letting events through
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

// A code that names no method (11, above 12) reads as 0, Zeroes, so that no wipe ever ends
// "completed" with nothing written.
uint32_t WipeAlgorithmCode(uint32_t code);
// A stored code (AlgoSelected, WipeAlgo) as decimal text: absent, not a number or no method is 0.
uint32_t WipeAlgorithmFromText(const QString &text);

// The passes written per chunk by the drive engine and per file by the file engine.
const std::vector<WipePass> &DrivePasses(uint32_t code);
const std::vector<WipePass> &FilePasses(uint32_t code);

// The drive page's radio button text and the drive report line's method name.
QString DriveRadioText(uint32_t code);
QString DriveReportName(uint32_t code);

// The fixed 512 printable characters that the random block combines with its drawn byte.
extern const char RandomBlockBase[513];
