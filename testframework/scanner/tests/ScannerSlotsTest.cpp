// The order of CScanner's virtual table. Plug-ins built against an earlier
// build call through the table by position, so a reordered declaration breaks
// them without any compiler noticing; this test notices.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scanner/CScanner.h"

namespace {

// Under the Itanium C++ ABI (GCC and Clang on Linux) a pointer to a virtual
// member function holds 1 + the byte offset of its entry in the table.
template <class Pmf>
long SlotOf(Pmf pmf)
{
    static_assert(sizeof(Pmf) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t raw[2];
    std::memcpy(raw, &pmf, sizeof raw);
    if ((raw[0] & 1) == 0)
        return -1;  // not virtual
    return static_cast<long>((raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

// The destructor takes two entries under this ABI (the complete and the
// deleting form), so the slots after it are one further on than their rank.
constexpr long kDestructorEntries = 2;

TEST(ScannerSlots, VirtualsStandInTheirFixedOrderWithTheDestructorFourth)
{
    struct Case {
        const char* name;
        long slot;
        long rank;  // position in the fixed order; the destructor is 3
    };
    const std::vector<Case> cases = {
        {"ReadCisStartStop", SlotOf(&CScanner::ReadCisStartStop), 0},
        {"ReadStartStop", SlotOf(&CScanner::ReadStartStop), 1},
        {"ReadCameraPixelRanges", SlotOf(&CScanner::ReadCameraPixelRanges), 2},
        {"GetStitchValues", SlotOf(&CScanner::GetStitchValues), 4},
        {"GetScannerName", SlotOf(&CScanner::GetScannerName), 5},
        {"GetGeneration", SlotOf(&CScanner::GetGeneration), 6},
        {"GetScannerType", SlotOf(&CScanner::GetScannerType), 7},
        {"IsColorScanner", SlotOf(&CScanner::IsColorScanner), 8},
        {"GetCameraCount", SlotOf(&CScanner::GetCameraCount), 9},
        {"GetDpiModeCount", SlotOf(&CScanner::GetDpiModeCount), 10},
        {"GetScannerFamily", SlotOf(&CScanner::GetScannerFamily), 11},
        {"GetResolution", SlotOf(&CScanner::GetResolution), 12},
        {"BackupCalibration", SlotOf(&CScanner::BackupCalibration), 13},
        {"RestoreCalibration", SlotOf(&CScanner::RestoreCalibration), 14},
        {"RemoveCalibrationBackup", SlotOf(&CScanner::RemoveCalibrationBackup), 15},
    };
    for (const Case& c : cases) {
        const long expected = c.rank < 3 ? c.rank : c.rank - 1 + kDestructorEntries;
        EXPECT_EQ(c.slot, expected) << c.name;
    }
}

// A derived scanner (as the result viewer's simulated ones are) overrides a
// slot and is destroyed through the base: both go through the table.
class CountingScanner : public CScanner {
public:
    explicit CountingScanner(int* destroyed) : m_destroyed(destroyed) {}
    ~CountingScanner() override { ++*m_destroyed; }
    int GetGeneration() override { return 17; }

private:
    int* m_destroyed;
};

TEST(ScannerSlots, DerivedScannerOverridesThroughTheTable)
{
    int destroyed = 0;
    CScanner* scanner = new CountingScanner(&destroyed);
    EXPECT_EQ(scanner->GetGeneration(), 17);
    EXPECT_EQ(SlotOf(&CountingScanner::GetGeneration), SlotOf(&CScanner::GetGeneration));
    delete scanner;
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
