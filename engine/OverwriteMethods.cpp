#include "engine/OverwriteMethods.h"

#include <array>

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
    return {PassKind::Fixed, value};
}

WipePass triplet(uint8_t a, uint8_t b, uint8_t c)
{
    return {PassKind::Triplet, a, b, c};
}

// The published 35-pass sequence with the engine's own random pass.
std::vector<WipePass> gutmann(PassKind random)
{
    std::vector<WipePass> passes(4, WipePass{random});
    passes.push_back(fixed(0x55));
    passes.push_back(fixed(0xAA));
    passes.push_back(triplet(0x92, 0x49, 0x24));
    passes.push_back(triplet(0x49, 0x24, 0x92));
    passes.push_back(triplet(0x24, 0x92, 0x49));
    for (int value = 0x00; value <= 0xFF; value += 0x11)
        passes.push_back(fixed(uint8_t(value)));
    passes.push_back(triplet(0x92, 0x49, 0x24));
    passes.push_back(triplet(0x49, 0x24, 0x92));
    passes.push_back(triplet(0x24, 0x92, 0x49));
    passes.push_back(triplet(0x6D, 0xB6, 0xDB));
    passes.push_back(triplet(0xB6, 0xDB, 0x6D));
    passes.push_back(triplet(0xDB, 0x6D, 0xB6));
    passes.insert(passes.end(), 4, WipePass{random});
    return passes;
}

const WipePass Rlow{PassKind::RandomLow};
const WipePass Rhalf{PassKind::RandomHalf};
const WipePass RB{PassKind::RandomBlock};
const WipePass RP{PassKind::RandomPieces};
const WipePass Z{PassKind::ZeroPattern};

using Table = std::array<std::vector<WipePass>, 13>;

const Table &driveTable()
{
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

} // namespace

uint32_t WipeAlgorithmCode(uint32_t code)
{
    return (code <= 10 || code == 12) ? code : 0;
}

uint32_t WipeAlgorithmFromText(const QString &text)
{
    bool ok = false;
    const uint code = text.trimmed().toUInt(&ok, 10);
    return ok ? WipeAlgorithmCode(code) : 0;
}

const std::vector<WipePass> &DrivePasses(uint32_t code)
{
    return driveTable()[WipeAlgorithmCode(code)];
}

const std::vector<WipePass> &FilePasses(uint32_t code)
{
    return fileTable()[WipeAlgorithmCode(code)];
}

QString DriveRadioText(uint32_t code)
{
    static const char *const texts[13] = {
        "Zeroes",
        "Pseudo Random",
        "Pseudo Random and Zeroes",
        "DoD 5220.22-M (3 passes)",
        "DoD 5200.28-STD (7 passes)",
        "Russian Standard - GOST",
        "B.Schneier's Algorithm (7 passes)",
        "German Standard, VSITR (7 passes)",
        "Peter Gutmann (35 Passes)",
        "US Army AR 380-19",
        "North Atlantic Treaty Organization (NATO) Standard",
        "",
        "US Air Force, AFSSI 5020",
    };
    return code < 13 ? QString::fromLatin1(texts[code]) : QString();
}

QString DriveReportName(uint32_t code)
{
    static const char *const names[13] = {
        "Zeroes",
        "Pseudo random",
        "Pseudo random & Zeroes",
        "DoD 5200.22-M(3 passes)",
        "DoD 5200.28-STD(7 passes)",
        "Russian Standard - GOST",
        "B.Schneiers's algorithm(7 passes)",
        "German Standard, VSITR(7 passes)",
        "Peter Gutmann,(35 passes)",
        "US Army AR 380-19",
        "North Atlantic Treaty Organization - NATO Standard",
        "",
        "US Air Force, AFSSI 5020",
    };
    return code < 13 ? QString::fromLatin1(names[code]) : QString();
}
