// The jig dialogs' part of the station records: the jig end of the database
// line (TestCode "MCSCIS" or "MCSCEM") and the keys of the result ini's
// section CISFocusJigTest, from the values a finished jig test holds.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "checkbench/station/StationBookkeeping.h"
#include "errors/QlnResult.h"

class CIni;

namespace qln::checkbench {

class CCisJigTest;

inline constexpr const char* kJigResultIniSection = "CISFocusJigTest";
inline constexpr int kJigRecordCameras = 8;

// What the records take of a finished jig test.
struct JigRecordValues {
    // The host results record's result code (the test's own code without one).
    QlnResult resultCode = 0;
    bool dustFailed = false;
    // GetCameraMtf of camera A, a fraction.
    double cameraAMtf = -1.0;
    bool detectDust = false;
    double dustMax = 0.0;
    int dustLimit = 20;
    // The scanner's cameras, 1 to 8: the result ini's MTF keys per camera.
    int cameras = 1;
    // MTF_Min of the host results record [camera][red, green, blue].
    double mtfMin[kJigRecordCameras][3] = {};
    // The colours the focus check judges (all three, or green only).
    bool mtfTestActive[3] = {true, true, true};
    double mtfLimit = 0.5;
    bool useReadLabValues = false;
    double whiteLab[3] = {};
    double blackLab[3] = {};
    double whiteRgb[3] = {};
    double blackRgb[3] = {};
    // The last focus curves of the focus check, per camera and colour, and
    // its white and black reference per colour.
    std::vector<std::array<std::vector<uint8_t>, 3>> focusCurves;
    double whiteLevel[3] = {};
    double blackLevel[3] = {};
};

JigRecordValues JigRecordValuesOf(const CCisJigTest& test, int cameraCount);

// Fields 10 to the end for "MCSCIS" and "MCSCEM" (exact, case counts);
// empty for every other TestCode.
std::string JigDbLineEnd(const std::string& testCode, const std::string& serial, const JigRecordValues& values);
// The jig's keys after "Serial No." and "CurrentTimeUTC". Camera A's MTF
// keys are "MTF_Min(%s)"; every further camera's carry its letter,
// "MTF_Min_%c(%s)", so that each camera's values stay in the file.
void WriteJigResultIni(CIni& ini, const std::string& section, const JigRecordValues& values);
// The module record of a jig dialog.
ModuleRecord JigModuleRecord(const StationSetup& setup, const JigRecordValues& values);
// DetermineOutputPaths for a jig dialog: the log folder, serial and result
// table go to the test object; a failure's 1084 becomes its m_Result.
QlnResult DetermineJigOutputPaths(CStationBookkeeping& station, CCisJigTest& test);

}  // namespace qln::checkbench
