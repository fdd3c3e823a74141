#include "spanlar/windows/TimerSettings.h"

namespace qln::spanlar::timer {

namespace {
constexpr std::size_t kEntriesAt = 2;
constexpr std::size_t kByte58At = 58;

std::size_t EntryAt(int i) { return kEntriesAt + 4 * static_cast<std::size_t>(i); }

std::time_t SystemNow() { return std::time(nullptr); }
TimeSource g_now = &SystemNow;
}  // namespace

uint32_t Entry(const settings::WeeklyTimer& block, int i) {
    if (i < 0 || i >= kEntries)
        return 0;
    return settings::HostField32(block, EntryAt(i));
}

void SetEntry(settings::WeeklyTimer& block, int i, uint32_t value) {
    if (i < 0 || i >= kEntries)
        return;
    settings::SetHostField32(block, EntryAt(i), value);
}

bool IsValidBlock(const settings::WeeklyTimer& block, bool sleepTimerSupported) {
    if (block[0] != kBlockLength || block[1] >= 4)
        return false;
    // The scanner fills its entries from the first one on; the first entry
    // not in use ends what it holds.
    for (int i = 0; i < kEntries; ++i) {
        const uint32_t e = Entry(block, i);
        if (!InUse(e))
            break;
        const int dayStart = (i / 2) * kDayMinutes;
        if (MinuteOf(e) < dayStart || MinuteOf(e) >= dayStart + kDayMinutes)
            return false;
    }
    if (!sleepTimerSupported) {
        for (int d = 0; d < 7; ++d) {
            const uint32_t wake = Entry(block, 2 * d);
            const uint32_t sleep = Entry(block, 2 * d + 1);
            if (InUse(wake) && InUse(sleep) && MinuteOf(wake) >= MinuteOf(sleep))
                return false;
        }
    }
    return true;
}

bool IsMondayLinked(const settings::WeeklyTimer& block) {
    for (int i = 0; i < 10; ++i)
        if (!InUse(Entry(block, i)))
            return false;
    for (int d = 1; d < 5; ++d)
        for (int kind = 0; kind < 2; ++kind) {
            const int64_t monday = MinuteOf(Entry(block, kind));
            if (MinuteOf(Entry(block, 2 * d + kind)) != monday + static_cast<int64_t>(d) * kDayMinutes)
                return false;
        }
    return true;
}

int MinuteOfDay(uint32_t entry, int i) {
    const int m = MinuteOf(entry) - (i / 2) * kDayMinutes;
    return m < 0 || m >= kDayMinutes ? 0 : m;
}

bool ShowsTime(const settings::WeeklyTimer& block, int i) {
    const uint8_t flag = (i % 2) == 0 ? 0x01 : 0x02;
    return InUse(Entry(block, i)) && (block[1] & flag) != 0;
}

BuildResult BuildBlock(const settings::WeeklyTimer& stored, const std::array<PickerTime, kEntries>& pickers,
                       bool link, bool sleepTimerSupported) {
    BuildResult r;
    r.block = stored;
    for (int i = 0; i < kEntries; ++i) {
        PickerTime t = pickers[static_cast<std::size_t>(i)];
        if (link && i >= 2 && i <= 9 && InUse(Entry(r.block, i % 2)))
            t = pickers[static_cast<std::size_t>(i % 2)];
        uint32_t e = Entry(r.block, i) & kMinuteMask;
        if (t && *t >= 0 && *t < kDayMinutes)
            e = kInUse | static_cast<uint32_t>((i / 2) * kDayMinutes + *t);
        SetEntry(r.block, i, e);
    }
    if (!sleepTimerSupported) {
        for (int d = 0; d < 7; ++d) {
            const uint32_t wake = Entry(r.block, 2 * d);
            const uint32_t sleep = Entry(r.block, 2 * d + 1);
            if (InUse(wake) && InUse(sleep) && MinuteOf(wake) >= MinuteOf(sleep)) {
                r.invalidEntry = 2 * d;
                return r;
            }
        }
    }
    uint8_t flags = 0;
    for (int i = 0; i < kEntries; ++i)
        if (InUse(Entry(r.block, i)))
            flags |= (i % 2) == 0 ? 0x01 : 0x02;
    r.block[1] = flags;
    r.block[0] = kBlockLength;
    r.block[kByte58At] = kByte58;
    return r;
}

SleepWordResult SleepWordFromScanner(bool readOk, uint16_t value, uint32_t senseResult, bool zeroMinutesAllowed) {
    SleepWordResult r;
    r.value = value;
    bool correct = false;
    if (!readOk) {
        if (value == 0xFFFF) {
            r.handOverEnds = true;
            return r;
        }
        const uint32_t low = senseResult & 0xFFFF;
        if ((low >= 2001 && low <= 2999) || (low >= 4001 && low <= 5999) || value > kMaxSleepMinutes) {
            r.minutes = 0;
            correct = true;
        }
    }
    if (!correct) {
        r.minutes = value & 0x7FFF;
        correct = r.minutes == 0 || r.minutes == 1;
    }
    if (correct && !zeroMinutesAllowed) {
        if (r.minutes == 0) {
            r.minutes = 15;
            r.value = static_cast<uint16_t>(15 | kSleepAutomatically);
            r.write = r.value;
        } else if (r.minutes == 1) {
            r.minutes = 2;
            r.value = static_cast<uint16_t>(2 | (value & kSleepAutomatically));
            r.write = r.value;
        }
    }
    return r;
}

uint32_t MinuteOfWeek(const std::tm& local) {
    const int day = (local.tm_wday + 6) % 7;
    return static_cast<uint32_t>((day * 24 + local.tm_hour) * 60 + local.tm_min);
}

bool ClockInStep(uint32_t scanner, uint32_t pc) {
    const int64_t diff = static_cast<int64_t>(scanner) - static_cast<int64_t>(pc);
    return diff > -3 && diff < 3;
}

DateRecord ReadDateRecord(const settings::DateTime& record) {
    DateRecord f;
    f.year = settings::HostField16(record, 0);
    f.month = settings::HostField16(record, 2);
    f.day = settings::HostField16(record, 4);
    f.hour = settings::HostField16(record, 6);
    f.minute = settings::HostField16(record, 8);
    f.second = settings::HostField16(record, 10);
    f.marker = settings::HostField16(record, 12);
    f.setByte = record[14];
    return f;
}

settings::DateTime MakeDateRecord(const DateRecord& f) {
    settings::DateTime r{};
    const int values[] = {f.year, f.month, f.day, f.hour, f.minute, f.second, f.marker};
    for (std::size_t k = 0; k < 7; ++k)
        settings::SetHostField16(r, 2 * k, static_cast<uint16_t>(values[k]));
    r[14] = f.setByte;
    return r;
}

std::optional<std::time_t> DateRecordTime(const DateRecord& f) {
    int hour = f.hour;
    if (f.marker == kAfternoonMarker)
        hour += 12;
    // The years the application's time type holds.
    if (f.year < 1970 || f.year > 3000 || f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || hour > 23 ||
        f.minute > 59 || f.second > 59)
        return std::nullopt;
    std::tm t{};
    t.tm_year = f.year - 1900;
    t.tm_mon = f.month - 1;
    t.tm_mday = f.day;
    t.tm_hour = hour;
    t.tm_min = f.minute;
    t.tm_sec = f.second;
    t.tm_isdst = -1;
    const std::time_t v = std::mktime(&t);
    if (v == static_cast<std::time_t>(-1))
        return std::nullopt;
    return v;
}

DateRecord PcDateRecord(const std::tm& local, int marker) {
    DateRecord f;
    f.year = local.tm_year + 1900;
    f.month = local.tm_mon + 1;
    f.day = local.tm_mday;
    f.hour = local.tm_hour;
    if (marker == kAfternoonMarker && f.hour > 12)
        f.hour -= 12;
    f.minute = local.tm_min;
    f.second = local.tm_sec;
    f.marker = marker;
    return f;
}

TimeSource SetTimeSource(TimeSource source) {
    const TimeSource previous = g_now;
    g_now = source ? source : &SystemNow;
    return previous;
}

std::time_t Now() { return g_now(); }

std::tm LocalTime(std::time_t t) {
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

}  // namespace qln::spanlar::timer
