// The Timer page's rules without widgets: the sleep word's corrections, the
// weekly block's validation, link and building, the minute of the week and
// the date record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "spanlar/windows/TimerSettings.h"

namespace {

using namespace qln::spanlar;
using namespace qln::spanlar::timer;
using settings::WeeklyTimer;

// The date tests compare with fixed epoch seconds, so the whole program runs in UTC. This takes
// effect before the first test but after the parameter values are built, so those values must not
// depend on the zone.
class UtcZone : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};
// Google Test takes ownership of the object. The constant exists so that the registration runs
// during static initialisation, before the tests start.
const auto* const kZone = ::testing::AddGlobalTestEnvironment(new UtcZone);

// A block in host order with both kinds in use on every day: wake-up at
// `wake`, sleep at `sleep` minutes into each day.
WeeklyTimer Week(int wake, int sleep) {
    WeeklyTimer b{};
    // Byte 0 is the block's own length and byte 1 the flags of the two kinds: 3 is both, 2 is
    // sleep without wake-up, 0 is neither.
    b[0] = 59;
    b[1] = 3;
    // Day 0 is Monday. Even entries are wake-ups, odd ones sleeps, and the minute counts from the
    // start of the week: with sleep 1080, Wednesday (d = 2) puts 2 * 1440 + 1080 = 3960 into entry
    // 5.
    for (int d = 0; d < 7; ++d) {
        SetEntry(b, 2 * d, kInUse | static_cast<uint32_t>(d * kDayMinutes + wake));
        SetEntry(b, 2 * d + 1, kInUse | static_cast<uint32_t>(d * kDayMinutes + sleep));
    }
    b[58] = 15;
    return b;
}

// --- the sleep word ---------------------------------------------------------

struct SleepCase {
    const char* name;
    bool readOk;
    uint16_t value;
    uint32_t senseResult;
    bool zeroAllowed;
    // When true, the fields below are not compared.
    bool ends;
    int minutes;
    // The whole word, bit 15 included: 0x800F is bit 15 plus 15 minutes.
    uint16_t holds;
    int written;  // -1: nothing written
};
class SleepWord : public ::testing::TestWithParam<SleepCase> {};

TEST_P(SleepWord, GivesTheMinutesAndTheCorrection) {
    const SleepCase& c = GetParam();
    const SleepWordResult r = SleepWordFromScanner(c.readOk, c.value, c.senseResult, c.zeroAllowed);
    EXPECT_EQ(r.handOverEnds, c.ends);
    // A result that ends the hand-over promises nothing about its minutes or value.
    if (c.ends)
        return;
    EXPECT_EQ(r.minutes, c.minutes);
    EXPECT_EQ(r.value, c.holds);
    // The optional is flattened to an int. A written word is 0 to 65535, so -1 cannot be mistaken
    // for one.
    EXPECT_EQ(r.write ? static_cast<int>(*r.write) : -1, c.written);
}

// A minute value of 0 becomes 15 with bit 15 set unless zero is allowed, while 1 becomes 2 and
// leaves bit 15 as it was. Among the failed reads with result 0, the value alone decides: 0xFFFF
// ends the hand-over, 1441 is replaced by 15. Results 2500 (here under a set high word) and 4500
// also force 15, but 3000 keeps the 5 that was read and writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SleepWord,
    ::testing::Values(SleepCase{"ZeroBecomes15Automatic", true, 0x0000, 0, false, false, 15, 0x800F, 0x800F},
                      SleepCase{"ZeroAutomaticBecomes15", true, 0x8000, 0, false, false, 15, 0x800F, 0x800F},
                      SleepCase{"OneBecomesTwoKeepingBit15Clear", true, 0x0001, 0, false, false, 2, 0x0002, 0x0002},
                      SleepCase{"OneBecomesTwoKeepingBit15Set", true, 0x8001, 0, false, false, 2, 0x8002, 0x8002},
                      SleepCase{"ThirtyStays", true, 0x801E, 0, false, false, 30, 0x801E, -1},
                      SleepCase{"ZeroAllowedStays", true, 0x0000, 0, true, false, 0, 0x0000, -1},
                      SleepCase{"NothingReadEndsTheHandOver", false, 0xFFFF, 0, false, true, 0, 0, -1},
                      SleepCase{"Result2500", false, 0x0005, 0x84390000u | 2500, false, false, 15,
                                0x800F, 0x800F},
                      SleepCase{"Result4500", false, 0x0005, 4500, false, false, 15, 0x800F, 0x800F},
                      SleepCase{"AboveADay", false, 1441, 0, false, false, 15, 0x800F, 0x800F},
                      SleepCase{"OtherResultKeepsTheMinutes", false, 0x0005, 3000, false, false, 5, 0x0005, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// --- validation -------------------------------------------------------------

struct BlockCase {
    const char* name;
    WeeklyTimer block;
    // Decides whether a wake-up that is not before its day's sleep is acceptable: with the sleep
    // timer it is.
    bool sleepTimer;
    bool valid;
};
class Validation : public ::testing::TestWithParam<BlockCase> {};

TEST_P(Validation, TellsAUsableBlock) {
    EXPECT_EQ(IsValidBlock(GetParam().block, GetParam().sleepTimer), GetParam().valid);
}

// The block is taken by value, so a case changes its own copy and leaves the base block as it was.
WeeklyTimer With(WeeklyTimer b, int at, uint8_t v) {
    b[static_cast<std::size_t>(at)] = v;
    return b;
}
WeeklyTimer WithEntry(WeeklyTimer b, int i, uint32_t e) {
    SetEntry(b, i, e);
    return b;
}
// Wednesday's sleep (entry 5) on Thursday.
const WeeklyTimer kWednesdayOnThursday = WithEntry(Week(420, 1080), 5, kInUse | (3 * kDayMinutes + 10));

// Wednesday covers minutes 2880 to 4319, so entry 5 at 3 * 1440 + 10 = 4330 lies on the wrong day.
// The same block counts as valid once entry 1 loses its in-use bit, because the check goes no
// further than an entry that is not in use.
INSTANTIATE_TEST_SUITE_P(
    Cases, Validation,
    ::testing::Values(
        BlockCase{"Week", Week(420, 1080), true, true}, BlockCase{"LengthNot59", With(Week(420, 1080), 0, 58), true, false},
        BlockCase{"Flags4", With(Week(420, 1080), 1, 4), true, false},
        BlockCase{"WednesdaySleepOnThursday", kWednesdayOnThursday, true, false},
        BlockCase{"EarlierEntryNotInUseEndsTheCheck", WithEntry(kWednesdayOnThursday, 1, 1080), true, true},
        BlockCase{"WakeNotBeforeSleepWithoutSleepTimer", Week(1080, 420), false, false},
        BlockCase{"WakeNotBeforeSleepWithSleepTimer", Week(1080, 420), true, true},
        BlockCase{"EveryEntryAtTheTopMinute", [] {
                      // Starting from a good length and good flags leaves the entries as the one
                      // reason for refusal.
                      WeeklyTimer b = Week(0, 0);
                      for (int i = 0; i < kEntries; ++i)
                          SetEntry(b, i, 0xFFFFFFFFu);
                      return b;
                  }(), true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- link -----------------------------------------------------------------

TEST(MondayLink, IsSeenWhenTuesdayToFridayAreMondayPlusWholeDays) {
    EXPECT_TRUE(IsMondayLinked(Week(450, 1080)));
    // Entry 6 is Thursday's wake-up. Monday's 450 plus three days is 4770, so 4771 breaks the link
    // by a single minute.
    WeeklyTimer thursdayLater = WithEntry(Week(450, 1080), 6, kInUse | (3 * kDayMinutes + 451));
    EXPECT_FALSE(IsMondayLinked(thursdayLater));
    // Friday's sleep keeps the right minute, 4 * 1440 + 1080, and lacks just the in-use bit: the
    // link compares that bit too.
    WeeklyTimer fridayOff = WithEntry(Week(450, 1080), 9, 4 * kDayMinutes + 1080);
    EXPECT_FALSE(IsMondayLinked(fridayOff));
    // The weekend does not matter.
    EXPECT_TRUE(IsMondayLinked(WithEntry(Week(450, 1080), 10, 0)));
}

// --- building -------------------------------------------------------------

std::array<PickerTime, kEntries> AllPickers(PickerTime wake, PickerTime sleep) {
    // An empty optional stands for a picker that shows no time.
    std::array<PickerTime, kEntries> p{};
    for (int d = 0; d < 7; ++d) {
        p[static_cast<std::size_t>(2 * d)] = wake;
        p[static_cast<std::size_t>(2 * d + 1)] = sleep;
    }
    return p;
}

TEST(BuildBlock, SetsLengthByte58FlagsAndInUseBits) {
    auto pickers = AllPickers(std::nullopt, 1080);
    // One wake-up in the week is enough to set that kind's flag, so byte 1 becomes 3 although the
    // other six days have none.
    pickers[12] = 600;  // Sunday wake-up
    const BuildResult r = BuildBlock(WeeklyTimer{}, pickers, false, true);
    ASSERT_EQ(r.invalidEntry, -1);
    EXPECT_EQ(r.block[0], 59);
    EXPECT_EQ(r.block[58], 15);
    EXPECT_EQ(r.block[1], 3);
    // Monday has no wake-up time, and the block built upon was all zero, so the entry stays 0.
    EXPECT_EQ(Entry(r.block, 0), 0u);
    EXPECT_EQ(Entry(r.block, 12), kInUse | (6 * kDayMinutes + 600));
    EXPECT_EQ(Entry(r.block, 13), kInUse | (6 * kDayMinutes + 1080));

    const BuildResult none = BuildBlock(WeeklyTimer{}, AllPickers(std::nullopt, 1080), false, true);
    EXPECT_EQ(none.block[1], 2);
    const BuildResult empty = BuildBlock(WeeklyTimer{}, AllPickers(std::nullopt, std::nullopt), false, true);
    EXPECT_EQ(empty.block[1], 0);
}

TEST(BuildBlock, WithTheLinkTuesdayToFridayTakeMondaysTimes) {
    // The other days start with 100 and 200, so a Tuesday to Friday entry taken from its own
    // picker would show up in the comparison.
    auto pickers = AllPickers(100, 200);
    pickers[0] = 450;
    pickers[1] = 1080;
    const BuildResult r = BuildBlock(Week(450, 1080), pickers, true, true);
    for (int d = 1; d < 5; ++d) {
        EXPECT_EQ(Entry(r.block, 2 * d), kInUse | static_cast<uint32_t>(d * kDayMinutes + 450)) << d;
        EXPECT_EQ(Entry(r.block, 2 * d + 1), kInUse | static_cast<uint32_t>(d * kDayMinutes + 1080)) << d;
    }
    // Saturday keeps its own picker.
    EXPECT_EQ(Entry(r.block, 10), kInUse | (5 * kDayMinutes + 100));
}

TEST(BuildBlock, RefusesAWakeUpNotBeforeTheSleepWithoutTheSleepTimerNamingThatWakeUp) {
    auto pickers = AllPickers(420, 1080);
    pickers[0] = 1100;  // Monday's wake-up after its sleep
    // The result names the entry at fault, and -1 means that there is none.
    EXPECT_EQ(BuildBlock(WeeklyTimer{}, pickers, false, false).invalidEntry, 0);
    // Monday is put right first, so that Thursday's pair is the one left to report.
    pickers[0] = 420;
    pickers[7] = 300;  // Thursday's sleep before its wake-up
    // The sleep in entry 7 was changed, yet the answer is 6: the pair is reported by its wake-up.
    EXPECT_EQ(BuildBlock(WeeklyTimer{}, pickers, false, false).invalidEntry, 6);
    EXPECT_EQ(BuildBlock(WeeklyTimer{}, pickers, false, true).invalidEntry, -1);
}

TEST(BuildBlock, ANoTimePickerKeepsTheStoredMinuteWithoutItsInUseBit) {
    WeeklyTimer stored = Week(420, 1080);
    const BuildResult r = BuildBlock(stored, AllPickers(std::nullopt, std::nullopt), false, true);
    // Tuesday's sleep was stored as 1440 + 1080 = 2520 in use. Switching it off drops the bit and
    // keeps 2520, so the time is still there later.
    EXPECT_EQ(Entry(r.block, 3), static_cast<uint32_t>(kDayMinutes + 1080));
}

// --- the pickers' times -----------------------------------------------------

TEST(PickerTimes, AMinuteOutsideItsDayShowsMidnight) {
    // Entry 4 is Wednesday's wake-up, whose day starts at 2880: 2955 gives 75. The same 75 minutes
    // counted from Thursday's start give 0.
    EXPECT_EQ(MinuteOfDay(kInUse | (2 * kDayMinutes + 75), 4), 75);
    EXPECT_EQ(MinuteOfDay(kInUse | (3 * kDayMinutes + 75), 4), 0);
    EXPECT_EQ(MinuteOfDay(0x7FFFFFFF, 13), 0);
    // Minute 10 lies before Tuesday starts at 1440. The difference would be -1430, so the lower
    // bound needs its own check.
    EXPECT_EQ(MinuteOfDay(kInUse | 10, 2), 0);
}

TEST(PickerTimes, NoTimeUnlessInUseAndTheKindsFlagIsSet) {
    WeeklyTimer b = Week(420, 1080);
    EXPECT_TRUE(ShowsTime(b, 0));
    // This clears the wake-up flag alone. Entry 0 still has its in-use bit but no longer shows,
    // while the sleep in entry 1 is unaffected.
    b[1] = 2;
    EXPECT_FALSE(ShowsTime(b, 0));
    EXPECT_TRUE(ShowsTime(b, 1));
    SetEntry(b, 1, 1080);
    EXPECT_FALSE(ShowsTime(b, 1));
}

// --- clocks -----------------------------------------------------------------

struct WeekCase {
    int wday, hour, minute;
    uint32_t expected;
};
class WeekMinute : public ::testing::TestWithParam<WeekCase> {};
TEST_P(WeekMinute, CountsFromMonday) {
    // std::tm counts weekdays from Sunday = 0, the block from Monday. Sunday 23:59 is therefore
    // the last minute, 6 * 1440 + 1439 = 10079.
    std::tm t{};
    t.tm_wday = GetParam().wday;
    t.tm_hour = GetParam().hour;
    t.tm_min = GetParam().minute;
    EXPECT_EQ(MinuteOfWeek(t), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, WeekMinute,
                         ::testing::Values(WeekCase{1, 0, 0, 0}, WeekCase{0, 23, 59, 10079},
                                           WeekCase{3, 10, 15, 2 * 1440 + 615}, WeekCase{6, 0, 1, 5 * 1440 + 1}));

TEST(ClockStep, TwoMinutesIsInStepThreeIsNot) {
    // Both orders are checked because the distance counts, not which clock is ahead.
    EXPECT_TRUE(ClockInStep(100, 102));
    EXPECT_TRUE(ClockInStep(102, 100));
    EXPECT_FALSE(ClockInStep(100, 103));
    EXPECT_FALSE(ClockInStep(103, 100));
}

struct DateCase {
    const char* name;
    DateRecord fields;
    bool converts;
};
class DateConversion : public ::testing::TestWithParam<DateCase> {};
TEST_P(DateConversion, SkipsWhatCannotBeADate) {
    EXPECT_EQ(DateRecordTime(GetParam().fields).has_value(), GetParam().converts);
}
// A marker of 2 adds twelve hours before the range is judged: hour 10 becomes 22 and passes, hour
// 12 becomes 24 and is refused. Second 60 is refused as well, although std::tm could hold it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateConversion,
    ::testing::Values(DateCase{"Plain", {2026, 12, 30, 10, 15, 0, 0, 1}, true},
                      DateCase{"Afternoon", {2026, 12, 30, 10, 15, 0, 2, 1}, true},
                      DateCase{"AfternoonPastMidnight", {2026, 12, 30, 12, 0, 0, 2, 1}, false},
                      DateCase{"Year1969", {1969, 12, 31, 23, 59, 59, 0, 1}, false},
                      DateCase{"Year65535", {65535, 12, 30, 10, 15, 0, 0, 1}, false},
                      DateCase{"Month13", {2026, 13, 1, 0, 0, 0, 0, 1}, false},
                      DateCase{"Day0", {2026, 1, 0, 0, 0, 0, 0, 1}, false},
                      DateCase{"Second60", {2026, 1, 1, 0, 0, 60, 0, 1}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DateConversion, TheAfternoonMarkerAddsTwelveHours) {
    const auto morning = DateRecordTime({2026, 12, 30, 3, 0, 0, 0, 1});
    const auto afternoon = DateRecordTime({2026, 12, 30, 3, 0, 0, 2, 1});
    // Both optionals are dereferenced below, so the test has to stop here if either is empty.
    ASSERT_TRUE(morning && afternoon);
    EXPECT_EQ(*afternoon - *morning, 12 * 3600);
    EXPECT_EQ(*morning, 1798599600);  // 2026-12-30 03:00 UTC
}

TEST(DateConversion, ThePcsTimeTakesTwelveOffAnAfternoonHourOnlyWithTheMarker) {
    std::tm t = LocalTime(1798625700 + 5 * 3600);  // 15:15
    // 15:15 with marker 2 is stored as hour 3. With marker 0 the hour stays 15, so hour and marker
    // have to be read together.
    EXPECT_EQ(PcDateRecord(t, 2).hour, 3);
    EXPECT_EQ(PcDateRecord(t, 2).marker, 2);
    EXPECT_EQ(PcDateRecord(t, 0).hour, 15);
    const DateRecord f = PcDateRecord(t, 0);
    // The fields go into the stored form and back, which shows that writer and reader agree on the
    // layout.
    EXPECT_EQ(ReadDateRecord(MakeDateRecord(f)).year, 2026);
    EXPECT_EQ(ReadDateRecord(MakeDateRecord(f)).minute, 15);
}

}  // namespace
