// Run-length code tables of ITU-T T.4, shared by the CCITT coder and decoder.
#pragma once
#include <cstdint>

namespace qln::imagefiles::ccitt {

struct Code {
    uint16_t value;
    uint8_t length;
};

// Code of a terminating run (0-63) or make-up run (64-2560, multiples of 64).
Code RunCode(int run, bool white);
// Every code of one colour, for building the decoder: callback gets (code, run).
template <typename F>
void ForEachRunCode(bool white, F&& f)
{
    for (int r = 0; r < 64; ++r)
        f(RunCode(r, white), r);
    for (int r = 64; r <= 2560; r += 64)
        f(RunCode(r, white), r);
}

inline bool IsWhite(const uint8_t* row, int i) { return (row[i >> 3] >> (7 - (i & 7))) & 1; }

// First pixel at or after start whose colour is not `white`; width when none.
inline int FindDiff(const uint8_t* row, int start, int width, bool white)
{
    const uint8_t same = white ? 0xFF : 0x00;
    int i = start;
    while (i < width) {
        if ((i & 7) == 0 && i + 8 <= width && row[i >> 3] == same) {
            i += 8;
            continue;
        }
        if (IsWhite(row, i) != white)
            return i;
        ++i;
    }
    return width;
}

// Changing elements b1 and b2 of the reference row for a0 and its colour.
inline void ReferenceChanges(const uint8_t* ref, int a0, bool white, int width, int& b1, int& b2)
{
    int p = a0 < 0 ? 0 : a0 + 1;
    const bool before = p == 0 ? true : IsWhite(ref, p - 1);
    if (before != white)
        p = FindDiff(ref, p, width, !white);
    b1 = FindDiff(ref, p, width, white);
    b2 = FindDiff(ref, b1, width, !white);
}

}  // namespace qln::imagefiles::ccitt
