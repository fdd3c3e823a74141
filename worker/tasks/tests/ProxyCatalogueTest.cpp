// The catalogue of proxy tasks against the emulated scanner, with stand-in
// plug-ins under the catalogue's file names beside the test program: each
// task's plug-in, item, error number and records, the records the tasks
// build, the result lines they write from what an item left, and a run of
// tasks through the plug-ins' bad cases.
#include <cstring>
#include <functional>
#include <stdexcept>

#include "EmulatorTaskFixture.h"
#include "ProxyStubEvents.h"
#include "fidello/TaskParamRecords.h"
#include "operator/OperatorPrompt.h"
#include "results/ResultsCheckItems.h"
#include "results/ResultsProxyItems.h"
#include "run/TaskRunner.h"
#include "tasks/TaskA2CISJigTest.h"
#include "tasks/TaskA2CameraAdjustmentCollection.h"
#include "tasks/TaskA2LightPathAdjustment.h"
#include "tasks/TaskAdjustATACSensor.h"
#include "tasks/TaskCISElement.h"
#include "tasks/TaskCISFocusJigTest.h"
#include "tasks/TaskCISMatch.h"
#include "tasks/TaskCameraAdjustment.h"
#include "tasks/TaskCheckKey.h"
#include "tasks/TaskCheckLED.h"
#include "tasks/TaskCheckSensor.h"
#include "tasks/TaskCheckSound.h"
#include "tasks/TaskCheckUSB3.h"
#include "tasks/TaskCheckUserConfirm.h"
#include "tasks/TaskCheckVisually.h"
#include "tasks/TaskCheck_QR_Code.h"
#include "tasks/TaskCleanScanner.h"
#include "tasks/TaskFanSpeedTest.h"
#include "tasks/TaskIT8Match.h"
#include "tasks/TaskKestro.h"
#include "tasks/TaskLifeTest.h"
#include "tasks/TaskMeasureCalibrationSheet.h"
#include "tasks/TaskMeasureWavelength.h"
#include "tasks/TaskMirrorCarriageAdjustment.h"
#include "tasks/TaskOtacAdjustmentWizard.h"
#include "tasks/TaskPowerCycling.h"
#include "tasks/TaskScanLinePositioning.h"
#include "tasks/TaskSetModel.h"
#include "tasks/TaskTestBasicCalibration.h"
#include "tasks/TaskVisualImageQuality.h"

namespace qln::worker {
namespace {

using testing::Code;
using testing::Stub;
using testing::StubEvent;

// The fixture puts the plug-ins' shared event log and handler, reached through Stub(), around the
// emulated scanner of the base class. A test sets onRun to decide what the item does, runs a task,
// then reads back the recorded events.
class CatalogueTest : public testing::EmulatorTaskTest {
 protected:
  void SetUp() override {
    // The log is emptied before the base sets up, so that events of an earlier test are not
    // counted as this test's runs or items.
    Stub().Clear();
    EmulatorTaskTest::SetUp();
  }
  void TearDown() override {
    // The base tears down first, so that events recorded while it does so are dropped by the
    // clearing that follows.
    EmulatorTaskTest::TearDown();
    Stub().Clear();
  }

 public:
  // Public, because the check functions of the bad cases get the fixture as a plain CatalogueTest
  // reference, through which a derived test may not reach protected members.
  std::string ResultIni() const { return m_root.sub("result.ini"); }
  std::string Saved() const { return testing::ReadFile(ResultIni()); }
};

// Every item the stand-ins made has been deleted (the plug-in was freed
// after them).
::testing::AssertionResult EveryItemDeleted() {
  // A running balance over the log: "new " adds one, "delete " takes one off, and other texts such
  // as "run ..." leave it alone. The entries new, run, delete give 0; two new and one delete give
  // 1. Callers destroy the task first, so that items it still holds are counted as deleted.
  int alive = 0;
  for (const std::string& text : Stub().Texts()) {
    if (text.rfind("new ", 0) == 0)
      ++alive;
    else if (text.rfind("delete ", 0) == 0)
      --alive;
  }
  // An empty log also balances to 0, so the check holds for a task whose plug-in could not be
  // loaded.
  if (alive == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << alive << " items left";
}

// The record kinds of the catalogue, each with its values after the reset.
enum class Record {
  // For these tasks the result record pointer must be null, and the item is handed null as its
  // data.
  None,
  Sensor,
  Usb3,
  UserConfirm,
  Focus,
  Wavelength,
  QrCode,
  LightPath,
  ScanLine,
  Viq,
  Model,
  Sheet
};

::testing::AssertionResult HoldsResetRecord(Record kind, const CResults_Base* r) {
  // The stream operator gives a reference into the temporary result. The lambda's deduced return
  // type drops the reference, so a copy leaves before the temporary ends.
  const auto fail = [](const char* why) { return ::testing::AssertionFailure() << why; };
  // None returns from inside the switch, since a null record must not reach the result code read
  // at the end. Each other case proves the pointer first: dynamic_cast gives null both for a null
  // record and for a record of another type.
  switch (kind) {
    case Record::None:
      return r == nullptr ? ::testing::AssertionSuccess() : fail("a record where none belongs");
    case Record::Sensor: {
      // Samples stand for the whole arrays: name 31 is the last of the 32 entries, so a reset that
      // stopped short with a name left there would show.
      auto* s = dynamic_cast<const CResults_CheckSensor*>(r);
      if (!s || s->m_iCount != 0 || !s->m_strName[31].empty() || s->m_bPassed[0])
        return fail("not a reset sensor record");
      break;
    }
    case Record::Usb3: {
      auto* s = dynamic_cast<const CResults_CheckUSB3*>(r);
      // The new handle resets to -1, which the task takes as no new handle; 0 would not tell a
      // reset record from one whose item wrote a zero.
      if (!s || s->m_iNewScannerHandle != -1 || s->m_iExpected4MbTransfers != 0 || s->m_iSucceeded4MbTransfers != 0 ||
          s->m_iExtraResult != 0)
        return fail("not a reset USB 3 record");
      break;
    }
    case Record::UserConfirm: {
      auto* s = dynamic_cast<const CResults_CheckUserConfirm*>(r);
      // Both tested answers must read 2, so a record that was merely zeroed does not pass as
      // reset.
      if (!s || s->m_iValue != 0 || s->m_iAnswer[0] != 2 || s->m_iAnswer[9] != 2)
        return fail("not a reset user-confirm record");
      break;
    }
    case Record::Focus: {
      auto* s = dynamic_cast<const CResults_Focus*>(r);
      // The corner elements [7][3] and [3][1] are read besides [0][0], to catch a reset loop with
      // too small a bound. Comparing with -1.0 exactly is sound here, as the value is stored and
      // not computed.
      if (!s || s->Focus_Homogenity[0][0] != -1.0 || s->MTF_Min[7][3] != -1.0 || s->m_dThird[3][1] != -1.0)
        return fail("not a reset focus record");
      break;
    }
    case Record::Wavelength: {
      auto* s = dynamic_cast<const CResults_MeasureWavelength*>(r);
      if (!s || s->m_fSinglePeak[0] != -1.0f || s->m_fAllPeak[2] != -1.0f || s->m_iMaximum[1] != 0 ||
          s->m_iAllBaseLevel != -1 || s->m_strBin != "NO BIN" || s->m_iBinIndex != -1)
        return fail("not a reset wavelength record");
      break;
    }
    case Record::QrCode: {
      auto* s = dynamic_cast<const CResults_Check_QR_Code*>(r);
      if (!s || s->m_iValue != 0 || !s->m_strText.empty())
        return fail("not a reset QR code record");
      break;
    }
    case Record::LightPath: {
      auto* s = dynamic_cast<const CResults_A2LightPathAdjustment*>(r);
      if (!s || s->m_dScanLineTilt != -1e9 || s->m_dSwuCentering != -1e9 || s->m_dFurther[1] != -1e9)
        return fail("not a reset light path record");
      break;
    }
    case Record::ScanLine: {
      auto* s = dynamic_cast<const CResults_ScanLinePositioning*>(r);
      if (!s || s->m_dXAxisMax != -1e9)
        return fail("not a reset scan-line record");
      break;
    }
    case Record::Viq:
      // For this kind and the set-model kind only the type is checked here; the result code is
      // checked for both after the switch.
      if (!dynamic_cast<const CResults_VisualImageQuality*>(r))
        return fail("not a visual image quality record");
      break;
    case Record::Model:
      if (!dynamic_cast<const CResults_SetModel*>(r))
        return fail("not a set-model record");
      break;
    case Record::Sheet: {
      auto* s = dynamic_cast<const CResults_MeasureCalibrationSheet*>(r);
      if (!s || !s->m_strText.empty())
        return fail("not an empty calibration sheet record");
      break;
    }
  }
  // Reached only with a non-null record, as None has returned and a failed cast has too.
  return r->m_iResult == 0 ? ::testing::AssertionSuccess() : fail("a result code after the reset");
}

// One task's expected state after construction and the way to make it. The test compares file,
// title, error number, auto-close flag and record before the run; the offered flag decides which
// outcome the run must have.
struct CatalogueRow {
  const char* name;
  // A factory and not a task, because the table is built before a scanner exists; each test makes
  // its own task on the fixture's scanner.
  std::function<std::unique_ptr<CTaskLoadDLL>(CScanner*)> make;
  const char* file;
  const char* title;
  // The bare number as the task holds it, not passed through Code(). With 0 or -1 an exception in
  // the item ends as 800 instead.
  int32_t errorNumber;
  bool autoClose;
  Record record;
  // False: the plug-in offers no such item.
  bool offered = true;
};

// Turns a task type into a factory of one common type, so that rows for different classes fit one
// table. Task must derive from CTaskLoadDLL and be constructible from a scanner pointer.
template <class Task>
std::function<std::unique_ptr<CTaskLoadDLL>(CScanner*)> Make() {
  // The lambda returns a pointer to Task; std::function converts it to the base pointer its
  // signature names.
  return [](CScanner* s) { return std::make_unique<Task>(s); };
}

// Several tasks share one plug-in file, and the title picks the item inside it, so file and title
// must agree with what that plug-in offers. Rows leave out the last field unless the item is
// missing: ScanLinePositioning sets it false and must therefore end with 1069.
const CatalogueRow kCatalogue[] = {
    {"CheckLED", Make<CTaskCheckLED>(), "Panelprobe.dll", "47. Interactive LED Test", 976, false, Record::None},
    {"CheckKey", Make<CTaskCheckKey>(), "Panelprobe.dll", "45. Interactive Key Test", 974, true, Record::None},
    {"CheckSensor", Make<CTaskCheckSensor>(), "Panelprobe.dll", "46. Interactive Sensor Test", 975, true,
     Record::Sensor},
    {"FanSpeedTest", Make<CTaskFanSpeedTest>(), "Panelprobe.dll", "55. Fan Speed Test", -1, true, Record::None},
    {"CleanScanner", Make<CTaskCleanScanner>(), "Checkbench.dll", "52. Clean Scanner", 1068, false, Record::None},
    {"CheckVisually", Make<CTaskCheckVisually>(), "Checkbench.dll", "64. Check Visually", 1125, true, Record::None},
    {"CheckSound", Make<CTaskCheckSound>(), "Checkbench.dll", "65. Check Sound", 1127, true, Record::None},
    {"CheckUSB3", Make<CTaskCheckUSB3>(), "Checkbench.dll", "68. Check USB 3", 1138, true, Record::Usb3},
    {"CheckUserConfirm", Make<CTaskCheckUserConfirm>(), "Checkbench.dll", "70. Check User Confirm", 1146, true,
     Record::UserConfirm},
    {"A2CISJigTest", Make<CTaskA2CISJigTest>(), "Checkbench.dll", "72. A2 CIS Jig Test", 0, true, Record::Focus},
    {"CISFocusJigTest", Make<CTaskCISFocusJigTest>(), "Checkbench.dll", "51. CIS Focus Jig Test", 0, true,
     Record::Focus},
    {"CISElement", Make<CTaskCISElement>(), "Checkbench.dll", "69. CIS Element", 0, true, Record::Focus},
    {"MeasureWavelength", Make<CTaskMeasureWavelength>(), "Checkbench.dll", "66. Measure Wavelength", 0, true,
     Record::Wavelength},
    {"Check_QR_Code", Make<CTaskCheck_QR_Code>(), "Checkbench.dll", "56. Check QR Code", 0, true, Record::QrCode},
    {"CISMatch", Make<CTaskCISMatch>(), "Checkbench.dll", "53. CIS Match Test", 0, true, Record::None},
    {"IT8Match", Make<CTaskIT8Match>(), "Checkbench.dll", "54. IT8 Match Test", 0, true, Record::None},
    {"VisualImageQuality", Make<CTaskVisualImageQuality>(), "Checkbench.dll", "62. Visual image Quality", 0, true,
     Record::Viq},
    {"SetModel", Make<CTaskSetModel>(), "Checkbench.dll", "63. Set Model", 0, true, Record::Model},
    {"A2LightPathAdjustment", Make<CTaskA2LightPathAdjustment>(), "Sidetrim.dll", "61. A2 Light Path Adjustment", 943,
     true, Record::LightPath},
    {"A2CameraAdjustmentCollection", Make<CTaskA2CameraAdjustmentCollection>(), "Sidetrim.dll",
     "60. A2 Camera Adjustment Collection", -1, true, Record::LightPath},
    {"ScanLinePositioning", Make<CTaskScanLinePositioning>(), "Sidetrim.dll", "32. Scan-Line Positioning", 0, true,
     Record::ScanLine, false},
    {"MirrorCarriageAdjustment", Make<CTaskMirrorCarriageAdjustment>(), "Sidetrim.dll",
     "33. Mirror Carriage Adjustment", 943, true, Record::ScanLine, false},
    {"CameraAdjustment", Make<CTaskCameraAdjustment>(), "Optotune.dll", "9. Camera Adjustment", 943, true,
     Record::None},
    {"Kestro", Make<CTaskKestro>(), "Kestro.dll", "Camera Adjustment Tool", 969, true, Record::None},
    {"AdjustATACSensor", Make<CTaskAdjustATACSensor>(), "Guidecheck.dll", "28. Original Guide Sensor Test", 970, true,
     Record::None},
    {"OtacAdjustmentWizard", Make<CTaskOtacAdjustmentWizard>(), "Guidecheck.dll", "74. OTAC Adjustment Wizard", 1186,
     true, Record::None},
    // A run that never reaches the item reports the general failure 800, not
    // the key test's 974.
    {"MeasureCalibrationSheet", Make<CTaskMeasureCalibrationSheet>(), "Primetune.dll", "F35. Measure Calibration Sheet",
     800, true, Record::Sheet},
    {"TestBasicCalibration", Make<CTaskTestBasicCalibration>(), "Basecheck.dll", "Q6. Test Basic Calibration", 943,
     true, Record::None},
    {"LifeTest", Make<CTaskLifeTest>(), "Wearloop.dll", "F31. Paper Wear Test", 1079, true, Record::None},
    {"PowerCycling", Make<CTaskPowerCycling>(), "Wearloop.dll", "F29. Power Cycling", 1071, true, Record::None},
};

// Each row becomes a test of its own, with a fresh setup and teardown, so a row that fails does
// not disturb the next.
class CatalogueRowTest : public CatalogueTest, public ::testing::WithParamInterface<CatalogueRow> {};

// Each task as constructed, then run on its stand-in plug-in: the item of
// its title runs with the scanner's handle, or, where the plug-in offers
// none, the task ends with 1069 before the run; the plug-in is released.
TEST_P(CatalogueRowTest, TheTaskNamesItsPluginItemAndRecords) {
  const CatalogueRow& row = GetParam();
  std::unique_ptr<CTaskLoadDLL> task = row.make(&m_s);
  task->m_strSection = row.name;
  task->SetResultStore(true, &m_results);
  EXPECT_EQ(task->m_strDllName, row.file);
  EXPECT_EQ(task->m_strTitle, row.title);
  EXPECT_EQ(task->m_nErrorNumber, row.errorNumber);
  EXPECT_EQ(task->m_bAutoClose, row.autoClose);
  EXPECT_FALSE(task->m_bCheckOriginal) << "the item handles the sheet";
  EXPECT_EQ(task->SettingsRecord(), nullptr) << "a settings record comes from the launcher or the run";
  // Checked before DoTask, since the item may write into this same record during the run.
  EXPECT_TRUE(HoldsResetRecord(row.record, task->m_pResults.get()));
  // Without the button press the LED task asks the operator and loads no plug-in. Setting the flag
  // sends it the way of the other rows; for them the cast gives null and nothing changes.
  if (auto* led = dynamic_cast<CTaskCheckLED*>(task.get()))
    led->m_bRequireButtonPress = true;

  Stub().onRun = [](const StubEvent&) { return 0; };
  const int result = task->DoTask();
  if (row.offered) {
    EXPECT_EQ(result, 0);
    // An ASSERT and not an EXPECT, because the lines below index the first run and must not be
    // reached when the log has none.
    ASSERT_EQ(Stub().Runs().size(), 1u);
    EXPECT_NE(Stub().Runs()[0].text.find(row.title), std::string::npos) << Stub().Runs()[0].text;
    EXPECT_EQ(Stub().Runs()[0].handle, m_s.GetHandle());
    // The item gets the task's own record, not a copy. The tests further down rely on this when
    // their handlers write results through the event's data pointer.
    EXPECT_EQ(Stub().Runs()[0].data, task->m_pResults.get());
  } else {
    EXPECT_EQ(result, Code(1069));
    EXPECT_TRUE(Stub().Runs().empty());
  }
  // The task goes before the count, so that its destructor has had its chance to release items and
  // plug-in.
  task.reset();
  EXPECT_TRUE(EveryItemDeleted());
}

// The row's name becomes the end of the test's name. GoogleTest accepts letters, digits and
// underscores there and needs each name to be unique, so a new row must keep to both.
INSTANTIATE_TEST_SUITE_P(Proxies, CatalogueRowTest, ::testing::ValuesIn(kCatalogue),
                         [](const auto& info) { return std::string(info.param.name); });

// The numbers are keys of the launcher lookup, not the numbers in the titles: the LED test's 47 is
// not among them. Nothing is launched, so a plain test without the scanner fixture is enough.
TEST(ProxyCatalogueLaunchersTest, EveryNumberOfTheCatalogueHasItsLauncher) {
  for (int32_t number : {20, 23, 29, 31, 39, 41, 42, 44, 53, 58, 59, 60, 61, 62, 63, 64,
                         65, 71, 72, 73, 74, 77, 81, 82, 83, 85, 86, 87, 91, 94, 100})
    EXPECT_TRUE(HasTaskLauncher(number)) << number;
}

// The expected value is the task's result as DoTask returns it, already passed through Code().
struct ThrowCase {
  const char* name;
  std::function<std::unique_ptr<CTaskLoadDLL>(CScanner*)> make;
  int expected;
};

// An exception in the item: the task's error number, or 800 where that
// number has no entry of the table (0, -1).
TEST_F(CatalogueTest, AnExceptionInTheItemGivesTheErrorNumberOr800) {
  // One case for each kind of error number: CISMatch holds 0 and FanSpeedTest -1, so both fall
  // back to 800, while CheckVisually's 1125 is reported as it is.
  const ThrowCase cases[] = {{"CISMatch", Make<CTaskCISMatch>(), Code(800)},
                             {"CheckVisually", Make<CTaskCheckVisually>(), Code(1125)},
                             {"FanSpeedTest", Make<CTaskFanSpeedTest>(), Code(800)}};
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that the count of items at the end of the loop covers this task
    // alone.
    Stub().Clear();
    // The return type is written out because a lambda that only throws would be deduced as void,
    // which does not fit a handler that returns int.
    Stub().onRun = [](const StubEvent&) -> int { throw std::runtime_error("item failed"); };
    std::unique_ptr<CTaskLoadDLL> task = c.make(&m_s);
    task->m_strSection = c.name;
    EXPECT_EQ(task->DoTask(), c.expected);
    // Read while the task still exists, which shows that DoTask itself unloads the plug-in on the
    // exception path and does not leave it to the destructor.
    EXPECT_FALSE(task->Loader()->IsLoaded());
    EXPECT_EQ(CCaption::GetGlobalCaptionPointer(), nullptr);
    task.reset();
    EXPECT_TRUE(EveryItemDeleted());
  }
}

// ---------------------------------------------------------------------------
// The records the tasks build.

struct LifeCase {
  // The inputs as the settings give them, then what the record must hold after FillRecord.
  const char* name;
  int32_t runtime, dpi, width, scanMode, fullSpeed;
  int32_t expectRuntime, expectDpi, expectWidth, expectScanMode;
  bool incomplete;
};

TEST_F(CatalogueTest, TheLifeTestRecordReplacesUnusableValuesAndTellsIncompleteSettings) {
  // Replaced and missing are two things. In FullSpeed, runtime 0 becomes 220, DPI 30 becomes 200,
  // width -5 becomes 0 and scan mode 0 becomes 1, yet the settings count as complete. A -1 is
  // replaced too but marks them incomplete: DPI -1 in ScanValuesMissing, runtime -1 in
  // RuntimeMissing, the latter even with full speed on.
  const LifeCase cases[] = {
      {"FullSpeed", 0, 30, -5, 0, 1, 220, 200, 0, 1, false},
      {"NoFullSpeed", 0, 30, -5, 0, 0, 220, 200, 0, 1, false},
      {"ScanValuesMissing", 10, -1, 5, 2, 0, 10, 200, 5, 2, true},
      {"RuntimeMissing", -1, 300, 5, 2, 1, 220, 300, 5, 2, true},
      {"AllGiven", 30, 300, 12, 3, 0, 30, 300, 12, 3, false},
  };
  for (const LifeCase& c : cases) {
    SCOPED_TRACE(c.name);
    CTaskLifeTest task(&m_s);
    task.m_iRuntime = c.runtime;
    task.m_iDPI = c.dpi;
    task.m_iWidth = c.width;
    task.m_iScanMode = c.scanMode;
    task.m_iUseFullSpeed = c.fullSpeed;
    LifeTestData record;
    // FillRecord is called directly, without DoTask, so no plug-in takes part and only the task's
    // fields decide the outcome.
    task.FillRecord(record);
    EXPECT_EQ(record.Runtime, c.expectRuntime);
    EXPECT_EQ(record.DPI, c.expectDpi);
    EXPECT_EQ(record.Width, c.expectWidth);
    EXPECT_EQ(record.ScanMode, c.expectScanMode);
    EXPECT_EQ(record.IncompleteSettings, c.incomplete);
  }
}

// Reads a T from the raw record, with the offset counted from the end of the head. T must be
// trivially copyable, and its size must match the field's, as nothing here checks either.
template <class T>
T At(const void* record, std::size_t offset) {
  T value;
  // Copying the bytes avoids reading through a cast pointer, which would break the aliasing rules
  // and could be misaligned.
  std::memcpy(&value, static_cast<const char*>(record) + record_layout::kFieldsStart + offset, sizeof value);
  return value;
}

// What an item built apart reads: the fields at their offsets behind the head.
TEST_F(CatalogueTest, WearloopItemsReadTheirRecordsAtTheFixedOffsets) {
  std::vector<std::string> read;
  // The handler captures the list by reference and reads the host record during the run. Both
  // tasks share it, and the text of the event tells which layout applies.
  Stub().onRun = [&](const StubEvent& e) {
    if (e.text == "run F31. Paper Wear Test") {
      // With the values set below, runtime 0 arrives as 220 at offset 0, DPI 30 as 200 at offset
      // 8, width -5 as 0 at offset 12 and the version 2 at offset 24. The two flags are single
      // bytes at 20 and 21.
      read.push_back(std::to_string(At<int32_t>(e.host, 0)) + " " + std::to_string(At<int32_t>(e.host, 4)) + " " +
                     std::to_string(At<int32_t>(e.host, 8)) + " " + std::to_string(At<int32_t>(e.host, 12)) + " " +
                     std::to_string(At<int32_t>(e.host, 16)) + " " + std::to_string(At<bool>(e.host, 20)) + " " +
                     std::to_string(At<bool>(e.host, 21)) + " " + std::to_string(At<int32_t>(e.host, 24)));
      // The record carries the address of the result store itself, so the item writes into the
      // same store as the task.
      read.push_back(At<CResultBase*>(e.host, 48) == &m_results ? "store" : "no store");
      read.push_back(static_cast<const char*>(e.host) + record_layout::kFieldsStart + 56);
    } else {
      // Two texts of 32 bytes each come first, then seven 32-bit numbers at offsets 64 to 88, the
      // store's address at 112 and the section name at 128.
      const char* base = static_cast<const char*>(e.host) + record_layout::kFieldsStart;
      read.push_back(std::string(base) + "|" + std::string(base + 32));
      std::string values;
      for (int i = 0; i < 7; ++i)
        values += std::to_string(At<int32_t>(e.host, 64 + 4 * static_cast<std::size_t>(i))) + " ";
      read.push_back(values);
      read.push_back(At<CResultBase*>(e.host, 112) == &m_results ? "store" : "no store");
      read.push_back(base + 128);
    }
    return 0;
  };
  auto life = MakeTask<CTaskLifeTest>("TaskLifeTest");
  life->m_iRuntime = 0;
  life->m_iDPI = 30;
  life->m_iWidth = -5;
  life->m_iScanMode = 0;
  life->m_iUseFullSpeed = 1;
  life->m_iReset = 1;
  life->m_iVersion = 2;
  EXPECT_EQ(life->DoTask(), 0);
  // Longer than the name field on purpose: 127 of the 200 characters must arrive, which leaves
  // room for the closing zero in 128 bytes.
  auto power = MakeTask<CTaskPowerCycling>(std::string(200, 'P'));
  power->m_strPowerSwitchCommandOn = "ON1";
  // 40 characters for a field of 32 bytes, so 31 and the closing zero remain. An overrun would
  // spill into the numbers that follow at offset 64.
  power->m_strPowerSwitchCommandOff = std::string(40, 'F');
  power->m_iComPort = 3;
  power->m_iCyclesWanted = 10;
  power->m_iRuntimeWanted = 20;
  EXPECT_EQ(power->DoTask(), 0);
  // The entries stand in the order of the runs, three for the life test and four for power
  // cycling. In the numbers, 3, 10 and 20 are the port, the cycles and the runtime set above; the
  // last four belong to fields this test leaves alone.
  EXPECT_EQ(read,
            (std::vector<std::string>{"220 1 200 0 1 0 1 2", "store", "TaskLifeTest", "ON1|" + std::string(31, 'F'),
                                      "3 10 20 0 2 0 5 ", "store", std::string(127, 'P')}));
}

// The measurement's record: the head filled as the settings hand a record
// over, then the task's basic calibration values field by field.
TEST_F(CatalogueTest, TheCalibrationSheetRecordCarriesTheBasicCalibrationBlock) {
  std::string run;
  MeasureCalibrationSheetData seen;
  // The record is taken down during the run into an object of the test's own, which the checks
  // after DoTask can still read.
  Stub().onRun = testing::KeepHostRecord(run, seen);
  auto task = MakeTask<CTaskMeasureCalibrationSheet>("MeasureCalibrationSheet");
  task->SetResultFolder(m_root.sub("out/Sheet"));
  task->m_bSaveScans = true;
  // One value of each shape: flag, integer, array element, element of a nested array, and text.
  // Each differs from what an uncopied field would be expected to hold, so a field missed in the
  // field-by-field copy shows up.
  task->m_Parameters.SkipBasicCalib = true;
  task->m_Parameters.Median_Limit = 17;
  task->m_Parameters.LimitBlackPatchRight[1] = 99.5;
  task->m_Parameters.AnalogCalibrationBlackDoneLimit[2][1] = 42;
  task->m_Parameters.LoadPath = "/scans/basic";
  task->m_Parameters.FixAndIgnoreWrongKPlatePosition = 3;
  EXPECT_EQ(task->DoTask(), 0);
  EXPECT_EQ(run, "run F35. Measure Calibration Sheet");
  // The folder was set without a closing slash; the record must carry it with one.
  EXPECT_EQ(seen.OutputFolder, m_root.sub("out/Sheet") + "/");
  EXPECT_TRUE(seen.SaveScans);
  EXPECT_TRUE(seen.Basic.SkipBasicCalib);
  EXPECT_EQ(seen.Basic.Median_Limit, 17);
  EXPECT_EQ(seen.Basic.LimitBlackPatchRight[1], 99.5);
  EXPECT_EQ(seen.Basic.AnalogCalibrationBlackDoneLimit[2][1], 42);
  EXPECT_EQ(seen.Basic.LoadPath, "/scans/basic");
  EXPECT_EQ(seen.Basic.FixAndIgnoreWrongKPlatePosition, 3);
  EXPECT_EQ(seen.Basic.KPlateBlackMaxVal, 50.0) << "an untouched field keeps its default";
}

// ---------------------------------------------------------------------------
// Result lines from what the item left.

TEST_F(CatalogueTest, TheLedTestWithoutButtonsLoadsNoPluginAndAsksTheOperator) {
  // The scripted No leads to the task's own error 976. The prompt is declared before the scope
  // that installs it, so it is destroyed after that scope has ended.
  qln::op::ScriptedPrompt prompt({qln::op::Answer::No});
  qln::op::ScopedOperatorPrompt scoped(prompt);
  // Emptied here so that the diagnostic found below can only come from this task and not from the
  // fixture's setup.
  m_emulator->ClearCommandLog();
  auto task = MakeTask<CTaskCheckLED>("CheckLED");
  task->m_bRequireButtonPress = false;
  EXPECT_EQ(task->DoTask(), Code(976));
  EXPECT_TRUE(Stub().events.empty()) << "no plug-in was loaded";
  ASSERT_EQ(prompt.Asked().size(), 1u);
  EXPECT_EQ(prompt.Asked()[0].text, kCheckLedQuestion);
  EXPECT_EQ(prompt.Asked()[0].buttons, qln::op::Buttons::YesNo);
  // The log notes the diagnostic's number in decimal: 16 is the hexadecimal 10 of the command. The
  // loop searches the entire log, as other commands may surround it.
  bool ledTest = false;
  for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
    ledTest = ledTest || (e.kind == qlnemu::LogKind::Command && e.note == "diagnostic 16");
  EXPECT_TRUE(ledTest) << "the diagnostic 00 10 00 00";
  EXPECT_NE(Saved().find("LED test that requires operator to press (power) buttons = 0\r\n"), std::string::npos);
}

TEST_F(CatalogueTest, TheUsb3CheckGoesOnUnderTheItemsHandleAndForgivesTheHandleChange) {
  // Kept for putting back later, because the item below makes the scanner change over to handle 5.
  const int handle = m_s.GetHandle();
  Stub().onRun = [](const StubEvent& e) {
    // The event offers its data as const, but the record is a non-const object of the task, so
    // writing to it is allowed. The cast from void assumes the record's base part lies at its very
    // start, as the plug-in gets the base pointer.
    auto* r = static_cast<CResults_CheckUSB3*>(const_cast<void*>(e.data));
    r->m_iNewScannerHandle = 5;
    // The item leaves an error in the record but returns 0. The task must then finish with 0 and
    // clear the record's code as well, which is checked after the run.
    r->m_iResult = Code(1141);
    r->m_iExpected4MbTransfers = 3;
    r->m_iSucceeded4MbTransfers = 3;
    return 0;
  };
  auto task = MakeTask<CTaskCheckUSB3>("CheckUSB3");
  EXPECT_EQ(task->DoTask(), 0);
  EXPECT_EQ(m_s.GetHandle(), 5);
  EXPECT_EQ(task->m_pResults->m_iResult, 0);
  // The real handle goes back before the fixture tears down; otherwise the closing would act on
  // handle 5, which the emulated scanner did not give out.
  m_s.AttachHandle(handle);
  EXPECT_NE(Saved().find("Times4MbSucceded = 3 (==3) OK\r\nResult_Extra = 0x0 (==0x00) OK\r\n"), std::string::npos);
}

TEST_F(CatalogueTest, TheSensorTestWritesTheItemsEntriesInOrder) {
  // Only the first entry is marked as passed. The second keeps the reset value false and so must
  // be written as Failed, and the count of 2 ends the list there.
  Stub().onRun = [](const StubEvent& e) {
    auto* r = static_cast<CResults_CheckSensor*>(const_cast<void*>(e.data));
    r->m_strName[0] = "Paper sensor front";
    r->m_bPassed[0] = true;
    r->m_strName[1] = "Paper sensor rear";
    r->m_iCount = 2;
    return 0;
  };
  auto task = MakeTask<CTaskCheckSensor>("CheckSensor");
  EXPECT_EQ(task->DoTask(), 0);
  EXPECT_NE(Saved().find("Paper sensor front = OK\r\nPaper sensor rear = Failed\r\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// A run of catalogue tasks through the plug-ins' bad cases: each ends with
// its result, releases its plug-in, and the next one runs.

struct BadCase {
  // The name serves as the result section too, so the names must differ for the checks to find
  // their own lines. A null handler goes with cases where no item runs, and a null check means
  // that the common checks are enough.
  const char* name;
  std::function<std::unique_ptr<CTaskLoadDLL>(CScanner*)> make;
  std::function<int(const StubEvent&)> onRun;
  int expected;
  // Checked after the task, its records still there.
  std::function<void(CTaskLoadDLL&, CatalogueTest&)> check;
};

// Counts the keys that begin with "Sensor"; the standard lines of the section have other keys and
// drop out. Searching backwards from position 0 can only match at the start, so it works as a
// prefix test.
int SensorLines(const CIni& ini, const std::string& section) {
  int n = 0;
  for (const std::string& key : ini.GetSectionKeys(section))
    n += key.rfind("Sensor", 0) == 0 ? 1 : 0;
  return n;
}

// Like Make, but points the task at another plug-in file before it runs. The lambda keeps the bare
// pointers, so both texts must outlive it, as string literals do.
template <class Task>
std::function<std::unique_ptr<CTaskLoadDLL>(CScanner*)> MakeFrom(const char* file, const char* title) {
  return [=](CScanner* s) {
    auto task = std::make_unique<Task>(s);
    task->m_strDllName = file;
    // Null keeps the title the task gave itself, and must be caught here because a string cannot
    // be assigned from a null pointer.
    if (title != nullptr)
      task->m_strTitle = title;
    return task;
  };
}

TEST_F(CatalogueTest, ARunOfTasksGoesOnThroughThePluginsBadCases) {
  const int handle = m_s.GetHandle();
  // Builds a handler that reports the given count. It fills just the 32 names the record has room
  // for, whatever the count, so the excess lies in the number alone: 1000 must give 32 lines and
  // -1 none. The count is captured by value, as the parameter is gone when the handler runs.
  const auto sensorCount = [](int32_t count) {
    return [count](const StubEvent& e) {
      auto* r = static_cast<CResults_CheckSensor*>(const_cast<void*>(e.data));
      for (int i = 0; i < CResults_CheckSensor::kMaxSensors; ++i)
        r->m_strName[i] = "Sensor" + std::to_string(i);
      r->m_iCount = count;
      return 0;
    };
  };
  // Builds a handler that leaves only a new handle in the record. Unlike the 5 of the earlier
  // test, -1 and 0 must not be taken over.
  const auto newHandle = [](int32_t h) {
    return [h](const StubEvent& e) {
      static_cast<CResults_CheckUSB3*>(const_cast<void*>(e.data))->m_iNewScannerHandle = h;
      return 0;
    };
  };
  // A file that cannot be loaded and one without the entry both end as 944, while a plug-in that
  // loads but has no item of the title gives 1069. The order matters for the last case: a plain
  // key test must still succeed after all the others.
  const BadCase cases[] = {
      {"NotLoadable", MakeFrom<CTaskCheckKey>("Missing.dll", nullptr), nullptr, Code(944), nullptr},
      {"NoExport", MakeFrom<CTaskCheckKey>("NoEntry.dll", nullptr), nullptr, Code(944), nullptr},
      {"NoItemOfTheTitle", MakeFrom<CTaskKestro>("Guidecheck.dll", nullptr), nullptr, Code(1069), nullptr},
      {"Throws", Make<CTaskCheckKey>(), [](const StubEvent&) -> int { throw std::logic_error("x"); }, Code(974),
       nullptr},
      {"ThousandSensors", Make<CTaskCheckSensor>(), sensorCount(1000), 0,
       [](CTaskLoadDLL&, CatalogueTest& t) {
         // Read afresh from disk, so the count covers what the task really wrote and not what the
         // record holds.
         CIni ini;
         ini.Load(t.ResultIni());
         EXPECT_EQ(SensorLines(ini, "ThousandSensors"), 32) << "the record's 32 entries";
       }},
      {"NegativeSensors", Make<CTaskCheckSensor>(), sensorCount(-1), 0,
       [](CTaskLoadDLL&, CatalogueTest& t) {
         CIni ini;
         ini.Load(t.ResultIni());
         EXPECT_EQ(SensorLines(ini, "NegativeSensors"), 0);
         EXPECT_NE(ini.GetString("NegativeSensors", "QlnResult", "<none>"), "<none>") << "the standard lines";
       }},
      {"UsbHandleNone", Make<CTaskCheckUSB3>(), newHandle(-1), 0, nullptr},
      {"UsbHandleZero", Make<CTaskCheckUSB3>(), newHandle(0), 0, nullptr},
      {"AfterAll", Make<CTaskCheckKey>(), [](const StubEvent&) { return 0; }, 0, nullptr},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Stub().Clear();
    Stub().onRun = c.onRun;
    std::unique_ptr<CTaskLoadDLL> task = c.make(&m_s);
    task->m_strSection = c.name;
    task->SetResultStore(true, &m_results);
    EXPECT_EQ(task->DoTask(), c.expected);
    // The scanner is shared by all cases, so a handle changed by one would carry over to those
    // after it.
    EXPECT_EQ(m_s.GetHandle(), handle) << "no handle taken over";
    if (c.check)
      c.check(*task, *this);
    // Only after the check, which is handed the task and may look at its records.
    task.reset();
    EXPECT_TRUE(EveryItemDeleted());
  }
}

}  // namespace
}  // namespace qln::worker
