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

}  // namespace qln::imagefiles::ccitt
