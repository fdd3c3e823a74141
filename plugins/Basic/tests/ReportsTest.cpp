// The lamp and motor reports' decoders and the step frequency box rules, as
// tables of the scanner's cases.
#include <gtest/gtest.h>

#include "basic/Reports.h"
#include "basic/Strings.h"

namespace {

using namespace basic;

// Fills the decoder's 11-byte array directly. The four header bytes stay 0, since the results
// depend on offsets 4 to 10 alone.
LampReport Lamp(int valid, int reading, int on, int type, char letter = 'A', int number = 0, int profile = 0)
{
    return {0, 0, 0, 0, static_cast<uint8_t>(valid), static_cast<uint8_t>(reading), static_cast<uint8_t>(on),
            static_cast<uint8_t>(type), static_cast<uint8_t>(letter), static_cast<uint8_t>(number),
            static_cast<uint8_t>(profile)};
}

// The blanks are part of the texts the dialogs show and compare, so trimming the table would break
// the dialog tests as well. 506 yields an empty string.
TEST(BasicStrings, TheTableKeepsItsTrailingBlanks)
{
    EXPECT_EQ(BasicString(500), "5. Lamp Test");
    EXPECT_EQ(BasicString(501), "6. Motor Test");
    EXPECT_EQ(BasicString(504), "Lamp is ON   ");
    EXPECT_EQ(BasicString(509), "Forward     ");
    EXPECT_EQ(BasicString(511), "Stopped     ");
    EXPECT_EQ(FormatString(512, 3000), "Maximum speed (3000 Hz)        ");
    EXPECT_EQ(FormatString(516, 7), "Light is OFF  (7)");
    EXPECT_EQ(BasicString(506), "");
}

TEST(BasicReports, LampCommandIsTheSevenByteBlock)
{
    EXPECT_EQ(LampCommand(true), (std::array<uint8_t, 7>{0x00, 0x13, 0x00, 0x03, 1, 0, 0}));
    EXPECT_EQ(LampCommand(false), (std::array<uint8_t, 7>{0x00, 0x13, 0x00, 0x03, 0, 0, 0}));
}

TEST(BasicReports, LampReportTexts)
{
    struct Case {
        const char* name;
        LampReport report;
        // The decoder keeps no state of its own: the caller passes in the current picture and gets
        // it back when the report has no say in it.
        int pictureBefore;
        const char* lamp;
        const char* light;
        const char* type;
        const char* profile;
        int lampState;
        int picture;
    };
    // Lamp and light are judged separately, so a lamp that is on can show the light off at 75, and
    // one that is off can show it on at 76. An invalid report still passes on the lamp state from
    // its on byte, but it empties three texts and sets picture 0. Type 4 ignores the letter,
    // number and profile it is given.
    const Case cases[] = {
        {"not valid", Lamp(0, 200, 1, 1, 'B', 3, 1), 1, kReportNotValidText, "", "", "", 1, 0},
        {"75 is off", Lamp(1, 75, 1, 255), 2, "Lamp is ON   ", "Light is OFF  (75)", "", "", 1, 2},
        {"76 is on", Lamp(1, 76, 0, 255), 0, "Lamp is OFF", "Light is ON  (76)", "", "", 2, 0},
        {"LCAE valid", Lamp(1, 200, 1, 1, 'C', 12, 1), 0, "Lamp is ON   ", "Light is ON  (200)",
         "Lamp Type: LED ( LCAE C 12 )", "Profile valid: Valid", 1, 1},
        {"LCAE invalid", Lamp(1, 200, 1, 1, 'D', 5, 0), 1, "Lamp is ON   ", "Light is ON  (200)",
         "Lamp Type: LED ( LCAE D 5 )", "Profile valid: Invalid", 1, 2},
        {"LED keeps the picture", Lamp(1, 90, 1, 4, 'X', 9, 1), 1, "Lamp is ON   ", "Light is ON  (90)",
         "Lamp Type: LED", "", 1, 1},
        {"light tube", Lamp(1, 10, 0, 7), 2, "Lamp is OFF", "Light is OFF  (10)", "Lamp Type: Light Tube ( LCAx )",
         "", 2, 2},
        {"the 0xFF fill", LampReport{}, 0, kReportNotValidText, "", "", "", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LampReportView v = DecodeLampReport(c.report, c.pictureBefore);
        EXPECT_EQ(v.lamp, c.lamp);
        EXPECT_EQ(v.light, c.light);
        EXPECT_EQ(v.type, c.type);
        EXPECT_EQ(v.profile, c.profile);
        EXPECT_EQ(v.lampState, c.lampState);
        EXPECT_EQ(v.picture, c.picture);
        // The button offers the opposite of the current state: 1 is on and gives OFF, 2 is off and
        // gives ON.
        EXPECT_EQ(v.button, c.lampState == 1 ? "&Set lamp OFF" : "&Set lamp ON");
    }
    // With every byte 0xFF the report counts as valid, but type 255 has no text and leaves picture
    // 1 as it was.
    LampReport filled;
    filled.fill(0xFF);  // an answer shorter than asked for leaves the fill
    EXPECT_EQ(DecodeLampReport(filled, 1).type, "");
    EXPECT_EQ(DecodeLampReport(filled, 1).picture, 1);
}

// The flag chooses the threshold: 50 is on with the low one and off with the other, which needs a
// higher reading such as 101.
TEST(BasicReports, LightThresholdOf593)
{
    EXPECT_EQ(LightText593(50, true), "Light is ON  (50)");
    EXPECT_EQ(LightText593(10, true), "Light is OFF  (10)");
    EXPECT_EQ(LightText593(50, false), "Light is OFF  (50)");
    EXPECT_EQ(LightText593(101, false), "Light is ON  (101)");
}

TEST(BasicReports, FrequencyAndStateReports)
{
    // Minimum and maximum are two-byte values at offsets 6 and 8, high byte first: 0x0064 is 100
    // and 0x07D0 is 2000.
    const FrequencyReport f{0, 0, 0, 0, 0, 0, 0x00, 0x64, 0x07, 0xD0, 0};
    EXPECT_EQ(DecodeFrequencyReport(f).min, 100);
    EXPECT_EQ(DecodeFrequencyReport(f).max, 2000);
    EXPECT_EQ(DecodeFrequencyReport(FrequencyReport{}).max, 0);
    EXPECT_EQ(DecodeMotorState({0, 0, 0, 0, 2}), 2);
    EXPECT_EQ(DirectionText(0), "Forward     ");
    EXPECT_EQ(DirectionText(1), "Reverse     ");
    EXPECT_EQ(DirectionText(2), "Stopped     ");
    // A direction outside 0 to 2 reads as stopped.
    EXPECT_EQ(DirectionText(77), "Stopped     ");
    const FrequencyRange r{100, 2000};
    // The two codes are shown as the range's own limits, 100 and 2000; any other value is shown as
    // it is.
    EXPECT_EQ(SpeedText(0xFFFE, r), "Minimum speed (100 Hz)        ");
    EXPECT_EQ(SpeedText(0xFFFF, r), "Maximum speed (2000 Hz)        ");
    EXPECT_EQ(SpeedText(1500, r), "Reduced speed (1500 Hz)        ");
}

TEST(BasicReports, MotorBlockLayout)
{
    MotorBlock b;
    b.SetDirection(1);
    b.SetFrequency(1200);
    // The length is the 4 header bytes plus the parameter count: 4 by default gives 8, and 10
    // gives 14.
    EXPECT_EQ(b.Length(), 8u);
    EXPECT_EQ(b.bytes[6], 0x04);
    EXPECT_EQ(b.bytes[7], 0xB0);
    b.SetParameterCount(10);
    EXPECT_EQ(b.Length(), 14u);
}

TEST(BasicReports, StepFrequencyBox)
{
    struct Case {
        const char* text;
        int min, max;
        uint16_t standard;  // from 777
        uint16_t of593;
    };
    // Below the minimum both rules keep the old value, and at the minimum both send 0xFFFE. They
    // part at the top: 2000 is a plain number for the standard box but 0xFFFF for the 593 one, and
    // 2500 is taken only by the standard box. With both limits 0 the minimum wins over the
    // maximum.
    const Case cases[] = {
        {"1.200", 100, 2000, 1200, 1},     // 593: atoi stops at '.'; 1 < min, kept
        {"1,200", 100, 2000, 1200, 1},
        {"2500", 100, 2000, 2500, 777},
        {"100", 100, 2000, 0xFFFE, 0xFFFE},
        {"2000", 100, 2000, 2000, 0xFFFF},
        {"50", 100, 2000, 777, 777},
        {"abc", 100, 2000, 777, 777},
        {"abc", 0, 0, 0xFFFE, 0xFFFE},     // a report of zeros: text reads 0 = min
        {"70000", 100, 2000, 777, 777},    // does not fit the block's two bytes
        {"99999999999999999999", 100, 2000, 777, 777},
        {"-5", 0, 2000, 777, 777},
        {"1500", 100, 2000, 1500, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FrequencyRange r{c.min, c.max};
        EXPECT_EQ(StandardFrequencyFromBox(c.text, r, 777), c.standard);
        // A 1 in the table marks text that atoi cuts to 1, below the minimum of 100, so the old
        // 777 is expected. 777 appears in no row's text, so getting it back means that nothing was
        // taken.
        const uint16_t expected593 = c.of593 == 1 ? 777 : c.of593;
        EXPECT_EQ(Frequency593FromBox(c.text, r, 777), expected593);
    }
    // Only the first 50 characters count.
    EXPECT_EQ(StandardFrequencyFromBox(std::string(50, ' ') + "1500", {100, 2000}, 777), 777);
}

}  // namespace
