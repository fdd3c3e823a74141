// Fuzz target: 59 bytes of a weekly block as a scanner may send them,
// fourteen pickers and a 15-byte date record, through the Timer page's
// rules: validation, the link, the pickers' times, the block built from the
// pickers and the date clock check. A built entry in use must lie inside its
// own day; a picker's time inside the day; a date taken must be a real one.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "spanlar/windows/TimerSettings.h"

using namespace qln::spanlar;
using namespace qln::spanlar::timer;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("TZ", "UTC", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    settings::WeeklyTimer block{};
    const size_t n = size < block.size() ? size : block.size();
    std::memcpy(block.data(), data, n);
    data += n;
    size -= n;
    auto next = [&]() -> uint8_t {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    };

    const bool sleepTimer = (next() & 1) != 0;
    const bool link = (next() & 1) != 0;
    IsValidBlock(block, sleepTimer);
    IsMondayLinked(block);
    std::array<PickerTime, kEntries> pickers{};
    for (int i = 0; i < kEntries; ++i) {
        const int shown = MinuteOfDay(Entry(block, i), i);
        if (shown < 0 || shown >= kDayMinutes)
            std::abort();
        ShowsTime(block, i);
        const int raw = next() << 8 | next();
        if ((raw & 0x8000) != 0)
            pickers[static_cast<std::size_t>(i)] = raw & 0x7FFF;
    }
    const BuildResult built = BuildBlock(block, pickers, link, sleepTimer);
    if (built.invalidEntry >= kEntries || (built.invalidEntry >= 0 && built.invalidEntry % 2 != 0))
        std::abort();
    if (built.invalidEntry < 0) {
        if (built.block[0] != 59 || built.block[58] != 15 || built.block[1] > 3)
            std::abort();
        for (int i = 0; i < kEntries; ++i) {
            const uint32_t e = Entry(built.block, i);
            const bool pickerTime = pickers[static_cast<std::size_t>(i)].has_value() &&
                                    *pickers[static_cast<std::size_t>(i)] < kDayMinutes;
            // An entry the pickers put in use lies in its own day of the week.
            if (InUse(e) && (pickerTime || (link && i >= 2 && i <= 9))) {
                const int m = MinuteOf(e);
                if (m < (i / 2) * kDayMinutes || m >= (i / 2 + 1) * kDayMinutes || m >= kWeekMinutes)
                    std::abort();
            }
        }
    }

    settings::DateTime record{};
    for (auto& b : record)
        b = next();
    const DateRecord fields = ReadDateRecord(record);
    if (const auto t = DateRecordTime(fields)) {
        const DateRecord pc = PcDateRecord(LocalTime(*t), fields.marker);
        if (pc.hour < 0 || pc.hour > 23 || pc.month < 1 || pc.month > 12)
            std::abort();
    }
    return 0;
}
