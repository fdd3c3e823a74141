// The measure calibration sheet dialog (template 231): optionally calibrates
// the scanner with typed white and black L*a*b* references, scans the golden
// thread sheet, finds patch 21 and reads the sheet's QR code of reference
// triples, and computes the corrected black reference for the sheet's label
// into the host's result record. One worker thread at a time; it ends by a
// queued call into the dialog, which joins it.
#pragma once
#include <QDialog>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "fidello/TaskParamRecords.h"
#include "primetune/TaskCalibrateBasic.h"
#include "results/ResultsProxyItems.h"

class CPicture;
class CScanner;

namespace primetune {

inline constexpr int kUserCancelled = 120;
inline constexpr int kScanFailed = 1273;
inline constexpr int kNoPatch21 = 1274;
inline constexpr int kNoQrCode = 1275;
inline constexpr int kBadReferences = 1276;
inline constexpr int kBasicSetupFailed = 1277;

inline constexpr char kDefaultWhiteLab[] = "94.2 0.1 0.2";
inline constexpr char kDefaultBlackLab[] = "27.7 0.6 1.0";
inline constexpr char kEnterThreeNumbers[] = "Please enter 3 numbers for White and Black";

// "%f %f %f": true when the text starts with three numbers (more text after
// them is allowed).
bool ParseLab(const std::string& text, float lab[3]);
// Step 9: (W - B) / (W - s) x (P - s) + B per channel; false (nothing
// written) when a channel's scanned mean equals the white reference.
bool CorrectedBlackRgb(const double white[3], const double black[3], const double scanned[3],
                       const double patchRef[3], double out[3]);

class MeasureCalibrationSheetDialog : public QDialog {
public:
    MeasureCalibrationSheetDialog(CScanner* scanner, qln::worker::MeasureCalibrationSheetData* settings,
                                  CResults_MeasureCalibrationSheet* result, QWidget* parent);
    ~MeasureCalibrationSheetDialog() override;

    void OnInitDialog();
    bool ReadReferenceValues(bool showBox);
    void OnCalibrateScanner();
    void OnScanGoldenThreadTarget();
    void CalibrateThread();
    void MeasureThread(bool referencesRead);
    void OnMeasureDone(int64_t lParam);
    void OnCancelButton();
    void reject() override { OnCancelButton(); }
    int exec() override;

    static void LabToRgbPoint(const float lab[3], double rgb[3]);
    static void RgbToLabPoint(const double rgb[3], float lab[3]);

    CScanner* m_pScanner;
    qln::worker::MeasureCalibrationSheetData* m_pSettings;
    CResults_MeasureCalibrationSheet* m_pResult;
    std::thread m_thread;
    CTaskCalibrateBasic m_task;
    std::string m_strWhiteLab = kDefaultWhiteLab;
    std::string m_strBlackLab = kDefaultBlackLab;
    float m_WhiteLab[3] = {};
    float m_BlackLab[3] = {};
    double m_WhiteRgb[3] = {};
    double m_BlackRgb[3] = {};
    double m_ModifiedBlackRgb[3] = {};
    float m_ModifiedBlackLab[3] = {};
    bool m_bMeasured = false;
    bool m_bSkipCalibration = false;
    std::atomic<bool> m_bBusy{false};
    std::string m_strCorrectedBlackLab;

    // Tests: the scan of the sheet (empty: m_task's ScanGoldenThreadSheet)
    // and the set-up (empty: m_task's setup); the boxes (empty: plat::Notify).
    std::function<int(CPicture&)> m_scan;
    std::function<int()> m_setup;
    std::function<void(const std::string&)> m_box;

private:
    void UpdateData(bool save);
    void Box(const std::string& text);
    void Post(int64_t lParam);
    void Store(int code);
};

}  // namespace primetune
