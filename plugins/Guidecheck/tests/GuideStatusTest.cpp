// The decoders on hand-made records: which bytes count, what a short record
// gives, and the roller warning's rule.
#include <gtest/gtest.h>

#include <vector>

#include "guidecheck/GuideStatus.h"

namespace {

using namespace guidecheck;

TEST(GuideStatus, TheCombinedValueIsBytes50_31And27AndAShortRecordHasNone)
{
    std::vector<uint8_t> r(255, 0xEE);
    r[27] = 0x21;
    r[31] = 0x07;
    r[50] = 0x09;
    EXPECT_EQ(CombinedValue(r.data(), r.size()), 0x090721);
    EXPECT_EQ(CombinedValue(r.data(), 51), 0x090721);
    EXPECT_EQ(CombinedValue(r.data(), 50), -1);
    EXPECT_EQ(CombinedValue(nullptr, 255), -1);
}

TEST(GuideStatus, Bit2OfByte27AloneIsTheThicknessSensor)
{
    struct Case {
        uint8_t byte27;
        size_t received;
        bool on;
    };
    for (const Case c : {Case{0x04, 255, true}, Case{0xFB, 255, false}, Case{0xFF, 255, true}, Case{0x00, 255, false},
                         Case{0x04, 50, false}, Case{0x04, 28, false}}) {
        std::vector<uint8_t> r(255, 0xFF);
        r[27] = c.byte27;
        EXPECT_EQ(ThicknessOn(r.data(), c.received), c.on) << int(c.byte27) << " " << c.received;
    }
}

TEST(GuideStatus, TheGuideAnswerIsByte4Bit7AndByte5Bits0And1)
{
    struct Case {
        uint8_t b4, b5;
        size_t received;
        bool lower, upper, roller;
    };
    for (const Case c : {Case{0x80, 0x00, 6, true, false, false}, Case{0x7F, 0x01, 6, false, true, false},
                         Case{0x00, 0x02, 6, false, false, true}, Case{0xFF, 0xFC, 6, true, false, false},
                         Case{0x80, 0x03, 5, true, false, false}, Case{0x80, 0x03, 4, false, false, false}}) {
        const uint8_t answer[6] = {0, 0x15, 0, 2, c.b4, c.b5};
        const GuideSensors s = DecodeGuideSensors(answer, c.received);
        EXPECT_EQ(s.lower, c.lower);
        EXPECT_EQ(s.upper, c.upper);
        EXPECT_EQ(s.roller, c.roller);
    }
}

TEST(GuideStatus, TheRollerWarningComesOnceUntilLowerAndRollerAreBothInactive)
{
    RollerWarning w;
    bool clear = false;
    EXPECT_FALSE(w.Step({false, false, false}, clear));
    EXPECT_TRUE(clear);
    EXPECT_TRUE(w.Step({false, false, true}, clear));
    EXPECT_FALSE(clear);
    EXPECT_FALSE(w.Step({false, false, true}, clear));
    EXPECT_FALSE(w.Step({true, false, true}, clear));
    EXPECT_FALSE(w.Step({true, false, false}, clear));
    EXPECT_FALSE(clear) << "the lower sensor still active";
    EXPECT_FALSE(w.Step({false, true, false}, clear));
    EXPECT_TRUE(clear) << "the upper sensor does not count";
    EXPECT_TRUE(w.Step({false, false, true}, clear));

    RollerWarning together;
    EXPECT_FALSE(together.Step({true, false, true}, clear));
    EXPECT_TRUE(together.warned);
    EXPECT_FALSE(together.Step({false, false, true}, clear)) << "already warned";
}

TEST(GuideStatus, ThePage200MaskMustBeTheThicknessSensorAlone)
{
    std::vector<uint8_t> page(255, 0);
    page[25] = 0x12;
    page[26] = 0x34;
    page[27] = 0x00;
    page[28] = 0x04;
    EXPECT_EQ(SensorMask(page.data(), page.size()), 0x12340004u);
    EXPECT_EQ(SensorMask(page.data(), 28), 0xFFFFFFFFu);
    for (const auto& [mask, ok] : std::vector<std::pair<uint32_t, bool>>{
             {0x4, true}, {0xFFFFFC7Bu | 0x4, true}, {0x0, false}, {0x84, false}, {0x104, false}, {0x204, false},
             {0xFFFFFFFFu, false}})
        EXPECT_EQ(SensorSetSupported(mask), ok) << std::hex << mask;
    EXPECT_TRUE(WizardSensorPresent(page.data(), page.size()));
    EXPECT_FALSE(WizardSensorPresent(page.data(), 28));
    page[28] = 0xFB;
    EXPECT_FALSE(WizardSensorPresent(page.data(), page.size()));
}

}  // namespace
