// Reading stored light profiles: the kinds the loader tells apart, the keys of
// a text header and their boxes, the legacy trailer and the value count, and
// the files too short to be a profile. And the two scanners that answer
// from fixed or stored values.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "binding/ScanFwd.h"
#include "environment/ConHeader.h"
#include "viewer/LightProfileFile.h"
#include "viewer/LightProfileView.h"
#include "viewer/OfflineScanners.h"

using namespace qln::viewer;

namespace lpftest {

using Outcome = LightProfileLoad::Outcome;

// Overwrites four bytes, lowest first; b must already reach to at + 4. The value is made unsigned
// before shifting, so -5 is stored as FB FF FF FF.
void PutLe32(std::vector<uint8_t>& b, size_t at, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A legacy binary profile of `values` bytes (value i is i % 256), with a
// trailer for kind 16.
std::vector<uint8_t> LegacyProfile(uint8_t kind, size_t values, int32_t at16 = 0, int32_t at28 = 0) {
    std::vector<uint8_t> b(LegacyBinaryHeader::kSize, 0);
    b[0] = b[1] = b[2] = b[3] = 0x80;
    // Seven bytes with the closing zero fill offsets 4 to 10, right up to the kind byte at 11.
    std::memcpy(&b[4], "QUILLO", 7);
    b[11] = kind;
    PutLe32(b, 12, 48);
    PutLe32(b, 16, at16);
    // The values at 16 and 28 together can limit the value count, see
    // ValueCountNeverBeyondTheValuesHeld. With both left at 0 the count is simply the number of
    // bytes added below.
    PutLe32(b, 28, at28);
    for (size_t i = 0; i < values; ++i)
        b.push_back(static_cast<uint8_t>(i % 256));
    if (kind == LegacyBinaryHeader::kLightProfileWithTrailer) {
        std::vector<uint8_t> t(kLegacyTrailerSize, 0);
        // Eight bytes with the closing zero. The name field runs to byte 16, as the flags begin at
        // 17.
        std::memcpy(t.data(), "CamTest", 8);
        t[17] = 1;  // colour scanner
        t[20] = 2;  // blue
        t[21] = 1;  // corrected
        t[22] = 3;  // camera D
        t[23] = 4;  // four cameras
        b.insert(b.end(), t.begin(), t.end());
    }
    return b;
}

// A text-headed profile: the lines given, then `values` bytes of a ramp.
std::vector<uint8_t> TextHeadedProfile(const std::vector<std::string>& lines, size_t values, const char* tag = nullptr) {
    CConHeader h;
    if (tag)
        h.AddLine(tag);
    else
        h.AddLightProfileSection();
    // The pointer line goes in before the keys, but its number is set after them: SetDataPointer()
    // has to see the finished header, or the pointer would fall short of the first value.
    h.AddDataPointerLine();
    for (const std::string& l : lines)
        h.AddLine(l);
    EXPECT_TRUE(h.SetDataPointer());
    std::vector<uint8_t> b(h.Header().begin(), h.Header().end());
    // Wraps at 251 and not at 256, so value 599 is 599 - 2 * 251 = 97.
    for (size_t i = 0; i < values; ++i)
        b.push_back(static_cast<uint8_t>(i % 251));
    return b;
}

// Each entry is a whole header line. EachMissingKey drops them one at a time by their beginning,
// so a key must stand at the start of its entry.
const std::vector<std::string> kAllKeys = {"ColorScanner=TRUE", "Color=Blue", "CameraUsed=B", "CameraCount=4",
                                           "ScannerWidth(1/1200)=43248", "Corrected=TRUE", "Generation=6",
                                           "Firmware Revision=12"};

// A settings source for files that must load without asking. A call fails the test and then
// answers like a cancelled dialog.
ScannerSettingsSource Never() {
    return [] {
        ADD_FAILURE() << "the settings were asked for";
        return std::optional<ScannerSettingsAnswer>{};
    };
}

}  // namespace lpftest
using namespace lpftest;

TEST(LightProfileFile, TextHeadedWithEveryKey) {
    LightProfileFile f;
    const auto load = f.Load(TextHeadedProfile(kAllKeys, 600), Never());
    ASSERT_EQ(load.outcome, Outcome::Shown);
    EXPECT_TRUE(load.missing.empty());
    const auto& d = f.Description();
    EXPECT_TRUE(d.colorScanner);
    // "Blue" is stored as 2 and camera "B" as 1, so cameras are counted from 0.
    EXPECT_EQ(d.color, 2);
    EXPECT_EQ(d.cameraUsed, 1);
    EXPECT_EQ(d.cameraCount, 4);
    // 43248 / 5088 is exactly 8.5, the same factor a header without a width gets, see
    // EachMissingKey.
    EXPECT_DOUBLE_EQ(d.widthFactor, 43248 / 5088.0);
    EXPECT_TRUE(d.corrected);
    EXPECT_EQ(d.generation, 6);
    EXPECT_EQ(d.firmwareRevision, 12);
    EXPECT_FALSE(d.settingsAsked);
    ASSERT_EQ(f.ValueCount(), 600u);
    EXPECT_EQ(f.Profile()[0], 0);
    EXPECT_EQ(f.Profile()[599], 599 % 251);
}

// Each missing key: its box (or none) and its default.
TEST(LightProfileFile, EachMissingKey) {
    // `key` includes the equals sign, so that "Color=" does not also match "ColorScanner=TRUE".
    // `box` is the message expected when the key is absent.
    struct Case {
        const char* key;
        const char* box;  // null: no box
    };
    const Case cases[] = {
        {"ColorScanner=", kMissingColorScanner}, {"Color=", kMissingColor},      {"CameraUsed=", kMissingCameraUsed},
        {"CameraCount=", kMissingCameraCount},   {"ScannerWidth(1/1200)=", nullptr}, {"Corrected=", kMissingCorrected},
        {"Generation=", nullptr},                {"Firmware Revision=", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        for (const std::string& l : kAllKeys)
            if (l.rfind(c.key, 0) != 0)
                lines.push_back(l);
        LightProfileFile f;
        const auto load = f.Load(TextHeadedProfile(lines, 100), Never());
        ASSERT_EQ(load.outcome, Outcome::Shown) << c.key;
        if (c.box) {
            // Exactly one message: a missing key must not make the loader report others that are
            // present.
            ASSERT_EQ(load.missing.size(), 1u) << c.key;
            EXPECT_EQ(load.missing[0], c.box);
        } else {
            EXPECT_TRUE(load.missing.empty()) << c.key;
        }
    }
    // Two keys are enough for a profile to be shown; the rest take their defaults.
    LightProfileFile f;
    (void)f.Load(TextHeadedProfile({"ColorScanner=TRUE", "Color=Red"}, 10), Never());
    EXPECT_DOUBLE_EQ(f.Description().widthFactor, 8.5);
    EXPECT_EQ(f.Description().generation, 4);  // colour scanner without "Generation="
    EXPECT_EQ(f.Description().cameraCount, 0);
}

TEST(LightProfileFile, WithoutColorScannerIsBlackAndWhite) {
    LightProfileFile f;
    const auto load = f.Load(TextHeadedProfile({"Color=Red", "CameraUsed=All", "CameraCount=2"}, 50), Never());
    ASSERT_EQ(load.outcome, Outcome::Shown);
    ASSERT_FALSE(load.missing.empty());
    // Spelled out here, while EachMissingKey compares with the constant, so a changed wording
    // shows up. Only the first message is checked, as "Corrected=" is missing from this header
    // too.
    EXPECT_EQ(load.missing[0], "Missing Information:\nIs Color or B/W Scanner");
    EXPECT_FALSE(f.Description().colorScanner);
    EXPECT_EQ(f.Description().generation, 0);
    // "All" is stored as 255, apart from the numbers of single cameras.
    EXPECT_EQ(f.Description().cameraUsed, 255);
}

TEST(LightProfileFile, GenerationFromTheScannerWidth) {
    // 60000 without colour and 48000 with it both give 5. At 43248 the width no longer decides and
    // the colour flag does: 4 for a colour scanner, 0 for black and white.
    for (const auto& [width, colour, generation] :
         std::vector<std::tuple<int, bool, int>>{{60000, false, 5}, {48000, true, 5}, {43248, true, 4}, {43248, false, 0}}) {
        LightProfileFile f;
        (void)f.Load(TextHeadedProfile({std::string("ColorScanner=") + (colour ? "TRUE" : "FALSE"),
                                 "ScannerWidth(1/1200)=" + std::to_string(width)},
                                10),
                     Never());
        EXPECT_EQ(f.Description().generation, generation) << width;
    }
}

TEST(LightProfileFile, KindSixteenTrailer) {
    LightProfileFile f;
    // Never() stands in because the trailer holds what would otherwise have to be asked for.
    const auto load = f.Load(LegacyProfile(16, 300), Never());
    ASSERT_EQ(load.outcome, Outcome::Shown);
    const auto& d = f.Description();
    EXPECT_EQ(d.nameText, "CamTest");
    EXPECT_TRUE(d.colorScanner);
    EXPECT_EQ(d.color, 2);
    EXPECT_TRUE(d.corrected);
    EXPECT_EQ(d.cameraUsed, 3);
    EXPECT_EQ(d.cameraCount, 4);
    EXPECT_FALSE(d.settingsAsked);
    // The file is longer than header and values by the trailer, which must not be counted as
    // values.
    EXPECT_EQ(f.ValueCount(), 300u);
    // The trailer written by LegacyProfile() sets no width, so this is the default.
    EXPECT_DOUBLE_EQ(d.widthFactor, 8.5);
}

TEST(LightProfileFile, ValueCountNeverBeyondTheValuesHeld) {
    struct Case {
        int32_t at16, at28;
        size_t expected;
    };
    // With 100 at offset 16 the number at 28 is the count, held between 0 and the 300 values there
    // are: 120 stays, 500 becomes 300 and -5 becomes 0. With 7 at offset 16 it is ignored and the
    // 300 stand. The largest 32-bit number must not overflow on the way.
    for (const Case& c : {Case{100, 120, 120}, Case{100, 500, 300}, Case{100, -5, 0}, Case{7, 120, 300},
                          Case{100, 2147483647, 300}}) {
        LightProfileFile f;
        ASSERT_EQ(f.Load(LegacyProfile(16, 300, c.at16, c.at28), Never()).outcome, Outcome::Shown);
        EXPECT_EQ(f.ValueCount(), c.expected) << c.at16 << " " << c.at28;
        // The limit applies to the count alone; the profile keeps all 300 values.
        EXPECT_EQ(f.Profile().size(), 300u);
    }
}

TEST(LightProfileFile, OtherKindsAskForTheSettings) {
    int asked = 0;
    LightProfileFile f;
    const auto cancelled = f.Load(LegacyProfile(17, 200), [&] {
        ++asked;
        // An empty answer stands for a cancelled dialog: the load ends there, and the source is
        // not asked a second time.
        return std::optional<ScannerSettingsAnswer>{};
    });
    EXPECT_EQ(cancelled.outcome, Outcome::Cancelled);
    EXPECT_EQ(asked, 1);

    ScannerSettingsAnswer a;
    a.scannerName = "Bench";
    a.colorScanner = true;
    a.color = 0;
    a.cameraUsed = 2;
    a.cameraCount = 3;
    // Loads into the same object that was just cancelled; the earlier outcome must not carry over.
    const auto shown = f.Load(LegacyProfile(17, 200), [&] { return std::optional(a); });
    ASSERT_EQ(shown.outcome, Outcome::Shown);
    EXPECT_EQ(f.ValueCount(), 200u);  // no trailer: everything after the header
    EXPECT_TRUE(f.Description().settingsAsked);
    EXPECT_EQ(f.Description().scannerName, "Bench");
    EXPECT_EQ(f.Description().cameraUsed, 2);
    EXPECT_EQ(f.Description().cameraCount, 3);

    // The bytes are the same as before. This one answer turns the file from a profile to show into
    // one for the camera check.
    a.thirdGenerationOrOlder = true;
    const auto old = f.Load(LegacyProfile(17, 200), [&] { return std::optional(a); });
    EXPECT_EQ(old.outcome, Outcome::HandOn);
    EXPECT_EQ(old.handOn, ResultFileKind::LegacyCameraCheck);
}

TEST(LightProfileFile, FilesOfOtherKindsAreHandedOn) {
    auto tagged = [](const char* tag) { return TextHeadedProfile({}, 60, tag); };
    std::vector<uint8_t> marked = LegacyProfile(16, 100);
    // Kind 16 alone would be shown as a profile; 13900 at offset 20 sends it to the camera check
    // instead.
    PutLe32(marked, 20, 13900);
    // `handOn` has a meaning for HandOn only; for a raw dump it stays None.
    struct Case {
        std::vector<uint8_t> bytes;
        Outcome outcome;
        ResultFileKind handOn;
    };
    const Case cases[] = {
        {tagged("[Rawtap]"), Outcome::PickUnpacked, ResultFileKind::None},
        {tagged("[Noise Test]"), Outcome::HandOn, ResultFileKind::NoiseTest},
        {tagged("[Oscilloscope]"), Outcome::HandOn, ResultFileKind::Oscilloscope},
        {marked, Outcome::HandOn, ResultFileKind::LegacyCameraCheck},
        {tagged("[G3 Light Profile]"), Outcome::HandOn, ResultFileKind::G3LightProfile},
        {LegacyProfile(19, 100), Outcome::HandOn, ResultFileKind::LegacyNoise},
    };
    for (const Case& c : cases) {
        LightProfileFile f;
        // None of these files may ask for the settings: what they are is decided first.
        const auto load = f.Load(c.bytes, Never());
        EXPECT_EQ(load.outcome, c.outcome);
        EXPECT_EQ(load.handOn, c.handOn);
    }
}

// Files shorter than their kind's sizes are refused, never read with a
// negative length.
TEST(LightProfileFile, TooShortFilesAreRefused) {
    std::vector<uint8_t> beyond = TextHeadedProfile(kAllKeys, 20);
    // Adding anything to this pointer would overflow a signed 32-bit number, so the comparison
    // with the file's size has to be made without such a sum.
    const std::string huge = "[Light Profile]\nDataPointer=2147483647\n";
    std::vector<uint8_t> maxPointer(huge.begin(), huge.end());
    maxPointer.resize(200, 7);
    std::vector<uint8_t> pointerBeyond = beyond;
    // Takes the 20 values and the last 5 bytes of the header, so the pointer aims 5 bytes past the
    // end.
    pointerBeyond.resize(pointerBeyond.size() - 25);  // header longer than the file
    const std::vector<uint8_t> legacy = LegacyProfile(16, 0);
    // The first case is 40 bytes with neither a tag nor room for the 48-byte binary header. The
    // second has that header but just 12 bytes of its trailer.
    const std::vector<std::vector<uint8_t>> cases = {
        std::vector<uint8_t>(40, 0x41),
        std::vector<uint8_t>(legacy.begin(), legacy.begin() + 60),
        pointerBeyond,
        maxPointer,
    };
    for (const auto& bytes : cases) {
        LightProfileFile f;
        const auto load = f.Load(bytes, Never(), "/data/p.con");
        EXPECT_EQ(load.outcome, Outcome::Refused) << bytes.size();
        // The path serves the message alone; the bytes are handed in, so the file need not exist.
        EXPECT_EQ(load.error, "The file is too short for a light profile: /data/p.con");
    }
}

TEST(LightProfileFile, BadInputEdges) {
    // Exactly 48 bytes of a kind other than 16: no values at all.
    LightProfileFile f;
    ScannerSettingsAnswer a;
    // A header without values is a valid, empty profile for kind 17, where nothing has to follow.
    ASSERT_EQ(f.Load(LegacyProfile(17, 0), [&] { return std::optional(a); }).outcome, Outcome::Shown);
    EXPECT_EQ(f.ValueCount(), 0u);
    // Exactly 48 bytes of kind 16: no room for the trailer.
    const std::vector<uint8_t> legacy = LegacyProfile(16, 0);
    // The same length as above, but kind 16 must have its trailer, so the file is refused.
    std::vector<uint8_t> k16(legacy.begin(), legacy.begin() + 48);
    EXPECT_EQ(f.Load(k16, Never()).outcome, Outcome::Refused);
    // A trailer name without its zero byte stops where the flags begin.
    std::vector<uint8_t> noZero = LegacyProfile(16, 10);
    // The trailer starts after 48 header bytes and 10 values. The 44 bytes written cover its name
    // and its flags, so no zero ends the name, and it must stop after bytes 0 to 16, that is 17
    // characters.
    std::memset(&noZero[48 + 10], 'N', 44);
    ASSERT_EQ(f.Load(noZero, Never()).outcome, Outcome::Shown);
    EXPECT_EQ(f.Description().nameText, std::string(17, 'N'));
    // "CameraCount=0" and "CameraUsed=All" are taken as they are.
    ASSERT_EQ(f.Load(TextHeadedProfile({"ColorScanner=FALSE", "CameraCount=0", "CameraUsed=All"}, 5), Never()).outcome,
              Outcome::Shown);
    EXPECT_EQ(f.Description().cameraCount, 0);
    EXPECT_EQ(f.Description().cameraUsed, 255);
}

// The override table, slot by slot, through the base class.
TEST(OfflineScanners, OverrideTable) {
    CScannerFixed fixed;
    fixed.m_cameraCount = 3;
    CSimScanner sim;
    CScanner base;
    // The calls go through references to the base class, so an override whose signature does not
    // match would show up as the base's answer.
    CScanner& f = fixed;
    CScanner& s = sim;

    EXPECT_EQ(f.GetCameraCount(), 3);
    EXPECT_EQ(f.GetScannerType(), 7);
    EXPECT_EQ(f.GetScannerFamily(), 5);
    EXPECT_EQ(f.GetDpiModeCount(), 1);
    EXPECT_EQ(f.GetResolution(), 0);
    fixed.m_resolution = 600;
    EXPECT_EQ(f.GetResolution(), 600);
    // GetScannerName keeps the base's (it asks the library, which a
    // scanner-less test leaves alone).
    EXPECT_EQ(f.GetGeneration(), base.GetGeneration());
    EXPECT_EQ(f.IsColorScanner(), base.IsColorScanner());

    int starts[8], stops[8];
    // 99 marks entries not written. With three cameras the first three get 0 and 25, and the other
    // five must keep their 99.
    std::fill(std::begin(starts), std::end(starts), 99);
    std::fill(std::begin(stops), std::end(stops), 99);
    EXPECT_EQ(f.ReadCisStartStop(starts, stops), 0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(starts[i], i < 3 ? 0 : 99);
        EXPECT_EQ(stops[i], i < 3 ? 25 : 99);
    }
    int start = 5, stop = 5;
    // Both values of the flag give -1, and 0 is returned as for success.
    for (bool second : {false, true}) {
        EXPECT_EQ(f.ReadStartStop(second, &start, &stop), 0);
        EXPECT_EQ(start, -1);
        EXPECT_EQ(stop, -1);
    }
    int firsts[4] = {1, 1, 1, 1}, lasts[4] = {1, 1, 1, 1};
    // The number of entries is passed in here and not taken from the array, so the fourth must
    // keep its 1.
    EXPECT_EQ(f.ReadCameraPixelRanges(firsts, lasts, 3), 0);
    EXPECT_EQ(firsts[2], -1);
    EXPECT_EQ(lasts[2], -1);
    EXPECT_EQ(firsts[3], 1);
    int stitch[7] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(f.GetStitchValues(stitch), 0);
    for (int v : stitch)
        EXPECT_EQ(v, 0);

    EXPECT_EQ(s.GetCameraCount(), 4);
    EXPECT_EQ(s.GetGeneration(), 6);
    EXPECT_EQ(s.GetScannerName(), "SimulatedScanner");
    EXPECT_TRUE(s.IsColorScanner());
    sim.m_cameraCount = 2;
    EXPECT_EQ(s.GetCameraCount(), 2);
    // Compared with a plain base object: the simulated scanner leaves these four to the base
    // class.
    EXPECT_EQ(s.GetScannerType(), base.GetScannerType());
    EXPECT_EQ(s.GetScannerFamily(), base.GetScannerFamily());
    EXPECT_EQ(s.GetDpiModeCount(), base.GetDpiModeCount());
    EXPECT_EQ(s.GetResolution(), base.GetResolution());
    // The base's answers read the inquiry pages through the scanner library;
    // it stays mapped for the leak check at the end, as the binding unloads
    // it when the process ends.
    if (!ScanFwd_GetLibraryPath().empty()) {
        // A second handle that is never closed. The loader counts handles, so the library stays
        // mapped even after the binding has closed its own.
        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        (void)keepLoaded;
    }
}

// What the camera analysis and the focus test ask of the stand-in scanners
// reads their inquiry pages; none of it loads the scanner library (a viewer
// has no scanner; the library, loaded for nothing, also leaked at the
// program's end). Run in a process of its own, where nothing loaded it before.
TEST(OfflineScannersDeathTest, NeverLoadTheScannerLibrary) {
    const std::string library = ScanFwd_GetLibraryPath();
    if (library.empty())
        GTEST_SKIP() << "no scanner library in this build";
    // In this style the child process starts the test program afresh and does not continue from
    // the parent's memory, where an earlier test may have loaded the library.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // RTLD_NOLOAD gives a handle only if the library is loaded already and does not load it. The
    // exit codes tell the cases apart: 2 means loaded before the calls, 1 loaded by them, 3 a
    // negative sum, 0 as expected. _Exit() ends the child without running exit handlers.
    EXPECT_EXIT(
        {
            if (::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD))
                std::_Exit(2);
            CScannerFixed fixed;
            fixed.m_cameraCount = 5;
            CSimScanner sim;
            int sum = 0;
            for (CScanner* s : {static_cast<CScanner*>(&fixed), static_cast<CScanner*>(&sim)}) {
                // The results are added up so that each one is used; the exit code depends on the
                // sum.
                sum += static_cast<int>(s->GetPage196Byte56());
                sum += s->GetScannerWidthInches() + s->GetDpiModeCount() + s->GetResolution();
                sum += s->InquiryPages().GetInt32(PageC1, 28, 0) + s->IsFamilyGroup0() + s->IsMerrowOrZendra();
            }
            std::_Exit(::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD) ? 1 : (sum >= 0 ? 0 : 3));
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(OfflineScanners, FixedWithoutCamerasWritesNothing) {
    // The camera count is left at its default. Reading still returns 0, but both arrays must keep
    // their 7s.
    CScannerFixed fixed;
    CScanner& f = fixed;
    int starts[2] = {7, 7}, stops[2] = {7, 7};
    EXPECT_EQ(f.ReadCisStartStop(starts, stops), 0);
    EXPECT_EQ(starts[0], 7);
    EXPECT_EQ(stops[1], 7);
}

// ------------------------------------------------------- zoom and scrolling

namespace lpftest {
// A scaled view of 6000 values, unzoomed from 0 to 100 %. The same 6000 has to be passed to the
// later calls on it.
LightProfileView ViewOf(int W, int H) {
    LightProfileView v;
    v.clientWidth = W;
    v.clientHeight = H;
    v.Reset(6000);
    return v;
}
}  // namespace lpftest

TEST(LightProfileView, MouseZoom) {
    // Client 640 wide: the plot covers x 20 to 620, its middle at 320.
    LightProfileView v = ViewOf(640, 340);
    // A click in the middle keeps the centre at 50 %: the range goes from 0 - 100 to 25 - 75, then
    // to 37.5 - 62.5.
    EXPECT_TRUE(v.LeftButtonDown(320, 100));
    EXPECT_TRUE(v.LeftButtonDown(320, 100));
    EXPECT_EQ(v.zoomFactor, 4);
    EXPECT_DOUBLE_EQ(v.high - v.low, 25.0);  // two left clicks quarter the range
    EXPECT_DOUBLE_EQ(v.low, 37.5);
    EXPECT_TRUE(v.RightButtonDown(320, 100));
    EXPECT_EQ(v.zoomFactor, 2);
    EXPECT_DOUBLE_EQ(v.high - v.low, 50.0);  // a right click doubles it
    EXPECT_DOUBLE_EQ(v.low, 25.0);
    EXPECT_TRUE(v.RightButtonDown(320, 100));
    // The first of these two clicks is back at the full range. The second still counts as handled
    // but changes nothing.
    EXPECT_TRUE(v.RightButtonDown(320, 100));
    EXPECT_EQ(v.zoomFactor, 1);
    EXPECT_DOUBLE_EQ(v.low, 0.0);  // never beyond 0 to 100
    EXPECT_DOUBLE_EQ(v.high, 100.0);

    // Near the edges the range is pushed back inside.
    struct Case {
        int x;
        double low, high;
    };
    // The click becomes the new middle. 170 lies (170 - 20) / 600 = 25 % along, giving 0 - 50 as
    // it is; 21 would give about -24.8 to 25.2 and is shifted to 0 - 50, keeping its width.
    for (const Case& c : {Case{21, 0.0, 50.0}, Case{619, 50.0, 100.0}, Case{170, 0.0, 50.0}, Case{470, 50.0, 100.0}}) {
        LightProfileView w = ViewOf(640, 340);
        ASSERT_TRUE(w.LeftButtonDown(c.x, 100));
        EXPECT_NEAR(w.low, c.low, 1e-9) << c.x;
        EXPECT_NEAR(w.high, c.high, 1e-9) << c.x;
    }
    // Clicks outside the plot, above the band, and left clicks in the
    // one-to-one view do not count.
    for (auto [x, y] : {std::pair{20, 100}, std::pair{620, 100}, std::pair{300, 40}}) {
        LightProfileView w = ViewOf(640, 340);
        EXPECT_FALSE(w.LeftButtonDown(x, y));
        EXPECT_FALSE(w.RightButtonDown(x, y));
        EXPECT_EQ(w.zoomFactor, 1);
    }
    LightProfileView one = ViewOf(640, 340);
    one.ToggleMode(6000);
    EXPECT_FALSE(one.LeftButtonDown(320, 100));
    EXPECT_EQ(one.zoomFactor, 1);
    EXPECT_DOUBLE_EQ(one.high - one.low, 100.0);
    // The doubling stops at 33 554 432.
    LightProfileView deep = ViewOf(640, 340);
    // 33 554 432 is 2 to the power of 25, reached after 25 clicks; the other 15 must leave the
    // factor alone.
    for (int i = 0; i < 40; ++i)
        deep.LeftButtonDown(320, 100);
    EXPECT_EQ(deep.zoomFactor, kMaxZoomFactor);
}

TEST(LightProfileView, ScrollingAndTheScrollBar) {
    // One row for either mode. The result of the other mode is left at 0 and not looked at.
    struct Case {
        LightProfileView::Mode mode;
        ScrollCode code;
        int thumb;
        long long centre;  // one to one
        double low;        // scaled
    };
    // Plot 600 wide, 6000 values; scaled view zoomed to 25 % (37.5 - 62.5).
    const Case cases[] = {
        {LightProfileView::Mode::OneToOne, ScrollCode::LineRight, 0, 3001, 0},
        {LightProfileView::Mode::OneToOne, ScrollCode::LineLeft, 0, 2999, 0},
        {LightProfileView::Mode::OneToOne, ScrollCode::PageRight, 0, 3600, 0},
        {LightProfileView::Mode::OneToOne, ScrollCode::PageLeft, 0, 2400, 0},
        {LightProfileView::Mode::OneToOne, ScrollCode::Thumb, 100, 400, 0},
        {LightProfileView::Mode::OneToOne, ScrollCode::Thumb, 0, 300, 0},
        {LightProfileView::Mode::OneToOne, ScrollCode::Thumb, 99999, 5700, 0},
        {LightProfileView::Mode::Scaled, ScrollCode::LineRight, 0, 0, 40.0},
        {LightProfileView::Mode::Scaled, ScrollCode::LineLeft, 0, 0, 35.0},
        {LightProfileView::Mode::Scaled, ScrollCode::PageRight, 0, 0, 62.5},
        {LightProfileView::Mode::Scaled, ScrollCode::PageLeft, 0, 0, 12.5},
        {LightProfileView::Mode::Scaled, ScrollCode::Thumb, 1000, 0, 10.0},
        {LightProfileView::Mode::Scaled, ScrollCode::Thumb, 9000, 0, 75.0},  // shifted back inside
    };
    for (const Case& c : cases) {
        LightProfileView v = ViewOf(640, 340);
        if (c.mode == LightProfileView::Mode::OneToOne)
            v.ToggleMode(6000);
        else {
            // Two clicks in the middle give the 25 % range the scaled rows start from.
            v.LeftButtonDown(320, 100);
            v.LeftButtonDown(320, 100);
        }
        ASSERT_TRUE(v.Scroll(c.code, c.thumb, 6000));
        if (c.mode == LightProfileView::Mode::OneToOne) {
            EXPECT_EQ(v.centre, c.centre) << static_cast<int>(c.code) << " " << c.thumb;
            const ScrollBarState s = v.ScrollBar(6000);
            EXPECT_EQ(s.max, 6000);
            EXPECT_EQ(s.page, 600);
            // The bar's position is the left edge again, half a plot before the centre, so setting
            // the thumb to it would change nothing.
            EXPECT_EQ(s.pos, c.centre - 300);
        } else {
            EXPECT_DOUBLE_EQ(v.low, c.low) << static_cast<int>(c.code) << " " << c.thumb;
            EXPECT_DOUBLE_EQ(v.high - v.low, 25.0);
            const ScrollBarState s = v.ScrollBar(6000);
            EXPECT_EQ(s.max, 10000);
            EXPECT_EQ(s.page, 2500);
            // The values of `low` used here have exact binary forms, so the cast to int cuts
            // nothing off.
            EXPECT_EQ(s.pos, static_cast<int>(c.low * 100));
        }
    }
    // A page of at least 1: a plot too narrow, a deep zoom.
    LightProfileView narrow = ViewOf(30, 100);
    narrow.ToggleMode(10);
    EXPECT_EQ(narrow.ScrollBar(10).page, 1);
    LightProfileView deep = ViewOf(640, 340);
    // Sets the factor alone, while the range stays 0 to 100. The page thus comes from the factor:
    // 10000 / 33 554 432 would be 0 and is raised to 1.
    deep.zoomFactor = kMaxZoomFactor;
    EXPECT_EQ(deep.ScrollBar(6000).page, 1);
}

TEST(LightProfileView, PositionTextWithoutCamerasOrValues) {
    LightProfileDescription d;
    // A count of 0 must not end in a division by zero.
    d.cameraCount = 0;
    d.cameraUsed = 1;
    LightProfileView v = ViewOf(640, 340);
    // Counted as one camera: 850 * 1 / 1 + 850 / 2.
    EXPECT_EQ(v.PositionText(d, 6000), "12.75");
    v.ToggleMode(0);
    // With no values the half width is missing from the sum, which leaves 850 for the camera's
    // offset.
    EXPECT_EQ(v.PositionText(d, 0), "8.50");
}
