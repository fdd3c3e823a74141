// The plug-in proxy task base against the emulated scanner, with stand-in
// plug-ins beside the test program that tell the test what happens to their
// items.
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "EmulatorTaskFixture.h"
#include "ProxyStubEvents.h"
#include "Sharedstate/RunFlags.h"
#include "fidello/TaskParamRecords.h"
#include "planted_module.h"
#include "platform/module.h"
#include "settings/TaskSettingsScaling.h"
#include "tasks/TaskLoadDLL.h"

namespace qln::worker::testing {

StubEvents& Stub() {
  static StubEvents stub;
  return stub;
}

}  // namespace qln::worker::testing

extern "C" __attribute__((visibility("default"))) int QlnProxyStubEvent(const char* event, const void* host,
                                                                         const void* data, int handle) {
  using qln::worker::testing::Stub;
  qln::worker::testing::StubEvent e{event, host, data, handle, ""};
  const char* caption = CCaption::GetGlobalCaptionPointer();
  e.caption = caption != nullptr ? caption : "<none>";
  Stub().events.push_back(e);
  const bool run = e.text.rfind("run ", 0) == 0 || e.text.rfind("direct ", 0) == 0;
  return run && Stub().onRun ? Stub().onRun(e) : 0;
}

namespace qln::worker {
namespace {

using testing::Code;
using testing::Stub;
using testing::StubEvent;
using Texts = std::vector<std::string>;

// A proxy of the stand-in plug-in "ProxyItems.dll".
class Proxy : public CTaskLoadDLL {
 public:
  explicit Proxy(CScanner* scanner) : CTaskLoadDLL(scanner) { m_strDllName = "ProxyItems.dll"; }
  void SaveResultSpecial() override {}
};

class ProxyTaskTest : public testing::EmulatorTaskTest {
 protected:
  void Configure(qlnemu::ScannerSettings& scanner) override { scanner.scannerType = m_scannerType; }
  void SetUp() override {
    Stub().Clear();
    EmulatorTaskTest::SetUp();
  }
  void TearDown() override {
    EmulatorTaskTest::TearDown();
    Stub().Clear();
    CCaption::SetGlobalCaptionPointer(nullptr);
  }
  std::unique_ptr<Proxy> MakeProxy(const std::string& title) {
    auto task = MakeTask<Proxy>("Proxy");
    task->m_strTitle = title;
    task->SetResultFolder(m_root.sub("out/Proxy"));
    return task;
  }
  bool ResultFolderMade() const { return std::filesystem::is_directory(m_root.sub("out/Proxy")); }

  uint32_t m_scannerType = 3;
};

TEST_F(ProxyTaskTest, TheSecondOfThreeItemsIsPickedRunAndFreed) {
  static char caption[] = "Calibration";
  CCaption::SetGlobalCaptionPointer(caption);
  auto task = MakeProxy("2. Host");
  task->SetSettingsRecord(OwnParamRecord(std::make_unique<TaskSettingsData>()));
  task->m_pResults = std::make_unique<CResults_Base>();
  Stub().onRun = [](const StubEvent&) { return 0; };

  EXPECT_EQ(task->DoTask(), 0);
  // The first item goes before the second is named, the third with the
  // list; the kept one is named again for the caption, run, and deleted by
  // PostTask.
  EXPECT_EQ(Stub().Texts(), (Texts{"new 1. Plain", "new 2. Host", "new 3. Panel", "name 1. Plain", "delete 1. Plain",
                                   "name 2. Host", "delete 3. Panel", "name 2. Host", "run 2. Host", "delete 2. Host"}));
  const std::vector<StubEvent> runs = Stub().Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].host, task->SettingsRecord());
  EXPECT_EQ(runs[0].data, task->m_pResults.get());
  EXPECT_EQ(runs[0].handle, m_s.GetHandle());
  EXPECT_EQ(runs[0].caption, "2. Calibration");
  EXPECT_EQ(CCaption::GetGlobalCaptionPointer(), nullptr);
  EXPECT_TRUE(ResultFolderMade()) << "an item that takes the host's records writes into the result folder";
  EXPECT_FALSE(task->Loader()->IsLoaded()) << "PostTask released the plug-in";
  EXPECT_EQ(Result("Proxy", "QlnResult"), "0");
}

TEST_F(ProxyTaskTest, APlainItemGetsNoRecordsAndAPanelItemItsSwitches) {
  {
    auto task = MakeProxy("1. Plain");
    task->SetSettingsRecord(OwnParamRecord(std::make_unique<TaskSettingsData>()));
    EXPECT_EQ(task->DoTask(), 0);
    const std::vector<StubEvent> runs = Stub().Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "run 1. Plain") << "a type 3 scanner only gets Run";
    EXPECT_EQ(runs[0].host, nullptr);
    EXPECT_FALSE(ResultFolderMade());
  }
  Stub().Clear();
  {
    auto task = MakeProxy("3. Panel");
    task->m_bAutoClose = false;
    task->SetSettingsRecord(OwnParamRecord(std::make_unique<TaskSettingsData>()));
    task->m_pResults = std::make_unique<CResults_Base>();
    EXPECT_EQ(task->DoTask(), 0);
    const std::vector<StubEvent> runs = Stub().Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "run 3. Panel start=1 close=0");
    EXPECT_EQ(runs[0].host, task->SettingsRecord());
    EXPECT_EQ(runs[0].data, task->m_pResults.get());
    EXPECT_FALSE(ResultFolderMade());
  }
}

TEST_F(ProxyTaskTest, TheItemsResultIsTheTasksResult) {
  constexpr int kItemFailure = static_cast<int>(0x80371234u);
  auto task = MakeProxy("2. Host");
  Stub().onRun = [](const StubEvent&) { return kItemFailure; };
  EXPECT_EQ(task->DoTask(), kItemFailure);
  EXPECT_EQ(Result("Proxy", "QlnResult"), "0x80371234");
}

struct LoadFailureCase {
  const char* name;
  const char* dll;
  const char* title;
  int entry;
};

class ProxyLoadFailureTest : public ProxyTaskTest, public ::testing::WithParamInterface<LoadFailureCase> {};

TEST_P(ProxyLoadFailureTest, EndsBeforeTheRunAndFreesEveryItem) {
  const LoadFailureCase& c = GetParam();
  {
    auto task = MakeProxy(c.title);
    task->m_strDllName = c.dll;
    EXPECT_EQ(task->DoTask(), Code(c.entry));
    EXPECT_TRUE(Stub().Runs().empty());
    EXPECT_FALSE(ResultFolderMade());
  }
  // Whatever was made was deleted by the end of the task.
  int alive = 0;
  for (const std::string& text : Stub().Texts())
    alive += text.rfind("new ", 0) == 0 ? 1 : text.rfind("delete ", 0) == 0 ? -1 : 0;
  EXPECT_EQ(alive, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyLoadFailureTest,
    ::testing::Values(LoadFailureCase{"MissingPlugin", "Missing.dll", "2. Host", 944},
                      LoadFailureCase{"NoEntry", "NoEntry.dll", "2. Host", 944},
                      LoadFailureCase{"NotAPlainName", "../proxy/ProxyItems.dll", "2. Host", 944},
                      LoadFailureCase{"NoSuchTitle", "ProxyItems.dll", "4. Other", 1069},
                      LoadFailureCase{"TitleDiffersInCase", "ProxyItems.dll", "2. host", 1069}),
    [](const ::testing::TestParamInfo<LoadFailureCase>& info) { return std::string(info.param.name); });

// A plug-in planted where another user could have put it is refused with the
// proxy's load error and its reason, and none of its code runs; the genuine
// plug-in copied to a folder of the user's is loaded.
TEST_F(ProxyTaskTest, APluginOthersCouldHavePlacedOrChangedIsRefusedWithItsReasonAndNeverRuns) {
  namespace fs = std::filesystem;
  const std::string original = PluginFilePath("ProxyItems.dll");
  ASSERT_TRUE(fs::exists(original)) << original;
  plat::testing::CPlantedModule planted(m_root.sub("mark"));
  const auto places =
      plat::testing::CPlantedModule::PlantWhereOthersWrite(QLN_PLANTED_MODULE, m_root.sub("planted"), "libProxyItems.so");
  for (const plat::testing::PlantedPlace& place : places) {
    SCOPED_TRACE(place.what);
    const std::string path = place.folder + "/libProxyItems.so";
    CTestItemLoader loader;
    EXPECT_EQ(loader.LoadPath(path, "2. Host"), Code(944));
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_TRUE(Logged("CTestItemLoader: the plug-in is refused = " + path + ": " + place.reason));
  }
  EXPECT_FALSE(planted.Ran());
  const std::string genuine =
      plat::testing::CPlantedModule::Plant(original, m_root.sub("private") + "/libProxyItems.so");
  CTestItemLoader loader;
  EXPECT_EQ(loader.LoadPath(genuine, "2. Host"), 0);
  EXPECT_TRUE(loader.IsLoaded());
  EXPECT_EQ(Stub().Runs().size(), 0u) << "nothing of a plug-in ran before its task";
}

TEST_F(ProxyTaskTest, AfterAMissTheLastItemStaysLoadedUntilTheTaskGoes) {
  auto task = MakeProxy("2. host");
  EXPECT_EQ(task->DoTask(), Code(1069));
  EXPECT_TRUE(task->Loader()->IsLoaded());
  EXPECT_EQ(Stub().Texts().back(), "name 3. Panel");
  task.reset();
  EXPECT_EQ(Stub().Texts().back(), "delete 3. Panel");
}

TEST_F(ProxyTaskTest, AnItemThatThrowsEndsWithTheErrorNumber) {
  static char log[] = "/run/log";
  CCaption::SetGlobalLogFilePointer(log);
  for (const auto& [number, entry] : {std::pair{1078, 1078}, std::pair{-1, 800}}) {
    SCOPED_TRACE(number);
    Stub().Clear();
    Stub().onRun = [](const StubEvent&) -> int { throw std::runtime_error("item failed"); };
    static char caption[] = "Calibration";
    CCaption::SetGlobalCaptionPointer(caption);
    auto task = MakeProxy("2. Host");
    task->m_nErrorNumber = number;
    EXPECT_EQ(task->DoTask(), Code(entry)) << "a task whose item could not finish never reads as passed";
    EXPECT_TRUE(Logged("Error caught in TaskLoadDLL"));
    EXPECT_EQ(CCaption::GetGlobalCaptionPointer(), nullptr);
    EXPECT_EQ(CCaption::GetGlobalLogFilePointer(), log) << "the run's log stays the run's log";
    EXPECT_FALSE(task->Loader()->IsLoaded());
  }
  CCaption::SetGlobalLogFilePointer(nullptr);
}

TEST_F(ProxyTaskTest, WithoutAnItemTheRunIs1069) {
  auto task = MakeProxy("2. Host");
  ASSERT_EQ(task->PreTask(), 0);
  task->Loader()->Release();
  EXPECT_EQ(task->DoTaskUnsafe(), Code(1069));
  EXPECT_TRUE(Logged("No test item in TaskLoadDLL"));
  task->m_pLoader.reset();
  EXPECT_EQ(task->DoTaskUnsafe(), Code(944));
  EXPECT_TRUE(Logged("No dll loaded in TaskLoadDLL"));
}

class ProxyType7Test : public ProxyTaskTest {
 protected:
  ProxyType7Test() { m_scannerType = 7; }
};

TEST_F(ProxyType7Test, RunDirectFirstAndRunWhenItHasNone) {
  {
    auto task = MakeProxy("1. Plain");
    Stub().onRun = [](const StubEvent& e) { return e.text.rfind("direct", 0) == 0 ? 0 : 99; };
    EXPECT_EQ(task->DoTask(), 0);
    EXPECT_EQ(Stub().Runs().size(), 1u);
  }
  Stub().Clear();
  {
    auto task = MakeProxy("1. Plain");
    Stub().onRun = [](const StubEvent& e) { return e.text.rfind("direct", 0) == 0 ? -1 : 0; };
    EXPECT_EQ(task->DoTask(), 0);
    const std::vector<StubEvent> runs = Stub().Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, "direct 1. Plain");
    EXPECT_EQ(runs[1].text, "run 1. Plain");
    EXPECT_EQ(runs[1].handle, runs[0].handle);
  }
}

TEST_F(ProxyTaskTest, EntersTestModeOnlyWhenTheScannerIsNotThere) {
  auto task = MakeProxy("2. Host");
  m_emulator->ClearCommandLog();
  EXPECT_EQ(task->DoTask(), 0);
  EXPECT_FALSE(task->m_bEnteredTestMode);
  for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
    EXPECT_NE(e.note, "diagnostic 1");
}

// ---- The settings record of a proxy ----

TEST_F(ProxyTaskTest, CopyToTaskFillsTheHeadAndTheTaskOwnsTheCopy) {
  for (const bool onError : {false, true}) {
    SCOPED_TRACE(onError);
    Proxy task(&m_s);
    task.m_strResultFolder = "/runs/unit/20250203_Proxy";
    task.SetLoadScansPath("/scans\\");
    task.m_bSaveScans = true;
    task.m_bSaveScansOnError = onError;
    task.m_SheetInfo.BarCode.Set(true, 1.0, 2.0, 3.0, 4.0);

    CTaskSettingsCalibrateScaling settings;
    auto record = std::make_unique<ScalingParamRecord>();
    record->SecondText = "second";
    record->Value = 7;
    record->LimitDPI = 600;
    record->CheckDPIMode = {300, 600};
    const ScalingParamRecord* given = record.get();
    settings.CopyToTask(task, std::move(record));

    ASSERT_EQ(task.SettingsRecord(), given);
    EXPECT_EQ(given->OutputFolder, "/runs/unit/20250203_Proxy/");
    EXPECT_EQ(given->LoadPath, "/scans\\") << "a path ending in either separator keeps it";
    EXPECT_EQ(given->FlagA, onError);
    EXPECT_TRUE(given->SaveScans);
    EXPECT_TRUE(given->FlagC);
    EXPECT_TRUE(given->Sheet.BarCode.m_bPresent);
    EXPECT_EQ(given->Sheet.BarCode.m_dHeight, 4.0);
    EXPECT_EQ(given->SecondText, "second");
    EXPECT_EQ(given->Value, 7);
    EXPECT_EQ(given->LimitDPI, 600);
    EXPECT_EQ(given->CheckDPIMode, (std::vector<int32_t>{300, 600}));
  }
  // Empty folders stay empty and tell so.
  Proxy task(&m_s);
  task.m_bSaveScans = false;
  CTaskSettingsCalibrateScaling settings;
  settings.CopyToTask(task, std::make_unique<TaskSettingsData>());
  EXPECT_EQ(task.SettingsRecord()->OutputFolder, "");
  EXPECT_EQ(task.SettingsRecord()->LoadPath, "");
  EXPECT_FALSE(task.SettingsRecord()->FlagC);
  EXPECT_FALSE(task.SettingsRecord()->SaveScans);
}

// ---- The open/close proxy ----

class OpenCloseTest : public ProxyTaskTest {};

TEST_F(OpenCloseTest, TheVariantPicksTheItemAndTheRecordCarriesTheTask) {
  for (const auto& [variant, title] : {std::pair{0, "F30. Open/Close Test"}, std::pair{1, "F32. Open/Close ATAC Test"}}) {
    SCOPED_TRACE(variant);
    Stub().Clear();
    auto task = MakeTask<CTaskOpenCloseTest>(std::string(200, 'S'));
    task->m_iVariant = variant;
    task->m_iCycles = 25;
    task->m_bUI = false;
    task->m_bBeep = true;
    std::string name;
    OpenCloseTestData seen;
    Stub().onRun = testing::KeepHostRecord(name, seen);
    EXPECT_EQ(task->DoTask(), 0);
    EXPECT_EQ(name, std::string("run ") + title);
    EXPECT_EQ(seen.Cycles, 25);
    EXPECT_FALSE(seen.UI);
    EXPECT_TRUE(seen.Beep);
    EXPECT_EQ(seen.ResultStore, &m_results);
    EXPECT_EQ(seen.OutputFolder, "") << "the head of its own record stays empty";
    EXPECT_EQ(std::string(seen.TaskName), std::string(127, 'S'));
  }
}

}  // namespace
}  // namespace qln::worker
