// The optical stitch adjustment (OSA) of a multi-camera scanner with the
// stitching and adjustment chart: the CM pattern's horizontal line measured at
// both ends of every camera, the paper moved to the chart's adjustment area,
// the stitch-and-align camera state machines run on the continuous scan until
// every camera is aligned (at most 600000 ms on the platform clock), the
// measured stitch values stored for every resolution mode, and a last
// automatic stitching on the CM pattern. Used by the camera adjustment
// plug-in's item and by the worker's stitch-and-align task; no windows.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "errors/QlnResult.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "scanner/Scan.h"
#include "task/SheetInfo.h"

// The sheet description of a run on the stitching and adjustment chart: the
// chart's places (inches from the leading edge) beside the sheet's own
// fields. The chart counts only when valid; the CM pattern's top, and the
// adjustment area's start and length when the chart has one. Set by the owner
// of a run, never read from the ini. A class of its own: the sheet
// description is part of every task record whose layout the plug-ins rely
// on, so it keeps its fields.
class CChartSheetInfo : public CSheetInfo {
public:
    bool m_bValid = false;
    double m_dCMPatternTop = 0.0;
    bool m_bAdjustmentArea = false;
    double m_dAdjustmentAreaStart = 0.0;
    double m_dAdjustmentAreaLength = 0.0;
};
class CAutoStitch;
class COscilloscopeStitchAndAlignment;

class COSA {
public:
    static constexpr int kMaxCameras = 8;
    static constexpr int kBoundaries = 7;
    static constexpr double kNotFound = -1e9;
    // The bound of the alignment loop and the passes after it.
    static constexpr uint32_t kAlignmentTimeoutMs = 600000;
    static constexpr int kExtraPasses = 50;
    static constexpr int kMeasurementRetries = 3;

    COSA();
    ~COSA();
    COSA(const COSA&) = delete;
    COSA& operator=(const COSA&) = delete;

    // The whole test: 0 or a result code.
    QlnResult DoTest();
    QlnResult ScanCMPattern();
    QlnResult DoCalculationCM();
    QlnResult DoScanAdder();
    QlnResult RunOsaScan();
    QlnResult SaveStitchValues();
    QlnResult StitchUsingCMPattern();
    // Sets the output folder and writes the CM picture, the continuous
    // scan's pictures and every kept picture there, whatever the save flags.
    void SaveErrorFiles(const std::string& folder);

    // The folder the files go to: the output folder text, or the suite's data
    // folder (with its closing slash) when the text is empty.
    std::string OutputFolder() const;

    // Set by the owner before a run.
    CScanner* m_pScanner = nullptr;
    CPicture m_CMPic;
    CScan m_Scan;
    CContScan m_ContScan{nullptr};
    CChartSheetInfo* m_pSheetInfo = nullptr;
    std::unique_ptr<COscilloscopeStitchAndAlignment> m_pStitchAndAlign;
    bool m_bSaveAlways = false;
    bool m_bSaveOnError = false;
    // File names are this text followed directly by the name.
    std::string m_strOutputFolder;
    double m_dVerticalAlignmentLimit = 2.0;

    // The measurement of the CM pattern, per camera.
    int m_iStartRow[kMaxCameras] = {};
    int m_iEndRow[kMaxCameras] = {};
    double m_dStart[kMaxCameras] = {};
    double m_dEnd[kMaxCameras] = {};
    double m_dTilt[kMaxCameras] = {};
    double m_dHorizontalLinePosition = 0.0;
    double m_dHorizontalLineAlignmentVariation = 1e9;
    double m_dHorizontalLineAlignmentVariationLimit = 5.0;

    double m_dAdjustmentAreaBelowLineMm = 45.0;
    double m_dCMPatternTop = 17.5;
    double m_dCMPatternLength = 2.5;
    bool m_bSkipFinalPass = false;

    // Only while StitchUsingCMPattern runs.
    CAutoStitch* m_pAutoStitch = nullptr;

    // The stitch-and-align object's camera values at the first pass and at
    // the end of the alignment.
    double m_dStartValues[kMaxCameras] = {};
    bool m_bStartValuesTaken = false;
    double m_dEndValues[kMaxCameras] = {};
    bool m_bEndValuesTaken = false;
    double m_dBoundaryValuesA[kBoundaries] = {};
    double m_dBoundaryValuesB[kBoundaries] = {};

    // The paper position of the adjustment area (1/1200 inch).
    int m_iPaperPosition = 0;

    // One alignment pass on the continuous scan; empty: the stitch-and-align
    // object's DoTest. Tests script the camera states through it.
    std::function<void(COscilloscopeStitchAndAlignment&, CContScan&)> m_AlignmentPass;
    // Called after the automatic stitching's scan, before its analysis;
    // tests lay a drawn chart into its picture through it.
    std::function<void(CAutoStitch&)> m_AfterStitchScan;

private:
    void ResetResults();
    void AlignmentPass();
    // Writes the stitch values of the camera slots (8) into every DPI mode,
    // each scaled by the mode's dpi over `resolution`; 986 when any write was
    // truncated.
    QlnResult WriteStitchValuesToAllModes(CScanner& scanner, const double* values, int slots, int resolution);
    // The picture file; only when the CM picture holds more than 100 bytes.
    void WriteCMPicture(const std::string& name) const;
    // A ".con" file of a picture through a continuous scan on the scanner;
    // only when the picture holds more than 100 bytes.
    void WriteConPicture(const CPicture& picture, const std::string& path) const;
    void WriteKeptPictures(const std::string& folder) const;
    void MakeOutputFolder(const std::string& folder) const;
    // A folder below the output folder `root`, made and entered through the
    // folder above it: a link at its name (or at a folder between) is
    // refused with the same folder error, and nothing is made where it leads.
    void MakeOutputFolderBelow(const std::string& root, const std::string& folder) const;
};
