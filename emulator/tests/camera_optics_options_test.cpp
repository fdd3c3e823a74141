// The command line's per-camera optics: one camera set off, the others as
// they were; a value not of the form changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/camera_optics_options.h"

namespace {

struct OptionCase {
    // Becomes the name of the generated test, so it must be unique in the suite and hold only
    // letters, digits and underscores, as gtest requires.
    const char* what;
    const char* option;
    const char* value;
    bool accepted;
};

class CameraOpticsOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CameraOpticsOption, TakesItsFormOnly) {
    const OptionCase& c = GetParam();
    qlnemu::ScannerSettings s;
    // Filled beforehand, so that a refused value that still cleared or changed the list would
    // show.
    s.optics.noiseFactor = {1.0, 2.0};
    const qlnemu::ScannerSettings before = s;
    std::string error;
    // Each option in the table must be a known one, so that a refusal below comes from the value
    // and not from the name.
    ASSERT_TRUE(qlnemu::IsCameraOpticsOption(c.option));
    EXPECT_EQ(qlnemu::ApplyCameraOpticsOption(c.option, c.value, s, error), c.accepted) << error;
    if (!c.accepted) {
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(s.optics.noiseFactor, before.optics.noiseFactor);
        EXPECT_TRUE(s.optics.blurInch.empty());
        EXPECT_TRUE(s.optics.colourShift.empty());
    }
}

// The values lie around the accepted form: a camera by letter in either case or by number, then
// three numbers for a shift and one or two for a blur. Text left over after a number, nan and a
// camera letter past H are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraOpticsOption,
    ::testing::Values(OptionCase{"ShiftByLetter", "--optics-camera-shift", "C:10,0,-2.5", true},
                      OptionCase{"ShiftByNumber", "--optics-camera-shift", "7:0,1,1", true},
                      OptionCase{"ShiftTwoNumbers", "--optics-camera-shift", "C:10,0", false},
                      OptionCase{"ShiftTooFar", "--optics-camera-shift", "C:101,0,0", false},
                      OptionCase{"BlurLower", "--optics-camera-blur", "b:0.004", true},
                      OptionCase{"BlurTilted", "--optics-camera-blur", "B:0.002,0.008", true},
                      OptionCase{"BlurThreeWidths", "--optics-camera-blur", "B:0.002,0.004,0.008", false},
                      OptionCase{"BlurNegative", "--optics-camera-blur", "B:-0.001", false},
                      OptionCase{"BlurTooWide", "--optics-camera-blur", "B:0.2", false},
                      OptionCase{"NoiseFactor", "--optics-camera-noise", "D:4", true},
                      OptionCase{"NoiseNotANumber", "--optics-camera-noise", "D:nan", false},
                      OptionCase{"NoiseTrailingText", "--optics-camera-noise", "D:4x", false},
                      OptionCase{"CameraBeyondH", "--optics-camera-noise", "I:4", false},
                      OptionCase{"NoCamera", "--optics-camera-noise", "4", false},
                      OptionCase{"EmptyNumber", "--optics-camera-blur", "A:", false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(CameraOpticsOptions, EachNamesOneCameraAndTheOthersKeepWhatTheyHad) {
    qlnemu::ScannerSettings s;
    std::string error;
    // Naming camera C first makes the list three long, with 1.0 for the cameras not named; A then
    // replaces only its own entry, which gives 0.5, 1.0, 4.0.
    ASSERT_TRUE(qlnemu::ApplyCameraOpticsOption("--optics-camera-noise", "C:4", s, error)) << error;
    ASSERT_TRUE(qlnemu::ApplyCameraOpticsOption("--optics-camera-noise", "A:0.5", s, error)) << error;
    EXPECT_EQ(s.optics.noiseFactor, (std::vector<double>{0.5, 1.0, 4.0}));
    ASSERT_TRUE(qlnemu::ApplyCameraOpticsOption("--optics-camera-blur", "B:0.008", s, error)) << error;
    // The list grows only as far as the camera named, here B, and camera A is filled in with width
    // 0.0. A single width goes into both slots of each colour.
    ASSERT_EQ(s.optics.blurInch.size(), 2u);
    for (int colour = 0; colour < 3; ++colour) {
        EXPECT_EQ(s.optics.blurInch[0][static_cast<std::size_t>(colour)][0], 0.0);  // sharp
        EXPECT_EQ(s.optics.blurInch[1][static_cast<std::size_t>(colour)][0], 0.008);
        EXPECT_EQ(s.optics.blurInch[1][static_cast<std::size_t>(colour)][1], 0.008);
    }
    // Two widths fill the two slots in the order given, and B's entry keeps the list two long.
    ASSERT_TRUE(qlnemu::ApplyCameraOpticsOption("--optics-camera-blur", "A:0.002,0.006", s, error)) << error;
    EXPECT_EQ(s.optics.blurInch[0][2][0], 0.002);
    EXPECT_EQ(s.optics.blurInch[0][2][1], 0.006);
    ASSERT_TRUE(qlnemu::ApplyCameraOpticsOption("--optics-camera-shift", "D:10,-1,2", s, error)) << error;
    // D makes four entries, and camera A, which was not named, has no shift.
    ASSERT_EQ(s.optics.colourShift.size(), 4u);
    EXPECT_EQ(s.optics.colourShift[0].L, 0.0);
    EXPECT_EQ(s.optics.colourShift[3].L, 10.0);
    EXPECT_EQ(s.optics.colourShift[3].a, -1.0);
    EXPECT_EQ(s.optics.colourShift[3].b, 2.0);
    // The prefix that the options share is not an option by itself.
    EXPECT_FALSE(qlnemu::IsCameraOpticsOption("--optics-camera"));
}

}  // namespace
