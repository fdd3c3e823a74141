// The dump writer from the measurement objects' static library alone (as the
// raw dump program links it, without the worker), on an installed system of
// OEM number 2 with a version text of its own: the station PC's embedded-
// system mode end to end against the emulated scanner, and the calibration
// log collection over an entry whose status cannot be read.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "EmulatorTaskFixture.h"
#include "environment/StandardFolders.h"
#include "lowlevel/settings/installed_product.h"
#include "measure/ScannerDumpWriter.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "qln_test_root.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// The installed system of OEM number 2 with a version and build text. The
// product record is read once per process (and once in the scanner library,
// which must keep finding the emulated scanner under the default record): it
// is written once the scanner is open and before the test program reads it.
void InstallSystemOfOem2() {
  namespace reg = plat::registry;
  const std::string key = std::string(lowlevel::kProductKey) + lowlevel::kProductInfoSubKey;
  ASSERT_EQ(reg::SetDword(reg::Root::LocalMachine, key, reg::kKeyWow64_32Key, "OEM", 2u), 0);
  ASSERT_EQ(reg::SetString(reg::Root::LocalMachine, key, reg::kKeyWow64_32Key, "Version", "7.3.1"), 0);
  ASSERT_EQ(reg::SetString(reg::Root::LocalMachine, key, reg::kKeyWow64_32Key, "InstallBuild", "4711"), 0);
  ASSERT_EQ(lowlevel::GetInstalledProductInfo().oemType, 2) << "the record was read before it was written";
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

class EmbeddedDumpTest : public testing::EmulatorTaskTest {
 protected:
  void SetUp() override {
    EmulatorTaskTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(InstallSystemOfOem2());
    m_system = m_root.sub("System");
    fs::create_directories(m_system);
    CScannerDumpWriter::SetSystemFolderForTesting(m_system);
  }
  void TearDown() override {
    CScannerDumpWriter::SetSystemFolderForTesting("");
    EmulatorTaskTest::TearDown();
  }
  std::string m_system;
};

// The station PC: the dump folder is the system folder's "Rawtap/Files/",
// the error text lies in it, "SM.log" comes whole and the error log is the
// system folder's "ErrorLog.txt"; the data file is "Rawtap.con" beside the
// files, which stay.
TEST_F(EmbeddedDumpTest, TheStationPcsDumpStaysInTheSystemFolder) {
  const std::string smLog(150000, 's');
  const std::string errorHead(5000, 'h');
  const std::string errorTail(CScannerDumpWriter::kErrorLogTailBytes, 'e');
  WriteFile(m_system + "/SM.log", smLog);
  WriteFile(m_system + "/ErrorLog.txt", errorHead + errorTail);
  const std::string files = m_system + "/Rawtap/Files/";
  {
    CScannerDumpWriter writer;
    writer.m_pScanner = &m_s;
    writer.DumpAllDpiModes();
    ASSERT_TRUE(writer.m_bEmbeddedSystemMode);
    EXPECT_EQ(writer.m_txtTempSaveDir, files);
    EXPECT_EQ(CScannerDumpWriter::RememberedOemNumber(), 2);
    EXPECT_EQ(ReadFile(files + "SM.log"), smLog) << "copied whole";
    EXPECT_EQ(ReadFile(files + "ErrorLog.txt"), errorTail);
    const std::string info = ReadFile(files + "QuillonProgramInfo.txt");
    EXPECT_EQ(Count(info, "Spanlar: "), 2u) << info;
    EXPECT_NE(info.find("Spanlar: Version 7.3.1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Spanlar: Build 4711"), std::string::npos) << info;

    writer.AppendLine("Rawtap: Error Text END\n");
    EXPECT_EQ(ReadFile(files + "Rawtap.txt").rfind(" \n Rawtap: Error Text   ", 0), std::string::npos)
        << "the title went where the mode was not yet known";
    std::string name;
    std::string folder;
    ASSERT_TRUE(writer.CreateDumpFiles(&name, &folder));
    EXPECT_EQ(name, "Rawtap.con");
    EXPECT_EQ(folder, m_system + "/Rawtap");
    const std::string data = ReadFile(folder + "/" + name);
    EXPECT_EQ(data.rfind("[Rawtap]\nDataPointer=", 0), 0u);
    EXPECT_NE(data.find("\nSM.log=    150000\n"), std::string::npos);
    EXPECT_NE(data.find("\nRawtap.txt="), std::string::npos) << "the error text is packed with the files";
    for (const char* kept : {"SM.log", "ErrorLog.txt", "QuillonProgramInfo.txt", "Statistics.txt", "Rawtap.txt"})
      EXPECT_TRUE(fs::exists(files + kept)) << kept << ": packed files stay";
  }
  EXPECT_TRUE(fs::exists(files + "SM.log")) << "the folder is left as it is";
}

// Without the system folder the mode is off again and the dump goes where
// any other dump goes.
TEST_F(EmbeddedDumpTest, WithoutTheSystemFolderTheModeIsOff) {
  fs::remove_all(m_system);
  const std::string dump = m_root.sub("dump/");
  CScannerDumpWriter writer;
  writer.SetDumpFolder(dump);
  writer.PrepareOutputFolder();
  EXPECT_FALSE(writer.m_bEmbeddedSystemMode);
  EXPECT_FALSE(fs::exists(m_system)) << "the install's system folder is never made";
}

// A calibration folder without the search right (looked at by a user other
// than root): its logs cannot be tested and are skipped; the next folder's
// logs come and the program information is written.
TEST(DumpCalibrationLogsTest, AnEntryWhoseStatusCannotBeReadIsSkipped) {
  qlntest::LibraryTestRoot root;
  const std::string calibration = qlntest::LibraryTestRoot::root() + "/common/Quillon/Spanlar/Calibration/";
  fs::create_directories(calibration + "A100");
  fs::create_directories(calibration + "B200/Pictures");
  WriteFile(calibration + "A100/Result-0.ini", "[A]\n");
  WriteFile(calibration + "B200/Result-0.ini", "[B]\n");
  WriteFile(calibration + "B200/Pictures/p.tif", "p");
  const std::string dump = root.path() + "/dump/";
  fs::create_directories(dump);
  // Everyone may look into the test's folders but "A100".
  for (fs::path p = calibration; p.string().size() > 1; p = p.parent_path())
    if (fs::exists(p) && p.string().size() >= qlntest::LibraryTestRoot::root().size())
      fs::permissions(p, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                             fs::perms::others_exec);
  for (const std::string& folder : {root.path(), calibration + "B200", calibration + "B200/Pictures"})
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(calibration + "A100", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  for (const std::string& file : {calibration + "B200/Result-0.ini", calibration + "B200/Pictures/p.tif"})
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  fs::permissions(dump, fs::perms::all);
  // The folders the library makes on first use below the common data folder
  // (its company folders) may be made by that user too.
  fs::permissions(qlntest::LibraryTestRoot::root() + "/common", fs::perms::all);

  CScannerDumpWriter writer;
  writer.SetDumpFolder(dump);
  writer.m_txtTempSaveDir = dump;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A user who is not root: the missing search right holds for it.
    const gid_t nobodyGroup = 65534;
    if (::setgroups(1, &nobodyGroup) != 0 && ::geteuid() == 0)
      ::_exit(10);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(11);
    try {
      writer.WriteProgramInfo();
    } catch (...) {
      ::_exit(12);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  fs::permissions(calibration + "A100", fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10, 11: no other user; 12: the collection threw";
  EXPECT_EQ(ReadFile(dump + "B200_Result-0.ini"), "[B]\n");
  EXPECT_FALSE(fs::exists(dump + "A100_Result-0.ini"));
  EXPECT_EQ(ReadFile(dump + "CalibrationPictures.txt"), calibration + "B200/Pictures/p.tif\n");
  EXPECT_TRUE(fs::exists(dump + "QuillonProgramInfo.txt")) << "the program information is written";
  fs::remove_all(dump);
}

}  // namespace
}  // namespace qln::worker
