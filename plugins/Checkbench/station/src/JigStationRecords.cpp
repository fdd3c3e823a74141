/*
 * Copies the values of a finished jig test and turns them into two outputs, the tail of the
 * database line and the keys of the result ini. JigRecordValuesOf takes the copy, and
 * JigModuleRecord binds it into two callbacks that CStationBookkeeping runs while it saves the
 * module. DetermineJigOutputPaths belongs to an earlier step: it hands the serial, folder and
 * table path to the test.
 */
#include "checkbench/station/JigStationRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "checkbench/jig/CisJigTest.h"
#include "environment/Ini.h"

namespace qln::checkbench {
namespace {

// Seven characters each, as the stored files spell them.
constexpr const char* kColourTexts[3] = {"(Red)  ", "(Green)", "(Blue) "};

// A result longer than 255 characters is cut by snprintf, so long texts such as the focus curves
// are built by appending short pieces.
std::string Format(const char* format, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// A colour that is not judged gets its bare value, without limit or verdict. With a limit of 0.5,
// a measured 0.623 gives "62.3", a tab and "(>50.0%) OK"; a value equal to the limit also passes.
std::string MtfValue(const JigRecordValues& values, int camera, int colour)
{
    const double measured = values.mtfMin[camera][colour] * 100.0;
    if (!values.mtfTestActive[colour])
        return Format("%.1f", measured);
    const double limit = values.mtfLimit * 100.0;
    return Format("%.1f\t(>%.1f%%) %s", measured, limit, limit <= measured ? "OK" : "Failed");
}

}  // namespace

JigRecordValues JigRecordValuesOf(const CCisJigTest& test, int cameraCount)
{
    JigRecordValues values;
    values.resultCode = test.m_pHostResults != nullptr ? test.m_pHostResults->m_iResult : test.m_Result;
    values.dustFailed = test.m_bDustFailed;
    values.cameraAMtf = test.GetCameraMtf(0);
    values.detectDust = test.m_bDetectDust;
    values.dustMax = test.m_dDustMax;
    values.dustLimit = test.m_iDetectDustLimit;
    // Keeps the camera loop of WriteJigResultIni inside mtfMin, which has room for
    // kJigRecordCameras cameras.
    values.cameras = std::clamp(cameraCount, 1, kJigRecordCameras);
    // Without a host results record each entry becomes -1.0, which MtfValue prints as -100.0.
    for (int k = 0; k < kJigRecordCameras; ++k)
        for (int c = 0; c < 3; ++c)
            values.mtfMin[k][c] = test.m_pHostResults != nullptr ? test.m_pHostResults->MTF_Min[k][c] : -1.0;
    for (int c = 0; c < 3; ++c) {
        values.mtfTestActive[c] = test.m_FocusCheck.IsColorUsed(c);
        values.whiteLevel[c] = test.m_FocusCheck.m_WhiteLevel[c];
        values.blackLevel[c] = test.m_FocusCheck.m_BlackLevel[c];
        values.whiteLab[c] = test.m_WhiteLab[c];
        values.blackLab[c] = test.m_BlackLab[c];
        values.whiteRgb[c] = test.m_WhiteRgb[c];
        values.blackRgb[c] = test.m_BlackRgb[c];
    }
    values.mtfLimit = test.GetMtfLimit();
    values.useReadLabValues = test.m_bUseReadLabValues;
    for (const auto& camera : test.m_FocusCheck.m_TurningPoints)
        values.focusCurves.push_back({camera[0], camera[1], camera[2]});
    return values;
}

std::string JigDbLineEnd(const std::string& testCode, const std::string& serial, const JigRecordValues& values)
{
    if (testCode != "MCSCIS" && testCode != "MCSCEM")
        return {};
    // "P" needs both a zero result code and no dust failure; the dust flag alone turns the field
    // into "F".
    std::string end = values.resultCode == 0 && !values.dustFailed ? "P," : "F,";
    // Replaces NaN and infinity before the scaling, so that the cast below gets a finite number.
    // Adding 0.5 and cutting rounds positive values: 0.627 becomes 63.2 and then 63, while -1.0
    // becomes -99.5 and then -99.
    const double mtf = std::isfinite(values.cameraAMtf) ? values.cameraAMtf : -1.0;
    // Cut toward zero; a value past the int range stays at its end.
    const double scaled = std::clamp(std::trunc(mtf * 100.0 + 0.5), -2147483648.0, 2147483647.0);
    end += std::to_string(static_cast<long long>(scaled)) + ",";
    // The first comma of the literal below closes this field, so it stays empty without dust
    // detection and the later fields keep their places.
    if (values.detectDust)
        end += DefaultStreamFormat(std::isfinite(values.dustMax) ? values.dustMax : 99.9);
    end += ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,";
    end += serial;
    end += ",,,";
    return end;
}

void WriteJigResultIni(CIni& ini, const std::string& section, const JigRecordValues& values)
{
    for (int k = 0; k < values.cameras; ++k)
        for (int c = 0; c < 3; ++c) {
            // kColourTexts brings its own brackets and padding: camera 0 gives "MTF_Min((Red)  )"
            // and camera 1 "MTF_Min_B((Red)  )".
            const std::string key = k == 0 ? Format("MTF_Min(%s)", kColourTexts[c])
                                           : Format("MTF_Min_%c(%s)", 'A' + k, kColourTexts[c]);
            ini.SetValue(section, key, MtfValue(values, k, c));
        }
    ini.SetValue(section, "UseReadLabValues", values.useReadLabValues ? "TRUE" : "FALSE");
    if (values.useReadLabValues) {
        auto triple = [](const double v[3]) { return Format("%.2f %.2f %.2f", v[0], v[1], v[2]); };
        ini.SetValue(section, "White_Lab", triple(values.whiteLab));
        ini.SetValue(section, "Black_Lab", triple(values.blackLab));
        ini.SetValue(section, "White_RGB", triple(values.whiteRgb));
        ini.SetValue(section, "Black_RGB", triple(values.blackRgb));
    }
    // The verdict uses the unrounded value and a strict comparison: with a limit of 20, 20.0
    // fails, while 19.96 is shown as 20.0 and passes.
    if (values.detectDust)
        ini.SetValue(section, "DustMax",
                     Format("%.1f\t(<%d) %s", values.dustMax, values.dustLimit,
                            values.dustMax < values.dustLimit ? "OK" : "Failed"));
    // The number of curves comes from the focus check, not from values.cameras, and is capped so
    // that the letters end at "H".
    for (size_t k = 0; k < values.focusCurves.size() && k < kJigRecordCameras; ++k)
        for (int c = 0; c < 3; ++c) {
            // Scales each point by the span between white and black: with white 220 and black 20,
            // a point of 100 is written as "0.5000,".
            const double range = values.whiteLevel[c] - values.blackLevel[c];
            std::string curve;
            for (const uint8_t v : values.focusCurves[k][static_cast<size_t>(c)])
                curve += Format("%.4f,", v / range);
            ini.SetValue(section, Format("LastFocusCurve_Cam_%c_%s", static_cast<char>('A' + k), kColourTexts[c]),
                         curve);
        }
}

ModuleRecord JigModuleRecord(const StationSetup& setup, const JigRecordValues& values)
{
    ModuleRecord record;
    // Captures copies of the test code and the values, so the record stays valid after the setup
    // is read again or the test object changes.
    record.lineEnd = [testCode = setup.TestCode, values](const std::string& serial) {
        return JigDbLineEnd(testCode, serial, values);
    };
    record.resultIniSection = kJigResultIniSection;
    record.writeResultIni = [values](CIni& ini, const std::string& section) {
        WriteJigResultIni(ini, section, values);
    };
    return record;
}

QlnResult DetermineJigOutputPaths(CStationBookkeeping& station, CCisJigTest& test)
{
    const QlnResult result = station.DetermineOutputPaths();
    // On failure only m_Result is set and the test keeps its former folder, serial and table path;
    // on success m_Result is left alone.
    if (result != 0) {
        test.m_Result = result;
        return result;
    }
    test.m_LogFolder = station.LogFolder();
    test.m_SerialNo = station.Serial();
    test.m_XlsPath = station.ResultTablePath();
    return 0;
}

}  // namespace qln::checkbench
