// The light profiles' encoding and its inverse, and the commit's file form.
#include <gtest/gtest.h>

#include <cmath>

#include "emulator/light_profiles.h"

namespace {

namespace optics = qlnemu::optics;

// Encodes known offsets and whites, decodes the parts again and applies the correction to the same
// levels: each white must land on its reference and each offset on 0. The four formats cover both
// values of zo and gain16.
TEST(LightProfiles, EncodingAndCorrectionAreInverse)
{
    struct Case {
        bool zo, gain16;
        double factor;
    };
    const double rgb[3] = {218, 216, 210};
    const auto white = optics::WhiteReferences(rgb);
    for (const Case& c : {Case{true, false, 2.0}, Case{true, true, 8.0}, Case{false, false, 4.0}, Case{false, true, 4.0}}) {
        SCOPED_TRACE(c.factor + (c.zo ? 10 : 0) + (c.gain16 ? 100 : 0));
        optics::ProfileFormat format{c.zo, c.gain16, c.factor, c.zo};
        optics::PerPixel offsets, whites;
        for (int ch = 0; ch < 4; ++ch)
            for (int j = 0; j < 5; ++j) {
                // Only camera 1 is filled, with offsets from 3.0 to 7.9 and whites from 177 to
                // 208. Camera 0 stays empty, which gives the check of a camera without parts its
                // input.
                offsets[1][static_cast<size_t>(ch)].push_back(3.0 + j + 0.3 * ch);  // within the byte form's range
                whites[1][static_cast<size_t>(ch)].push_back(180.0 + 7 * j - ch);
            }
        const auto parts = optics::EncodeProfiles(offsets, whites, 2, format, white);
        // The part of kind 3 exists only when zo is set; it is looked up here for camera 1,
        // channel 2.
        EXPECT_EQ(parts.count(optics::ProfileAddress(3, 1, 2)), c.zo ? 1u : 0u);
        const auto correction = optics::DecodeProfiles(parts, 2, format, white, nullptr);
        ASSERT_NE(correction, nullptr);
        for (int ch = 0; ch < 4; ++ch)
            for (int j = 0; j < 5; ++j) {
                const double w = whites[1][static_cast<size_t>(ch)][static_cast<size_t>(j)];
                const double o = offsets[1][static_cast<size_t>(ch)][static_cast<size_t>(j)];
                // The white gives the reference, reflectance 0 gives 0.
                // Within the encoding's steps: 1/256 or 1/F of the offset, 1/4096 or one level of the level.
                EXPECT_NEAR(correction->Apply(1, ch, j, w), white[static_cast<size_t>(ch)], (c.gain16 ? 0.1 : 0.8) + (c.zo ? 0.0 : 0.2));
                // The allowed error is wider without zo, since the offset is then stored in
                // coarser steps.
                EXPECT_NEAR(correction->Apply(1, ch, j, o), 0.0, c.zo ? 0.01 : 0.2);
            }
        // Camera 0 has no parts: it keeps its levels.
        EXPECT_DOUBLE_EQ(correction->Apply(0, 0, 2, 300.0), 300.0);
    }
}

TEST(LightProfiles, DisplacementTakesTheShiftedEntry)
{
    optics::ProfileFormat format{true, true, 8.0, true};
    const double rgb[3] = {200, 200, 200};
    const auto white = optics::WhiteReferences(rgb);
    optics::PerPixel offsets, whites;
    for (int j = 0; j < 6; ++j) {
        offsets[0][0].push_back(10);
        whites[0][0].push_back(100.0 + 10 * j);
    }
    const auto parts = optics::EncodeProfiles(offsets, whites, 1, format, white);
    optics::Displacements d{};
    // The shift is kept per camera and channel. Only camera 0, channel 0 has entries in this test,
    // so only its shift matters.
    d[0][0] = 2;
    const auto correction = optics::DecodeProfiles(parts, 1, format, white, &d);
    // Pixel 1 takes the entry of pixel 3; pixel 4 has none and keeps its level.
    EXPECT_NEAR(correction->Apply(0, 0, 1, 130.0), 200.0, 0.1);
    // 4 + 2 = 6 lies past the last entry, 5, and a pixel without an entry passes its level through
    // unchanged.
    EXPECT_DOUBLE_EQ(correction->Apply(0, 0, 4, 77.0), 77.0);
}

TEST(LightProfiles, FlashFileRoundTripAndRefusals)
{
    optics::ProfileFlashImage image;
    // Profiles are keyed by resolution and address together, so the same address can appear again
    // at another dpi.
    image.profiles[{300, optics::ProfileAddress(2, 3, 1)}] = {1, 2, 3};
    image.patches = std::vector<uint8_t>{9, 9};
    image.label[0xFD0005] = {'L', 'A', 'B'};
    const auto bytes = optics::SerialiseProfileFlash(image);
    optics::ProfileFlashImage back;
    ASSERT_TRUE(optics::ParseProfileFlash(bytes, back));
    EXPECT_EQ(back, image);

    // Builds one raw file entry: the tag, three big-endian 32-bit numbers and then the data. The
    // declared size and the real number of data bytes are separate arguments, so that an entry can
    // claim more than it holds.
    auto entry = [](char tag, uint32_t a, uint32_t b, uint32_t size, size_t data) {
        std::vector<uint8_t> e = {static_cast<uint8_t>(tag)};
        for (uint32_t v : {a, b, size})
            for (int s = 24; s >= 0; s -= 8)
                e.push_back(static_cast<uint8_t>(v >> s));
        e.resize(e.size() + data, 7);
        return e;
    };
    // The first 10 bytes of a real file, so that the cases below are refused for their entry and
    // not for the file's beginning.
    const std::vector<uint8_t> magic(bytes.begin(), bytes.begin() + 10);
    struct Case {
        const char* what;
        std::vector<uint8_t> tail;
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Kind 1, camera 2, channel 3 with a matching size. In the case "twice" the repeated key is
    // the only thing wrong.
    const auto good = entry('P', 300, 0x010203, 2, 2);
    // An address is kind, camera and channel, one byte each, so 0x010803 is kind 1, camera 8,
    // channel 3. "cut" claims 5 bytes and has 4, "huge" claims 0x7FFFFFFF and has 1, and "short
    // head" ends after 3 of the 13 head bytes.
    for (const Case& c : {Case{"camera 8", entry('P', 300, 0x010803, 1, 1)}, Case{"channel 4", entry('P', 300, 0x010004, 1, 1)},
                          Case{"kind 4", entry('P', 300, 0x040000, 1, 1)}, Case{"dpi", entry('P', 70000, 0, 1, 1)},
                          Case{"cut", entry('P', 300, 0, 5, 4)}, Case{"huge", entry('P', 300, 0, 0x7FFFFFFF, 1)},
                          Case{"twice", join(good, good)}, Case{"tag", entry('X', 0, 0, 0, 0)},
                          Case{"short head", std::vector<uint8_t>{'P', 0, 0}}}) {
        SCOPED_TRACE(c.what);
        // Starts from a filled image, not an empty one, so that a parser which clears or half
        // fills its output before it refuses would be noticed.
        optics::ProfileFlashImage kept = image;
        EXPECT_FALSE(optics::ParseProfileFlash(join(magic, c.tail), kept));
        EXPECT_EQ(kept, image) << "a refused file changes nothing";
    }
    EXPECT_FALSE(optics::ParseProfileFlash(std::vector<uint8_t>{'Q'}, back));
}

}  // namespace

namespace {

// The profiles of the truth flatten every camera and channel, whether the
// loaded sheet has a white patch (its white is the calibration's) or not (a
// white of reflectance 1 is): a uniform gray then reads its share of the
// white reference in every pixel, with no step between cameras.
TEST(LightProfiles, TruthProfilesFlattenEveryCameraOnAnySheet)
{
    struct Case {
        const char* name;
        optics::SheetKind kind;
        optics::Rgb whiteReflectance;  // what the profiles take as white
    };
    // Made only to read its Paper() reflectance, which the profiles take as white when the model
    // has this kind of sheet.
    const auto calibration = optics::CSheet::Make(optics::SheetKind::Calibration, 24.0);
    const Case cases[] = {
        {"calibration sheet", optics::SheetKind::Calibration, calibration->Paper()},
        {"IT8 chart", optics::SheetKind::IT8Chart, {1.0, 1.0, 1.0}},
        {"no sheet", optics::SheetKind::None, {1.0, 1.0, 1.0}},
    };
    const double rgb[3] = {218, 216, 210};
    const auto white = optics::WhiteReferences(rgb);
    const optics::ProfileFormat format{true, true, 8.0, true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        optics::OpticsConfig config;
        config.cameras = 3;
        config.noise = false;
        // The model is built anew for each sheet, and the truth levels and the gray level below
        // come from the same sensor state. With noise off the two can be compared within 0.2.
        const optics::COpticalModel model(config, optics::CSheet::Make(c.kind, 24.0));
        const optics::SensorState state = model.DefaultState();
        optics::PerPixel offsets, whites;
        optics::TruthLevels(model, state, 300, offsets, whites);
        const auto correction =
            optics::DecodeProfiles(optics::EncodeProfiles(offsets, whites, 3, format, white), 3, format, white, nullptr);
        ASSERT_NE(correction, nullptr);
        int checked = 0;
        for (int camera = 0; camera < 3; ++camera) {
            const optics::CameraLayout layout = model.Layout(camera, 300);
            // Only the three colour channels are checked, because the share is taken from a
            // reflectance with three components.
            for (int ch = 0; ch < 3; ++ch)
                for (int p = layout.light.first; p < layout.light.second; p += 97) {
                    // The calibration sheet's white patch leaves the sheet's margins out.
                    const auto j = static_cast<size_t>(p);
                    // Where the white is less than 50 above the offset there was no white patch to
                    // measure, so such a pixel says nothing about the correction and is passed
                    // over.
                    if (whites[static_cast<size_t>(camera)][static_cast<size_t>(ch)][j] <
                        offsets[static_cast<size_t>(camera)][static_cast<size_t>(ch)][j] + 50)
                        continue;
                    // With a white of reflectance 1 the gray of 0.5 reads half the reference, 0.5
                    // * 218 = 109 in the first channel. A darker white makes the share larger.
                    const double share = 0.5 / c.whiteReflectance[ch];
                    ++checked;
                    const double level = model.LevelOnReflectance(state, camera, ch, p, 300, {0.5, 0.5, 0.5});
                    EXPECT_NEAR(correction->Apply(camera, ch, p, level), share * white[static_cast<size_t>(ch)], 0.2)
                        << "camera " << camera << " channel " << ch << " pixel " << p;
                }
        }
        // The skip above could empty the test unnoticed, so an average of more than 20 checked
        // pixels per camera and channel is required, over 180 in all.
        EXPECT_GT(checked, 3 * 3 * 20);
    }
}

// A scan at a lower resolution reads fewer of the same sensor pixels; the
// mode's correction reduced to it corrects each of them as the mode does:
// every camera's light pixels at 150 and 100 dpi on a reflectance of one
// half come out at half the white reference.
TEST(LightProfiles, ReducedCorrectionCorrectsTheLowerResolutionsPixels)
{
    const double rgb[3] = {218, 216, 210};
    const auto white = optics::WhiteReferences(rgb);
    const optics::ProfileFormat format{true, true, 8.0, true};
    optics::OpticsConfig config;
    config.cameras = 3;
    config.noise = false;
    const optics::COpticalModel model(config, optics::CSheet::Make(optics::SheetKind::None, 24.0));
    const optics::SensorState state = model.DefaultState();
    // The profiles are made at the model's own optical resolution; the lower ones are taken from
    // it by whole divisors, 2 and 3.
    const int mode = model.Config().opticalDpi;
    optics::PerPixel offsets, whites;
    optics::TruthLevels(model, state, mode, offsets, whites);
    const auto correction =
        optics::DecodeProfiles(optics::EncodeProfiles(offsets, whites, 3, format, white), 3, format, white, nullptr);
    ASSERT_NE(correction, nullptr);
    for (const int dpi : {mode / 2, mode / 3}) {
        SCOPED_TRACE(dpi);
        // Takes the model as well as both resolutions, and the correction it is given must be the
        // one decoded for mode.
        const auto reduced = optics::ReduceCorrection(*correction, model, mode, dpi);
        ASSERT_NE(reduced, nullptr);
        int checked = 0;
        for (int camera = 0; camera < 3; ++camera) {
            const optics::CameraLayout layout = model.Layout(camera, dpi);
            for (int ch = 0; ch < 3; ++ch) {
                // The reduced tables must have one entry per pixel of the lower resolution, since
                // Apply is called below with that resolution's pixel numbers.
                EXPECT_EQ(reduced->offset[static_cast<size_t>(camera)][static_cast<size_t>(ch)].size(),
                          static_cast<size_t>(model.PixelCount(camera, dpi)));
                for (int p = layout.light.first; p < layout.light.second; p += 13) {
                    ++checked;
                    const double level = model.LevelOnReflectance(state, camera, ch, p, dpi, {0.5, 0.5, 0.5});
                    // Half of the reference is expected, 0.5 * 216 = 108 in the second channel.
                    // With no sheet the profiles take reflectance 1 as white, so no pixel has to
                    // be skipped here.
                    EXPECT_NEAR(reduced->Apply(camera, ch, p, level), 0.5 * white[static_cast<size_t>(ch)], 0.2)
                        << "camera " << camera << " channel " << ch << " pixel " << p;
                }
            }
        }
        EXPECT_GT(checked, 3 * 3 * 20);
    }
}

}  // namespace
