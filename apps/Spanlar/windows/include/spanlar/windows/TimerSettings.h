// The Timer page's rules without widgets: the weekly timer block (its
// validation, the Monday-to-Friday link, the block built from the pickers),
// the minute-of-week clock and the scanner's date record against the PC's
// local time. Every index stays inside the fourteen entries whatever bytes
// the scanner sent.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>

#include "spanlar/ScannerSettingsCommands.h"

namespace qln::spanlar::timer {

inline constexpr int kDayMinutes = 1440;
inline constexpr int kWeekMinutes = 7 * kDayMinutes;
inline constexpr uint8_t kBlockLength = 59;
// Written into every block the page sends; what the scanner makes of it is
// not known, the value is kept as the scanner's own tools write it.
inline constexpr uint8_t kByte58 = 15;
inline constexpr uint32_t kInUse = 0x80000000u;
inline constexpr uint32_t kMinuteMask = 0x7FFFFFFFu;
inline constexpr int kEntries = static_cast<int>(settings::kWeeklyTimerEntries);

// Entry i (0..13) of a block in host order; 2d wake-up, 2d+1 sleep of day d.
uint32_t Entry(const settings::WeeklyTimer& block, int i);
void SetEntry(settings::WeeklyTimer& block, int i, uint32_t value);
inline bool InUse(uint32_t entry) { return (entry & kInUse) != 0; }
inline int MinuteOf(uint32_t entry) { return static_cast<int>(entry & kMinuteMask); }

// The block as the scanner holds it is usable: its length byte, its flags and
// the entries' minutes, and, without the sleep timer, each day's wake-up
// before its sleep.
bool IsValidBlock(const settings::WeeklyTimer& block, bool sleepTimerSupported);
// Monday to Friday all in use and Tuesday to Friday Monday's times one, two,
// three and four days on.
bool IsMondayLinked(const settings::WeeklyTimer& block);
// The picker's time of an entry: minutes into the entry's own day, 0 when the
// minute lies outside it.
int MinuteOfDay(uint32_t entry, int i);
// What the picker of entry i shows: a time unless the entry is not in use or
// the flag bit of its kind is clear.
bool ShowsTime(const settings::WeeklyTimer& block, int i);

// One picker: a time of day (minutes 0..1439) or "no time".
using PickerTime = std::optional<int>;
struct BuildResult {
    settings::WeeklyTimer block{};
    // The entry whose picker is refused (a day's wake-up), -1 when accepted.
    int invalidEntry = -1;
};
// The block from the stored one and the pickers; with the link on, Tuesday to
// Friday take Monday's picker of the same kind while Monday's entry is in use.
BuildResult BuildBlock(const settings::WeeklyTimer& stored, const std::array<PickerTime, kEntries>& pickers,
                       bool link, bool sleepTimerSupported);

// Minutes since Monday 00:00 of a local time.
uint32_t MinuteOfWeek(const std::tm& local);
// The clocks differ by less than 3 minutes (no wrap over the week's end: the
// scanner's clock is set then, as it is set for any other difference).
bool ClockInStep(uint32_t scanner, uint32_t pc);

// The date record's fields (host order).
struct DateRecord {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, marker = 0;
    uint8_t setByte = 0;
};
inline constexpr int kAfternoonMarker = 2;
DateRecord ReadDateRecord(const settings::DateTime& record);
settings::DateTime MakeDateRecord(const DateRecord& fields);
// The record as a time (local, daylight saving by the system); nothing when
// its fields cannot be a date (year before 1970, month outside 1..12, day
// outside 1..31, hour above 23, minute or second above 59).
std::optional<std::time_t> DateRecordTime(const DateRecord& fields);
// The PC's local time in a record: with the afternoon marker 2 an hour above
// 12 is written less 12; the marker is kept.
DateRecord PcDateRecord(const std::tm& local, int marker);

// The sleep word as the scanner gave it (bits 0..14 minutes, bit 15 sleep
// automatically) turned into the page's minutes, with the word the scanner
// is given back when its value cannot stand.
struct SleepWordResult {
    bool handOverEnds = false;  // the read failed and left nothing
    int minutes = 15;
    uint16_t value = 0xFFFF;    // the word the scanner holds afterwards
    std::optional<uint16_t> write;
};
inline constexpr uint16_t kSleepAutomatically = 0x8000;
inline constexpr int kMaxSleepMinutes = 1440;
// `senseResult` is the result code of the scanner's last error (only looked
// at when the read failed).
SleepWordResult SleepWordFromScanner(bool readOk, uint16_t value, uint32_t senseResult, bool zeroMinutesAllowed);

// The PC's time for the page (tests set their own).
using TimeSource = std::time_t (*)();
TimeSource SetTimeSource(TimeSource source);
std::time_t Now();
std::tm LocalTime(std::time_t t);

}  // namespace qln::spanlar::timer
