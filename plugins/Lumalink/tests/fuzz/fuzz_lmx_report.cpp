// The LMx board's report over arbitrary bytes, generations, families and
// board letters: the condition tables, the judging with its hold and the
// result text. Nothing is read outside the report or the table (the
// sanitizer sees every byte), every condition with a bit names a bit of the
// 16-bit word, and the text always starts with "Result:\n".
//
// Input: byte 0 the generation, byte 1 the family, byte 2 bit 0 whether the
// scanner has a board letter; then reports of up to 10 bytes, each followed
// by a byte of milliseconds to advance.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lumalink/LmxStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    lumalink::LmxStatus status;
    status.SetBoard({data[0], data[1], (data[2] & 1) != 0});
    uint64_t now = 1;
    bool setUp = false;
    for (size_t at = 3; at + 11 <= size; at += 11) {
        for (size_t i = 0; i < 10; ++i)
            status.m_report[i] = data[at + i];
        now += data[at + 10] * 100u;
        if (!status.IsResultAvailable())
            continue;
        if (!setUp) {
            status.SetUpConditions();
            setUp = true;
        }
        for (int i = -1; i <= lumalink::LmxStatus::kConditions; ++i)
            (void)status.Judge(i, now);
        for (const auto& c : status.m_conditions)
            if (c.bit >= 16 || c.bit < -1)
                __builtin_trap();
        if (status.ResultText().rfind("Result:\n", 0) != 0)
            __builtin_trap();
    }
    return 0;
}
