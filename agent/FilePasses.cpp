/*
 * Builds a table of overwrite passes once, indexed by algorithm code, and hands out references
 * into it. Short helper functions and constants spell one pass each, makeTable lists them in
 * writing order, and AgentFilePasses guards the index.
 */
#include "agent/FilePasses.h"

#include <cstddef>

namespace agent {

namespace {

using K = FilePassKind;

FilePass F(uint8_t a) { return {K::Fixed, a}; }
FilePass X(uint8_t a) { return {K::XorByte, a}; }
FilePass T(uint8_t a, uint8_t b, uint8_t c) { return {K::Triplet, a, b, c}; }
FilePass P(uint8_t index) { return {K::Pattern, index}; }
const FilePass R{K::RandomHalf};
const FilePass L{K::RandomLow};
const FilePass RP{K::RandomPerChunk};

std::vector<std::vector<FilePass>> makeTable()
{
    // Thirteen slots for codes 0 to 12; slot 11 is never assigned, so it stays an empty list.
    std::vector<std::vector<FilePass>> t(13);
    t[0] = {F(0x00)};
    t[1] = {L};
    t[2] = {F(0x00), R};
    t[3] = {F(0x00), F(0x01), F(0xF6)};
    t[4] = {F(0x56), F(0xAA), F(0x56), F(0xAA), F(0x56), F(0xAA), R};
    t[5] = {F(0x00), RP};
    t[6] = {F(0xFF), F(0x00), P(0), P(1), P(2), P(3), P(4)};
    t[7] = {F(0x00), F(0xFF), F(0x00), F(0xFF), F(0x00), F(0xFF), F(0xAA)};
    auto &g = t[8];
    g = {X(0x40), X(0x25), X(0x2A), X(0x24), F(0x55), F(0xAA),
         T(0x92, 0x49, 0x24), T(0x49, 0x24, 0x92), T(0x24, 0x92, 0x49)};
    // Adds 16 passes, 0x00, 0x11 and so on up to 0xFF, which brings code 8 to 35 in the end. The
    // counter is an int because a uint8_t would wrap from 0xFF to 0x10 and never end the loop.
    for (int b = 0x00; b <= 0xFF; b += 0x11)
        g.push_back(F(uint8_t(b)));
    for (const FilePass &p : {T(0x92, 0x49, 0x24), T(0x49, 0x24, 0x92), T(0x24, 0x92, 0x49),
                              T(0x6D, 0xB6, 0xDB), T(0xB6, 0xDB, 0x6D), T(0xDB, 0x6D, 0xB6),
                              X(0x7D), X(0x2B), X(0x3D), X(0x3B)})
        g.push_back(p);
    t[9] = {F(0x21), F(0xDE), R};
    t[10] = {F(0x00), F(0xFF), F(0x00), F(0xFF), F(0x00), F(0xFF), R};
    t[12] = {F(0x00), F(0xFF), R};
    return t;
}

} // namespace

const std::vector<FilePass> &AgentFilePasses(int code)
{
    static const std::vector<std::vector<FilePass>> table = makeTable();
    static const std::vector<FilePass> none;
    if (code < 0 || code >= int(table.size()))
        return none;
    return table[std::size_t(code)];
}

} // namespace agent
