// The save and load calibration data dialog (226) and the check colour
// dialog (227) with its job.
#pragma once
#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "basiccal/PCAidedBasicCalibration.h"
#include "basiccal/ScannerCalibrationData.h"
#include "calport/CalportRecords.h"
#include "colourstitchlens/AutoStitch.h"
#include "colourstitchlens/FindIT8.h"
#include "colourstitchlens/MatrixColorCalibration.h"
#include "primetune/dialogs/WorkerWait.h"

class CScanner;

namespace primetune {

using ErrorReporter = std::function<void(int code, int handle, const char* origin)>;
// ReportErrorCode.
ErrorReporter DefaultErrorReporter();

// ---- Save and load calibration data ----

class C593_SaveLoadCalibrationData_Dialog : public QDialog {
public:
    // "Store FLASH"'s label.
    static constexpr const char* kFlashLabel = "SLD";

    explicit C593_SaveLoadCalibrationData_Dialog(QWidget* parent = nullptr);
    ~C593_SaveLoadCalibrationData_Dialog() override;

    CScanner* m_pScanner = nullptr;
    std::unique_ptr<CScannerCalibrationData> m_pCalibrationData;

    void OnInitDialog();
    int exec() override;
    // The data folder's "_Calibration/Calibration.Log".
    static std::string DefaultPath();
    // The text up to and including its last separator; the whole text without one.
    static std::string FolderOf(const std::string& text);

    void OnSelectFileName();
    void OnCalibrationToFile();
    void OnReadFile();
    void OnStoreGainOffset();
    void OnStoreStartStop();
    void OnStoreReferenceProfiles();
    void OnStoreAlignAndStitch();
    void OnStoreGrayMatching();
    void OnStoreColorMatrix();
    void OnStoreAll();
    void OnStoreFlash();
    void OnCheckColor();

    std::string FileName() const;

    // Tests: replaces the modal check colour dialog.
    std::function<void(CScanner*)> m_openCheckColor;

private:
    // Disables the button, draws, runs, enables it again.
    void WithButtonDisabled(int id, const std::function<void()>& work);
};

// ---- Check colour ----

class CCheckColorJob {
public:
    static constexpr double kReferenceLevel = 232.0;
    CCheckColorJob();
    ~CCheckColorJob();
    CCheckColorJob(const CCheckColorJob&) = delete;
    CCheckColorJob& operator=(const CCheckColorJob&) = delete;

    // The chart scan: 0, the identification's code, or 1 for a failed scan.
    int ScanChart();
    // The measurement after a scan: 0, or the result code of error 527 when
    // the chart was not found or 506 when the reference file cannot be used.
    int MeasureChart();
    // The reference file of the sheet: the program's folder, its "IT8/"
    // folder or the model folder's "IT8/", where it exists, else the program
    // folder's (the colour calibration then tries the common it8 folder);
    // empty (and false) when the name is not a plain file name.
    bool ReferencePath(std::string& path) const;

    CScanner* m_pScanner = nullptr;
    CAutoStitch m_AutoStitch;
    CFindIT8 m_FindIT8;
    std::unique_ptr<CPCAidedBasicCalibration> m_pCalibration;
    CMatrixColorCalibration m_ColorCalibration;
    int32_t m_iUseMode = -1;
    double m_Matrix[2][9];
    ScannerThreadParameter m_STP;
    std::atomic<bool> m_bBusy{false};
    // Saves the chart picture as "CheckColor.tif" in the data folder.
    bool m_bSavePicture = false;
    // Tests: replaces the scan and the measurement (null: the real ones).
    std::function<int(CCheckColorJob&)> m_scanChart;
    std::function<int(CCheckColorJob&)> m_measureChart;
};

// The worker thread's entry: the argument is the job's m_STP.
uint32_t CheckColorThread(ScannerThreadParameter* parameter);

class C593_CheckColor_Dialog : public QDialog {
public:
    explicit C593_CheckColor_Dialog(QWidget* parent = nullptr, ErrorReporter reporter = {});
    ~C593_CheckColor_Dialog() override;

    CCheckColorJob m_CheckColor;
    CWorkerWait m_wait;

    void OnInitDialog();
    int exec() override;
    void ShowMatrix();
    void OnLearnCsc();
    void OnLoadCsc();
    void OnScan();
    void reject() override;
    bool IsChecking() const { return m_bChecking; }

private:
    int SelectedUseMode() const;
    void SetBusy(bool busy);
    ErrorReporter m_report;
    std::thread m_worker;
    bool m_bChecking = false;
    bool m_bCloseRequested = false;
};

}  // namespace primetune
