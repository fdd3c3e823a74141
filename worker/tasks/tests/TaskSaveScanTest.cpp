// The save-scan task against the emulated scanner: the pictures it keeps as
// TIFF files, read back with libtiff's tiffinfo.
#include <array>
#include <cstdio>
#include <memory>

#include "EmulatorTaskFixture.h"
#include "settings/TaskSettingsScanChecks.h"
#include "tasks/TaskSaveScan.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

// Error output is joined to the normal output so that a failed check shows it. If the pipe cannot
// be opened the result is empty; the command's exit status is not reported.
std::string RunTool(const std::string& command) {
  std::string output;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>&1").c_str(), "r"), ::pclose);
  if (!pipe)
    return output;
  std::array<char, 512> chunk{};
  // Lines longer than 511 characters arrive in pieces, which the appending puts together again.
  while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe.get()) != nullptr)
    output += chunk.data();
  return output;
}

bool HaveTiffInfo() { return std::system("command -v tiffinfo >/dev/null 2>&1") == 0; }

// Offsets and gamma are the same for all entries. Picture size is inches times resolution.
SaveScanEntry Entry(double width, double length, int resolution, bool colour) {
  SaveScanEntry e;
  e.XOffset_inch = 1.0;
  e.YOffset_inch = 0.5;
  e.Width_inch = width;
  e.Length_inch = length;
  e.Gamma = 1.0;
  e.Color = colour;
  e.Resolution = resolution;
  return e;
}

class SaveScanTest : public testing::EmulatorTaskTest {
 protected:
  // The base has to run first, because it provides the emulator and the root folder used here.
  void SetUp() override {
    EmulatorTaskTest::SetUp();
    m_emulator->SetPaper(0, 48, 0);
    // The closing slash is needed: the tests append file names directly.
    m_folder = m_root.sub("Results/Unit/SaveScan") + "/";
  }
  // The task keeps only the pointer, so the caller's list must outlive the run. Null means no
  // list.
  std::unique_ptr<CTaskSaveScan> Make(const SaveScanList* list) {
    auto task = MakeTask<CTaskSaveScan>("SaveScan");
    task->SetResultFolder(m_folder);
    task->m_pScanList = list;
    return task;
  }
  uint32_t Loads() const {
    uint32_t loads = 0;
    for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
      loads += e.note == "load" ? 1u : 0u;
    return loads;
  }
  std::string m_folder;
};

TEST_F(SaveScanTest, EachEntryBecomesATiffOfItsSize) {
  SaveScanList list;
  list.Entries = {Entry(2.0, 1.0, 400, true), Entry(1.5, 0.5, 600, false)};
  // Count is kept apart from Entries and has to be set to match.
  list.Count = 2;
  auto task = Make(&list);
  EXPECT_EQ(task->DoTaskUnsafe(), 0);
  ASSERT_TRUE(fs::exists(m_folder + "400_RGB.tif"));
  ASSERT_TRUE(fs::exists(m_folder + "600_Mono.tif"));
  // Only the contents need the tool; the files' existence has been checked by now.
  if (!HaveTiffInfo())
    GTEST_SKIP() << "libtiff-tools (tiffinfo) not installed; the files' contents are not checked";
  const std::string colour = RunTool("tiffinfo '" + m_folder + "400_RGB.tif'");
  // 2.0 by 1.0 inches at 400 dpi is 800 by 400 pixels; the grey entry, 1.5 by 0.5 at 600, is 900
  // by 300.
  EXPECT_NE(colour.find("Image Width: 800 Image Length: 400"), std::string::npos) << colour;
  EXPECT_NE(colour.find("Samples/Pixel: 3"), std::string::npos) << colour;
  const std::string grey = RunTool("tiffinfo '" + m_folder + "600_Mono.tif'");
  EXPECT_NE(grey.find("Image Width: 900 Image Length: 300"), std::string::npos) << grey;
}

TEST_F(SaveScanTest, EntriesOfTheSameResolutionAndColourKeepFilesOfTheirOwn) {
  SaveScanList list;
  list.Entries = {Entry(1.0, 0.5, 300, false), Entry(2.0, 0.5, 300, false), Entry(1.0, 0.25, 300, false)};
  list.Count = 3;
  auto task = Make(&list);
  EXPECT_EQ(task->DoTaskUnsafe(), 0);
  EXPECT_TRUE(fs::exists(m_folder + "300_Mono.tif"));
  EXPECT_TRUE(fs::exists(m_folder + "300_Mono_2.tif"));
  EXPECT_TRUE(fs::exists(m_folder + "300_Mono_3.tif"));
  // The widths differ, 300 against 600 pixels, so equal sizes would point to the same picture
  // stored twice.
  EXPECT_NE(fs::file_size(m_folder + "300_Mono.tif"), fs::file_size(m_folder + "300_Mono_2.tif"))
      << "the second picture did not replace the first";
}

TEST_F(SaveScanTest, AScanWithAlmostNoDataLeavesNoFileButReloadsThePaper) {
  SaveScanList list;
  // A tenth of an inch at 50 dpi, grey: 5 lines of 5 bytes.
  list.Entries = {Entry(0.1, 0.1, 50, false)};
  list.Count = 1;
  auto task = Make(&list);
  // Cleared after the setup so that only loads made by the run are counted.
  m_emulator->ClearCommandLog();
  EXPECT_EQ(task->DoTaskUnsafe(), 0);
  EXPECT_TRUE(fs::exists(m_folder)) << "the result folder is made";
  EXPECT_TRUE(fs::is_empty(m_folder));
  EXPECT_EQ(Loads(), 1u) << "the paper is reloaded";
}

// A missing list counts as success, not as an error.
TEST_F(SaveScanTest, WithoutAListOnlyTheResultFolderIsMade) {
  auto task = Make(nullptr);
  EXPECT_EQ(task->DoTaskUnsafe(), 0);
  EXPECT_TRUE(fs::is_directory(m_folder));
  EXPECT_TRUE(fs::is_empty(m_folder));
}

}  // namespace
}  // namespace qln::worker
