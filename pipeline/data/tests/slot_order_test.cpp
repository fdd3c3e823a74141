// The pipeline driver calls the data model's operations by their position in
// the table of virtual functions; these checks catch an operation inserted or
// moved. (Itanium C++ ABI: a pointer to a virtual member holds 1 + the byte
// offset of its slot.)
#include <gtest/gtest.h>

#include <cstring>

#include "data/scanner_data_col.h"

using namespace pipral;

namespace {

template <typename M>
long Slot(M member)
{
    struct {
        uintptr_t ptr;
        ptrdiff_t adj;
    } raw;
    static_assert(sizeof(member) == sizeof(raw));
    std::memcpy(&raw, &member, sizeof raw);
    EXPECT_EQ(raw.ptr % 2, 1u) << "not a virtual member";
    return static_cast<long>((raw.ptr - 1) / sizeof(void*));
}

TEST(SlotOrder, ScannerData)
{
    using I = IScannerData;
    EXPECT_EQ(Slot(&I::ApplyMode), 0);
    EXPECT_EQ(Slot(&I::AddMode), 38);
    EXPECT_EQ(Slot(&I::SetNrModes), 55);
    EXPECT_EQ(Slot(static_cast<void (I::*)(int, int, int*, double*)>(&I::GetCamDelay)), 101);
    EXPECT_EQ(Slot(static_cast<void (I::*)(int, int*, int*)>(&I::GetCamDelay)), 102);
    EXPECT_EQ(Slot(static_cast<void (I::*)(int, int, const tCSC*)>(&I::SetCSC)), 104);
    EXPECT_EQ(Slot(static_cast<void (I::*)(int, const tCSC*)>(&I::SetCSC)), 105);
    EXPECT_EQ(Slot(&I::GetCSC), 106);
    EXPECT_EQ(Slot(&I::UseStitchSet), 156);
    EXPECT_EQ(Slot(&I::Notify), 167);
    EXPECT_EQ(Slot(&I::SetFastMode), 179);
    // The destructor takes two slots; the operation added for the driver
    // follows it.
    EXPECT_EQ(Slot(&I::SetAllCycles), 182);
}

TEST(SlotOrder, ScannerDataCollection)
{
    using I = IScannerDataCol;
    EXPECT_EQ(Slot(&I::GetNrScannerData), 0);
    EXPECT_EQ(Slot(&I::SetShielding), 28);
    EXPECT_EQ(Slot(&I::AddMode), 63);
    EXPECT_EQ(Slot(&I::HasCalibratedGrayMatchingValues), 77);
    EXPECT_EQ(Slot(&I::SetAllCycles), 78);
}

}  // namespace
