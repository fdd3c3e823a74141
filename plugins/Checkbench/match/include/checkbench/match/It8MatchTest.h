// The engine of "54. IT8 Match Test", without Qt: one 12-inch colour scan
// from 4 inches, camera A's columns turned into a picture of their own, the
// IT8 chart found in it and its 24 grey patches compared with the chart's
// reference file. Only camera A is measured, whatever the camera count.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "checkbench/match/CisMatchTest.h"
#include "errors/QlnResult.h"
#include "pictures/Picture.h"
#include "scanner/Scan.h"

class CScanner;
class CMatrixColorCalibration;
struct ColorPatch;

namespace qln::checkbench {

inline constexpr int kIt8GreyPatches = 24;
inline constexpr double kIt8ScanTopInches = 4.0;
inline constexpr double kIt8ScanLengthInches = 12.0;
inline constexpr int kIt8ScanDpi = 300;
inline constexpr double kIt8ReferenceScale = 280.0;
inline constexpr char kIt8ScanName[] = "_IT8MatchScan.tif";
inline constexpr char kIt8SheetName[] = "_IT8MatchSheet_Green.tif";
// The reference file, relative to the program folder or the data folder.
inline constexpr char kIt8ReferenceName[] = "IT8/R110812.it8";

// The placement sheet: 20 x 45 inches at 300 dpi, white, the two black bars,
// a one-pixel black border, a grey (150) line across at 22.5 inches and
// grey columns every 2 inches from 2 to 20.
bool DrawIt8MatchSheet(CPicture& sheet, int dpi = 300);

// The reference file's path: `name` below the program folder, else below the
// data folder, whichever holds it (the program folder's when neither does).
// Empty for a name that is absolute or climbs out with "..".
std::string It8ReferencePath(const std::string& name);

// The first entry of the calibration's reference table with this name, or
// null.
const ColorPatch* FindReferenceEntry(const CMatrixColorCalibration& mcc, const char* name);

class CIT8_Match_Test {
public:
    explicit CIT8_Match_Test(CScanner* scanner = nullptr);

    QlnResult DoTest();
    QlnResult Scan();
    void Analyse();
    // Step 1 of the analysis: the 24 "GS%d" references of the file read;
    // false when the file gave no table (the references stay).
    bool LoadReferences(const std::string& path);
    // "%s_IT8MatchScan_Camera_%c.tif" of camera A in the data folder.
    static std::string CameraFile();

    CScanner* m_pScanner = nullptr;
    QlnResult m_Result = 0;
    CScan m_Scan;
    CPicture m_Picture;
    CPicture m_CameraPicture[kMatchCameras];
    bool m_bSaveScan = true;
    bool m_bUseCameraPicture = true;  // switched off by every test: the whole scan is used
    bool m_bLiveGrayMatching = false;
    bool m_bLoadScan = false;  // the dialog's hidden check box; no other effect
    double m_dSum[kMatchCameras][kIt8GreyPatches][3] = {};
    int m_iCount[kMatchCameras][kIt8GreyPatches][3] = {};
    double m_dWhiteBalanced[kMatchCameras][kIt8GreyPatches][3] = {};
    double m_dMeasured[kMatchCameras][kIt8GreyPatches][3] = {};
    double m_dReference[kIt8GreyPatches][3] = {};
    uint8_t m_bFound[kMatchCameras] = {};
    // A white-balanced value that could not be computed (GS0 of its channel
    // measured as 0): the curves leave it out.
    bool m_bWhiteBalanceInvalid[kMatchCameras][kIt8GreyPatches][3] = {};
    // The reference file's name below the allowed folders.
    std::string m_strReferenceName = kIt8ReferenceName;
};

}  // namespace qln::checkbench
