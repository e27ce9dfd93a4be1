/*
 * Turns a stored method code into the names to show and the passes to write. Lookups by code first
 * go through WipeAlgorithmCode, so an unknown code falls back to 0, and then index a
 * function-local static: one catalogue of names and three pass tables, for the drive engine, the
 * main program's file engine and the agent's. These are built on first use and not changed
 * afterwards, so callers get references instead of copies. The pass tables are indexed by the code
 * itself, while the catalogue has no row for 11; a new code therefore has to be fitted into all
 * four and into WipeAlgorithmCode.
 */
#include "engine/OverwriteMethods.h"

#include <array>

// The 513th byte is the literal's terminating null, so a sector takes the first 512 only. A longer
// literal does not compile, but a shorter one would be padded with zero bytes, so keep the length
// when editing the text.
const char RandomBlockBase[513] =
    "Norquil Wipe overwrites this sector with a random block: these 512 characters, each one "
    "combined with the byte drawn for the sector. ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnop"
    "qrstuvwxyz 0123456789 !#$%&()*+,-./:;<=>?@[]^_{|}~ The quick brown fox jumps over the la"
    "zy dog. How vexingly quick daft zebras jump! Spherical nymphs box quietly, jumping over "
    "fjords. ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 ~}|{_^][@=<;:/."
    "-,+*)(&%$#! Norquil Wipe, 512 bytes, one block. 012345678901234567890123";

static_assert(sizeof(RandomBlockBase) == 513, "the base block is one 512-byte sector");

namespace {

WipePass fixed(uint8_t value)
{
    // b and c keep their default 0, so two fixed passes of the same byte compare equal under the
    // defaulted operator==.
    return {PassKind::Fixed, value};
}

WipePass triplet(uint8_t a, uint8_t b, uint8_t c)
{
    // The order of the bytes is the phase: 92 49 24 and 49 24 92 hold the same bytes, but put
    // different ones at a given offset, so they count as separate passes.
    return {PassKind::Triplet, a, b, c};
}

// The published 35-pass sequence with the engine's own random pass.
std::vector<WipePass> gutmann(PassKind random)
{
    // The count adds up to 35: 4 random, 2 fixed, 3 triplets, 16 fixed from the loop, 6 triplets
    // and 4 random.
    std::vector<WipePass> passes(4, WipePass{random});
    passes.push_back(fixed(0x55));
    passes.push_back(fixed(0xAA));
    passes.push_back(triplet(0x92, 0x49, 0x24));
    passes.push_back(triplet(0x49, 0x24, 0x92));
    passes.push_back(triplet(0x24, 0x92, 0x49));
    // Sixteen passes: 0x00, 0x11, 0x22 and so on to 0xFF. The counter must be wider than a byte:
    // after 0xFF it becomes 0x110 and ends the loop, where a uint8_t would wrap to 0x10 and never
    // leave it.
    for (int value = 0x00; value <= 0xFF; value += 0x11)
        passes.push_back(fixed(uint8_t(value)));
    passes.push_back(triplet(0x92, 0x49, 0x24));
    passes.push_back(triplet(0x49, 0x24, 0x92));
    passes.push_back(triplet(0x24, 0x92, 0x49));
    // These three are the bitwise complements of the three before them: 0x92 becomes 0x6D, 0x49
    // becomes 0xB6 and 0x24 becomes 0xDB.
    passes.push_back(triplet(0x6D, 0xB6, 0xDB));
    passes.push_back(triplet(0xB6, 0xDB, 0x6D));
    passes.push_back(triplet(0xDB, 0x6D, 0xB6));
    passes.insert(passes.end(), 4, WipePass{random});
    return passes;
}

// Shorthands that keep the table rows readable. Their a, b and c stay 0, because these kinds take
// no byte from the table.
const WipePass Rlow{PassKind::RandomLow};
const WipePass Rhalf{PassKind::RandomHalf};
const WipePass RB{PassKind::RandomBlock};
const WipePass RP{PassKind::RandomPieces};
const WipePass Z{PassKind::ZeroPattern};

using Table = std::array<std::vector<WipePass>, 13>;

const Table &driveTable()
{
    // A row's position is its method code, so rows must not be reordered or dropped. Row 11 is
    // empty and only holds the place that keeps code 12 at index 12; WipeAlgorithmCode never
    // yields 11, so no lookup returns it.
    static const Table table = {{
        {fixed(0x00)},
        {Rlow},
        {fixed(0xFF), fixed(0x00)},
        {fixed(0x00), fixed(0x01), fixed(0xF6)},
        {fixed(0x56), fixed(0xAA), fixed(0x56), fixed(0xAA), fixed(0x56), fixed(0xAA), Rlow},
        {fixed(0x00), RB},
        {fixed(0x00), fixed(0xFF), fixed(0x00), fixed(0xFF), fixed(0x00), fixed(0xFF), fixed(0xAA)},
        {fixed(0x00), fixed(0xFF), fixed(0x00), fixed(0xFF), fixed(0x00), fixed(0xFF), fixed(0xAA)},
        gutmann(PassKind::RandomBlock),
        {fixed(0x21), fixed(0xDE), Rhalf},
        {fixed(0x00), fixed(0xFF), fixed(0x00), fixed(0xFF), fixed(0x00), fixed(0xFF), Rhalf},
        {},
        {fixed(0x00), fixed(0xFF), Rhalf},
    }};
    return table;
}

const Table &fileTable()
{
    // Same row order as the drive table, but codes 1, 2, 5, 6 and 8 have other passes here: code
    // 1, for instance, writes two random passes instead of one, and codes 5 and 8 use RandomPieces
    // where the drive engine uses RandomBlock.
    static const Table table = {{
        {fixed(0x00)},
        {Rlow, Rlow},
        {fixed(0x00), Rlow, Rlow},
        {fixed(0x00), fixed(0x01), fixed(0xF6)},
        {fixed(0x56), fixed(0xAA), fixed(0x56), fixed(0xAA), fixed(0x56), fixed(0xAA), Rlow},
        {fixed(0x00), RP},
        {fixed(0xFF), fixed(0x00), Z, Z, Z, Z, Z},
        {fixed(0x00), fixed(0xFF), fixed(0x00), fixed(0xFF), fixed(0x00), fixed(0xFF), fixed(0xAA)},
        gutmann(PassKind::RandomPieces),
        {fixed(0x21), fixed(0xDE), Rhalf},
        {fixed(0x00), fixed(0xFF), fixed(0x00), fixed(0xFF), fixed(0x00), fixed(0xFF), Rhalf},
        {},
        {fixed(0x00), fixed(0xFF), Rhalf},
    }};
    return table;
}

WipePass xorByte(uint8_t value)
{
    // Kept as a kind of its own although the bytes written equal those of a fixed pass, since the
    // engine treats the two differently while writing.
    return {PassKind::XorByte, value};
}

// The agent's own file passes: its Gutmann passes begin and end with fixed bytes, its Schneier
// passes end in zero patterns, and its random passes draw one byte per pass or per chunk.
std::vector<WipePass> agentGutmann()
{
    // Also 35 passes: these 9, then 16 from the loop and 10 from the closing list. Only the four
    // at each end differ from gutmann(), with set bytes in place of random passes.
    std::vector<WipePass> g = {xorByte(0x40), xorByte(0x25), xorByte(0x2A), xorByte(0x24), fixed(0x55), fixed(0xAA),
                               triplet(0x92, 0x49, 0x24), triplet(0x49, 0x24, 0x92), triplet(0x24, 0x92, 0x49)};
    for (int value = 0x00; value <= 0xFF; value += 0x11)
        g.push_back(fixed(uint8_t(value)));
    for (const WipePass &p : {triplet(0x92, 0x49, 0x24), triplet(0x49, 0x24, 0x92), triplet(0x24, 0x92, 0x49),
                              triplet(0x6D, 0xB6, 0xDB), triplet(0xB6, 0xDB, 0x6D), triplet(0xDB, 0x6D, 0xB6),
                              xorByte(0x7D), xorByte(0x2B), xorByte(0x3D), xorByte(0x3B)})
        g.push_back(p);
    return g;
}

const Table &agentFileTable()
{
    // Differs from the main program's file table in codes 1, 2, 4 and 8: code 1 has a single
    // random pass, code 2 has one halved draw after the zeroes, code 4 ends in a halved draw, and
    // code 8 has its own sequence. A change to one file table does not reach the other.
    static const Table table = {{
        {fixed(0x00)},
        {Rlow},
        {fixed(0x00), Rhalf},
        {fixed(0x00), fixed(0x01), fixed(0xF6)},
        {fixed(0x56), fixed(0xAA), fixed(0x56), fixed(0xAA), fixed(0x56), fixed(0xAA), Rhalf},
        {fixed(0x00), RP},
        {fixed(0xFF), fixed(0x00), Z, Z, Z, Z, Z},
        {fixed(0x00), fixed(0xFF), fixed(0x00), fixed(0xFF), fixed(0x00), fixed(0xFF), fixed(0xAA)},
        agentGutmann(),
        {fixed(0x21), fixed(0xDE), Rhalf},
        {fixed(0x00), fixed(0xFF), fixed(0x00), fixed(0xFF), fixed(0x00), fixed(0xFF), Rhalf},
        {},
        {fixed(0x00), fixed(0xFF), Rhalf},
    }};
    return table;
}

// The names in each spelling the program shows them, exactly as shown (the differences between
// the spellings are the program's own).
const std::vector<OverwriteMethod> &catalogue()
{
    // Fields follow the struct's order: code, radio text, drive report name, file report name,
    // description. There is no row for 11, so code 12 sits at index 11, and OverwriteMethodOf
    // depends on exactly that. A '\n' in a description is where DriveDescriptionLines splits it.
    static const std::vector<OverwriteMethod> methods = {
        {0, "Zeroes", "Zeroes", "Zeroes",
         "It is the fastest algorithm. It wipes all data by over writing zeroes in a single pass. "},
        {1, "Pseudo Random", "Pseudo random", "Pseudo random",
         "This algorithm overwrites entire hard drive with randomly generated numbers in a single pass."},
        {2, "Pseudo Random and Zeroes", "Pseudo random & Zeroes", "Pseudo random and Zeroes",
         "It overwrites hard drive in two passes. First pass overwites with random numbers and then second\n"
         "pass overwrites data with zeroes."},
        {3, "DoD 5220.22-M (3 passes)", "DoD 5200.22-M(3 passes)", "DoD 5220.22-M(3 passes)",
         "This algorithm is developed by U.S Department of Defense. It is a three pass algorithm. First Pass\n"
         "overwrites data with zeroes, second pass overwrites data with ones and the last pass with random\n"
         "bytes."},
        {4, "DoD 5200.28-STD (7 passes)", "DoD 5200.28-STD(7 passes)", "DoD 5200.28-STD(7 passes)",
         "This algorithm is developed by U.S Department of Defense. It is a seven pass algorithm. First and\n"
         "second passes overwrite data with certain bytes and with their compliments.Next two passes\n"
         "overwrite data with random character,Fifth and sixth passes overwrite data with a character and\n"
         "its compliment and the final pass overwrites data with random character."},
        {5, "Russian Standard - GOST", "Russian Standard - GOST", "Russian Standard - Gost",
         "It overwrites disk with zeroes followed by a single pass of random characters."},
        {6, "B.Schneier's Algorithm (7 passes)", "B.Schneiers's algorithm(7 passes)", "B.Schneier's algorithm(7 passes)",
         "The Bruce Schneiers wiping algorithm has seven passes: first pass with ones, second pass with\n"
         "zeroes and then five times with random characters."},
        {7, "German Standard, VSITR (7 passes)", "German Standard, VSITR(7 passes)", "German Standard, VSITR(7 passes)",
         "The German Standard requires each sector to be overwritten with three alternating patterns of\n"
         "zeroes and ones and in the last pass with a character."},
        {8, "Peter Gutmann (35 Passes)", "Peter Gutmann,(35 passes)", "Peter Gutmann,(35 passes)",
         "This algorithm overwrites data 35 times and takes more time."},
        {9, "US Army AR 380-19", "US Army AR 380-19", "US Army AR 380-19",
         "AR380-19 data wiping scheme is specified and published by the U.S. Army. AR380-19 is a three pass\n"
         "overwriting algorithm. First pass overwrites data with random bytes, second and third passes with\n"
         "certain bytes and with their random compliments."},
        {10, "North Atlantic Treaty Organization (NATO) Standard", "North Atlantic Treaty Organization - NATO Standard",
         "North Atlantic Treaty Organization\n-NATO Standard",
         "This algorithm overwrites data 7 times. Pass one to six with a number and its compliment alternatively\n"
         "and pass seven with any random number."},
        {12, "US Air Force, AFSSI 5020", "US Air Force, AFSSI 5020", "US Air Force, AFSSI 5020",
         "It overwrites data first with zeroes then with ones and after that with any random number."},
    };
    return methods;
}

} // namespace

uint32_t WipeAlgorithmCode(uint32_t code)
{
    // 0 to 10 and 12 come back unchanged, while 11, 13 or a -1 converted to 4294967295 give 0. The
    // result is therefore at most 12, which keeps the unchecked indexing of the 13-row tables in
    // range.
    return (code <= 10 || code == 12) ? code : 0;
}

uint32_t WipeAlgorithmFromText(const QString &text)
{
    bool ok = false;
    // The whole trimmed text has to be a decimal number: " 12 " gives 12, while "12x" or an empty
    // text clears ok. "11" does parse and only becomes 0 through WipeAlgorithmCode.
    const uint code = text.trimmed().toUInt(&ok, 10);
    return ok ? WipeAlgorithmCode(code) : 0;
}

const std::vector<OverwriteMethod> &OverwriteMethods()
{
    return catalogue();
}

const OverwriteMethod &OverwriteMethodOf(uint32_t code)
{
    // The rows run 0 to 10, then 12.
    const uint32_t method = WipeAlgorithmCode(code);
    // Code 12 maps to row 11, and the other codes equal their row. Code 11 has already become 0 by
    // now, so it cannot pick up the row of code 12.
    return catalogue()[method == 12 ? 11 : method];
}

const std::vector<WipePass> &DrivePasses(uint32_t code)
{
    // Indexed by the code directly, without the shift that the catalogue needs: code 12 reads row
    // 12.
    return driveTable()[WipeAlgorithmCode(code)];
}

const std::vector<WipePass> &FilePasses(uint32_t code)
{
    return fileTable()[WipeAlgorithmCode(code)];
}

const std::vector<WipePass> &AgentFilePasses(uint32_t code)
{
    return agentFileTable()[WipeAlgorithmCode(code)];
}

QString DriveRadioText(uint32_t code)
{
    return QString::fromUtf8(OverwriteMethodOf(code).radioText);
}

QString DriveReportName(uint32_t code)
{
    return QString::fromUtf8(OverwriteMethodOf(code).driveReportName);
}

QString FileReportName(uint32_t code)
{
    return QString::fromUtf8(OverwriteMethodOf(code).fileReportName);
}

QStringList DriveDescriptionLines(uint32_t code)
{
    // Code 3 gives three lines, and code 0, whose text has no '\n', gives a list of one.
    return QString::fromUtf8(OverwriteMethodOf(code).description).split(QLatin1Char('\n'));
}
