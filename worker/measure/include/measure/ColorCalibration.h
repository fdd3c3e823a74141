// Colour calibration per resolution: the IT8 chart scanned in 48-bit colour
// at every resolution that has a matrix of its own, found (with rescans when
// it is not), compared with its reference file, and the computed matrix
// written into the scanner's NTSC and sRGB slots; or, in verification mode,
// the matrix in the scanner judged by the average colour error it leaves.
// The point lists of every attempt are written into "ColorCalibration/" of
// the output folder, the pictures on request.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "colourstitchlens/FindIT8.h"
#include "colourstitchlens/MatrixColorCalibration.h"
#include "pictures/Picture.h"

class CScanner;
class CScan;
class CScannerInterface;
class CColorMatrix;

class CSW2_ColorCalibration {
public:
    static constexpr int kPathChars = 260;
    // The largest average colour error a verification passes.
    static constexpr double kMaxALE = 20.0;

    // True when a verification's average colour error passes (at most kMaxALE).
    static bool WithinALELimit(double ale) { return ale <= kMaxALE; }

    CSW2_ColorCalibration();
    ~CSW2_ColorCalibration();
    CSW2_ColorCalibration(const CSW2_ColorCalibration&) = delete;
    CSW2_ColorCalibration& operator=(const CSW2_ColorCalibration&) = delete;

    // Also hands the scanner to the matrix calibration.
    void SetScanner(CScanner* scanner);
    CScanner* GetScanner() const { return m_pScanner; }

    // Every resolution of the scanner (one on a scanner without the CIS
    // flag); the caller has made the output folder. 0 on success.
    int Run(const char* outputFolder, const char* referenceFile);
    // Scan, recognise, rescan and evaluate at the resolution in use.
    int ProcessScanMode();
    // One scan of the chart.
    int ScanIT8();
    // Output folder, "ColorCalibration/", the resolution, "dpi", the rescan,
    // "_Verify" in verification mode, then the suffix.
    std::string MakeFileName(const std::string& suffix) const;

    // Inputs.
    bool m_bCalibrate = true;
    bool m_bUseSubFolder = false;
    char m_szIT8Folder[kPathChars] = {};
    std::string m_strLoadPath;
    bool m_bCustomArea = false;
    double m_dCustomLeft = -1.0;
    double m_dCustomTop = -1.0;
    int m_iHighestResolution = 400;
    bool m_bSaveScans = false;
    bool m_b16BitMedian = false;
    bool m_bSaveErrorPicture = false;
    int m_iRescans = 5;
    // Handed on to the matrix calibration.
    std::string m_strBlackPatch = "GS23";
    std::string m_strWhitePatch = "GS0";
    bool m_bAdjustMatrix = true;
    bool m_bAdjustGainOffset = false;
    float m_fFlareOffset = 0.0f;
    float m_fFlareGain = 1.0f;

    // Working state and results.
    int m_iResult = 0;
    char m_szOutputFolder[kPathChars] = "c:/";
    char m_szReferenceFile[kPathChars] = "c:/";
    int m_iResolution = 0;
    int m_iRescanCounter = 0;
    bool m_bPassed = false;
    std::vector<double> m_vALE;
    int m_iALECount = 0;

    CPicture m_Picture;
    std::unique_ptr<CFindIT8> m_pFinder;
    std::unique_ptr<CMatrixColorCalibration> m_pMcc;
    std::unique_ptr<CScan> m_pScan;

private:
    CColorMatrix& Matrix();
    int ProcessResolution(int index, int count);

    CScanner* m_pScanner = nullptr;
    int m_iHandle = 0;
    std::unique_ptr<CScannerInterface> m_pInterface;
    std::unique_ptr<CColorMatrix> m_pMatrix;
};

// A reference file name read from a sheet's label: a plain file name, not
// empty, without "/", "\", control characters, "." or "..".
bool IsPlainFileName(const char* name);
