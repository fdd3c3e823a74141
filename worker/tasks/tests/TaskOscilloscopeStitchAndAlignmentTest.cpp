// The oscilloscope stitch and alignment task on the scripted stand-in
// scanner, with a scripted measurement in place of the optical stitch
// adjustment's run: what the task gives the measurement, its result codes
// and the files it keeps, its result lines and its log entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "tasks/TaskOscilloscopeStitchAndAlignment.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;
using qlntest::Bytes;
using qlntest::Command;

// The shift makes the key 0x800000; SetUp files the 21 status bytes under it, so the constant and
// that entry have to change together.
constexpr int kStatusRead = 0x80 << 16;
// SelectedDpi recognises a mode change by this buffer id; with another value it would find no mode
// and return 0.
constexpr int kModeBuffer = 224;
constexpr int kStitchBuffer = 1;
constexpr int kMotorType = 248;
// SEND of the flash store's label.
constexpr int kFlashType = 253;
// The type alone does not single out the label, so the store count below matches both type and
// qualifier and takes one label as one store.
constexpr int kFlashLabelQualifier = 34;

QlnResult E(int n) { return ToQlnResult(n); }

// A file that cannot be opened gives an empty text, not an error, so a later search in it simply
// finds nothing.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  // The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
  // twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// The task under test talks to m_s, whose commands end up in the scripted m_scanner. Tests replace
// the measurement through m_RunMeasurement, then judge the run by its return code, the recorded
// commands, the log, result.ini and the result folder.
class OscilloscopeStitchAndAlignmentTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    m_log = m_root.sub("task.log");
    SetLogFile(m_log);
    m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    // The pages must exist at their full length before the writes below, because Page() hands out
    // a reference to a byte that is already there.
    for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
      m_scanner.pages[page] = qlntest::MakePage(page, 255);
    Page(0xC1, 128) = 17;  // family
    Page(0xC1, 8) = 1;     // colour
    BE32(0xC3, 8, 600);
    Cameras(4);
    Modes({300, 600, 1200});
    Bytes status(21, 0);
    status[1] = 48;
    m_scanner.lastRead[kStatusRead] = {0, status};
    // The stitch values the scanner holds in a mode: mode dpi / 100 + boundary.
    m_scanner.readHook = [this](int id, int, int length, uint8_t* out) {
      // Only the stitch buffer is answered here; for any other id the output stays untouched and
      // the hook returns -1.
      if (id != kStitchBuffer)
        return -1;
      // Values are signed bytes that differ by mode and boundary: 300 dpi, boundary 0 gives 3 + 0
      // - 5 = -2; 600 dpi, boundary 1 gives 2; 1200 dpi, boundary 2 gives 9. The result line test
      // expects exactly these, so a value filed under the wrong mode or pair shows up.
      for (int i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(static_cast<int8_t>(SelectedDpi() / 100 + i - 5));
      return 0;
    };
    m_s.AttachHandle(100);
    m_results.Load(m_root.sub("result.ini"));
    m_task = std::make_unique<CTaskOscilloscopeStitchAndAlignment>(&m_s);
    m_task->m_strSection = "OscilloscopeStitchAndAlignment";
    m_task->SetResultStore(true, &m_results);
    m_task->SetResultFolder(m_root.sub("result"));
    // The cancel flag belongs to the process, not to the fixture, so it is reset before and after
    // each test to keep a cancel from leaking between tests.
    CCancel::Reset();
  }
  void TearDown() override {
    // The task holds pointers to m_s and m_results, so it is destroyed while both live and before
    // the scripted scanner is uninstalled.
    m_task.reset();
    CCancel::Reset();
    SetLogFile("");
    InstallFakeScanner(nullptr);
  }

  uint8_t& Page(int page, int byte) { return m_scanner.pages[page][static_cast<std::size_t>(byte)]; }
  // Writes the highest byte first: 600 is 0x258 and becomes 0, 0, 2, 88.
  void BE32(int page, int byte, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      Page(page, byte + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  void Cameras(int n) {
    Page(0xC1, 19) = static_cast<uint8_t>(n);
    // This field has to follow the camera count: four cameras give 4 * 600 * 2 = 4800.
    BE32(0xC1, 28, static_cast<uint32_t>(n * 600 * 2));
    // Pages that m_s has already read are dropped, so that its next question sees the changed
    // bytes.
    m_s.ClearInquiryPages();
  }
  // Each mode sets one bit and takes two bytes, high byte first. For 300, 600 and 1200 the bits
  // are 7, and 600 lands in bytes 137 and 138 as 2 and 88. One byte of bits leaves room for eight
  // modes at most.
  void Modes(const std::vector<int>& dpis) {
    uint8_t bits = 0;
    for (std::size_t i = 0; i < dpis.size(); ++i) {
      bits = static_cast<uint8_t>(bits | 1u << i);
      Page(0xC1, 135 + 2 * static_cast<int>(i)) = static_cast<uint8_t>(dpis[i] >> 8);
      Page(0xC1, 136 + 2 * static_cast<int>(i)) = static_cast<uint8_t>(dpis[i]);
    }
    Page(0xC1, 125) = bits;
    m_s.ClearInquiryPages();
  }
  // The resolution of the last mode written to the scanner; 0 before any.
  int SelectedDpi() const {
    // The recorded commands are the only memory of the mode, and the last matching write wins.
    // Clearing m_scanner.commands therefore also resets this to 0, and with it the values the read
    // hook makes up, until a mode is written again.
    int dpi = 0;
    for (const Command& c : m_scanner.commands)
      if (c.op == "writebuffer" && c.b == kModeBuffer && c.data.size() >= 2)
        dpi = c.data[0] << 8 | c.data[1];
    return dpi;
  }
  // Starts and stops are both counted; a test that wants only the stops has to clear the commands
  // after starting the motors.
  int MotorCommands() const {
    int n = 0;
    for (const Command& c : m_scanner.commands)
      n += c.op == "send" && c.a == kMotorType;
    return n;
  }
  std::string Log() const {
    // Entries the logger still holds must reach the file before it is read.
    TheLog().Flush();
    return ReadText(m_log);
  }
  // Pictures of more than 100 bytes in the measurement, as a run leaves them.
  static void HoldPictures(COSA& osa) {
    // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper: the
    // calling lambda carries on, with the test marked as failed.
    ASSERT_TRUE(osa.m_CMPic.CreateFilled(600, 300, 10, PIC_GRAY, 7, 7, 7));
    ASSERT_TRUE(osa.m_ContScan.m_Pic.CreateFilled(600, 300, 1, PIC_RGB, 4, 5, 6));
    ASSERT_TRUE(osa.m_pStitchAndAlign->m_ReferencePicture.CreateFilled(600, 300, 1, PIC_RGB, 1, 2, 3));
  }
  std::vector<std::string> ResultFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code given, a missing folder yields an empty list instead of an exception.
    for (const auto& e : fs::directory_iterator(m_root.sub("result"), ec))
      names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Members are destroyed in reverse order, so the scripted scanner outlives m_s, and the folder
  // outlives everything that may still write into it.
  qlntest::LibraryTestRoot m_root;
  plat::ScopedManualClock m_clock;
  qlntest::ScriptedScanner m_scanner;
  CScanner m_s;
  CIni m_results;
  std::unique_ptr<CTaskOscilloscopeStitchAndAlignment> m_task;
  std::string m_log;
};

// ---------------------------------------------------------------- the settings

TEST_F(OscilloscopeStitchAndAlignmentTaskTest, TheGivenSettingsReachTheMeasurementAndTheOthersAreLeftAlone) {
  // The task's settings. A negative log level or retry count is handed on as it is, while a
  // negative switch means "not given".
  struct Given {
    double wwwOffset;
    int32_t logLevel, retries;
    double verticalLimit;
    int32_t skip, skipIfOk;
    bool saveScans, saveScansOnError;
  };
  // What the measurement must find. Only a limit above zero replaces its own 2.0, so 3.5 arrives
  // but 0.0 and -0.5 do not. A switch of 0 gives false and any positive number true, as 2 and 3
  // show. Saving on error is on only when saving every scan is off.
  struct Seen {
    double margin;
    int32_t logLevel, retryLimit;
    double verticalLimit;
    bool measureOnly, finalStepOnly;
    bool saveAlways, saveOnError;
  };
  struct Case {
    const char* name;
    Given given;
    Seen seen;
  } cases[] = {
      // Nothing given: the measurement's own limit and switches stay (the
      // switches are set beforehand to see that nobody touches them).
      {"nothing given", {5.0, -1, -1, -1.0, -1, -1, false, true}, {5.0, -1, -1, 2.0, true, true, false, true}},
      {"all given", {7.5, 2, 3, 3.5, 1, 0, false, false}, {7.5, 2, 3, 3.5, true, false, false, false}},
      {"zero limit and switches", {5.0, 0, 0, 0.0, 0, 1, true, true}, {5.0, 0, 0, 2.0, false, true, true, false}},
      {"negative limit", {1.0, 5, 1, -0.5, 2, 3, true, false}, {1.0, 5, 1, 2.0, true, true, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh task for each case brings back the measurement's own values; otherwise the 3.5 of
    // "all given" would still be there when the next case expects 2.0.
    m_task = std::make_unique<CTaskOscilloscopeStitchAndAlignment>(&m_s);
    fs::remove_all(m_root.sub("result"));
    m_task->SetResultFolder(m_root.sub("result"));
    CTaskOscilloscopeStitchAndAlignment& t = *m_task;
    t.m_dWWWLimitOffset = c.given.wwwOffset;
    t.m_nOsaLogLevel = c.given.logLevel;
    t.m_nRetriesOnError = c.given.retries;
    t.m_dVerticalAlignmentLimit = c.given.verticalLimit;
    t.m_nSkipCameraAlignment = c.given.skip;
    t.m_nSkipCameraAlignmentIfAlreadyOK = c.given.skipIfOk;
    t.m_bSaveScans = c.given.saveScans;
    t.m_bSaveScansOnError = c.given.saveScansOnError;
    // The bar code is marked with recognisable numbers, so the check in the measurement can tell
    // that it was carried over: the second one must come back as the width.
    t.m_SheetInfo.BarCode.Set(true, 1.5, 2.0, 0.25, 0.75);
    t.m_Osa.m_pStitchAndAlign->m_bMeasureOnly = true;
    t.m_Osa.m_pStitchAndAlign->m_bFinalStepOnly = true;
    // Without this, a 600 dpi mode written in an earlier case would satisfy the SelectedDpi check
    // of this one.
    m_scanner.commands.clear();

    // The expectations sit inside the callback, so a task that skipped the measurement would pass
    // them all; this flag catches that.
    bool ran = false;
    t.m_RunMeasurement = [&](COSA& osa) {
      ran = true;
      const COscilloscopeStitchAndAlignment& o = *osa.m_pStitchAndAlign;
      EXPECT_EQ(o.m_dWWW_Margin, c.seen.margin);
      EXPECT_EQ(o.m_iLogLevel, c.seen.logLevel);
      EXPECT_EQ(o.m_iRetryLimit, c.seen.retryLimit);
      EXPECT_EQ(osa.m_dVerticalAlignmentLimit, c.seen.verticalLimit);
      EXPECT_EQ(o.m_bMeasureOnly, c.seen.measureOnly);
      EXPECT_EQ(o.m_bFinalStepOnly, c.seen.finalStepOnly);
      EXPECT_EQ(osa.m_bSaveAlways, c.seen.saveAlways);
      EXPECT_EQ(osa.m_bSaveOnError, c.seen.saveOnError);
      EXPECT_EQ(osa.m_pScanner, &m_s);
      EXPECT_EQ(osa.m_strOutputFolder, m_root.sub("result") + "/");
      // The result folder is there before the run only when the task saves
      // its scans.
      EXPECT_EQ(fs::is_directory(m_root.sub("result")), c.given.saveScans);
      // The task's sheet, without the chart's places.
      EXPECT_EQ(osa.m_pSheetInfo, &t.m_ChartSheetInfo);
      EXPECT_FALSE(osa.m_pSheetInfo->m_bValid);
      EXPECT_TRUE(osa.m_pSheetInfo->BarCode.m_bPresent);
      EXPECT_EQ(osa.m_pSheetInfo->BarCode.m_dWidth, 2.0);
      // The 600 dpi mode.
      EXPECT_EQ(SelectedDpi(), 600);
      return QlnResult{0};
    };
    EXPECT_EQ(t.PreTask(), 0);
    EXPECT_EQ(t.DoTaskUnsafe(), 0);
    EXPECT_TRUE(ran);
  }
}

// ---------------------------------------------------------------- results and files

TEST_F(OscilloscopeStitchAndAlignmentTaskTest, AFailedMeasurementIsTheResultAndLeavesItsFilesAsTheSwitchesAsk) {
  // Listed in byte order, as ResultFiles sorts them: '.' comes before '_', so OSA_Adder.con is
  // first.
  const std::vector<std::string> errorFiles{"OSA_Adder.con", "OSA_Adder_Actual.con", "OSA_Adder_Start.con",
                                            "OSA_Error.tif"};
  struct Case {
    const char* name;
    bool saveScans, saveScansOnError;
    std::vector<std::string> files;
  } cases[] = {
      {"on error only", false, true, errorFiles},
      // Saving anyway: the measurement wrote its own files (none here).
      {"save scans", true, true, {}},
      {"neither", false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_root.sub("result"));
    m_task->m_bSaveScans = c.saveScans;
    m_task->m_bSaveScansOnError = c.saveScansOnError;
    m_task->m_RunMeasurement = [](COSA& osa) {
      HoldPictures(osa);
      return E(1005);
    };
    EXPECT_EQ(m_task->DoTaskUnsafe(), static_cast<int>(E(1005)));
    EXPECT_EQ(ResultFiles(), c.files);
    // With both switches off not even an empty folder may appear. With saveScans the folder exists
    // although it is empty, because the task makes it before the measurement.
    EXPECT_EQ(fs::exists(m_root.sub("result")), c.saveScans || !c.files.empty());
    EXPECT_EQ(Occurrences(Log(), "OscilloscopeStitchAndAlignment::LogValues."), 0);
  }
}

TEST_F(OscilloscopeStitchAndAlignmentTaskTest, AnExceptionGives1003WithTheMotorsStoppedAndTheFilesKept) {
  struct Case {
    const char* name;
    bool folderIsAFile;
    // Four is one command for each of the four cameras; when the files cannot be written either,
    // the four are sent twice, making eight.
    int stops;  // motor commands after the exception
  } cases[] = {{"files kept", false, 4}, {"files cannot be written", true, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_root.sub("result"));
    // A plain file under the folder's name keeps the folder from being created, so writing the
    // error files has to fail.
    if (c.folderIsAFile)
      std::ofstream(m_root.sub("result")) << "x";
    // Each case gets its own log, so the catch entry of the first cannot satisfy the search in the
    // second. m_log changes along with it because Log() reads that path.
    SetLogFile(m_log = m_root.sub(std::string(c.name) + ".log"));
    m_task->m_RunMeasurement = [this](COSA& osa) -> QlnResult {
      HoldPictures(osa);
      // All motors run before the exception; otherwise finding them stopped afterwards would prove
      // nothing.
      for (int i = 0; i < 4; ++i)
        m_s.StartCameraMotorForward(i);
      // Drops the four starts from the record, so that MotorCommands counts only what is sent
      // after the throw.
      m_scanner.commands.clear();
      throw std::runtime_error("lost");
    };
    EXPECT_EQ(m_task->DoTaskUnsafe(), static_cast<int>(E(1003)));
    EXPECT_NE(Log().find("CTaskOscilloscopeStitchAndAlignment::catch (...)"), std::string::npos);
    EXPECT_EQ(MotorCommands(), c.stops);
    for (int i = 0; i < 4; ++i)
      EXPECT_NE(m_s.GetCameraMotorState(i), 1) << i;
    if (c.folderIsAFile) {
      EXPECT_TRUE(fs::is_regular_file(m_root.sub("result")));
    } else {
      const auto files = ResultFiles();
      EXPECT_NE(std::find(files.begin(), files.end(), "OSA_Error.tif"), files.end());
    }
  }
  fs::remove(m_root.sub("result"));
}

TEST_F(OscilloscopeStitchAndAlignmentTaskTest, AGoodRunLogsItsValuesAndEndsInTheFlashStoreWhenAsked) {
  struct Case {
    const char* name;
    bool storeToFlash;
    int sendResult;
    bool failed;
  } cases[] = {{"no flash store", false, 0, false}, {"flash store fails", true, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLogFile(m_log = m_root.sub(std::string(c.name) + ".log"));
    m_task->m_bStoreToFlash = c.storeToFlash;
    m_scanner.commands.clear();
    m_task->m_RunMeasurement = [&](COSA&) {
      // Set at the end of the measurement, so sends fail only from here on and the failure falls
      // in the flash store.
      m_scanner.sendResult = c.sendResult;
      return QlnResult{0};
    };
    const int result = m_task->DoTaskUnsafe();
    EXPECT_EQ(result != 0, c.failed);
    // An error from the flash store has to come back as its own code, not as the one given for an
    // exception.
    EXPECT_NE(result, static_cast<int>(E(1003)));
    if (c.failed) {
      // The flash store's own failure, as a second store gives it.
      EXPECT_EQ(result, m_task->StoreToFlash(true));
    }
    int stores = 0;
    for (const Command& command : m_scanner.commands)
      stores += command.op == "send" && command.a == kFlashType && command.b == kFlashLabelQualifier;
    // Two labels: one from the task's run and one from the comparison call to StoreToFlash above.
    // The label is recorded even though its send fails.
    EXPECT_EQ(stores, c.storeToFlash ? 2 : 0);
    // The values are logged once in both cases, so a failing flash store does not cost the log
    // entry.
    EXPECT_EQ(Occurrences(Log(), "OscilloscopeStitchAndAlignment::LogValues. CameraDisplacement Stop"), 1);
    m_scanner.sendResult = 0;
  }
}

// ---------------------------------------------------------------- result lines and log entry

// The values of a measurement of four cameras at 600 dpi.
void FillMeasurement(COSA& osa) {
  COscilloscopeStitchAndAlignment& o = *osa.m_pStitchAndAlign;
  ASSERT_TRUE(osa.m_ContScan.m_Pic.CreateFilled(600, 10, 1, PIC_RGB, 1, 1, 1));
  // The distance lines show camera A's own average, then each camera's difference to the one
  // before: B 1.0 - 0.5 = 0.50, C 0.25 - 1.0 = -0.75, D -0.75 - 0.25 = -1.00.
  const double averages[9] = {0.5, 1.0, 0.25, -0.75, 0, 0, 0, 0, 0.5};
  for (int i = 0; i < 9; ++i) {
    o.m_CameraAverage[i].Init(50);
    // A single sample makes the average equal to the given value.
    o.m_CameraAverage[i].Add(averages[i]);
  }
  const double stitch[3] = {1.25, -0.5, 0.0};
  for (int j = 0; j < 3; ++j)
    o.m_dStitchDiff[j] = stitch[j];
  // Every camera and field gets a different number, so a mixed-up index shows. Camera D (c = 3)
  // has 4.00 before and 0.04 after, line centres 103.00 and 104.50, and tilt -0.75.
  for (int c = 0; c < 4; ++c) {
    osa.m_dStartValues[c] = 1.0 + c;
    osa.m_dEndValues[c] = 0.01 * (c + 1);
    osa.m_dStart[c] = 100.0 + c;
    osa.m_dEnd[c] = 101.5 + c;
    osa.m_dTilt[c] = -0.25 * c;
  }
  // Camera C has no right line centre and no tilt. Its lines are still written, with the marker
  // value printed as a number, so every key keeps its four lines.
  osa.m_dEnd[2] = COSA::kNotFound;
  osa.m_dTilt[2] = COSA::kNotFound;
  osa.m_dHorizontalLineAlignmentVariation = 1.234;
}

TEST_F(OscilloscopeStitchAndAlignmentTaskTest, TheResultLinesHoldEveryCameraPairAndModeInTheirFormats) {
  FillMeasurement(m_task->m_Osa);
  // Makes the SelectedDpi check at the end depend only on modes written while saving the results.
  m_scanner.commands.clear();
  m_task->SaveResultSpecial();
  const std::string ini = ReadText(m_root.sub("result.ini"));
  // Pixel values are padded to six characters and stitch values to four; a longer number such as
  // the not-found marker is written in full. The variation is rounded to two decimals without
  // padding, 1.234 to 1.23.
  const std::vector<std::string> lines{
      "DPI = 600",
      "Camera_K-plate_dist_Camera_A_(pixels) =   0.50",
      "Camera_K-plate_dist_Camera_B_(pixels) =   0.50",
      "Camera_K-plate_dist_Camera_C_(pixels) =  -0.75",
      "Camera_K-plate_dist_Camera_D_(pixels) =  -1.00",
      "Stitching_Cameras_AB_(pixels) =   1.25",
      "Stitching_Cameras_BC_(pixels) =  -0.50",
      "Stitching_Cameras_CD_(pixels) =   0.00",
      "Camera_Alignment_Pre_D_(pixels) =   4.00",
      "Camera_Alignment_Post_A_(pixels) =   0.01",
      "Camera_Line_Center_left_B_(pixels) = 101.00",
      "Camera_Line_Center_right_D_(pixels) = 104.50",
      "Camera_Line_Center_right_C_(pixels) = -1000000000.00",
      "Camera_Line_Tilt_D_(pixels/camera) =  -0.75",
      "StitchValues_300DPI_Cameras_AB_pixels =   -2",
      "StitchValues_600DPI_Cameras_BC_pixels =    2",
      "StitchValues_1200DPI_Cameras_CD_pixels =    9",
      "HorizontalLineAlignmentVariation_mm = 1.23",
      "HorizontalLineAlignmentVariationLimit_mm = 5.00",
  };
  // The line breaks on both sides force a match of the whole line, so a longer number or a
  // different padding fails.
  for (const auto& line : lines)
    EXPECT_NE(ini.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << ini;
  // Four lines per camera key, three stitching lines, nine stitch values.
  for (const char* key : {"Camera_K-plate_dist_Camera_", "Camera_Alignment_Pre_", "Camera_Alignment_Post_",
                          "Camera_Line_Center_left_", "Camera_Line_Center_right_", "Camera_Line_Tilt_"})
    EXPECT_EQ(Occurrences(ini, key), 4) << key;
  EXPECT_EQ(Occurrences(ini, "Stitching_Cameras_"), 3);
  EXPECT_EQ(Occurrences(ini, "StitchValues_"), 9);
  // The scanner stays in the last mode.
  EXPECT_EQ(SelectedDpi(), 1200);
}

TEST_F(OscilloscopeStitchAndAlignmentTaskTest, AStitchValueReadThatFailsReportsNoValuesForItsMode) {
  FillMeasurement(m_task->m_Osa);
  m_scanner.readHook = [this](int id, int, int length, uint8_t* out) {
    if (id != kStitchBuffer)
      return -1;
    // The buffer is filled even for the read that fails at 600 dpi, so a task that ignored the
    // return code would print threes for that mode and be caught.
    std::fill(out, out + length, uint8_t{3});
    return SelectedDpi() == 600 ? 2 : 0;
  };
  m_task->SaveResultSpecial();
  const std::string ini = ReadText(m_root.sub("result.ini"));
  EXPECT_EQ(Occurrences(ini, "StitchValues_300DPI_"), 3);
  EXPECT_EQ(Occurrences(ini, "StitchValues_600DPI_"), 0);
  EXPECT_EQ(Occurrences(ini, "StitchValues_1200DPI_"), 3);
}

TEST_F(OscilloscopeStitchAndAlignmentTaskTest, TheLogEntryHasItsFiveRows) {
  FillMeasurement(m_task->m_Osa);
  OscilloscopeStitchAndAlignment::LogValues(TheLog(), m_task->m_Osa, 4, 600);
  const auto lines = qlntest::ReadLogLines(m_log);
  // Camera A's distance has a row of its own, so the alignment row begins with B. The displacement
  // rows begin with B as well: 2.00 is its start value, and A's 1.00 does not appear.
  const std::vector<std::string> want{
      "OscilloscopeStitchAndAlignment::LogValues. Camera A K-plate dist\tDPI 600\t0.50",
      "OscilloscopeStitchAndAlignment::LogValues. Alignment\tDPI 600\t0.50\t-0.75\t-1.00",
      "OscilloscopeStitchAndAlignment::LogValues. Stitching\tDPI 600\t1.25\t-0.50\t0.00",
      "OscilloscopeStitchAndAlignment::LogValues. CameraDisplacement Start\tDPI 600\t2.00\t3.00\t4.00",
      "OscilloscopeStitchAndAlignment::LogValues. CameraDisplacement Stop\tDPI 600\t0.02\t0.03\t0.04",
  };
  // Stops the test when there are fewer than five lines, since the subtraction below would then
  // point before the beginning. Only the last five lines are compared, so earlier entries do not
  // matter.
  ASSERT_GE(lines.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(want.size()), lines.end()), want);
}

}  // namespace
}  // namespace qln::worker
