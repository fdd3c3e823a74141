// A pipeline scanner's raw lines through the optical model against the
// per-sample law written out plainly (every sample looks up its pixel, the
// sheet's shapes of its row and its noise on its own): the lines are the
// same to the last byte for the presets' laws, both sample sizes, colour and
// grey, partial control memory, a front-end write during the scan, the rows
// before the page and through the label and a sheet with its defects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "emulator/pipeline_model.h"
#include "emulator/raw_layout.h"
#include "emulator/scanner_emulator.h"

namespace {

namespace optics = qlnemu::optics;
using qlnemu::CRawLineLayout;

// The law sample by sample.
void ReferenceLine(const CRawLineLayout& layout, const qlnemu::RawOptics& ro, std::uint64_t line,
                   std::vector<std::uint8_t>& out)
{
    // The model and its sheet are dereferenced without a check, so both must be set before the
    // call.
    const optics::COpticalModel& om = *ro.model;
    const optics::CSheet& sheet = *om.Sheet();
    const qlnemu::RawScanSetup& setup = layout.Setup();
    const qlnemu::ModeGeometry& mode = layout.Mode();
    const bool sixteen = setup.bytesPerSample == 2;
    const bool noise = om.Config().noise;
    const int dpi = mode.dpi;
    const int scanMode = setup.colour ? 1 : 0;
    const int channels = setup.colour ? 3 : 1;
    // Height of one scan row in inches, the vertical extent over which a sample averages the
    // sheet.
    const double pitchY = 1.0 / setup.dpiY;
    const std::vector<std::uint8_t> frontEnd = layout.FrontEnd()->BlockAt(line);
    const int C = layout.Cameras();
    // Bytes that no sample reaches stay zero. Samples are then written in sequence through p,
    // camera after camera, so the selected positions times channels and sample size must fit in
    // BytesPerLine.
    out.assign(static_cast<size_t>(layout.BytesPerLine()), 0);
    std::uint8_t* p = out.data();
    // Runs on across cameras without a reset, because the noise is drawn by this index and must
    // differ between samples of the same line.
    std::uint64_t sampleIndex = 0;
    for (int c = 0; c < C; ++c) {
        const qlnemu::CameraGeometry& cam = mode.cameras[static_cast<size_t>(c)];
        const std::vector<std::int32_t>& stream = cam.stream[scanMode];
        const int modelPixels = std::max(om.PixelCount(c, dpi), 1);
        double rowY[3];
        // Each colour of each camera can see a different row of the page. PageRow counts in 1/1200
        // inch, so a result of 600 with sheetRowInch 1.5 lies 2.0 inches down the sheet; a
        // negative sum is before the sheet's edge.
        for (int k = 0; k < 3; ++k) rowY[k] = static_cast<double>(layout.PageRow(line, c, k)) / 1200.0 + ro.sheetRowInch;
        const bool lampsOff = c % 2 == 0 ? ro.row1LampsOff : ro.row2LampsOff;
        double light[3];
        for (int k = 0; k < 3; ++k)
            light[k] = om.Light(c, k, setup.colour ? ro.drives[static_cast<size_t>(c)][static_cast<size_t>(k)]
                                                   : ro.panDrives[static_cast<size_t>(c)][static_cast<size_t>(k)]);
        double gain[4][2], offset[4][2];
        for (int ch = 0; ch < 4; ++ch) {
            const int block = om.BlockOf(ch);
            // Entries are 8 bytes: three blocks per camera for all cameras first, then one further
            // block per camera. With three cameras, camera 1 finds block 2 at (3 + 2) * 8 = 40 and
            // its fourth block at (9 + 1) * 8 = 80.
            const size_t at = block < 3 ? static_cast<size_t>((3 * c + block) * 8) : static_cast<size_t>((3 * C + c) * 8);
            for (int odd = 0; odd < 2; ++odd) {
                // Each entry has one half for even and one for odd pixels, each a 16-bit offset
                // followed by a 16-bit gain, high byte first. Words beyond the block's end read as
                // 0.
                const size_t w = at + 4 * static_cast<size_t>(odd);
                const int o = w + 1 < frontEnd.size() ? (frontEnd[w] << 8) | frontEnd[w + 1] : 0;
                const int g = w + 3 < frontEnd.size() ? (frontEnd[w + 2] << 8) | frontEnd[w + 3] : 0;
                gain[ch][odd] = om.Gain(g);
                offset[ch][odd] = (o - optics::COpticalModel::kOffsetZero) * optics::COpticalModel::kOffsetStep;
            }
        }
        for (const std::int32_t position : layout.Selected(c)) {
            const std::int32_t pixel = stream[static_cast<size_t>(position)];
            // A negative pixel marks a position with no sensor pixel behind it. Its parity then
            // comes from the position in the stream, so that it still gets one of the two gain and
            // offset pairs.
            const int odd = (pixel >= 0 ? pixel : position) % 2;
            // The clamp gives positions without a pixel the dark level of pixel 0, and keeps the
            // index within the model's range when the mode has more pixels than the model.
            const int mp = std::clamp(pixel, 0, modelPixels - 1);
            const double dark = om.DarkLevel(c, mp, dpi);
            double signal[3] = {0, 0, 0};
            // Without a pixel or with the lamps off the signal stays zero, but the sample is still
            // emitted below with dark level, offset and noise.
            if (pixel >= 0 && !lampsOff) {
                const qlnemu::PatchKind patch = cam.patch[static_cast<size_t>(pixel)];
                optics::Rgb refl;
                if (patch == qlnemu::PatchKind::White) {
                    refl = {qlnemu::kOpticsWhitePatch, qlnemu::kOpticsWhitePatch, qlnemu::kOpticsWhitePatch};
                } else if (patch == qlnemu::PatchKind::Black) {
                    refl = {qlnemu::kOpticsBlackPatch, qlnemu::kOpticsBlackPatch, qlnemu::kOpticsBlackPatch};
                } else {
                    // Patch pixels took a fixed reflectance above; the others look at the paper,
                    // or at the background when they fall beside it or before its first row.
                    const std::int64_t x = qlnemu::CPipelineModel::PaperX(mode, c, pixel);
                    const double x0 = static_cast<double>(x) / dpi;
                    for (int k = 0; k < 3; ++k) {
                        // Grey reads the sheet once, at the row of k = 1, and uses that reading
                        // for all three channels. Colour reads a row of its own for each channel
                        // and keeps just that channel.
                        if (!setup.colour && k != 1) continue;
                        const optics::Rgb m = x < 0 || x >= mode.paperPixels || rowY[k] < 0
                                                  ? optics::CSheet::Background()
                                                  : sheet.Mean(x0, x0 + 1.0 / dpi, rowY[k], rowY[k] + pitchY);
                        if (setup.colour)
                            (k == 0 ? refl.r : k == 1 ? refl.g : refl.b) = m[k];
                        else
                            refl = m;
                    }
                }
                for (int k = 0; k < 3; ++k) signal[k] = refl[k] * light[k] * om.Response(c, k, mp, dpi);
            }
            for (int k = 0; k < channels; ++k, ++sampleIndex) {
                // Grey uses the fourth set of gain and offset, and channel 3 for the noise.
                const int ch = setup.colour ? k : 3;
                const double s = setup.colour ? signal[k] : 0.299 * signal[0] + 0.587 * signal[1] + 0.114 * signal[2];
                double level = gain[ch][odd] * (s + dark) + offset[ch][odd];
                // Sigma depends on the level before noise. The draw is keyed by scan, line, sample
                // index and channel, so the order in which lines are rendered does not matter to
                // this reference.
                if (noise) level += om.NoiseSigma(level) * om.Normal(ro.scan, line, sampleIndex, ch);
                // Rounding and clamping come after the noise, so noise can still move a level near
                // 0 or 255 back into range.
                const int v = static_cast<int>(std::clamp(std::lround(level), 0L, 255L));
                // Multiplying by 257 repeats the byte in both halves: 200 becomes 51400, or
                // 0xC8C8. The full 8-bit range thus maps onto 0 to 65535.
                if (sixteen) {
                    *p++ = static_cast<std::uint8_t>((v * 257) & 0xFF);
                    *p++ = static_cast<std::uint8_t>((v * 257) >> 8);
                } else {
                    *p++ = static_cast<std::uint8_t>(v);
                }
            }
        }
    }
    // The sequence number of the offsets in effect, as every raw line carries it.
    const int sequence = layout.FrontEnd()->SequenceNr(line);
    // Written after the samples, since the number replaces whatever byte stands at its position. A
    // negative sequence means there is none to write.
    if (sequence >= 0 && layout.SequencePosition() < layout.BytesPerLine())
        out[static_cast<size_t>(layout.SequencePosition())] = static_cast<std::uint8_t>(sequence);
    if (sequence >= 0 && layout.RealPixelSequencePosition() >= 0)
        out[static_cast<size_t>(layout.RealPixelSequencePosition())] = static_cast<std::uint8_t>(sequence);
}

TEST(RawOptics, LinesAreThoseOfThePerSampleLaw)
{
    // One scan setup; the last two fields have defaults, so most rows leave them out.
    struct Case {
        const char* preset;
        std::uint8_t family;
        int dpi;  // 0: the optical resolution
        bool colour;
        int bytesPerSample;
        double topInch;       // the window's top
        bool defects;         // the sheet's specks and scratches
        bool partialMemory;   // every third control memory byte only
        bool frontEndWrite;   // new gains and offsets from line 2 on
        double paperInch = 0; // where the paper lies when the scan starts
        bool lampsOff = false; // the odd cameras' lamps off
    };
    const Case cases[] = {
        {"cis-current", 12, 0, true, 1, 12.0, false, false, false},   // plain paper at 1200 dpi
        {"cis-current", 12, 0, true, 1, 1.6, false, false, true},     // the label's rows
        {"cis-level", 12, 300, false, 2, 0.0, true, true, false},     // grey, 16-bit, before the page
        {"cis-level", 12, 600, true, 2, 3.0, true, false, true},      // the reciprocal gain law
        {"ccd", qlnemu::kPipelineCcdFamily, 0, true, 1, 5.0, true, true, false},
        {"cis-dark", qlnemu::kPipelineCisFamily, 0, false, 1, 1.65, false, false, true},
        // The paper moved on by 1.5 inch before the scan, one row of lamps off.
        {"cis-current", 12, 600, true, 1, 0.1, true, false, false, 1.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " family " + std::to_string(c.family) + " at " + std::to_string(c.topInch));
        const auto pipeline = qlnemu::CPipelineModel::ForFamily(c.family);
        // A failed ASSERT ends the whole test, so the cases after it do not run.
        ASSERT_NE(pipeline, nullptr);
        qlnemu::ScannerSettings settings;
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset(c.preset, settings));
        optics::OpticsConfig config = qlnemu::OpticsConfigOf(settings);
        // The preset's geometry is replaced by the pipeline's, so that model and layout agree on
        // the number of cameras, their width and the resolution.
        config.cameras = pipeline->Cameras();
        config.cameraInch = pipeline->WidthUnits() / 1200.0 / config.cameras;
        config.opticalDpi = pipeline->OpticalDpi();
        optics::SheetOptions sheet;
        sheet.cameraInch = config.cameraInch;
        sheet.defects = c.defects;
        sheet.seed = 7;
        qlnemu::RawOptics ro;
        ro.model = std::make_shared<const optics::COpticalModel>(
            config, optics::CSheet::Make(optics::SheetKind::Calibration, pipeline->WidthUnits() / 1200.0, sheet));
        optics::SensorState state = ro.model->DefaultState();
        for (size_t cam = 0; cam < optics::kMaxCameras; ++cam)
            for (size_t k = 0; k < 3; ++k) {
                // The drives are shifted by a different amount for neighbouring cameras and
                // channels, for instance 7 + 22 = 29 for camera 1, channel 2. A mix-up of indices
                // would then show in the bytes.
                ro.drives[cam][k] = state.drives[cam][k] + static_cast<int>(7 * cam + 11 * k) % 40;
                ro.panDrives[cam][k] = state.panDrives[cam][k] + static_cast<int>(5 * cam + 3 * k) % 30;
            }
        ro.scan = 4;
        ro.sheetRowInch = c.paperInch;
        ro.row2LampsOff = c.lampsOff;
        qlnemu::RawScanSetup setup;
        setup.modeDpi = c.dpi ? c.dpi : pipeline->OpticalDpi();
        setup.colour = c.colour;
        setup.bytesPerSample = c.bytesPerSample;
        setup.dpiY = static_cast<std::uint16_t>(setup.modeDpi);
        // The offset is in 1/1200 inch whatever the scan's resolution: 3.0 inches give 3600 at 600
        // dpi too.
        setup.offsetY = static_cast<std::uint32_t>(c.topInch * 1200);
        setup.lines = 5;
        std::vector<std::vector<std::uint8_t>> memory(static_cast<size_t>(pipeline->Cameras()),
                                                      std::vector<std::uint8_t>(8192, 0xFF));
        if (c.partialMemory)
            for (auto& m : memory)
                for (size_t i = 0; i < m.size(); ++i)
                    m[i] = i % 3 ? 0x00 : 0xA7;
        auto frontEnd = std::make_shared<qlnemu::CAnalogFrontEnd>(pipeline->Cameras(), state.frontEnd);
        if (c.frontEndWrite) {
            // The new block starts as a copy of the default one, and each camera and channel gets
            // its own values, with the two parities set apart as well.
            std::vector<std::uint8_t> block = state.frontEnd;
            for (int cam = 0; cam < pipeline->Cameras(); ++cam)
                for (int ch = 0; ch < 4; ++ch)
                    optics::COpticalModel::PutEntry(block, pipeline->Cameras(), cam, ch, 150 + 3 * cam + ch, 60 + 5 * ch,
                                                    160 - cam, 75 - 2 * ch);
            block.push_back(9);  // the sequence number
            frontEnd->Apply(2, block);
        }
        const CRawLineLayout layout(pipeline, setup, memory, frontEnd, ro);
        ASSERT_GT(layout.BytesPerLine(), 0u);
        // RenderLine gets a buffer already of full length, reused from line to line, while
        // ReferenceLine sizes its own.
        std::vector<std::uint8_t> fast(static_cast<size_t>(layout.BytesPerLine())), reference;
        for (std::uint64_t line = 0; line < setup.lines; ++line) {
            layout.RenderLine(line, fast);
            ReferenceLine(layout, ro, line, reference);
            // Starting at the line's length lets the minimum settle on the first differing byte.
            // Counting gives one message per line instead of one for each byte.
            size_t differ = 0, first = reference.size();
            for (size_t i = 0; i < reference.size(); ++i)
                if (fast[i] != reference[i]) {
                    ++differ;
                    first = std::min(first, i);
                }
            EXPECT_EQ(differ, 0u) << "line " << line << ", first at byte " << first;
        }
    }
}

}  // namespace
