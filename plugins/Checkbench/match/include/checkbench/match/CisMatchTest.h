// The engine of "53. CIS Match Test", without Qt: one 20-inch colour scan of
// the printed ramp sheet, the two black lines found under every camera, six
// patches between them measured with every camera (means and column
// profiles), and each camera's deviation from the average of all cameras.
// It judges nothing; the dialog's control draws what it measured.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "errors/QlnResult.h"
#include "pictures/Picture.h"
#include "scanner/Scan.h"

class CScanner;

namespace qln::checkbench {

inline constexpr int kMatchCameras = 8;
inline constexpr int kMatchChannels = 3;
inline constexpr int kMatchPatchPlaces = 20;
inline constexpr int kCisMatchPatches = 6;
// Pictures of this many lines or fewer are not analysed (nor drawn).
inline constexpr int kMatchMinLines = 100;

inline constexpr double kCisMatchScanLengthInches = 20.0;
inline constexpr int kCisMatchScanDpi = 200;
inline constexpr char kCisMatchScanName[] = "_CISMatchScan.tif";
inline constexpr char kCisMatchSheetName[] = "_CISMatchSheet_Green.tif";

// A probe row is dark when its mean grey lies below this.
inline constexpr int kCisMatchDarkLevel = 25;
inline constexpr int kCisMatchProbeWidth = 100;

// The sheet to print: 20 x 45 inches at 300 dpi, white, black bars at 0.9
// and 19 inches, the blue ramp (0, 0, i) from 1 inch and the light ramp
// (i, i, 255) from 10 inches, 255 stripes of 9/255 inch each. The bytes are
// the picture's stored order. False when the picture cannot be allocated.
bool DrawCisMatchSheet(CPicture& sheet, int dpi = 300);

class CCIS_Match_Test {
public:
    explicit CCIS_Match_Test(CScanner* scanner = nullptr);

    // Clears the sums, scans and analyses a successful scan; the scan's code.
    QlnResult DoTest();
    QlnResult Scan();
    // The analysis of m_Picture over `cameras` cameras (the scanner's count
    // when there is a scanner, else the picture's).
    void Analyse();
    void Analyse(int cameras);
    // Step 1 of DoTest: sums and counts of all channels and patches to 0.
    void ClearSums();

    // Where the scan and the sheet go (the suite's data folder).
    static std::string DataFile(const char* name);

    CScanner* m_pScanner = nullptr;
    QlnResult m_Result = 0;
    CScan m_Scan;
    CPicture m_Picture;
    bool m_bSaveScan = true;
    bool m_bLiveGrayMatching = true;
    bool m_bLoadScan = false;  // the dialog's hidden check box; no other effect
    int m_iFirstLine[kMatchCameras];
    int m_iLastLine[kMatchCameras];
    uint8_t m_bFound[kMatchCameras] = {};
    // Per channel and patch: the column profile over the picture's width
    // (allocated on first use, kept), the sum and count of its values.
    std::array<std::array<std::vector<double>, kMatchPatchPlaces>, kMatchChannels> m_Profile;
    double m_dSum[kMatchChannels][kMatchPatchPlaces] = {};
    int m_iCount[kMatchChannels][kMatchPatchPlaces] = {};
    double m_dMean[kMatchChannels][kMatchPatchPlaces] = {};
    double m_dPatchMean[kMatchCameras][kMatchChannels][kMatchPatchPlaces] = {};
    double m_dDeviation[kMatchCameras][kMatchChannels][kMatchPatchPlaces] = {};
    double m_dMaxDeviation = 0.0;
    int m_iPatches = kCisMatchPatches;

private:
    // The mean row of the dark probe rows in [from, to), or -1.
    int DarkRowsMean(int x0, int from, int to) const;
    void MeasurePatches(int camera, int start, int pixels);
};

}  // namespace qln::checkbench
