#include "pipeline/manager/set_window_parms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace nsCSIL;

namespace {

CSetWindowParms* Parse(const std::vector<unsigned char>& list) {
    auto* p = new CSetWindowParms(static_cast<uint16_t>(list.size()));
    p->InitParameters();
    if (!list.empty())
        std::memcpy(p->Buffer(), list.data(), list.size());
    p->ReadFromBuffer();
    return p;
}

TEST(SetWindowParms, FieldsArePresentByLength) {
    std::vector<unsigned char> list(88, 0);
    list[8 + 75] = 3;   // light cycle mode
    list[8 + 76] = 7;   // light cycle lines
    list[8 + 2] = 0x01; list[8 + 3] = 0x2C;  // dpi_x 300
    std::unique_ptr<CSetWindowParms> p(Parse(list));
    EXPECT_EQ(p->GetValue(eDpiX), 300);
    EXPECT_EQ(p->GetValue(eDpi), 300);
    EXPECT_EQ(p->GetValue(eLightCycleMode), 3);
    EXPECT_EQ(p->GetValue(eLightCycleLines), 7);
    EXPECT_EQ(p->GetValue(eLightCycleMask), -1);
    EXPECT_FALSE(p->IsAvailable(eLightCycleMask));
    EXPECT_EQ(p->GetValue(eMultiExposuresPerLine), -1);
}

TEST(SetWindowParms, WriteBackKeepsOtherBytesAndSetsDescriptorLength) {
    std::vector<unsigned char> list(100);
    for (size_t i = 0; i < list.size(); ++i) list[i] = static_cast<unsigned char>(i * 3 + 1);
    // A 4-byte field with its top bit set reads negative and writes back unchanged.
    list[8 + 14] = 0xF0;
    std::unique_ptr<CSetWindowParms> p(Parse(list));
    EXPECT_LT(p->GetValue(eWidth), 0);
    p->SetValue(eDpi, 300);
    p->WriteToBuffer();
    EXPECT_EQ(p->GetValue(eDpiY), 300);
    const unsigned char* b = p->Buffer();
    EXPECT_EQ(b[6], 0);
    EXPECT_EQ(b[7], 92);
    EXPECT_EQ(b[10], 0x01);
    EXPECT_EQ(b[11], 0x2C);
    EXPECT_EQ(b[12], 0x01);
    EXPECT_EQ(b[13], 0x2C);
    for (size_t i = 0; i < list.size(); ++i) {
        if (i == 6 || i == 7 || (i >= 10 && i <= 13))
            continue;
        EXPECT_EQ(b[i], list[i]) << i;
    }
}

TEST(SetWindowParms, ValueBeyondTheListChangesNothing) {
    std::vector<unsigned char> list(60, 0xAB);
    std::unique_ptr<CSetWindowParms> p(Parse(list));
    p->SetValue(eSpeed, 7);  // descriptor byte 60: list byte 68, beyond 60 bytes
    EXPECT_EQ(p->GetValue(eSpeed), -1);
    p->WriteToBuffer();
    for (int i = 8; i < 60; ++i) EXPECT_EQ(p->Buffer()[i], 0xAB) << i;
}

TEST(SetWindowParms, ShortListsHaveNoFields) {
    for (uint16_t n : {0, 1, 7, 8, 11}) {
        std::unique_ptr<CSetWindowParms> p(Parse(std::vector<unsigned char>(n, 0xFF)));
        EXPECT_EQ(p->GetValue(eDpiY), -1) << n;
        p->SetValue(eDpiY, 5);
        p->WriteToBuffer();  // must not write past the copy
    }
}

}  // namespace
