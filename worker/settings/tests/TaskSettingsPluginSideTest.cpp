// The task settings as the camera plug-ins read them: the settings base, the
// error flow and the A2 light path limits from qln_task_settings, in a
// program that does not link the worker library (the build checks that).
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "qln_notify_recorder.h"
#include "qln_test_root.h"
#include "run/ErrorFlow.h"
#include "settings/SheetKind.h"
#include "settings/TaskSettingsA2Adjustment.h"
#include "settings/TaskSettingsBase.h"
#include "settings/TaskSettingsModels.h"
#include "settings/TaskSettingsScannerExercise.h"

namespace {
using qln::worker::CErrorFlow;
using qln::worker::CTaskSettingsA2LightPathAdjustment;
using qln::worker::CTaskSettingsBase;

// The comment's number is the low 16 bits of the result: 0x043C is 4*256 + 3*16 + 12 = 1084. The
// other two follow the same pattern, 0x041C giving 1052 and 0x0325 giving 805.
constexpr QlnResult kUnableToRead = 0x8437043C;     // 1084
constexpr QlnResult kInvalidErrorFlow = 0x8437041C; // 1052
constexpr QlnResult kUnknownSheet = 0x84370325;     // 805

// The order matters. LimitsExcept numbers the keys by position, Limits returns the members in this
// order, and the expected log for a missing section lists one report per key in this order.
const std::array<const char*, 7> kLimitKeys = {"Scanline_Tilt_Limit", "Scanline_Deviation_Limit", "KPlateRangePixels",
                                               "MirrorCarriage_Tilt_Limit", "SWU", "SWU_Deviation_Limit",
                                               "SWU_Centering_Limit"};

// Every limit but the one named, with the values 1 to 7 in key order.
std::string LimitsExcept(const std::string& skipped = "")
{
    std::string text;
    // A skipped key leaves a gap and doesn't renumber the rest. Without KPlateRangePixels, the
    // third key, the text still gives 4 to MirrorCarriage_Tilt_Limit, so a test can tell which
    // value reached which member.
    for (size_t i = 0; i < kLimitKeys.size(); ++i)
        if (skipped != kLimitKeys[i])
            text += std::string(kLimitKeys[i]) + " = " + std::to_string(i + 1) + "\r\n";
    return text;
}

// Builds the complete log entry for one unreadable limit, line ends included. Tests compare it for
// equality, so any further text in the log makes them fail.
std::string ReadError(const std::string& key)
{
    return "ERROR::ERROR_FIDELLOTASKSETTINGS_UNABLE_TO_READ_VALUE\r\nSection = A2LightPathAdjustment\r\nKey = " + key +
           "\r\n";
}

std::array<double, 7> Limits(const CTaskSettingsA2LightPathAdjustment& s)
{
    // Element i belongs to kLimitKeys[i], so after a full read it holds i + 1. The cast puts the
    // pixel count among the doubles, because a braced list refuses an implicit narrowing from an
    // integer variable.
    const auto& r = s.Parameters();
    return {r.Scanline_Tilt_Limit, r.Scanline_Deviation_Limit, static_cast<double>(r.KPlateRangePixels),
            r.MirrorCarriage_Tilt_Limit, r.SWU, r.SWU_Deviation_Limit, r.SWU_Centering_Limit};
}

// Holds what one read needs: a program file and a log file in a temporary root, the loaded ini and
// the settings object. Read must run before m_settings is used, because the pointer is null until
// then.
class PluginTaskSettingsTest : public ::testing::Test {
protected:
    PluginTaskSettingsTest() { SetLogFile(m_logPath); }
    // A destructor's body runs before the members are destroyed, so the logger is turned away from
    // m_logPath while m_root still exists.
    ~PluginTaskSettingsTest() override { SetLogFile(""); }

    QlnResult Read(const std::string& program)
    {
        // Binary mode keeps the \r\n of the test text as written. The stream is a temporary that
        // closes at the end of this statement, so Load finds the whole text on disk.
        std::ofstream(m_programPath, std::ios::binary) << program;
        // The same m_ini serves all cases of a test, so Load has to replace the earlier contents.
        // The case without an ErrorFlow depends on this, as it comes after cases that set one.
        m_ini.Load(m_programPath);
        // Empties the log between cases, so that exact comparisons see one read only. The loops
        // call Log(), which flushes, after each Read, so text of the previous case is already in
        // the file when it is cut.
        std::ofstream(m_logPath, std::ios::trunc);
        // A new object per read starts from the constructed defaults, so a value from an earlier
        // case can't pass for a default.
        m_settings = std::make_unique<CTaskSettingsA2LightPathAdjustment>();
        return m_settings->ReadSettings(m_ini, nullptr);
    }
    std::string Log() const
    {
        // The logger is flushed first, as the file is read through a separate stream and would
        // lack text still held by the logger.
        TheLog().Flush();
        std::ifstream in(m_logPath, std::ios::binary);
        std::ostringstream out;
        // For an empty file this insertion sets the fail bit of out, because no character was
        // written. That does no harm: str() still returns the empty text that the no-log checks
        // compare with.
        out << in.rdbuf();
        return out.str();
    }

    // Must stay declared before the two paths, since members are initialised in declaration order
    // and both initialisers call m_root.sub.
    plat::testing::TempRoot m_root;
    plat::testing::NotifyRecorder m_notices;
    std::string m_programPath = m_root.sub("program.ini");
    std::string m_logPath = m_root.sub("task.log");
    CIni m_ini;
    std::unique_ptr<CTaskSettingsA2LightPathAdjustment> m_settings;
};

// One program text with its expected result. The check then looks at the fields and the log, which
// is needed because different failures share one result code.
struct SectionCase {
    const char* what;
    std::string program;
    QlnResult result;
    std::function<void(const CTaskSettingsA2LightPathAdjustment&, const std::string& log)> check;
};

// The program has no task section, or one without keys. With the calibration station, in any
// letter case, reading goes on to the limits and reports each of them. With another station or
// none it stops at the section. Both end in 1084, so the log is what tells them apart.
TEST_F(PluginTaskSettingsTest, AMissingSectionAndTheStation)
{
    const auto everyLimitReported = [](const CTaskSettingsA2LightPathAdjustment& s, const std::string& log) {
        std::string expected;
        for (const char* key : kLimitKeys)
            expected += ReadError(key);
        // Equality proves three things at once: seven reports, in key order, and no complaint
        // about the common keys.
        EXPECT_EQ(log, expected);
        // Every common key has its default.
        EXPECT_EQ(s.EstimatedTime, 10);
        EXPECT_EQ(s.Sheet, qln::worker::kSheetCalibration);
        EXPECT_TRUE(s.SaveResult);
        EXPECT_FALSE(s.SaveScans);
        EXPECT_FALSE(s.StoreToFlash);
        // StoreToFlash is off, so the total is the plain estimate of 10 with no flash time added.
        EXPECT_EQ(s.GetEstimatedTime(), 10);
        EXPECT_TRUE(s.ErrorFlow.IsAction(CErrorFlow::kStop));
        // An unread limit keeps -1e9, except the pixel count at index 2, which keeps 0.
        EXPECT_EQ(Limits(s), (std::array<double, 7>{-1e9, -1e9, 0, -1e9, -1e9, -1e9, -1e9}));
    };
    const auto sectionMissing = [](const CTaskSettingsA2LightPathAdjustment&, const std::string& log) {
        EXPECT_EQ(log, "ERROR::CTaskSettingsBase::ReadSettings. Section not found or empty\r\n"
                       "Section = A2LightPathAdjustment\r\n");
    };
    const SectionCase cases[] = {
        {"calibration", "[Setup]\r\nStation = calibration\r\nErrorFlow = Stop\r\n", kUnableToRead, everyLimitReported},
        {"CALIBRATION", "[Setup]\r\nStation = CALIBRATION\r\nErrorFlow = Stop\r\n", kUnableToRead, everyLimitReported},
        {"CaLiBrAtIoN", "[Setup]\r\nStation = CaLiBrAtIoN\r\nErrorFlow = Stop\r\n", kUnableToRead, everyLimitReported},
        {"calibration without an error flow", "[Setup]\r\nStation = Calibration\r\n", kInvalidErrorFlow,
         [](const CTaskSettingsA2LightPathAdjustment&, const std::string& log) {
             // A bad error flow ends the read before the limits are tried, so none of them is
             // reported although all seven are missing.
             EXPECT_EQ(log.find("UNABLE_TO_READ_VALUE"), std::string::npos);
             EXPECT_NE(log.find("ERROR: Parsing sErrorFlow"), std::string::npos);
         }},
        {"another station", "[Setup]\r\nStation = Repair\r\nErrorFlow = Stop\r\n", kUnableToRead, sectionMissing},
        {"no station", "[Setup]\r\nErrorFlow = Stop\r\n", kUnableToRead, sectionMissing},
        {"a section without keys", "[Setup]\r\nStation = Repair\r\nErrorFlow = Stop\r\n[A2LightPathAdjustment]\r\n",
         kUnableToRead, sectionMissing},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(c.program), c.result);
        // Read has just replaced m_settings, so the check sees this case's object. It runs even
        // when the result above was wrong, which gives more detail on a failure.
        c.check(*m_settings, Log());
    }
}

// The common keys and the limits of a light path section.
TEST_F(PluginTaskSettingsTest, KeysOfTheTaskSection)
{
    // No Station is set here, so the task section has to contain keys. The Stop of the setup is
    // the error flow for cases that give none of their own.
    const std::string setup = "[Setup]\r\nErrorFlow = Stop\r\n[A2LightPathAdjustment]\r\n";
    using S = const CTaskSettingsA2LightPathAdjustment&;
    const auto noLog = [](const std::string& log) { EXPECT_EQ(log, ""); };
    const SectionCase cases[] = {
        {"flags", setup + LimitsExcept() + "SaveResult = yes\r\nSaveScans = yes\r\n", 0,
         [&](S s, const std::string& log) {
             EXPECT_TRUE(s.SaveResult);  // not a number: the default
             // The same word "yes" leaves SaveResult on and SaveScans off, which shows that it is
             // ignored in favour of each default and not taken as either value.
             EXPECT_FALSE(s.SaveScans);
             EXPECT_EQ(Limits(s), (std::array<double, 7>{1, 2, 3, 4, 5, 6, 7}));
             noLog(log);
         }},
        {"a flag of 2", setup + LimitsExcept() + "SaveScans = 2\r\n", 0, [](S s, const std::string&) {
             // The common flags take 2 as set. The flags of the Scaling2017 and CalibrateScaling
             // sections refuse it instead.
             EXPECT_TRUE(s.SaveScans);
         }},
        {"error flow", setup + LimitsExcept() + "ErrorFlow = Continue;TryManual,Ask\r\n", 0,
         [](S s, const std::string&) {
             // Both ; and , separate the words. The text splits into one action, one remedy and
             // the ask mark, and the mark doesn't show up among the remedies.
             EXPECT_EQ(s.ErrorFlow.Action(), CErrorFlow::kContinue);
             EXPECT_TRUE(s.ErrorFlow.IsAsk());
             EXPECT_EQ(s.ErrorFlow.AllowedRemedies(), CErrorFlow::kTryManual);
         }},
        {"two actions", setup + LimitsExcept() + "ErrorFlow = stop stop\r\n", kInvalidErrorFlow,
         [](S, const std::string& log) {
             // A second action word is an error even when it repeats the first.
             EXPECT_NE(log.find("ERROR: CErrorFlow::ParseToken (1) sToken="), std::string::npos) << log;
         }},
        {"no action", setup + LimitsExcept() + "ErrorFlow = Ask\r\n", kInvalidErrorFlow,
         [](S, const std::string& log) {
             // The setup already says Stop, yet this fails: a task's own ErrorFlow replaces the
             // setup's and is not merged with it. The two cases below show the same for a key with
             // no words in it.
             EXPECT_NE(log.find("'Must contain exactly one of [Stop; Continue]' (5)"), std::string::npos) << log;
         }},
        {"an empty error flow over the setup's", setup + LimitsExcept() + "ErrorFlow =\r\n", kInvalidErrorFlow,
         [](S, const std::string& log) { EXPECT_NE(log.find("(5)"), std::string::npos) << log; }},
        {"an error flow of separators", setup + LimitsExcept() + "ErrorFlow = ,;,,\r\n", kInvalidErrorFlow,
         [](S, const std::string& log) { EXPECT_NE(log.find("(5)"), std::string::npos) << log; }},
        {"message lines", setup + LimitsExcept() + "MessageBefore = Load\\nsheet\r\n", 0,
         [](S s, const std::string&) { EXPECT_EQ(s.MessageBefore, "Load\nsheet"); }},
        {"sheet word", setup + LimitsExcept() + "Sheet = CalibrationRotated\r\n", 0,
         [](S s, const std::string&) { EXPECT_EQ(s.Sheet, 2); }},
        {"sheet word of another case", setup + LimitsExcept() + "Sheet = cALIBRATIONrOTATED\r\n", 0,
         [](S s, const std::string&) { EXPECT_EQ(s.Sheet, 2); }},
        {"empty sheet", setup + LimitsExcept() + "Sheet =\r\n", kUnknownSheet, [](S, const std::string&) {}},
        {"flash time", setup + LimitsExcept() + "EstimatedTime = 10\r\nStoreToFlash = 1\r\n", 0,
         [](S s, const std::string&) {
             EXPECT_EQ(s.EstimatedFlashTime, 60);
             // With StoreToFlash on, the flash time joins the estimate: 10 + 60 = 70.
             EXPECT_EQ(s.GetEstimatedTime(), 70);
         }},
        {"letters for a count", setup + LimitsExcept("KPlateRangePixels") + "KPlateRangePixels=abc\r\n",
         kUnableToRead,
         [](S s, const std::string& log) {
             EXPECT_EQ(log, ReadError("KPlateRangePixels"));
             // Only the third limit keeps its default of 0. Keys 4 to 7 come after the refused one
             // and are still read.
             EXPECT_EQ(Limits(s), (std::array<double, 7>{1, 2, 0, 4, 5, 6, 7}));
         }},
        {"a limit out of range", setup + LimitsExcept("SWU") + "SWU = 1e999\r\n", kUnableToRead,
         [](S s, const std::string& log) {
             EXPECT_EQ(log, ReadError("SWU"));
             // 1e999 is beyond the range of a double and is reported like a missing key. The
             // checks look at the two limits after SWU, at indexes 5 and 6, to show that reading
             // went on.
             const auto limits = Limits(s);
             EXPECT_EQ(limits[5], 6);
             EXPECT_EQ(limits[6], 7);
         }},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(c.program), c.result);
        c.check(*m_settings, Log());
    }
}

TEST_F(PluginTaskSettingsTest, NumberListDropsZerosAndSeparators)
{
    // Each run of digits is a number and everything else separates: the text gives 1, 0, 12 and 3,
    // and the 0 is then dropped.
    std::ofstream(m_programPath, std::ios::binary) << "[Task]\r\nList = 1,0,12;x3\r\n";
    m_ini.Load(m_programPath);
    std::vector<int32_t> list;
    CTaskSettingsBase::ReadIntList(m_ini, "Task", "List", list);
    EXPECT_EQ(list, (std::vector<int32_t>{1, 12, 3}));
}

// The wavelength item reads its settings with the worker's own reader.
TEST_F(PluginTaskSettingsTest, TheWavelengthReaderGivesTheBinsAndLevelsAsTheWorkerReadsThem)
{
    std::ofstream(m_programPath, std::ios::binary)
        << "[MeasureWavelength]\r\nBin_01 = 620,640 , 515,535 , 445,465\r\nBin_02 = 600,650 , 0,550 , 400,450\r\n"
           "Bin_03 = 600,629 , 500,540 , 420,470\r\nCameraLightLevels_RGB = 80,85\r\nWriteDBReccord = 0\r\n";
    m_ini.Load(m_programPath);
    qln::worker::CTaskSettingsMeasureWavelength settings;
    ASSERT_EQ(settings.ReadTaskSettings(m_ini), 0u);
    const qln::worker::WavelengthParamRecord& r = *settings.Parameters();
    // Bin_02 has a 0 among its bounds and is left out without failing the read. The remaining bins
    // keep the number of their key, so index 1 holds "BIN 3".
    ASSERT_EQ(r.Bins.size(), 2u);
    EXPECT_EQ(r.Bins[0].Name, "BIN 1");
    EXPECT_EQ(r.Bins[1].Name, "BIN 3");
    // The pairs of a bin run from peak 3 down to peak 1: the 420 comes from the last pair of
    // Bin_03 and the 629 from its first.
    EXPECT_FLOAT_EQ(r.Bins[1].LowPeak1, 420.0f);
    EXPECT_FLOAT_EQ(r.Bins[1].HighPeak3, 629.0f);
    EXPECT_EQ(r.LightLevelRed, 80);
    EXPECT_EQ(r.LightLevelGreen, 85);
    // The list gives two levels only, so blue keeps its default of 91.
    EXPECT_EQ(r.LightLevelBlue, 91);
    EXPECT_FALSE(r.WriteDbRecord);
    EXPECT_FALSE(r.SaveSpectrometerFiles);
}

// The two models of a suite ini as the set-model check reads them, without
// the worker: the name, the code and the first non-blank variant character;
// a missing section leaves every value empty.
TEST_F(PluginTaskSettingsTest, TheModelReadersGiveTheNamesCodesAndVariants)
{
    std::ofstream(m_programPath, std::ios::binary)
        << "[CallProgram_Model_A]\r\nModelCode = MX 36\r\nScannerName = Alpha 36\r\n"
           "ResultingHardWareVariant =   b2\r\n";
    m_ini.Load(m_programPath);
    qln::worker::CTaskSettingsCallProgram_Model_A a;
    (void)a.ReadTaskSettings(m_ini);
    EXPECT_EQ(a.ModelCode, "MX 36");
    EXPECT_EQ(a.ScannerName, "Alpha 36");
    EXPECT_EQ(a.ResultingHardWareVariant, 'b');
    // The ini has a section for model A alone. Values of A showing up here would mean that B reads
    // the wrong section.
    qln::worker::CTaskSettingsCallProgram_Model_B b;
    (void)b.ReadTaskSettings(m_ini);
    EXPECT_EQ(b.ModelCode, "");
    EXPECT_EQ(b.ScannerName, "");
    EXPECT_EQ(b.ResultingHardWareVariant, ' ');
}

}  // namespace
