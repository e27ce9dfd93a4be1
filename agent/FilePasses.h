#pragma once

#include <cstdint>
#include <vector>

// The passes of the agent's file-overwrite engine per WipeAlgorithm code. They are the agent's
// own: its Gutmann passes begin and end with fixed bytes, its Schneier passes end in zero
// patterns, its random passes draw one byte per pass or per chunk, and code 12 (AFSSI 5020) has
// passes while 11 and codes above 12 have none.
namespace agent {

enum class FilePassKind {
    Fixed,          // every byte is a
    XorByte,        // every byte is a (built as a XOR a zeroed buffer)
    Triplet,        // a, b, c repeated, restarting at the first byte of every chunk
    Pattern,        // zero bytes (a is the pattern index 0 to 4)
    RandomPerChunk, // a new halved random byte before every chunk
    RandomHalf,     // one halved random byte, drawn just before the pass, everywhere
    RandomLow,      // the low 8 bits of one draw, just before the pass, everywhere
};

struct FilePass
{
    FilePassKind kind;
    uint8_t a = 0;
    uint8_t b = 0;
    uint8_t c = 0;

    bool operator==(const FilePass &) const = default;
};

// The passes of a code, in order; empty for 11, for codes above 12 and for negative codes.
const std::vector<FilePass> &AgentFilePasses(int code);

} // namespace agent
