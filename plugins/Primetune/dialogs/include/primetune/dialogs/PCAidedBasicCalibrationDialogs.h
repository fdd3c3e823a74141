// The two PC-aided basic calibration dialogs: CPCAidedBasicCalibration_Dialog
// (template 216) and C593_PCAidedBasicCalibration_Dialog (template 225, the
// light profile viewer and export of the direct variant). Both share the
// calibration run and the profile view of CPCAidedDialogBase.
//
// Every long step runs on a std::thread while the handler waits in a
// CWorkerWait; the step texts of the calibration arrive on the worker thread
// and reach the status line through a queued call. Closing the dialog while a
// worker runs cancels the run (abort flag, stitch-area scan stop) and the
// dialog closes once the worker has been joined.
#pragma once
#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basiccal/BasicCalibrationThread.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "calport/CalportRecords.h"
#include "colourstitchlens/GrayTest.h"
#include "controls/LPFControle.h"
#include "primetune/dialogs/AnalogGainOffset.h"
#include "primetune/dialogs/CalibrationDataDialogs.h"
#include "primetune/dialogs/LightProfileExport.h"
#include "primetune/dialogs/WorkerWait.h"

class QScrollBar;

namespace primetune {

// The steps the run starts on its worker threads; tests put scripted ones in.
struct CalibrationDialogSteps {
    CalibrationThreadEntry identify = IdentifySheetThread;
    CalibrationThreadEntry run = RunPCAidedBasicCalibration;
    CalibrationThreadEntry restore = RestoreAllProfilesToScannerThread;
    CalibrationThreadEntry saveToFlash = SaveCalibrationValuesToFlashThread;
    CalibrationThreadEntry adjust = AdjustAndStitchThread;
    // The gray test's entry (GrayTestThread) and report writer.
    std::function<int(ScannerThreadParameter*)> grayTest;
    std::function<void(CGrayTest&, const std::string&)> writeGrayTestReport;
    // The profile read of the calibration object (ReadProfilesFromScanner).
    std::function<int(CPCAidedBasicCalibration&)> readProfiles;
};
// The gray test as built (GrayTestThread; WriteGrayTestReport).
CalibrationDialogSteps DefaultDialogSteps();

// Texts of the gray test's boxes.
inline constexpr char kGrayMatchingError[] = "Error in Gray Matching\n\n";
inline constexpr char kPressOk[] = "Press OK to continue.";
inline constexpr char kNoPaper[] = "No Paper";
inline constexpr char kNoStitchLines[] = "Can't find stitchlines.";
inline constexpr char kPixelWidthNotSupported[] = "Pixel Width not supported.\nCan't perform Basic Calibration.";
inline constexpr char kInsertSheet[] = "Please insert Basic Calibration Sheet.\nThen press Start button.";

class CPCAidedDialogBase : public QDialog {
public:
    // The profile kind radios (kinds 0-3) and the colour radio of a colour
    // (4 gray, 0-2 red, green, blue; 0 for none) of both dialogs.
    static constexpr int kProfileRadios[4] = {1101, 1102, 1103, 1104};
    static int ColourRadio(int colour);
    ~CPCAidedDialogBase() override;

    // Members of both dialogs.
    bool m_bProfilesLoaded = false;
    int m_iColor = 0;
    int m_iProfile = 0;
    CPCAidedBasicCalibration* m_pCalibration = nullptr;
    BasicCalibrationThreadParameter m_ThreadRecord;
    qln::controls::CLPFControle* m_LPF = nullptr;
    bool m_bRunning = false;
    bool m_bDefaultValues = false;
    bool m_bGrayMatching = true;
    std::string m_szText;

    CWorkerWait m_wait;
    CalibrationDialogSteps m_steps;
    ErrorReporter m_report;
    // Tests: the box of a gray test failure and the information boxes.
    std::function<void(const std::string& text)> m_showMessage;
    // Tests: the text of a scanner error (null: GetErrorCodeText).
    std::function<std::string(int code, int handle)> m_errorText;
    // Tests: every text the status line gets.
    std::function<void(const std::string& text)> m_onStatus;

    virtual void OnInitDialog() = 0;
    int exec() override;

    void OnStart_PC_BC_Button();
    void OnDefaultValues();
    void OnCancelCalibration();
    void OnSaveToFlash();
    void OnGainOffset();
    void OnLoadSaveCalib();
    void OnSelectProfile(int kind);
    void OnSelectColor(int colour);
    void OnMouseMove(const QPoint& point);
    void OnLButtonDown(const QPoint& point);
    void OnRButtonDown(const QPoint& point);
    virtual void UpdateProfileView();
    void EnableSettingControls(bool on);
    void ResetStartControls();
    // Step 1-5 of the profile read: the folder, the read, the selections.
    void ReadFlash(bool enableSaveToFlash);
    void reject() override;
    // The status line's text as the step texts left it.
    void ShowStatus(const std::string& text);

    CScanner* Scanner() const { return m_pCalibration ? m_pCalibration->m_ptrScanner : nullptr; }
    static std::string CalibrationFolder();

protected:
    CPCAidedDialogBase(QWidget* parent, CPCAidedBasicCalibration* calibration);
    // Creates the view on the place of control 1023 and binds scroll bar 1025.
    void BindView();
    // Steps 9-12 and the first part of 13 of the initialisation.
    void InitViewAndScannerChecks();
    void RegisterStatusCallback();
    // The view's four print header lines: scanner name with its connection,
    // colour, profile kind and (with more than one dpi mode) "DPI: %d".
    void SetPrintLines();
    // Starts an entry on a worker and waits for it.
    void RunStep(CalibrationThreadEntry entry);
    bool ColourScanner();
    bool SupportsGrayToneMatch();
    void Message(const std::string& text);
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The differences of the 593 dialog's hidden run.
    virtual bool Is593() const { return false; }
    virtual void WaitForWarmUp() {}
    virtual void ShowElapsed(const std::string& text);
    virtual void AfterGrayTest(CGrayTest& test);
    virtual void OnReadProfiles() = 0;
    // The markings' ini file (the 593 template has no markings).
    virtual std::string MarkingIni() const { return {}; }

    std::thread m_worker;
    CGrayTest* m_pRunningGrayTest = nullptr;
    bool m_bCloseRequested = false;
    // What UpdateProfileView shows: the view keeps its cached image on a
    // repaint of the dialog.
    std::vector<uint8_t> m_shownProfile;
};

class CPCAidedBasicCalibration_Dialog : public CPCAidedDialogBase {
public:
    CPCAidedBasicCalibration_Dialog(QWidget* parent, CPCAidedBasicCalibration* calibration);
    ~CPCAidedBasicCalibration_Dialog() override;

    void OnInitDialog() override;
    void OnReadFlash();
    void OnPrint();
    void OnOldBasicCalib();
    void OnStopBasCal();
    void OnNisTest();
    void OnPictureAdjust();
    void OnDoMarking();
    // The ini file of the markings (the legacy reader's folder, else the program's).
    static std::string MarkingIniPath();
    // Where this dialog reads and writes them (MarkingIniPath at construction).
    std::string m_markingIni;

protected:
    void OnReadProfiles() override { OnReadFlash(); }
    std::string MarkingIni() const override { return m_markingIni; }
};

class C593_PCAidedBasicCalibration_Dialog : public CPCAidedDialogBase {
public:
    C593_PCAidedBasicCalibration_Dialog(QWidget* parent, CPCAidedBasicCalibration* calibration);
    ~C593_PCAidedBasicCalibration_Dialog() override;

    int16_t m_GainOffsetTables[4][kGainOffsetValues] = {};
    std::FILE* m_pExportFile = nullptr;

    void OnInitDialog() override;
    void SelectDpiRadio(int index);
    void SelectColorRadio(int colour);
    void SelectProfileRadio(int kind);
    void SetPrintHeader();
    void UpdateProfileView() override { UpdateProfileView(nullptr); }
    void UpdateProfileView(LightProfileExportRecord* capture);
    void ReadGainOffsetTables(bool show);
    void ReadProfilesForSelectedDpi();
    void OnPrint();
    void OnShowLogFile();
    void OnExport();
    std::string GetExportFolder();
    void OpenExportFile(const std::string& baseName);
    void WriteProfilesCsv(const std::vector<LightProfileExportRecord>& records);
    void WriteGainOffsetCsv(const std::vector<GainOffsetExportRecord>& records);
    // Fits the dialog to a work area as the initialisation does.
    void FitToWorkArea(const QRect& area);

    // Tests: the export's folder and question (null: the service folder, the
    // operator prompt), the opener of the folder (null: RunExplorer).
    std::function<std::string()> m_serviceFolder;
    std::function<void(const std::string&)> m_openFolder;
    // The gray test report's file choice: gets the proposed path, leaves the
    // chosen one (empty: cancelled).
    std::function<void(std::string& path)> m_chooseReportFile;
    int PrintLength() const { return m_printLength; }

protected:
    bool Is593() const override { return true; }
    void WaitForWarmUp() override;
    void ShowElapsed(const std::string& text) override;
    void AfterGrayTest(CGrayTest& test) override;
    void OnReadProfiles() override { ReadProfilesForSelectedDpi(); }
    // The length the print header gives the view (SetPrintHeader).
    int m_printLength = 0;
    std::string m_exportFolder;
};

}  // namespace primetune
