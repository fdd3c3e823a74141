// The work of "62. Visual image Quality": one scan of the chart with the
// host's settings or the built-in ones, the scan written as a TIFF (colour
// pictures with their ICC profile) into the suite's own temporary folder,
// shown in the desktop's picture viewer and, as the host asks, copied into
// the host's folder.
#pragma once
#include <cstdint>
#include <string>

#include "errors/QlnResult.h"
#include "fidello/TaskParamRecords.h"
#include "pictures/Picture.h"

class CScanner;

namespace qln::checkbench {

using qln::worker::VisualImageQualityParamRecord;

inline constexpr int kVisualImageQualityTaskFailedError = 1113;
inline constexpr int kVisualImageQualityFailedByUserError = 1114;
inline constexpr char kVisualImageQualityFolderName[] = "_VisualImageQuality/";
inline constexpr char kVisualImageQualityFileName[] = "VisualImageQuality.Tif";
inline constexpr char kVisualImageQualityProfile[] = "it8agx-pcg.icc";
// A scan of this many bytes or fewer is not a picture worth showing.
inline constexpr int kShownPictureMinBytes = 100;
// A zero or negative area is the suite's test sheet: 18 x 24 inches.
inline constexpr double kChartWidthInches = 18.0;
inline constexpr double kChartLengthInches = 24.0;

// The built-in scan values (the resolution is the scanner's).
VisualImageQualityParamRecord BuiltInVisualImageQualityValues();

class CVisualImageQuality {
public:
    CVisualImageQuality(CScanner* scanner, const VisualImageQualityParamRecord* settings, void* results,
                        QlnResult* result);

    // One scan, saved and shown; the scan's failure code becomes the item's.
    void DoTest();
    // The operator's Failed: the item's code, and the copy on failure.
    void Failed();
    void Passed();
    // The item's code set to the preset below.
    void Preset() { SetResult(PresetResult()); }

    // <suite temporary folder>_VisualImageQuality/; empty when the suite has
    // no temporary folder.
    static std::string PictureFolder();
    // True while Rescan may be offered: no host record, or fewer rescans than
    // its limit allows.
    bool RescanAllowed() const;

    const std::string& LastPicture() const { return m_strLastPicture; }
    int ScanCount() const { return m_iScanCount; }
    // The values of the last scan.
    const VisualImageQualityParamRecord& ScanValues() const { return m_Values; }
    const VisualImageQualityParamRecord* Settings() const { return m_pSettings; }
    CScanner* Scanner() const { return m_pScanner; }
    // The host's results record, kept for the host.
    void* Results() const { return m_pResults; }
    // The code the dialog starts with (the task's failure number).
    QlnResult PresetResult() const;
    QlnResult Result() const { return m_pResult != nullptr ? *m_pResult : 0; }

    CPicture m_Picture;

private:
    // Writes the picture; 0 or the writer's code.
    QlnResult WritePicture(const std::string& path);
    void CopyToHostFolder(const std::string& path) const;
    void SetResult(QlnResult result);

    CScanner* m_pScanner;
    const VisualImageQualityParamRecord* m_pSettings;
    void* m_pResults;
    QlnResult* m_pResult;
    std::string m_strLastPicture;
    int m_iScanCount = -1;
    VisualImageQualityParamRecord m_Values;
};

// The desktop's viewer for a written picture (a file URL through
// QDesktopServices, whose URL handlers tests may register); false when it
// could not be started.
bool ShowPictureInViewer(const std::string& path);

}  // namespace qln::checkbench
