// The jig's part of the station records: the end of the database line, the
// result ini's section CISFocusJigTest read back key by key, the values
// taken from a jig test object and its output paths.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "StationRig.h"
#include "checkbench/jig/CisJigTest.h"
#include "checkbench/station/JigStationRecords.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"
#include "platform/run_program.h"

namespace qln::checkbench {
namespace {

using namespace stationtest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// What follows the dust field for serial SER-1. When dust is not measured that field is empty, so
// its text ends in the comma after the MTF and the 29 commas follow directly.
const std::string kTail = std::string(29, ',') + "SER-1,,,";

// The code must match in full, including case and blanks; any of the near misses below gives an
// empty line end. The MTF of 0.456 becomes 46: times 100 plus 0.5 is 46.1, cut to 46.
TEST(JigDbLineEnd, FollowsTheTestCodeExactly)
{
    JigRecordValues v;
    v.cameraAMtf = 0.456;
    for (const char* code : {"MCSCIS", "MCSCEM"})
        EXPECT_EQ(JigDbLineEnd(code, "SER-1", v), "P,46," + kTail) << code;
    for (const char* code : {"mcscis", "MCSCIS ", " MCSCIS", "MCSCI", "MCSWLT", ""})
        EXPECT_EQ(JigDbLineEnd(code, "SER-1", v), "") << code;
}

TEST(JigDbLineEnd, PassMtfAndDustFields)
{
    // P needs both a result of 0 and no dust failure; either one alone gives F. The MTF is taken
    // times 100, plus 0.5, then cut: a value that is not finite counts as -1, so -100 + 0.5 =
    // -99.5 gives -99, and 1.0e300 stops at the largest int. Dust is written only when it is
    // measured, to six significant digits, with 99.9 for a value that is not finite.
    const struct {
        int result;
        bool dustFailed;
        double mtf;
        bool detectDust;
        double dust;
        const char* end;  // fields 10 to 12
    } cases[] = {
        {0, false, 0.456, false, 5.0, "P,46,"},
        {0, false, 0.454, false, 5.0, "P,45,"},  // 45.9 cut toward zero
        {1, false, 0.5, false, 5.0, "F,50,"},
        {0, true, 0.5, false, 5.0, "F,50,"},
        {0, false, kNaN, false, 5.0, "P,-99,"},  // not finite: -1
        {0, false, kInf, false, 5.0, "P,-99,"},
        {0, false, -0.3, false, 5.0, "P,-29,"},  // -29.5 cut toward zero
        {0, false, 0.5, true, 12.345678, "P,50,12.3457"},
        {0, false, 0.5, true, 0.0, "P,50,0"},
        {0, false, 0.5, true, 1.0e7, "P,50,1e+07"},
        {0, false, 0.5, true, kNaN, "P,50,99.9"},
        {0, false, 0.5, true, -kInf, "P,50,99.9"},
        {0, false, 1.0e300, false, 0.0, "P,2147483647,"},
    };
    for (const auto& c : cases) {
        JigRecordValues v;
        v.resultCode = c.result;
        v.dustFailed = c.dustFailed;
        v.cameraAMtf = c.mtf;
        v.detectDust = c.detectDust;
        v.dustMax = c.dust;
        EXPECT_EQ(JigDbLineEnd("MCSCIS", "SER-1", v), c.end + kTail) << c.end;
    }
}

// A record that uses each part of the jig section; the read-back tests below depend on these
// numbers. It sets neither cameraAMtf nor dustFailed, which matters for the database line.
JigRecordValues TwoCameras()
{
    JigRecordValues v;
    v.cameras = 2;
    v.mtfLimit = 0.5;
    // One row per camera, with the colours in the order red, green, blue. Against the limit of 0.5
    // both outcomes occur: camera A fails in blue with 0.48, camera B in green with 0.39.
    const double mtf[2][3] = {{0.55, 0.62, 0.48}, {0.71, 0.39, 0.66}};
    for (int k = 0; k < 2; ++k)
        for (int c = 0; c < 3; ++c)
            v.mtfMin[k][c] = mtf[k][c];
    v.mtfTestActive[0] = false;  // green only would leave red and blue unjudged
    v.useReadLabValues = true;
    v.whiteLab[0] = 95.5;
    v.whiteLab[1] = -0.25;
    // Three decimals, to show the rounding to two: 1.126 is written as 1.13.
    v.whiteLab[2] = 1.126;
    v.blackLab[0] = 12;
    v.whiteRgb[0] = 240.5;
    v.blackRgb[2] = 20;
    v.detectDust = true;
    // Just above the limit of 21. The ini shows it as 21.0 and still says Failed, so the
    // comparison uses the unrounded value.
    v.dustMax = 21.04;
    v.dustLimit = 21;
    // Indexed by camera, then colour. With the levels 210 and 10 set below, the expected curve
    // values fit the byte divided by their span of 200: 10 gives 0.0500, 50 gives 0.2500 and 255
    // gives 1.2750, so values above 1 are not cut. An empty curve gives an empty value.
    v.focusCurves = {{std::vector<uint8_t>{10, 200}, std::vector<uint8_t>{50}, std::vector<uint8_t>{}},
                     {std::vector<uint8_t>{0}, std::vector<uint8_t>{100, 100}, std::vector<uint8_t>{255}}};
    for (int c = 0; c < 3; ++c) {
        v.whiteLevel[c] = 210;
        v.blackLevel[c] = 10;
    }
    return v;
}

TEST(JigResultIni, ReadsBackKeyByKey)
{
    ScratchFolder dir;
    const std::string path = dir / "result.ini";
    {
        // The writing CIni is gone before the second one loads, so the values compared below come
        // from the file and not from the writer's memory.
        CIni ini;
        ini.Load(path);
        WriteJigResultIni(ini, kJigResultIniSection, TwoCameras());
    }
    CIni ini;
    ini.Load(path);
    const std::string s = kJigResultIniSection;
    // Red has its number alone, because its test is switched off for both cameras. Green and blue
    // add the limit and the verdict after a tab: 0.62 against 0.5 becomes 62.0, (>50.0%) and OK.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"MTF_Min((Red)  )", "55.0"},
        {"MTF_Min((Green))", "62.0\t(>50.0%) OK"},
        {"MTF_Min((Blue) )", "48.0\t(>50.0%) Failed"},
        // Camera A keeps the stored name, the next camera carries its letter.
        {"MTF_Min_B((Red)  )", "71.0"},
        {"MTF_Min_B((Green))", "39.0\t(>50.0%) Failed"},
        {"MTF_Min_B((Blue) )", "66.0\t(>50.0%) OK"},
        {"UseReadLabValues", "TRUE"},
        {"White_Lab", "95.50 -0.25 1.13"},
        {"Black_Lab", "12.00 0.00 0.00"},
        {"White_RGB", "240.50 0.00 0.00"},
        {"Black_RGB", "0.00 0.00 20.00"},
        {"DustMax", "21.0\t(<21) Failed"},
        // Trailing blanks of a key are not read back, as with the profile functions.
        {"LastFocusCurve_Cam_A_(Red)", "0.0500,1.0000,"},
        {"LastFocusCurve_Cam_A_(Green)", "0.2500,"},
        {"LastFocusCurve_Cam_A_(Blue)", ""},
        {"LastFocusCurve_Cam_B_(Red)", "0.0000,"},
        {"LastFocusCurve_Cam_B_(Green)", "0.5000,0.5000,"},
        {"LastFocusCurve_Cam_B_(Blue)", "1.2750,"},
    };
    // The default tells a key that is absent from one that is present with an empty value, as the
    // blue curve of camera A is.
    for (const auto& [key, value] : expected)
        EXPECT_EQ(ini.GetString(s, key, "<missing>"), value) << key;
    // Together with the loop this proves that the section holds no further keys.
    EXPECT_EQ(ini.GetSectionKeys(s).size(), expected.size());
    // The file spells the keys as written, case and all.
    EXPECT_NE(ReadText(path).find("MTF_Min((Green)) = 62.0\t(>50.0%) OK\r\n"), std::string::npos) << ReadText(path);
}

// A record left at its defaults apart from the MTF gives the three keys of one camera and the
// flag. Lab, RGB, dust and curve keys are left out altogether, not written empty.
TEST(JigResultIni, WithoutLabAndDustOnlyTheirFlagIsWritten)
{
    ScratchFolder dir;
    JigRecordValues v;
    // Exactly at the default limit, which counts as OK: the smallest passing value is the limit
    // itself.
    v.mtfMin[0][0] = 0.5;
    v.mtfMin[0][1] = 0.5;
    v.mtfMin[0][2] = 0.5;
    {
        CIni ini;
        ini.Load(dir / "r.ini");
        WriteJigResultIni(ini, kJigResultIniSection, v);
    }
    CIni ini;
    ini.Load(dir / "r.ini");
    EXPECT_EQ(ini.GetSectionKeys(kJigResultIniSection),
              (std::vector<std::string>{"MTF_Min((Red)  )", "MTF_Min((Green))", "MTF_Min((Blue) )", "UseReadLabValues"}));
    EXPECT_EQ(ini.GetString(kJigResultIniSection, "MTF_Min((Red)  )", "-"), "50.0\t(>50.0%) OK");
    EXPECT_EQ(ini.GetString(kJigResultIniSection, "UseReadLabValues", "-"), "FALSE");
}

// The MTF values and the result code come from the host results that the test object points to,
// the dust values and curves from the test object itself, and the number of cameras from the
// argument.
TEST(JigRecordValues, AreTakenFromTheJigTest)
{
    CA2CISJigTest_Test test;
    CResults_Focus host;
    host.Reset();
    host.m_iResult = 0;
    host.MTF_Min[0][0] = 0.61;
    host.MTF_Min[0][1] = 0.52;
    host.MTF_Min[0][2] = 0.58;
    // Smaller than each value of camera A. It must not reach cameraAMtf, which is the minimum of
    // 0.61, 0.52 and 0.58 only.
    host.MTF_Min[1][1] = 0.44;
    test.m_pHostResults = &host;
    test.m_bDetectDust = true;
    test.m_dDustMax = 7.5;
    test.m_iDetectDustLimit = 21;
    // Curves for one camera although two are asked for below: the record takes over as many as
    // there are and does not fill up to the camera count.
    test.m_FocusCheck.m_TurningPoints.resize(1);
    test.m_FocusCheck.m_TurningPoints[0][1] = {1, 2, 3};
    const JigRecordValues v = JigRecordValuesOf(test, 2);
    EXPECT_EQ(v.cameras, 2);
    EXPECT_DOUBLE_EQ(v.cameraAMtf, 0.52);  // the smallest colour
    EXPECT_DOUBLE_EQ(v.mtfMin[1][1], 0.44);
    EXPECT_DOUBLE_EQ(v.mtfLimit, 0.5);
    EXPECT_TRUE(v.detectDust);
    ASSERT_EQ(v.focusCurves.size(), 1u);
    EXPECT_EQ(v.focusCurves[0][1], (std::vector<uint8_t>{1, 2, 3}));
    // 0.52 gives 52 + 0.5 = 52.5, cut to 52. Dust is measured here, so 7.5 fills its field.
    EXPECT_EQ(JigDbLineEnd("MCSCIS", "S", v), "P,52,7.5" + std::string(29, ',') + "S,,,");
    // The host result is still 0, so the F comes from the dust alone. Below it is the other way
    // round, with the dust flag cleared before the result of 5 is tried. The values are taken anew
    // each time, as the record built earlier does not follow the test object.
    test.m_bDustFailed = true;
    EXPECT_TRUE(JigDbLineEnd("MCSCEM", "S", JigRecordValuesOf(test, 1)).starts_with("F,"));
    host.m_iResult = 5;
    test.m_bDustFailed = false;
    EXPECT_TRUE(JigDbLineEnd("MCSCEM", "S", JigRecordValuesOf(test, 1)).starts_with("F,"));
}

// Success puts folder, serial, xls path and result 0 into the test object. A failure is both
// returned and stored there as the result.
TEST(JigOutputPaths, GoToTheTestObjectOr1084)
{
    ScratchFolder dir;
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    FakeControls controls;
    CStationBookkeeping::Seams seams;
    seams.programPath = dir / "bin/StationHost";
    CStationBookkeeping station(controls, {}, seams);
    station.SetLogRoots(dir / "logs", "");
    station.SetSettingsIniBaseName("Fidello");
    CCIS_FocusTestJig_Test test;
    controls.text = "A1B2C3D4E5F6G7H";
    ASSERT_EQ(DetermineJigOutputPaths(station, test), 0);
    // The middle folder is made of the fourth to seventh characters of the serial: A1B, then 2C3D,
    // then the rest.
    EXPECT_EQ(test.m_LogFolder, dir / "logs/2C3D/A1B2C3D4E5F6G7H/");
    EXPECT_EQ(test.m_SerialNo, "A1B2C3D4E5F6G7H");
    EXPECT_TRUE(test.m_XlsPath.ends_with("_Fidello.xls"));
    EXPECT_EQ(test.m_Result, 0);

    // One character short of the fifteen, so no paths can be settled for it.
    controls.text = "A1B2C3D4E5F6G7";
    EXPECT_EQ(DetermineJigOutputPaths(station, test), ToQlnResult(kErrorStationSettings));
    EXPECT_EQ(test.m_Result, ToQlnResult(kErrorStationSettings));
}

TEST(JigModuleRecord, AModulesResultIniHoldsTheSerialTimeAndJigKeys)
{
    ScratchFolder dir;
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    FakeControls controls;
    CStationBookkeeping::Seams seams;
    seams.programPath = dir / "bin/StationHost";
    // A fixed clock, so that the time in the ini can be compared as text. The seconds stand for
    // 07:08:09 UTC on the day expected below.
    seams.now = [] { return std::time_t{1709622489}; };
    CStationBookkeeping station(controls, {}, seams);
    station.SetLogRoots(dir / "logs", "");
    station.SetSettingsIniBaseName("Fidello");
    station.MutableSetup().ResultDbFilePath = dir / "db.csv";
    station.MutableSetup().TestCode = "MCSCEM";
    controls.text = "A1B2C3D4E5F6G7H";
    ASSERT_EQ(station.DetermineOutputPaths(), 0);
    // One call writes both outputs: the result ini and the line in the database file named in the
    // setup.
    station.SaveResults(JigModuleRecord(station.Setup(), TwoCameras()));
    CIni ini;
    ini.Load(station.ResultIniPath());
    const std::vector<std::string> keys = ini.GetSectionKeys(kJigResultIniSection);
    ASSERT_GE(keys.size(), 3u);
    // The station writes its own two keys ahead of those of the jig, in the same section.
    EXPECT_EQ(keys[0], "Serial No.");
    EXPECT_EQ(keys[1], "CurrentTimeUTC");
    EXPECT_EQ(keys[2], "MTF_Min((Red)  )");
    EXPECT_EQ(ini.GetString(kJigResultIniSection, "Serial No.", "-"), "A1B2C3D4E5F6G7H");
    EXPECT_EQ(ini.GetString(kJigResultIniSection, "CurrentTimeUTC", "-"), "2024/03/05  07:08:09");
    EXPECT_EQ(ini.GetString(kJigResultIniSection, "MTF_Min_B((Green))", "-"), "39.0\t(>50.0%) Failed");
    const std::string line = ReadText(dir / "db.csv");
    // The -99 is there because TwoCameras leaves cameraAMtf unset. The line has P although the ini
    // calls the dust Failed: its verdict follows the result code and the dust flag, not the limit.
    // Dust appears as 21.04, where the ini rounds to 21.0.
    EXPECT_TRUE(line.ends_with(",P,-99,21.04" + std::string(29, ',') + "A1B2C3D4E5F6G7H,,,\n")) << line;
    // Saving went through without a question to the operator.
    EXPECT_TRUE(prompt.Asked().empty());
}

// A JSON text of the characters the values hold.
std::string Json(const std::string& text)
{
    // Tab, quote and backslash are escaped and everything else is copied. A line break or another
    // control character would make the JSON invalid, so the expected values must not hold any.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\t')
            out += "\\t";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

// Checks the file with a reader independent of CIni, so that a mistake shared by its writing and
// reading cannot go unnoticed.
TEST(JigResultIni, ReadsBackWithPythonsConfigParser)
{
    ScratchFolder dir;
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    FakeControls controls;
    CStationBookkeeping::Seams seams;
    seams.programPath = dir / "bin/StationHost";
    seams.now = [] { return std::time_t{1709622489}; };
    CStationBookkeeping station(controls, {}, seams);
    station.SetLogRoots(dir / "logs", "");
    station.SetSettingsIniBaseName("Fidello");
    controls.text = "A1B2C3D4E5F6G7H";
    ASSERT_EQ(station.DetermineOutputPaths(), 0);
    JigRecordValues values = TwoCameras();
    // Drops the curves of camera B but leaves the camera count at 2. The MTF keys of B are
    // therefore still expected, while its curve keys are not: the two follow different counts.
    values.focusCurves.resize(1);
    station.SaveResultIni(JigModuleRecord(station.Setup(), values));

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Serial No.", "A1B2C3D4E5F6G7H"},
        {"CurrentTimeUTC", "2024/03/05  07:08:09"},
        {"MTF_Min((Red)  )", "55.0"},
        {"MTF_Min((Green))", "62.0\t(>50.0%) OK"},
        {"MTF_Min((Blue) )", "48.0\t(>50.0%) Failed"},
        {"MTF_Min_B((Red)  )", "71.0"},
        {"MTF_Min_B((Green))", "39.0\t(>50.0%) Failed"},
        {"MTF_Min_B((Blue) )", "66.0\t(>50.0%) OK"},
        {"UseReadLabValues", "TRUE"},
        {"White_Lab", "95.50 -0.25 1.13"},
        {"Black_Lab", "12.00 0.00 0.00"},
        {"White_RGB", "240.50 0.00 0.00"},
        {"Black_RGB", "0.00 0.00 20.00"},
        {"DustMax", "21.0\t(<21) Failed"},
        {"LastFocusCurve_Cam_A_(Red)", "0.0500,1.0000,"},
        {"LastFocusCurve_Cam_A_(Green)", "0.2500,"},
        {"LastFocusCurve_Cam_A_(Blue)", ""},
    };
    // Builds an array of key and value pairs. A size above 1 means that a pair already follows the
    // opening bracket, and only then is a comma needed.
    std::string json = "[";
    for (const auto& [key, value] : expected)
        json += (json.size() > 1 ? ",[" : "[") + Json(key) + "," + Json(value) + "]";
    WriteText(dir / "expected.json", json + "]");
    // Prefers the system's interpreter and falls back to the bare name if that one cannot be
    // executed.
    const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const plat::RunResult run = plat::RunProgram({python, std::string(STATION_TEST_SOURCE_DIR) + "/result_ini_check.py",
                                                  station.ResultIniPath(), kJigResultIniSection, dir / "expected.json"});
    // Comes first because an exit status means nothing for a program that did not start.
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitStatus, 0);
}

// The record carries the line end as a function that gets the serial only when called. A test code
// without a jig line still gives a record, but its line end is empty.
TEST(JigModuleRecord, EndsTheLineAndWritesTheJigSection)
{
    StationSetup setup;
    setup.TestCode = "MCSCIS";
    JigRecordValues v;
    v.cameraAMtf = 0.5;
    const ModuleRecord record = JigModuleRecord(setup, v);
    EXPECT_EQ(record.resultIniSection, "CISFocusJigTest");
    EXPECT_TRUE(record.writeDbLine);
    EXPECT_EQ(record.lineEnd("X-1"), "P,50," + std::string(29, ',') + "X-1,,,");
    setup.TestCode = "OTHER";
    EXPECT_EQ(JigModuleRecord(setup, v).lineEnd("X-1"), "");
}

}  // namespace
}  // namespace qln::checkbench
