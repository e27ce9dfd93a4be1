#pragma once

// The overwrite methods' pass lists as the method table gives them, written as text so that the
// tests compare the engines with the table rather than with the engines' own data:
//   "00".."FF"  a fixed byte        "L"  random byte, low 8 bits     "H"  random byte, halved
//   "B"  random block (drive)       "P"  random byte per 1 MiB piece (file)
//   "Z"  zero pattern pass (file)   "Tabcdef"  the three bytes ab cd ef repeated

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdlib>

namespace passtable {

inline QString gutmann(const QString &random)
{
    QStringList passes;
    for (int i = 0; i < 4; ++i)
        passes << random;
    passes << "55" << "AA" << "T924924" << "T492492" << "T249249";
    for (int v = 0; v <= 0xFF; v += 0x11)
        passes << QString::asprintf("%02X", v);
    passes << "T924924" << "T492492" << "T249249" << "T6DB6DB" << "TB6DB6D" << "TDB6DB6";
    for (int i = 0; i < 4; ++i)
        passes << random;
    return passes.join(' ');
}

// Passes per code; codes that name no method read as 0.
inline QStringList drivePasses(uint32_t code)
{
    switch (code) {
    case 1: return {"L"};
    case 2: return {"FF", "00"};
    case 3: return {"00", "01", "F6"};
    case 4: return QString("56 AA 56 AA 56 AA L").split(' ');
    case 5: return {"00", "B"};
    case 6: return QString("00 FF 00 FF 00 FF AA").split(' ');
    case 7: return QString("00 FF 00 FF 00 FF AA").split(' ');
    case 8: return gutmann("B").split(' ');
    case 9: return {"21", "DE", "H"};
    case 10: return QString("00 FF 00 FF 00 FF H").split(' ');
    case 12: return {"00", "FF", "H"};
    default: return {"00"};
    }
}

inline QStringList filePasses(uint32_t code)
{
    switch (code) {
    case 1: return {"L", "L"};
    case 2: return {"00", "L", "L"};
    case 3: return {"00", "01", "F6"};
    case 4: return QString("56 AA 56 AA 56 AA L").split(' ');
    case 5: return {"00", "P"};
    case 6: return QString("FF 00 Z Z Z Z Z").split(' ');
    case 7: return QString("00 FF 00 FF 00 FF AA").split(' ');
    case 8: return gutmann("P").split(' ');
    case 9: return {"21", "DE", "H"};
    case 10: return QString("00 FF 00 FF 00 FF H").split(' ');
    case 12: return {"00", "FF", "H"};
    default: return {"00"};
    }
}

// The generator's first value after seeding with the given second.
inline int drawAt(int64_t second)
{
    std::srand(unsigned(second));
    return std::rand();
}

inline uint8_t lowAt(int64_t second)
{
    return uint8_t(drawAt(second) & 0xFF);
}

inline uint8_t halfAt(int64_t second)
{
    unsigned v = unsigned(drawAt(second));
    while (v > 255)
        v >>= 1;
    return uint8_t(v);
}

// The bytes a pass writes over `length` bytes that start at the beginning of a pattern run (a
// chunk for the drive, the file for the file engine), with the clock frozen at `second`.
inline QByteArray expectedBytes(const QString &pass, qsizetype length, int64_t second, const char *randomBase)
{
    if (pass == "L")
        return QByteArray(length, char(lowAt(second)));
    if (pass == "H" || pass == "P")
        return QByteArray(length, char(halfAt(second)));
    if (pass == "Z")
        return QByteArray(length, '\0');
    if (pass == "B") {
        QByteArray out(length, '\0');
        const uint8_t v = halfAt(second);
        for (qsizetype i = 0; i < length; ++i)
            out[i] = char(uint8_t(randomBase[i % 512]) ^ v);
        return out;
    }
    if (pass.startsWith('T')) {
        const char t[3] = {char(pass.mid(1, 2).toInt(nullptr, 16)), char(pass.mid(3, 2).toInt(nullptr, 16)),
                           char(pass.mid(5, 2).toInt(nullptr, 16))};
        QByteArray out(length, '\0');
        for (qsizetype i = 0; i < length; ++i)
            out[i] = t[i % 3];
        return out;
    }
    return QByteArray(length, char(pass.toInt(nullptr, 16)));
}

} // namespace passtable
