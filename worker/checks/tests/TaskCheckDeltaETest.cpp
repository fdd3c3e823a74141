// The delta E check task over the scripted stand-in library: the ICC file
// template, the profile and its description, the refused mode index, the
// limit test with its help mask and advice, and the result lines.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "checks/TaskCheckDeltaE.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"
#include "qln_test_root.h"

namespace qln::worker {
namespace {

// Converts an error table entry to the integer the task returns. PreTask, DoTaskUnsafe and
// TestLimits are compared through it, while ReadIccProfileDescription returns the raw entry and is
// compared without it.
int Code(int entry) { return static_cast<int>(ToQlnResult(entry)); }

// Keeps result lines in memory under "section|key", so a test can look up the exact text written.
// A second write to the same key replaces the first.
class MapStore : public CResultBase {
 public:
  bool SetValue(const std::string& section, const std::string& key, const std::string& value) override {
    values[section + "|" + key] = value;
    return true;
  }
  bool IsOpen() const override { return true; }
  std::map<std::string, std::string> values;
};

class TaskCheckDeltaETest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    for (int page : {0xC0, 0xC1, 0xC3})
      m_scanner.pages[page] = qlntest::MakePage(page, 255);
    m_scanner.pages[0xC1][124] = 0;  // no CIS option: the calculation list stays
    m_s.AttachHandle(100);
    // A folder of this test's own: ctest runs the program's tests side by side.
    m_dir = std::filesystem::path(m_root.path());
    std::filesystem::create_directories(m_dir / "prog");
    SetProgramFolderForTesting((m_dir / "prog").string() + "/");
  }
  void TearDown() override {
    SetProgramFolderForTesting("");
    m_s.ClearInquiryPages();
    InstallFakeScanner(nullptr);
  }
  // Makes the scanner offer the given resolutions, in list order. Byte 125 gets one bit per mode,
  // or 0 for a single mode, and the resolutions follow from byte 135 as big-endian pairs: {300,
  // 600, 1200} gives 7, and 300 is stored as 0x01 0x2C. The list must not be empty, and the mask
  // byte holds eight modes at most.
  void Modes(const std::vector<int>& dpis) {
    auto& c1 = m_scanner.pages[0xC1];
    c1[125] = static_cast<uint8_t>(dpis.size() == 1 ? 0 : (1u << dpis.size()) - 1);
    for (size_t i = 0; i < dpis.size(); ++i) {
      c1[135 + 2 * i] = static_cast<uint8_t>(dpis[i] >> 8);
      c1[136 + 2 * i] = static_cast<uint8_t>(dpis[i]);
    }
    // The first resolution also goes into bytes 8 to 11 of page 0xC3, high byte first, as the
    // current resolution. The "600DPI" prefix of the result keys depends on it.
    auto& c3 = m_scanner.pages[0xC3];
    for (int b = 0; b < 4; ++b)
      c3[8 + static_cast<size_t>(b)] = static_cast<uint8_t>(dpis.front() >> (8 * (3 - b)));
    // Drops the inquiry pages m_s may already hold, so that its next query sees the bytes just
    // changed.
    m_s.ClearInquiryPages();
  }
  // Writes the layout version and a template name at offset `at`. The 20-byte field is cleared
  // first, so a shorter name leaves no rest of an older one. A name may be 20 characters long at
  // most and then has no terminating zero.
  void Template(int version, size_t at, const char* name) {
    auto& c0 = m_scanner.pages[0xC0];
    c0[3] = static_cast<uint8_t>(version);
    for (size_t i = 0; i < 20; ++i)
      c0[at + i] = 0;
    std::memcpy(&c0[at], name, std::strlen(name));
    m_s.ClearInquiryPages();
  }
  // An sRGB-like profile written by lcms2 in the given version.
  std::string Profile(const std::string& name, double version) {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    // The version has to be set before the description is written, because lcms2 picks the tag's
    // type from it: a text description below version 4, a multi-localized string from version 4
    // on. That gives the description reader both forms to handle.
    cmsSetProfileVersion(p, version);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", "Test scanner RGB");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
    const std::string path = (m_dir / name).string();
    EXPECT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
    // lcms2 stored its own copy of the tag, so the string can be freed here. The tone curve below
    // is freed once, since the three channels share one object.
    cmsMLUfree(mlu);
    cmsCloseProfile(p);
    cmsFreeToneCurve(gamma);
    return path;
  }

  qlntest::ScriptedScanner m_scanner;
  CScanner m_s;
  plat::testing::TempRoot m_root;
  std::filesystem::path m_dir;
};

// Pins the borders between page layouts: from version 213 the name is read at byte 198, for 174 to
// 212 at byte 159, and 173 has none. The "WRONG" case puts a name at the older offset of a version
// 213 page, which must give an empty template.
TEST_F(TaskCheckDeltaETest, IccFileTemplateByPageLayout) {
  struct Case {
    int version;
    size_t at;
    const char* name;
    const char* expected;
  } cases[] = {{213, 198, "QLN_CIS_A", "QLN_CIS_A"},
               {255, 198, "12345678901234567890", "12345678901234567890"},
               {212, 159, "QLN_CIS_B", "QLN_CIS_B"},
               {174, 159, "QLN_CIS_C", "QLN_CIS_C"},
               {213, 159, "WRONG", ""},
               {173, 159, "QLN_CIS_D", ""}};
  for (const Case& c : cases) {
    // Each case starts from a fresh page, otherwise a name left at the other offset by an earlier
    // case could be found.
    m_scanner.pages[0xC0] = qlntest::MakePage(0xC0, 0);
    Template(c.version, c.at, c.name);
    EXPECT_EQ(m_s.GetIccFileTemplate(), c.expected) << c.version << " " << c.name;
  }
}

// Both profile versions must give the same description, and a file that is no profile must give
// the same error as a file that does not exist.
TEST_F(TaskCheckDeltaETest, ProfileDescriptionsAndProfilesThatDoNotOpen) {
  const std::string v2 = Profile("v2.icm", 2.1), v4 = Profile("v4.icm", 4.3);
  const std::string junk = (m_dir / "junk.icm").string();
  FILE* f = std::fopen(junk.c_str(), "wb");
  std::fputs("not a profile at all, just text", f);
  std::fclose(f);
  cmsContext ctx = cmsCreateContext(nullptr, nullptr);
  struct Case {
    std::string path;
    int code;
  } cases[] = {{v2, 0}, {v4, 0}, {junk, kErrDeltaEIccOpen}, {(m_dir / "none.icm").string(), kErrDeltaEIccOpen}};
  for (const Case& c : cases) {
    std::string d;
    EXPECT_EQ(ReadIccProfileDescription(ctx, c.path, d), c.code) << c.path;
    if (c.code == 0)
      EXPECT_EQ(d, "Test scanner RGB") << c.path;
  }
  cmsDeleteContext(ctx);
}

// A relative setting is looked up in the program folder and an absolute one is used as it stands.
// With no setting the profile has to come from the scanner's template, so a page layout without a
// template is refused.
TEST_F(TaskCheckDeltaETest, PreTaskFindsTheProfileOrRefuses) {
  Modes({300, 600, 1200});
  Profile("prog/rel.icm", 4.3);
  const std::string absolute = Profile("abs.icm", 2.1);
  struct Case {
    const char* name;
    std::string setting;
    int layout;
    std::vector<int> list;
    int code;
    std::string path;
  } cases[] = {
      {"relative", "rel.icm", 213, {}, 0, (m_dir / "prog").string() + "/rel.icm"},
      {"absolute", absolute, 213, {}, 0, absolute},
      {"no template", "", 173, {}, Code(kErrDeltaENoIccTemplate), ""},
      {"does not open", "missing.icm", 213, {}, Code(kErrDeltaEIccOpen), ""},
  };
  for (const Case& c : cases) {
    // The name is placed at byte 198 in every case. Layout 213 reads it there, while layout 173
    // yields no template whatever the page holds.
    Template(c.layout, 198, "X");
    CTaskCheckDeltaE task(&m_s);
    task.m_strIccProfile = c.setting;
    task.m_DpiList = c.list;
    EXPECT_EQ(task.PreTask(), c.code) << c.name;
    if (c.code == 0)
      EXPECT_EQ(task.m_strIccProfile, c.path) << c.name;
  }
}

// Mode indexes 0 to 2 are accepted. 2400 dpi is index 3 here, so listing it refuses the whole task
// although 600 is valid. 500 dpi is no mode of this scanner and is no error at this stage.
TEST_F(TaskCheckDeltaETest, ListedModeAboveIndexTwoIsRefusedBeforeAnything) {
  Modes({300, 600, 1200, 2400});
  const std::string absolute = Profile("abs.icm", 2.1);
  for (const auto& [list, code] : std::vector<std::pair<std::vector<int>, int>>{
           {{600, 2400}, Code(kErrDeltaEModeIndex)}, {{600, 1200}, 0}, {{500}, 0}}) {
    CTaskCheckDeltaE task(&m_s);
    task.m_strIccProfile = absolute;
    task.m_DpiList = list;
    EXPECT_EQ(task.PreTask(), code) << list.back();
  }
}

// A camera count above the scanner's would cut the pictures into cameras
// that are not there: refused before anything is scanned.
TEST_F(TaskCheckDeltaETest, MoreCamerasThanTheScannerHasAreRefusedBeforeAnyScan) {
  Modes({600});
  const std::string absolute = Profile("abs.icm", 2.1);
  const int cameras = m_s.GetCameraCount();
  CTaskCheckDeltaE task(&m_s);
  task.m_strIccProfile = absolute;
  task.m_iCameraCount = cameras + 1;
  // Forgets the commands sent while the camera count was read, so that the counts below belong to
  // PreTask alone.
  m_scanner.commands.clear();
  EXPECT_EQ(task.PreTask(), Code(kErrDeltaESeeLog));
  EXPECT_EQ(m_scanner.Count("setwindow") + m_scanner.Count("scan") + m_scanner.Count("writebuffer") +
                m_scanner.Count("send"),
            0u);
  // The border case: exactly as many cameras as the scanner has is accepted.
  CTaskCheckDeltaE fits(&m_s);
  fits.m_strIccProfile = absolute;
  fits.m_iCameraCount = cameras;
  EXPECT_EQ(fits.PreTask(), 0);
}

// Builds statistics from the three colour figures under test. The grey figures are fixed and
// differ from each other, so a mixed-up grey field shows in the result lines.
DeltaEStatistics Stat(double mean, double f95, double max) {
  DeltaEStatistics s;
  s.dColourAverage = mean;
  s.dColour95 = f95;
  s.dColourMax = max;
  s.dGrayAverage = 0.5;
  s.dGray95 = 0.75;
  s.dGrayMax = 1.25;
  return s;
}

// Camera B fails accuracy with a mean of 7 against 6.0, and camera C fails repeatability with a
// maximum of 2.5. Of the pairs, A-B fails by its mean of 5 and C-D by its maximum of 12, while B-C
// at 6 and D-E at 11 still pass. The test must go on after the first failure to collect all four
// marks.
TEST_F(TaskCheckDeltaETest, LimitTestMarksEveryFailureThenGives888WithTheAdvice) {
  Modes({600});
  CTaskCheckDeltaE task(&m_s);
  task.m_iCameraCount = 5;
  DeltaEResolutionRecord& r = task.m_Records[0];
  r.Accuracy = {Stat(1, 2, 3), Stat(7, 2, 3), Stat(1, 2, 3), Stat(1, 2, 3), Stat(1, 2, 3)};
  r.Repeatability = {Stat(0, 0, 0), Stat(0, 0, 0), Stat(0, 0, 2.5), Stat(0, 0, 0), Stat(0, 0, 0)};
  r.Consistency = {Stat(5, 0, 0), Stat(0, 6, 0), Stat(0, 0, 12), Stat(0, 0, 11)};
  EXPECT_EQ(task.TestLimits(), Code(kErrDeltaELimits));
  EXPECT_EQ(task.m_strHelpText, "Please change CIS B and C");
  CTaskCheckDeltaE expected(&m_s);
  // The second argument tells the kind of failure: 1 for accuracy, 2 for repeatability. Stitch
  // areas are numbered by their left camera, so 0 is A-B and 2 is C-D.
  expected.SetHelpMaskCameraSectionFailed(1, 1);
  expected.SetHelpMaskCameraSectionFailed(2, 2);
  expected.SetHelpMaskStitchAreaFailed(0);
  expected.SetHelpMaskStitchAreaFailed(2);
  EXPECT_EQ(task.GetHelpMask(), expected.GetHelpMask());
  // Without this check the comparison above would also hold if both masks were zero.
  EXPECT_NE(task.GetHelpMask(), 0u);

  // All four pairs: 888 and no text.
  CTaskCheckDeltaE all(&m_s);
  all.m_iCameraCount = 5;
  // Accuracy and repeatability stay empty, which the limit test has to accept. With every pair
  // failing alike, no single camera stands out for the advice to name.
  all.m_Records[0].Consistency = {Stat(9, 0, 0), Stat(9, 0, 0), Stat(9, 0, 0), Stat(9, 0, 0)};
  EXPECT_EQ(all.TestLimits(), Code(kErrDeltaELimits));
  EXPECT_TRUE(all.m_strHelpText.empty());
}

// With 600 dpi as the only mode, its statistics are in record 0. The run is made with one step and
// with two, because the repeatability lines need a second scan.
TEST_F(TaskCheckDeltaETest, ResultKeysUnderTheCurrentResolutionFromRecordZero) {
  Modes({600});
  MapStore store;
  for (const int steps : {1, 2}) {
    store.values.clear();
    CTaskCheckDeltaE task(&m_s);
    task.m_strSection = "CheckDeltaE";
    task.SetResultStore(true, &store);
    task.m_iCameraCount = 2;
    task.m_iSteps = steps;
    task.m_strIt8Name = "R231010.txt";
    DeltaEResolutionRecord& r = task.m_Records[0];
    r.Accuracy = {Stat(1.23456, 3.5, 4), Stat(7, 9, 10)};
    r.Consistency = {Stat(2, 6, 8)};
    if (steps > 1)
      r.Repeatability = {Stat(0.1, 0.2, 0.3), Stat(0.1, 0.8, 0.9)};
    else
      task.m_strHelpText = "Please change CIS A";
    // A decoy in another record: its 99s must not appear under the 600 dpi keys.
    task.m_Records[1].Accuracy = {Stat(99, 99, 99)};
    task.WriteTaskResults();
    auto at = [&](const std::string& key) {
      const auto it = store.values.find("CheckDeltaE|" + key);
      return it == store.values.end() ? std::string("<none>") : it->second;
    };
    EXPECT_EQ(at("600DPI_It8"), "R231010.txt");
    EXPECT_EQ(at("600DPI_Dispersion_radius_count"), std::to_string(steps));
    // Values with a limit are rounded to four decimals, so 1.23456 becomes 1.2346, then come a
    // tab, the limit and the verdict. The spaces at the end of some keys below belong to the key
    // and must match exactly.
    EXPECT_EQ(at("600DPI_CameraA_dE2000_Average_color"), "1.2346\t(<=6.0) OK");
    EXPECT_EQ(at("600DPI_CameraA_dE2000_95%_color    "), "3.5000\t(<=10.0) OK");
    EXPECT_EQ(at("600DPI_CameraB_dE2000_Average_color"), "7.0000\t(<=6.0) Failed");
    // Grey figures carry neither limit nor verdict, and their number is not padded to four
    // decimals.
    EXPECT_EQ(at("600DPI_CameraA_dE2000_Max_Grey     "), "1.25");
    EXPECT_EQ(at("600DPI_Color_consistency_CIS_A-B_95%_color    "), "6.0000\t(<=6.0) OK");
    // Writing the results also fills the record's maxima: 9 is the larger of the two cameras' 95 %
    // values 3.5 and 9, and 6 comes from the single pair.
    EXPECT_EQ(r.dMaxAccuracy95, 9);
    EXPECT_EQ(r.dMaxConsistency95, 6);
    // Lines without data are left out rather than written empty: no dispersion values after one
    // step, and no help text when there is no advice.
    if (steps == 1) {
      EXPECT_EQ(at("600DPI_CameraA_dispersion_radius_Average_color"), "<none>");
      EXPECT_EQ(at("600DPI_HelpText"), "Please change CIS A");
    } else {
      EXPECT_EQ(at("600DPI_CameraB_dispersion_radius_95%_color    "), "0.8000\t(<=0.8) Failed");
      EXPECT_EQ(at("600DPI_HelpText"), "<none>");
      EXPECT_EQ(r.dMaxRepeatability95, 0.8);
    }
  }
}

TEST_F(TaskCheckDeltaETest, CalculationEntryNineIsOffDuringTheCheckAndRestoredPerMode) {
  Modes({300, 600, 1200});
  // SetUp turned this option off, which leaves the calculation lists alone. It must be on for
  // PreTask to change them.
  m_scanner.pages[0xC1][124] = 0x01;  // the CIS option
  m_s.ClearInquiryPages();
  const std::string absolute = Profile("abs.icm", 2.1);
  // A scanner that keeps its calculation list per DPI mode: entry 9 (byte 1,
  // bit 1) on at 300 and 1200 dpi, off at 600 dpi, other entries beside it.
  std::map<int, std::vector<uint8_t>> lists = {{300, {0x05, 0x02}}, {600, {0x01, 0x00}}, {1200, {0x00, 0x06}}};
  // A copy, because the hooks below change `lists` itself.
  const auto original = lists;
  int current = 300;
  // A write to buffer 224 selects the mode by its resolution, high byte first (0x02 0x58 is 600),
  // and a write to buffer 225 then replaces the list of the selected mode. A task that wrote a
  // list without selecting its mode first would change the wrong entry.
  m_scanner.onCommand = [&](const qlntest::Command& c) {
    if (c.op == "writebuffer" && c.b == 224 && c.data.size() >= 2)
      current = c.data[0] << 8 | c.data[1];
    if (c.op == "writebuffer" && c.b == 225 && c.data.size() >= 2)
      lists[current] = {c.data[0], c.data[1]};
  };
  // Answers reads of buffer 225 with the selected mode's list, zeros after its two bytes, and
  // returns -1 for other buffers.
  m_scanner.readHook = [&](int id, int offset, int length, uint8_t* out) {
    if (id != 225)
      return -1;
    for (int i = 0; i < length; ++i)
      out[i] = static_cast<size_t>(offset + i) < 2 ? lists[current][static_cast<size_t>(offset + i)] : 0;
    return 0;
  };
  CTaskCheckDeltaE task(&m_s);
  task.m_strIccProfile = absolute;
  ASSERT_EQ(task.PreTask(), 0);
  // Only bit 0x02 of the second byte may change: 300 dpi goes from 05 02 to 05 00, 1200 dpi from
  // 00 06 to 00 04, and 600 dpi stays as it was.
  for (const auto& [dpi, list] : lists) {
    EXPECT_EQ(list[1] & 0x02, 0) << dpi << " dpi: entry 9 off during the check";
    EXPECT_EQ(list[0], original.at(dpi)[0]) << dpi;
    EXPECT_EQ(list[1] & ~0x02, original.at(dpi)[1] & ~0x02) << dpi;
  }
  EXPECT_EQ(task.RestoreCalculationLists(), 0);
  EXPECT_EQ(lists, original);
  // The hooks refer to local variables of this test, while m_scanner lives on into TearDown, so
  // they are removed before those variables go.
  m_scanner.onCommand = nullptr;
  m_scanner.readHook = nullptr;
}

// A record with one field of each id the check writes.
class DeltaERecord final : public CResultDbDataStructure {
 public:
  // Columns are numbered without gaps while the field ids jump from 8 to 35 and from 37 to 61.
  DeltaERecord() {
    std::vector<ResultDbField> fields = {{1, 8, kDbFieldText}};
    int column = 2;
    for (int id = 35; id <= 37; ++id)
      fields.push_back({column++, id, kDbFieldDecimal});
    for (int id = 61; id <= 88; ++id)
      fields.push_back({column++, id, kDbFieldDecimal});
    AppendFields(fields);
    InitValues();
  }
  int GetType() const override { return 99; }
  // The id must be one of those added in the constructor, since the index found is used unchecked.
  std::string At(int id) const { return Values()[static_cast<size_t>(FindField(id))]; }
};

// Each per-camera group has five ids, so camera k writes 61, 66, 71 and 76 plus k, and with four
// cameras 65, 70, 75 and 80 stay untouched. The pair fields 81 to 88 and the verdict in field 8
// are written for five cameras only, but the three maxima in both cases.
TEST_F(TaskCheckDeltaETest, DatabaseFieldsOfFourAndOfFiveCameras) {
  Modes({600});
  for (const int cameras : {4, 5}) {
    DeltaERecord record;
    const DeltaERecord untouched;
    CTaskCheckDeltaE task(&m_s);
    task.m_ptrResultDb = &record;
    task.m_iCameraCount = cameras;
    // A result other than 0, which becomes the "F" in field 8.
    task.m_Result = 7;
    DeltaEResolutionRecord& r = task.m_Records[0];
    for (int c = 0; c < cameras; ++c) {
      r.Accuracy.push_back(Stat(1, 1 + c, 10 + c));
      r.Repeatability.push_back(Stat(0.1, 0.2 + c, 0.5 + c));
    }
    for (int k = 0; k + 1 < cameras; ++k)
      r.Consistency.push_back(Stat(2, 3 + k, 5 + k));
    r.dMaxAccuracy95 = 4.5;
    r.dMaxConsistency95 = 6.5;
    r.dMaxRepeatability95 = 3.25;
    task.OnTaskEnd();
    std::vector<int> written = {35, 36, 37};
    for (int k = 0; k < cameras; ++k)
      for (int base : {61, 66, 71, 76})
        written.push_back(base + k);
    if (cameras == 5)
      for (int k = 0; k < 4; ++k) {
        written.push_back(81 + k);
        written.push_back(85 + k);
      }
    // Checks every field both ways, so a value written to a field it does not belong in fails as
    // well as a missing one. Ids 38 to 60 are skipped because the record does not have them.
    for (int id = 35; id <= 88; ++id) {
      if (id > 37 && id < 61)
        continue;
      const bool set = std::find(written.begin(), written.end(), id) != written.end();
      EXPECT_EQ(record.At(id) != untouched.At(id), set) << cameras << " cameras, field " << id;
    }
    EXPECT_EQ(record.At(8), cameras == 5 ? "F" : untouched.At(8)) << cameras;
    EXPECT_NE(record.At(62), record.At(67));  // 95 % fractile and maximum of camera B
  }
}

// A resolution the scanner lacks is passed over without an error: the task returns 0, its records
// stay empty, and writing the results then adds no line at all.
TEST_F(TaskCheckDeltaETest, AListedResolutionTheScannerLacksChecksNothing) {
  Modes({300, 600});
  CTaskCheckDeltaE task(&m_s);
  task.m_DpiList = {400};
  EXPECT_EQ(task.DoTaskUnsafe(), 0);
  for (const auto& r : task.m_Records)
    EXPECT_TRUE(r.Accuracy.empty() && r.Patches.empty());
  MapStore store;
  task.m_strSection = "CheckDeltaE";
  task.SetResultStore(true, &store);
  task.WriteTaskResults();
  EXPECT_TRUE(store.values.empty());
}

}  // namespace
}  // namespace qln::worker
