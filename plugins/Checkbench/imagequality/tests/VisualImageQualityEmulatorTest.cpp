// "62. Visual image Quality" against the network scanner emulator,
// offscreen, at DPI modes of 25 and 50 dpi: the built-in values and the
// host record's, the rescan limit, the operator's answers, the picture's
// TIFF with its ICC profile and description, the viewer (a recording URL
// handler) and the copies into the host's folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "TiffTestSupport.h"
#include "ViewerRecorder.h"
#include "checkbench/imagequality/VisualImageQuality.h"
#include "checkbench/imagequality/VisualImageQualityDialog.h"
#include "environment/SuiteTempFolder.h"
#include "errors/ErrorTables.h"
#include "imagefiles/ImageFileResults.h"
#include "imagefiles/TIFWriter.h"
#include "environment/PathHelpers.h"
#include "platform/folders.h"
#include "platform/run_program.h"
#include "platform/session_bus.h"
#include "plugins/BaseTestItem.h"

namespace imagequalitytest {
namespace {

using namespace qln::checkbench;
namespace fs = std::filesystem;

constexpr int kLowDpi = 25;
constexpr int kLastDpi = 50;

// Qt allows one application object per process, so the first call makes it and later calls share
// it. It is never deleted.
QApplication& App()
{
    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "checkbench_image_quality_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::vector<uint8_t> ReadAll(const std::string& path) { return tifftest::ReadAll(path); }

// A small profile of the ICC header's form (size, 'acsp' at byte 36), the
// bytes of which the TIFF must carry unchanged.
std::vector<uint8_t> MakeProfile()
{
    // The first four bytes are the size, high byte first: 0, 0, 0, 200. The bytes after the
    // 128-byte header follow a pattern, so a shifted or cut copy would differ; byte 128 holds 896
    // mod 256 = 128 and byte 129 holds 135.
    std::vector<uint8_t> p(200, 0);
    p[2] = 0;
    p[3] = 200;
    p[36] = 'a';
    p[37] = 'c';
    p[38] = 's';
    p[39] = 'p';
    for (std::size_t i = 128; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7);
    return p;
}

// Stands for a failed allocation of the TIFF writer's line buffer, whatever the size asked for.
std::unique_ptr<uint8_t[]> RefuseRowBuffer(size_t) { return nullptr; }

// Answers every request with success and keeps the URIs, so that no real file manager is needed.
struct Bus : plat::session::ISessionBus {
    std::vector<std::vector<std::string>> calls;
    bool ShowItems(const std::vector<std::string>& uris, std::string&) override
    {
        calls.push_back(uris);
        return true;
    }
};

struct Opener : plat::IProgramRunner {
    std::vector<std::vector<std::string>> started;
    // Goes through Start, so both ways of launching a program land in the same list.
    plat::RunResult Run(const std::vector<std::string>& argv) override { return Start(argv); }
    plat::RunResult Start(const std::vector<std::string>& argv) override
    {
        started.push_back(argv);
        return plat::RunResult{true, 0, -1};
    }
};

class ImageQualityOnEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        (void)App();
        ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-VIQ", "VIQ000000001", [](qlnemu::ScannerSettings& s) {
            s.dpiModes = 0x03;
            s.dpiModeResolutions = {kLowDpi, kLastDpi};
            s.minDpi = kLowDpi;
        }));
        HookLibrary("quality.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        // Begins at the lower mode, so that a resolution of 50 after a scan shows that DoTest
        // selected the last mode itself.
        ASSERT_EQ(m_s.WriteDpiMode(kLowDpi), 0);
        // Registered before any scan, or the desktop's own viewer would be started.
        m_viewer = std::make_unique<qlntest::ViewerRecorder>();
        m_folder = CVisualImageQuality::PictureFolder();
        ASSERT_FALSE(m_folder.empty());
        m_picture = m_folder + "VisualImageQuality.Tif";
    }
    void TearDown() override
    {
        // Destroying the recorder takes its URL handler away again, before the station goes down.
        m_viewer.reset();
        EmulatorStationTest::TearDown();
    }
    // Puts the profile into the user's colour profile folder, where the item looks for it by name.
    // The path is kept so that a test can remove the file again.
    void InstallProfile()
    {
        const std::string folder = plat::UserAppDataFolder() + "/icc";
        fs::create_directories(folder);
        const std::vector<uint8_t> profile = MakeProfile();
        tifftest::WriteAll(folder + "/it8agx-pcg.icc", profile);
        m_profilePath = folder + "/it8agx-pcg.icc";
    }
    // A record as the worker's launcher fills it: the head's folder and
    // flags, the two numbers and the keys' values.
    VisualImageQualityParamRecord Record(int resolution) const
    {
        VisualImageQualityParamRecord r;
        r.OutputFolder = m_root.sub("host") + "/";
        // Differs from the built-in 1113, as 1149 does from 1114, so a result code tells whether
        // the record or the built-in number was used.
        r.ExtraValue1 = 1148;
        r.ExtraValue2 = 1149;
        r.XOffset_Inch = 1.0;
        r.YOffset_Inch = 1.0;
        r.Width_Inch = 4.0;
        r.Height_Inch = 3.0;
        r.Resolution = resolution;
        // Gamma, white point, black point and colour all differ from the built-in 2.2, 255, 0 and
        // RGB.
        r.Gamma = 1.8;
        r.WhitePoint = 250;
        r.BlackPoint = 5;
        r.CFC_Use = false;
        r.CFC_Depth = 1;
        r.LA_Use = false;
        r.CSC_Use = false;
        r.RGB_Scan = false;
        r.MaxRescanCount = 1;
        return r;
    }
    bool Logged(const std::string& text) const
    {
        for (const std::string& line : qlntest::ReadLogLines(m_root.sub("quality.log")))
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    static QPushButton* ButtonOf(QDialog& d, int id) { return d.findChild<QPushButton*>(QString::number(id)); }
    // Opens the dialog and lets its first scan run.
    void Open(CVisualImageQuality_Dialog& dialog)
    {
        // Used with show instead of DoModal, whose exec would not return until the dialog closed.
        dialog.OnInitDialog();
        dialog.show();
        EXPECT_EQ(dialog.findChild<QLabel*>("8030")->text().toStdString(),
                  "Wait for scan to be performed.\nThen evaluate picture.");
        // The timer cannot have fired yet, as no event loop has run since OnInitDialog.
        for (int id : {1, 2, 8040, 8049}) EXPECT_FALSE(ButtonOf(dialog, id)->isEnabled()) << id;
        // Runs the event loop until OK is enabled, which OnRescan does as its last step, and gives
        // up after 60 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(ButtonOf(dialog, 1)->isEnabled(), true, 60000);
        EXPECT_EQ(dialog.findChild<QLabel*>("8030")->text().toStdString(), "Evaluate picture.");
    }

    std::unique_ptr<qlntest::ViewerRecorder> m_viewer;
    std::string m_folder;
    std::string m_picture;
    std::string m_profilePath;
};

TEST_F(ImageQualityOnEmulator, WithoutARecordTheBuiltInValuesScanAtTheLastDpiModeAndOkPasses)
{
    QlnResult result = 0;
    CVisualImageQuality test(&m_s, nullptr, nullptr, &result);
    CVisualImageQuality_Dialog dialog(test);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Visual Image Quality");
    Open(dialog);
    const VisualImageQualityParamRecord& v = test.ScanValues();
    EXPECT_EQ(v.Resolution, kLastDpi);
    EXPECT_TRUE(v.RGB_Scan);
    EXPECT_DOUBLE_EQ(v.Gamma, 2.2);
    EXPECT_EQ(v.WhitePoint, 255);
    EXPECT_EQ(v.BlackPoint, 0);
    EXPECT_EQ(m_s.GetResolution(), kLastDpi);
    // The built-in width of 18 inches at 50 dpi: 900 pixels.
    EXPECT_EQ(test.m_Picture.m_iWidth, 18 * kLastDpi);
    EXPECT_EQ(test.m_Picture.GetBytesPerPixel(), 3);
    // The scan went well, yet the preset failure stands until the operator answers.
    EXPECT_EQ(result, ToQlnResult(1113));
    ASSERT_TRUE(fs::exists(m_picture));
    EXPECT_EQ(m_viewer->opened, std::vector<std::string>{m_picture});
    // Without a record Rescan stays available.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(ButtonOf(dialog, 8049)->isEnabled()) << pass;
        // The click runs the whole scan before it returns, so no waiting is needed.
        ButtonOf(dialog, 8049)->click();
    }
    // The count goes from -1 to 0 with the first scan and to 2 with the two rescans: three scans,
    // three pictures shown.
    EXPECT_EQ(test.ScanCount(), 2);
    EXPECT_EQ(m_viewer->opened.size(), 3u);
    // The folder holds only the last picture.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator{}), 1);
    ButtonOf(dialog, 1)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(result, 0u);
}

// One way to end the dialog with Escape, with or without a host record, and the code it must give.
struct EscapeCase {
    const char* name;
    bool record;
    QlnResult expected;
};

TEST_F(ImageQualityOnEmulator, EscapeAnswersAsFailed)
{
    const EscapeCase cases[] = {
        {"without a record: 1114", false, 0x8437045Au},
        {"the record's number", true, ToQlnResult(1149)},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Resolution 0 keeps the built-in scan, but the record's failure numbers still apply.
        const VisualImageQualityParamRecord record = Record(0);
        QlnResult result = 0;
        CVisualImageQuality test(&m_s, c.record ? &record : nullptr, nullptr, &result);
        CVisualImageQuality_Dialog dialog(test);
        Open(dialog);
        // Escape reaches the dialog's reject, which must answer through OnFailed and not merely
        // close the window.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(result, c.expected);
    }
}

// A record with resolution 0 (or none) keeps the built-in scan; its folder,
// flags, numbers and rescan limit still count. Both copies land in its folder.
TEST_F(ImageQualityOnEmulator, ARecordWithResolutionZeroKeepsTheBuiltInScanButTheRest)
{
    // Both sides of the rule that only a resolution above 0 brings in the record's scan values.
    for (const int resolution : {0, -1}) {
        SCOPED_TRACE(resolution);
        // A copy left by the first pass would otherwise satisfy the checks of the second.
        fs::remove_all(m_root.sub("host"));
        VisualImageQualityParamRecord record = Record(resolution);
        record.SaveScans = true;
        record.FlagA = true;
        QlnResult result = 0;
        CVisualImageQuality test(&m_s, &record, nullptr, &result);
        CVisualImageQuality_Dialog dialog(test);
        Open(dialog);
        EXPECT_EQ(result, ToQlnResult(1148));
        EXPECT_EQ(test.ScanValues().Resolution, kLastDpi);
        EXPECT_TRUE(test.ScanValues().RGB_Scan);
        // 900 pixels; the record's width of 4 inches would have given 200.
        EXPECT_EQ(test.m_Picture.m_iWidth, 18 * kLastDpi);
        const std::string copy = record.OutputFolder + "VisualImageQuality.Tif";
        ASSERT_TRUE(fs::exists(copy));
        // The host's copy must match the picture byte for byte.
        EXPECT_EQ(ReadAll(copy), ReadAll(m_picture));
        // A limit of 1: exactly one rescan.
        ASSERT_TRUE(ButtonOf(dialog, 8049)->isEnabled());
        // After the first scan the count is 0, below the limit of 1; this click raises it to 1 and
        // Rescan goes off.
        ButtonOf(dialog, 8049)->click();
        EXPECT_FALSE(ButtonOf(dialog, 8049)->isEnabled());
        EXPECT_TRUE(ButtonOf(dialog, 1)->isEnabled());
        // Removes the copy that SaveScans asked for, so a file found after Failed can only come
        // from FlagA.
        fs::remove(copy);
        ButtonOf(dialog, 2)->click();
        EXPECT_EQ(result, ToQlnResult(1149));
        // The copy on failure.
        EXPECT_TRUE(fs::exists(copy));
    }
}

TEST_F(ImageQualityOnEmulator, ARecordsLimitOfMinusOneAllowsNoRescan)
{
    VisualImageQualityParamRecord record = Record(kLowDpi);
    // In a host record -1 is compared like any other limit: 0 < -1 is false after the first scan.
    // Without a record there is no limit at all.
    record.MaxRescanCount = -1;
    QlnResult result = 0;
    CVisualImageQuality test(&m_s, &record, nullptr, &result);
    CVisualImageQuality_Dialog dialog(test);
    Open(dialog);
    EXPECT_FALSE(ButtonOf(dialog, 8049)->isEnabled());
    // The record's own scan: grey, its area and resolution.
    EXPECT_EQ(test.m_Picture.GetBytesPerPixel(), 1);
    // 4 inches at 25 dpi: 100 pixels, where the built-in sheet would be 900 wide.
    EXPECT_EQ(test.m_Picture.m_iWidth, 4 * kLowDpi);
    ButtonOf(dialog, 1)->click();
    EXPECT_EQ(result, 0u);
    // Without the flags nothing is copied.
    EXPECT_FALSE(fs::exists(record.OutputFolder + "VisualImageQuality.Tif"));
}

// One change to a good record, the text the log must then contain, and whether a picture is still
// written and shown.
struct BadRecord {
    const char* name;
    std::function<void(VisualImageQualityParamRecord&)> change;
    const char* logged;
    bool shown;
};

TEST_F(ImageQualityOnEmulator, BadRecordValuesGetTheScansAnswer)
{
    const BadRecord cases[] = {
        {"gamma 0", [](VisualImageQualityParamRecord& r) { r.Gamma = 0.0; }, "Pic Width", true},
        {"a DPI mode the scanner does not have", [](VisualImageQualityParamRecord& r) { r.DPIMode = 77; },
         "ERROR:: illigal DPI mode requested CIS_SelectModeForDPI", true},
        {"a scan of 100 bytes or fewer",
         [](VisualImageQualityParamRecord& r) {
             // 0.2 inches at 25 dpi is about 5 pixels, so the grey picture has some 25 bytes,
             // under the limit of 100.
             r.Width_Inch = 0.2;
             r.Height_Inch = 0.2;
         },
         "Visual Image Quality: nothing to show", false},
    };
    for (const BadRecord& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder lives through all the cases, so each one starts with an empty list.
        m_viewer->opened.clear();
        // A resolution above 0 is needed here, or the changed gamma and area would be ignored.
        VisualImageQualityParamRecord record = Record(kLowDpi);
        c.change(record);
        QlnResult result = 0;
        CVisualImageQuality test(&m_s, &record, nullptr, &result);
        test.DoTest();
        EXPECT_TRUE(Logged(c.logged));
        EXPECT_EQ(m_viewer->opened.size(), c.shown ? 1u : 0u);
        // DoTest empties the folder before it scans, so a picture from an earlier case cannot be
        // mistaken for this one.
        EXPECT_EQ(fs::exists(m_picture), c.shown);
    }
}

// A picture folder that cannot be made: nothing is written or shown, and
// the operator still answers.
TEST_F(ImageQualityOnEmulator, AnUnwritablePictureFolderShowsNothing)
{
    fs::remove_all(m_folder);
    std::string folder = m_folder;
    // Drops the trailing slash, so that the name can be given to a plain file.
    folder.pop_back();
    std::ofstream(folder) << "a file in the folder's place";
    QlnResult result = 0;
    CVisualImageQuality test(&m_s, nullptr, nullptr, &result);
    CVisualImageQuality_Dialog dialog(test);
    Open(dialog);
    EXPECT_TRUE(m_viewer->opened.empty());
    EXPECT_TRUE(Logged("Visual Image Quality: the picture folder cannot be made"));
    // The folder's name is known though the folder is missing, so DoTest still tries to write and
    // logs that failure as well.
    EXPECT_TRUE(Logged("Visual Image Quality: the picture was not written"));
    ButtonOf(dialog, 2)->click();
    EXPECT_EQ(result, 0x8437045Au);
    // The file would keep the picture folder from being made again.
    fs::remove(folder);
}

// The colour picture carries the profile's bytes (tag 34675) and the
// per-camera description; without the profile it is written without one.
TEST_F(ImageQualityOnEmulator, TheColourPictureCarriesTheProfileAndTheCameraCounts)
{
    // Must come before the scan, as the item looks the profile up while it writes the picture.
    InstallProfile();
    QlnResult result = 0;
    CVisualImageQuality test(&m_s, nullptr, nullptr, &result);
    test.DoTest();
    ASSERT_EQ(m_viewer->opened, std::vector<std::string>{m_picture});
    const std::vector<uint8_t> file = ReadAll(m_picture);
    const tifftest::Parsed parsed = tifftest::Parse(file);
    ASSERT_TRUE(parsed.ok);
    ASSERT_FALSE(parsed.dirs.empty());
    const tifftest::Entry* icc = parsed.dirs[0].Find(34675);
    ASSERT_NE(icc, nullptr);
    const std::vector<uint8_t> profile = MakeProfile();
    ASSERT_EQ(icc->count, profile.size());
    // Checks that the profile lies within the file before the comparison reads it. Its 200 bytes
    // do not fit in the tag's own value field, which therefore holds their offset.
    ASSERT_LE(icc->valueField + profile.size(), file.size());
    EXPECT_TRUE(std::equal(profile.begin(), profile.end(), file.begin() + static_cast<std::ptrdiff_t>(icc->valueField)));
    const tifftest::Entry* description = parsed.dirs[0].Find(270);
    ASSERT_NE(description, nullptr);
    char expected[256];
    const int32_t* c = test.m_Picture.m_BiC;
    std::snprintf(expected, sizeof expected, "QLN\nm_iA=%d\nm_iB=%d\nm_iC=%d\nm_iD=%d\nm_iE=%d\nm_iF=%d\nm_iG=%d\nm_iH=%d",
                  c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    // Only the start is compared, so the description may go on after the eight counts.
    EXPECT_EQ(description->ascii.substr(0, std::string(expected).size()), expected);
    // The tool's view is an extra check; on a machine without it the test prints a note and goes
    // on.
    if (tifftest::HaveTiffTools()) {
        const tifftest::ToolResult info = tifftest::RunTool("tiffinfo " + m_picture);
        EXPECT_EQ(info.status, 0) << info.output;
        EXPECT_NE(info.output.find("ICC Profile"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("200 bytes"), std::string::npos) << info.output;
    } else {
        std::printf("libtiff-tools not installed: tiffinfo not run\n");
    }
    // The machine's colour tools would judge a real profile; this one is the
    // bytes the item must carry, compared above.
    if (std::system("command -v transicc >/dev/null 2>&1") != 0)
        std::printf("transicc (liblcms2-utils) not installed: the profile is compared byte for byte only\n");

    // Scans again with the profile gone: the item logs that and still writes a valid TIFF, without
    // tag 34675.
    fs::remove(m_profilePath);
    test.DoTest();
    EXPECT_TRUE(Logged("ICC profile not found"));
    const tifftest::Parsed without = tifftest::Parse(ReadAll(m_picture));
    ASSERT_TRUE(without.ok);
    EXPECT_EQ(without.dirs[0].Find(34675), nullptr);
}

// An uncompressed page whose line buffer cannot be had: the writer's
// 0x84470015 reaches the item, which shows nothing, and no file is left.
TEST_F(ImageQualityOnEmulator, ARefusedLineBufferWritesNoFileAndShowsNothing)
{
    InstallProfile();
    QlnResult result = 0;
    CVisualImageQuality test(&m_s, nullptr, nullptr, &result);
    // The previous allocator is put back before the checks, so that later tests write their
    // pictures normally.
    const CTIFWriter::RowBufferAllocator previous = CTIFWriter::SetRowBufferAllocator(&RefuseRowBuffer);
    test.DoTest();
    // DoTest only logs the writer's code, so the same picture is written once more directly to
    // compare the code itself.
    const QlnResult direct = test.m_Picture.WriteTiffWithProfile(m_picture.c_str(), "it8agx-pcg.icc");
    CTIFWriter::SetRowBufferAllocator(previous);
    EXPECT_EQ(direct, qln::imagefiles::kTifOutOfMemory);
    EXPECT_TRUE(Logged("Visual Image Quality: the picture was not written"));
    EXPECT_TRUE(m_viewer->opened.empty());
    EXPECT_FALSE(fs::exists(m_picture));
    // The path is kept only after a successful write, so Failed would find nothing to copy.
    EXPECT_TRUE(test.LastPicture().empty());
}

// "Open Picture Folder" opens the picture folder in the file manager; the
// item keeps no RunDirect of its own, so hosts call Run.
TEST_F(ImageQualityOnEmulator, OpenPictureFolderShowsTheFolderAndTheItemHasNoRunDirect)
{
    Bus bus;
    Opener opener;
    // The seam points at two local objects and must be reset before they go out of scope.
    SetExplorerSeamForTesting(&opener, &bus);
    QlnResult result = 0;
    CVisualImageQuality test(&m_s, nullptr, nullptr, &result);
    CVisualImageQuality_Dialog dialog(test);
    Open(dialog);
    ButtonOf(dialog, 8040)->click();
    SetExplorerSeamForTesting(nullptr, nullptr);
    ASSERT_EQ(opener.started.size(), 1u);
    // The folder is the last argument of the one program started.
    EXPECT_EQ(opener.started[0].back(), m_folder);
    ButtonOf(dialog, 1)->click();
    CVisualImageQuality_Test item;
    // GetName returns a new string that the caller owns.
    std::unique_ptr<std::string> name(item.GetName());
    EXPECT_EQ(*name, "62. Visual image Quality");
    EXPECT_EQ(item.RunDirect(5), kNoRunDirect);
}

// The IT8 chart of the optical model as the chart the operator judges: the
// host's record scans a part of it, and the written picture is the chart's
// (its patches differ), shown and copied as the record asks.
class ImageQualityOnTheIt8Chart : public qlntest::OpticsStationTest {
protected:
    void SetUp() override
    {
        (void)App();
        ASSERT_NO_FATAL_FAILURE(OpenOpticsStation("QLNEMU-VIQIT8", "VIQ000000002", "it8.log", "ccd",
                                                  [](qlnemu::ScannerSettings& s) {
                                                      s.optics.sheet = qlnemu::optics::SheetKind::IT8Chart;
                                                  },
                                                  true));
    }
};

TEST_F(ImageQualityOnTheIt8Chart, TheRecordsScanOfTheChartIsWrittenAndShown)
{
    // This fixture registers no recorder of its own, so the test needs one before it scans.
    qlntest::ViewerRecorder viewer;
    VisualImageQualityParamRecord record;
    record.OutputFolder = m_root.sub("host") + "/";
    record.SaveScans = true;
    record.ExtraValue1 = 1113;
    record.ExtraValue2 = 1114;
    record.XOffset_Inch = 0.0;
    record.YOffset_Inch = 0.0;
    // 9 x 10 inches at 50 dpi is 450 pixels across, half the width of the built-in sheet.
    record.Width_Inch = 9.0;
    record.Height_Inch = 10.0;
    record.Resolution = 50;
    record.Gamma = 2.2;
    record.WhitePoint = 255;
    record.BlackPoint = 0;
    record.CFC_Use = false;
    record.CFC_Depth = 0;
    record.LA_Use = false;
    record.CSC_Use = false;
    record.RGB_Scan = true;
    QlnResult result = 0;
    CVisualImageQuality test(&m_s, &record, nullptr, &result);
    test.DoTest();
    ASSERT_EQ(viewer.opened.size(), 1u);
    const std::string picture = viewer.opened.front();
    ASSERT_TRUE(fs::exists(picture));
    EXPECT_TRUE(fs::exists(record.OutputFolder + "VisualImageQuality.Tif"));
    EXPECT_EQ(test.m_Picture.m_iWidth, 450);
    EXPECT_EQ(test.m_Picture.GetBytesPerPixel(), 3);
    // The chart's patches: the picture is far from one flat colour.
    int lowest = 255, highest = 0;
    // A step of 7 is no multiple of the 3 bytes of a pixel, so the samples take the three colours
    // in turn: bytes 0, 7 and 14 are the first, second and third of their pixels.
    for (int i = 0; i < test.m_Picture.m_iReceived; i += 7) {
        lowest = std::min<int>(lowest, test.m_Picture.m_Buffer[i]);
        highest = std::max<int>(highest, test.m_Picture.m_Buffer[i]);
    }
    EXPECT_GT(highest - lowest, 100) << lowest << " " << highest;
}

}  // namespace
}  // namespace imagequalitytest
