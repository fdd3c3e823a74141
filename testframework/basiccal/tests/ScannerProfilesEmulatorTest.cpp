// The light profiles kept in an emulated scanner: the factory profiles read
// and uploaded again byte for byte, a page corrected by uploaded profiles
// (with and without the displacement), and a flash save that survives a cold
// reboot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "basiccal/ScannerCalibrationData.h"
#include "calport/CColorMatrix.h"
#include "calport/CGainOffset.h"
#include "calport/CScannerInterface.h"
#include "binding/ScanFwd.h"
#include "emulator/light_profiles.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "pictures/Picture.h"
#include "scanner/Scan.h"

namespace {

namespace optics = qlnemu::optics;
using Calibration = CPCAidedBasicCalibration;
// Maps a profile record to the colour code an upload expects. The last record has code 4, not 3,
// so the record index cannot be passed directly.
constexpr int kColourCodes[4] = {0, 1, 2, 4};

// Works on an emulated scanner whose optical model is known, so the tests can compute the profiles
// or page levels they expect instead of storing them.
class ProfilesEmulator : public qlntest::OpticsStationTest {
protected:
    void Open(const std::string& preset, const std::function<void(qlnemu::ScannerSettings&)>& adjust = {})
    {
        OpenOpticsStation("QLNEMU-PROFILES", "PRF000000001", "profiles.log", preset, adjust, false);
        if (HasFatalFailure())
            return;
    }
    // One kind and channel of all cameras, as the calibration holds a profile.
    std::vector<uint8_t> Whole(const optics::ProfileParts& parts, int kind, int channel) const
    {
        // The parts are joined in camera order. A missing part is skipped and makes the result
        // shorter, which the callers notice when they compare its size with the scanner's profile
        // length.
        std::vector<uint8_t> whole;
        for (int c = 0; c < m_cameras; ++c) {
            const auto it = parts.find(optics::ProfileAddress(kind, c, channel));
            if (it != parts.end())
                whole.insert(whole.end(), it->second.begin(), it->second.end());
        }
        return whole;
    }
    // Encodes the profiles that fit the emulator's present optical state at m_dpi. A different
    // state, as after a change of seed, gives other levels, so the result belongs to the station
    // that is open now.
    optics::ProfileParts Truth(const optics::ProfileFormat& format, const std::array<double, 4>& white) const
    {
        optics::PerPixel offsets, whites;
        optics::TruthLevels(*m_model, m_emulator->OpticalState(0), m_dpi, offsets, whites);
        return optics::EncodeProfiles(offsets, whites, m_cameras, format, white);
    }
    // A colour page of the sheet rows [top, top + length) over the sheet's width but its margins.
    void PageScan(double top, double length, CPicture& picture)
    {
        CScan scan;
        scan.m_ptrScanner = &m_s;
        scan.m_ptrPic = &picture;
        // Half an inch is left out at both sides, which is why the width passed to the scan is
        // reduced by twice the margin.
        const double margin = 0.5;
        EXPECT_EQ(scan.Scan(margin, top, m_model->WidthInch() - 2 * margin, length, m_dpi, 3, false, 255, 0, 50, 0,
                            1.0, 0, 0, -1),
                  0);
    }
    double PageDeviation(double top, const double level[3])
    {
        CPicture picture;
        PageScan(top, 0.05, picture);
        // Deviation skips two lines at the top and two at the bottom. A picture of four lines or
        // fewer would leave it nothing to look at, and its result of 0 would pass as a perfect
        // page.
        EXPECT_GT(picture.m_iHeight, 4);
        return Deviation(picture, level);
    }
    // The largest distance of any sample of the picture's inner lines from its channel's level.
    static double Deviation(const CPicture& picture, const double level[3])
    {
        double worst = 0;
        for (int y = 2; y + 2 < picture.m_iHeight; ++y)
            for (int x = 0; x < picture.m_iWidth; ++x)
                for (int k = 0; k < 3; ++k) {
                    // Three interleaved bytes per pixel; the 64-bit factor keeps the index from
                    // overflowing on large pictures.
                    const uint8_t v = picture.m_Buffer[(static_cast<int64_t>(y) * picture.m_iWidth + x) * 3 + k];
                    // The worst sample counts, not the mean, so a single wrong pixel column is
                    // enough to raise the result.
                    worst = std::max(worst, std::abs(v - level[k]));
                }
        return worst;
    }

};

// Runs the same round trip for each optics preset named in the instantiation below.
class FactoryProfiles : public ProfilesEmulator, public ::testing::WithParamInterface<const char*> {};

TEST_P(FactoryProfiles, ReadUploadedAgainAndReadBackByteForByte)
{
    Open(GetParam(), [](qlnemu::ScannerSettings& s) { s.optics.factoryProfiles = true; });
    optics::ProfileFormat format;  // the station: Zo, 8-bit levels, no calculation support
    // The expected profiles must be encoded with the white level the factory profiles use, which
    // is the white of the sheet's label turned into RGB on a scale of 255.
    const optics::Rgb white = optics::LabToRgb(m_model->Sheet()->Label().white, 255.0);
    const double rgb[3] = {white.r, white.g, white.b};
    const optics::ProfileParts truth = Truth(format, optics::WhiteReferences(rgb));

    Calibration cal(&m_s, 1);
    ASSERT_EQ(cal.ReadProfilesFromScanner(), 0);
    EXPECT_TRUE(cal.m_bScannerProfilesRead);
    EXPECT_FALSE(cal.m_bCalibrationFailed) << cal.m_szErrorText;
    const size_t total = static_cast<size_t>(cal.ScannerProfileLength());
    // The length the library reports has to equal the joined camera parts. It is used below as the
    // limit of each comparison, since a profile buffer may be longer than its valid bytes.
    ASSERT_EQ(total, Whole(truth, 0, 0).size());
    for (int record = 0; record < 4; ++record)
        for (int kind = 0; kind < 3; ++kind) {
            // The trace number holds both indexes, for example 21 for record 2, kind 1.
            SCOPED_TRACE(record * 10 + kind);
            const auto& read = cal.m_ScannerProfiles[record].Kind[kind];
            ASSERT_GE(read.size(), total);
            EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(total)),
                      Whole(truth, kind, record));
        }

    // Uploaded again as the restore does it, changed in one byte each.
    cal.m_bUploadWithoutDisplacement = true;
    cal.m_bUseReducedIntensityCheck = false;
    std::vector<std::vector<uint8_t>> sent;
    for (int record = 0; record < 4; ++record)
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<uint8_t> profile = cal.m_ScannerProfiles[record].Kind[kind];
            // An XOR with a nonzero value always alters the byte. Without a change the test would
            // also pass if the scanner ignored the uploads and kept its factory profiles.
            profile[total - 1] = static_cast<uint8_t>(profile[total - 1] ^ 0x5A);
            ASSERT_EQ(cal.WriteProfilesToScanner(kind, kColourCodes[record], profile.data()), 0);
            sent.emplace_back(profile.begin(), profile.begin() + static_cast<std::ptrdiff_t>(total));
        }
    // A new object starts with no profiles of its own, so what it holds afterwards was read from
    // the scanner.
    Calibration back(&m_s, 1);
    ASSERT_EQ(back.ReadProfilesFromScanner(), 0);
    // The loops nest as they did for the upload, so i walks through the sent profiles in the same
    // order.
    for (int record = 0, i = 0; record < 4; ++record)
        for (int kind = 0; kind < 3; ++kind, ++i) {
            const auto& read = back.m_ScannerProfiles[record].Kind[kind];
            EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(total)),
                      sent[static_cast<size_t>(i)]);
        }
}

INSTANTIATE_TEST_SUITE_P(Presets, FactoryProfiles, ::testing::Values("cis-level", "ccd"), [](const auto& info) {
    std::string name = info.param;
    // Test names may hold only letters, digits and underscores, so "cis-level" becomes
    // "cis_level".
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

TEST_F(ProfilesEmulator, WithoutFactoryProfilesEveryReadIsRefused)
{
    Open("ccd", [](qlnemu::ScannerSettings& s) { s.optics.factoryProfiles = false; });
    Calibration cal(&m_s, 1);
    // A refused read is not an error: the call returns 0 and the calibration is not marked as
    // failed. Only the flag and the empty buffers tell that there are no profiles.
    EXPECT_EQ(cal.ReadProfilesFromScanner(), 0);
    EXPECT_FALSE(cal.m_bScannerProfilesRead);
    EXPECT_FALSE(cal.m_bCalibrationFailed);
    for (const auto& record : cal.m_ScannerProfiles)
        for (int kind = 0; kind < 3; ++kind)
            EXPECT_TRUE(record.Kind[kind].empty());
    // Nothing read, nothing to save.
    m_emulator->ClearCommandLog();
    EXPECT_EQ(cal.SaveCalibrationValuesToFLASH(), 0);
}

// The truth's dark and white levels uploaded (with the Zo encoding) and the
// references sent: the page's white area reads the white reference and its
// black area the black reference; the profiles uploaded without their
// displacement leave the page off.
TEST_F(ProfilesEmulator, UploadedTruthCorrectsThePage)
{
    Open("ccd", [](qlnemu::ScannerSettings& s) {
        // With noise, single samples would stray and the limit of one level below could not hold.
        s.optics.noise = false;
        s.optics.factoryProfiles = false;
        s.optics.profileDisplacement = true;
    });
    const auto sheet = m_model->Sheet();
    const auto* whiteArea = sheet->Area("WhitePatch");
    const auto* blackArea = sheet->Area("BlackPatch");
    ASSERT_NE(whiteArea, nullptr);
    ASSERT_NE(blackArea, nullptr);
    const double W = m_model->WidthInch();
    // The mean is taken from one to two inches below the top of the area and over the same width
    // as the scan, so it describes the strip that is scanned at 1.5 inches.
    const optics::Rgb rw = sheet->Mean(0.5, W - 0.5, whiteArea->top + 1, whiteArea->top + 2);
    const optics::Rgb rb = sheet->Mean(0.5, W - 0.5, blackArea->top + 1, blackArea->top + 2);
    const double whiteRef[3] = {218, 216, 210};
    double blackRef[3];
    for (int k = 0; k < 3; ++k)
        blackRef[k] = whiteRef[k] * rb[k] / rw[k];

    optics::ProfileFormat format;
    const optics::ProfileParts truth = Truth(format, optics::WhiteReferences(whiteRef));
    Calibration cal(&m_s, 1);
    // No profiles are read in this test, so the buffers are set up explicitly before the profile
    // length is used and profiles are written.
    ASSERT_EQ(cal.SetUpScannerProfileBuffers(), 0);
    cal.m_bSaveSheetPictures = false;
    std::copy(whiteRef, whiteRef + 3, cal.m_dWhiteRefRgbBarCode);
    std::copy(blackRef, blackRef + 3, cal.m_dBlackRefRgbBarCode);
    // The references are copied into the calibration first, because this call sends what it holds
    // at that moment.
    ASSERT_EQ(cal.SendReferenceValues(true), 0);

    auto upload = [&](bool withDisplacement) {
        cal.m_bUploadWithoutDisplacement = !withDisplacement;
        // Four channels with four kinds each are uploaded, one kind more than the other tests read
        // back.
        for (int channel = 0; channel < 4; ++channel)
            for (int kind = 0; kind < 4; ++kind) {
                std::vector<uint8_t> profile = Whole(truth, kind, channel);
                ASSERT_EQ(profile.size(), static_cast<size_t>(cal.ScannerProfileLength()));
                ASSERT_EQ(cal.WriteProfilesToScanner(kind, kColourCodes[channel], profile.data()), 0);
            }
    };
    const double whiteTop = whiteArea->top + 1.5, blackTop = blackArea->top + 1.5;

    upload(true);
    // One level of tolerance leaves room for rounding in the profiles and in the 8-bit samples.
    EXPECT_LE(PageDeviation(whiteTop, whiteRef), 1.0);
    EXPECT_LE(PageDeviation(blackTop, blackRef), 1.0);

    upload(false);
    // The same profiles as before, without the shift. Only the displacement differs between the
    // two uploads, so a page that is now off shows that the displacement matters.
    EXPECT_GT(PageDeviation(whiteTop, whiteRef), 1.0) << "the profiles sit d pixels off";

    // With ePGO off the page is not corrected at all.
    upload(true);
    // The correct, displaced profiles were loaded again just before, so the deviation that follows
    // can only come from this switch. The cast is needed because the call takes a pointer to
    // non-const bytes.
    const uint8_t list[2] = {0xC0, 0x03};
    ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), const_cast<uint8_t*>(list), 1, 225, 0, 2), 0);
    EXPECT_GT(PageDeviation(whiteTop, whiteRef), 1.0);
}

TEST_F(ProfilesEmulator, FlashSaveSurvivesAColdRebootAndARestart)
{
    const std::string flash = m_root.sub("special-flash.bin");
    // Kept as a function because the restarted emulator needs the very same settings, above all
    // the same flash file.
    auto adjust = [flash](qlnemu::ScannerSettings& s) {
        s.optics.factoryProfiles = true;
        s.specialFlashFile = flash;
    };
    Open("cis-level", adjust);
    Calibration cal(&m_s, 1);
    ASSERT_EQ(cal.ReadProfilesFromScanner(), 0);
    // Bounds the changes below. Each byte within it grows by 1 to 7, wrapping at 256, so none
    // keeps its factory value, and the period of seven lets a shifted profile show up.
    const size_t total = static_cast<size_t>(cal.ScannerProfileLength());
    // Changed profiles, then the flash save with a label.
    for (auto& record : cal.m_ScannerProfiles)
        for (int kind = 0; kind < 3; ++kind)
            for (size_t i = 0; i < total; ++i)
                record.Kind[kind][i] = static_cast<uint8_t>(record.Kind[kind][i] + 1 + (i % 7));
    // Clears what the profile read may have left in the label, so nothing follows the shorter
    // text.
    std::memset(cal.m_szFlashLabel, 0, sizeof cal.m_szFlashLabel);
    std::strcpy(cal.m_szFlashLabel, "E2E 2026-12-29 10:30");
    // A type 8 scanner saves from the run, not from the dialog.
    cal.m_bUploadWithoutDisplacement = true;
    cal.m_bUseReducedIntensityCheck = false;
    ASSERT_EQ(cal.SaveCalibrationValuesToFLASH(), 0);

    // Uploads after the save do not reach the flash.
    std::vector<uint8_t> later(total, 3);
    cal.m_bScannerProfilesRead = false;
    // Overwrites one profile in the running scanner with the constant 3. If uploads went through
    // to the flash, record 0, kind 0 would come back as threes after the reboot.
    ASSERT_EQ(cal.WriteProfilesToScanner(0, 0, later.data()), 0);

    ASSERT_EQ(m_s.Diagnostics().ColdReboot(), 0);
    char label[32] = {};
    ASSERT_EQ(m_s.ReadFlashLabel(label), 0);
    EXPECT_STREQ(label, "E2E 2026-12-29 10:30");
    // Used after the reboot and again after the restart. It reads with a new calibration object
    // and compares with cal, whose buffers still hold the profiles that were saved.
    auto expectSaved = [&] {
        Calibration back(&m_s, 1);
        ASSERT_EQ(back.ReadProfilesFromScanner(), 0);
        EXPECT_STREQ(back.m_szFlashLabel, "E2E 2026-12-29 10:30");
        for (int record = 0; record < 4; ++record)
            for (int kind = 0; kind < 3; ++kind) {
                SCOPED_TRACE(record * 10 + kind);
                const auto& a = cal.m_ScannerProfiles[record].Kind[kind];
                const auto& b = back.m_ScannerProfiles[record].Kind[kind];
                // Must be fatal: std::equal below reads total bytes from b without checking its
                // end.
                ASSERT_GE(b.size(), total);
                EXPECT_TRUE(std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(total), b.begin()));
            }
    };
    expectSaved();

    // The emulator started again on the same special flash file.
    m_s.CloseScanner(true);
    // A new emulator has none of the old one's memory, so the saved profiles can only come from
    // the special flash file, while the reboot above stayed within one emulator.
    StartStation("QLNEMU-PROFILES", "PRF000000001", [&](qlnemu::ScannerSettings& s) {
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-level", s));
        adjust(s);
    });
    const int id = NetworkScannerId(m_s);
    // The scanner has to be found again before it can be opened; without a valid id the steps
    // below would have no scanner to work on.
    ASSERT_GE(id, 100);
    ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    expectSaved();
}

// The calibration data of one emulated scanner written into the log, read
// back, and stored into a second scanner of the same preset (another truth):
// buffers 56, 146, 151, 34, 1 and 60, the sRGB matrix and the profiles equal
// the first scanner's. The first scanner holds values that the text carries
// whole: gains and offsets alike in every block and parity, patch levels in
// quarters, the second white patch as the first, no gray tone match.
TEST_F(ProfilesEmulator, CalibrationDataStoredIntoAnotherScanner)
{
    // Returns a settings function for one seed. The two stations differ in nothing else, so each
    // difference between their factory profiles stems from the seed.
    auto open = [&](uint64_t seed) {
        return [seed](qlnemu::ScannerSettings& s) {
            s.optics.factoryProfiles = true;
            s.optics.seed = seed;
        };
    };
    Open("cis-level", open(1));
    const int n = m_cameras;
    CGainOffset go(n);
    for (int c = 0; c < n; ++c)
        for (int block = 0; block < 4; ++block) {
            // Each camera has four blocks of eight values, with the gain at 0 and 4 and the offset
            // at 1 and 5. Camera 1 gets gain 101 and offset 122 throughout. A text line has one
            // pair for several blocks, so unlike values would not survive the trip.
            int16_t* v = go.Data()[c].values + 8 * block;
            v[0] = v[4] = static_cast<int16_t>(100 + c);
            v[1] = v[5] = static_cast<int16_t>(120 + 2 * c);
        }
    ASSERT_EQ(m_s.SendGainOffset(&go, -1), 0);
    const int stitch[7] = {2, -3, 4, 0, 0, 0, 0};
    ASSERT_EQ(m_s.SetStitchValues(stitch), 0);
    // Signed bytes, one per camera: 0xFE is -2, so a lost sign would be noticed.
    const uint8_t alignment[8] = {1, 0xFE, 3, 0, 0, 0, 0, 0};
    ASSERT_EQ(m_s.SetCISAlignment(alignment, false, true), 0);
    std::vector<uint8_t> patches(static_cast<size_t>(36 * n), 0);
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < n; ++c) {
            uint8_t* r = patches.data() + (row * n + c) * 12;
            // Row 1 is the black patch and lies elsewhere; rows 0 and 2 are alike. For camera 1
            // the white patch runs from 100 to 151.
            const int start = row == 1 ? 900 : 100, end = start + 50 + c;
            r[0] = static_cast<uint8_t>(start >> 8), r[1] = static_cast<uint8_t>(start);
            r[2] = static_cast<uint8_t>(end >> 8), r[3] = static_cast<uint8_t>(end);
            for (int k = 0; k < 4; ++k) {
                // Levels are in 256ths, so 64 is a quarter: camera 0 gets 200.00, 200.25, 200.50
                // and 200.75. Two decimals in the text carry these without rounding.
                const int level = (row == 1 ? 12 : 200 + c) * 256 + 64 * k;  // quarters
                r[4 + 2 * k] = static_cast<uint8_t>(level >> 8);
                r[5 + 2 * k] = static_cast<uint8_t>(level);
            }
        }
    ASSERT_EQ(m_s.WritePatchAreasRaw(patches.data(), static_cast<int>(patches.size())), 0);
    std::vector<uint8_t> noMatch(static_cast<size_t>(48 * n), 0);
    ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), noMatch.data(), 1, 60, 0, static_cast<int>(noMatch.size())), 0);
    {
        int handle = m_s.GetHandle();
        CScannerInterface link(handle);
        CColorMatrix matrix(link);
        // Multiples of 1/16 have at most four decimals and are whole numbers of 256ths, so neither
        // the text nor the scanner's format rounds them.
        const double srgb[9] = {1.25, -0.125, 0.0, -0.0625, 1.0, 0.0625, 0.0, -0.25, 1.25};
        ASSERT_EQ(matrix.Set(ColorMatrixSRGB, srgb), 0);
    }
    auto snapshot = [&](std::map<std::string, std::vector<uint8_t>>& out) {
        auto take = [&](const char* name, int id, size_t length) {
            // Reads the emulator's memory directly, so a fault in the library's reading cannot
            // hide one in its writing. The length is cut to what the buffer holds.
            const auto b = m_emulator->BufferContents(0, static_cast<uint8_t>(id));
            out[name] = std::vector<uint8_t>(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(length, b.size())));
        };
        take("56", 56, static_cast<size_t>(32 * n));
        take("146", 146, static_cast<size_t>(4 * n));
        take("151", 151, static_cast<size_t>(36 * n));
        take("34", 34, 8);
        take("1", 1, 7);
        take("60", 60, static_cast<size_t>(48 * n));
        int handle = m_s.GetHandle();
        CScannerInterface link(handle);
        CColorMatrix matrix(link);
        uint8_t srgb[18] = {};
        matrix.Get(ColorMatrixSRGB, srgb, false);
        out["srgb"] = std::vector<uint8_t>(srgb, srgb + 18);
        Calibration cal(&m_s, 1);
        EXPECT_EQ(cal.ReadProfilesFromScanner(), 0);
        const auto total = static_cast<std::ptrdiff_t>(cal.ScannerProfileLength());
        for (int record = 0; record < 4; ++record)
            for (int kind = 0; kind < 3; ++kind) {
                const auto& v = cal.m_ScannerProfiles[record].Kind[kind];
                // The key holds record and kind, for example "profile 21", so a failed comparison
                // names the profile.
                out["profile " + std::to_string(record) + std::to_string(kind)] =
                    std::vector<uint8_t>(v.begin(), v.begin() + std::min<std::ptrdiff_t>(total, static_cast<std::ptrdiff_t>(v.size())));
            }
    };
    std::map<std::string, std::vector<uint8_t>> first;
    snapshot(first);

    const std::string prefix = m_root.sub("calibration");
    CScannerCalibrationData written;
    // The prefix names the files for the reference profiles, which the text does not contain.
    // StoreReferenceProfiles has to get the same prefix later.
    written.ReadAllProfilesFromScanner(m_s, prefix.c_str());
    // The section is read back from the log file, so what the logger still holds must be written
    // out first.
    TheLog().Flush();
    CScannerCalibrationData data;
    data.ReadLogText(GetLogFile().c_str(), m_s);
    ASSERT_EQ(data.m_iUseModeCount, 1);
    ASSERT_EQ(data.m_iCameraCount, n);

    // The second scanner: another truth.
    m_s.CloseScanner(true);
    StartStation("QLNEMU-PROFILES", "PRF000000001", [&](qlnemu::ScannerSettings& s) {
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-level", s));
        open(2)(s);
    });
    const int id = NetworkScannerId(m_s);
    ASSERT_GE(id, 100);
    ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    // Geometry remembered for this handle would still be that of the first scanner, so it is
    // dropped before the second one is read.
    CScanner::ForgetGeometryCaches(m_s.GetHandle());
    std::map<std::string, std::vector<uint8_t>> before;
    snapshot(before);
    // Makes sure that the second scanner starts out different; with equal profiles the final
    // comparison would prove nothing.
    EXPECT_NE(before["profile 00"], first["profile 00"]) << "two truths";

    EXPECT_EQ(data.StoreGainOffset(m_s), 0);
    EXPECT_EQ(data.StoreStartStop(m_s), 0);
    EXPECT_EQ(data.StorePatches(m_s), 0);
    EXPECT_EQ(data.StoreReferenceProfiles(m_s, prefix.c_str()), 0);
    EXPECT_EQ(data.StoreAlignment(m_s), 0);
    EXPECT_EQ(data.StoreStitch(m_s), 0);
    EXPECT_EQ(data.StoreColorMatrix(m_s), 0);
    EXPECT_EQ(data.StoreGrayToneMatch(m_s), 0);
    std::map<std::string, std::vector<uint8_t>> second;
    snapshot(second);
    for (const auto& [name, bytes] : first) {
        EXPECT_FALSE(bytes.empty()) << name;
        // A name missing in the second snapshot yields an empty entry, which fails here because
        // the first scanner's bytes were found not to be empty.
        EXPECT_EQ(second[name], bytes) << name;
        // For the other buffers the stores must have changed something. Buffers 60 and 146 are
        // exempt, as both scanners may hold the same values there from the beginning.
        if (name != "60" && name != "146")
            EXPECT_NE(before[name], bytes) << name << " was the same before the stores";
    }
    data.FreeProfiles();
}

}  // namespace
