// "Calibrate First Line" (template 10003): runs the A2 first-line
// calibration on a worker thread, draws its intensity and line profiles with
// the found row, the start offset, the tilt and the fitted line, stores the
// offset in the scanner, runs the diagnostic scans and shows the stored
// picture in the file manager. Every measurement and scanner command is the
// calibration's own.
#pragma once
#include <QDialog>

#include <functional>
#include <string>

#include "calport/CalportRecords.h"
#include "optotune/controls/SymbolTestControl.h"

class CA2CalibrateFirstLine;

namespace sidetrim {

// The calibration's intensity profile, line profile, markers and fitted line;
// "Please Wait" while a calibration runs (nothing of it is read then).
class CA2CalibrateFirstLine_Control : public qln::optotune::CSymbolTestControl {
public:
    explicit CA2CalibrateFirstLine_Control(QWidget* parent = nullptr);
    bool DrawTest(QPainter* dc, int w, int h) override;

    CA2CalibrateFirstLine* m_pCalibrateFirstLine = nullptr;
    bool m_bPleaseWait = false;
};

// What the dialog asks of the calibration; the defaults call the object, a
// test puts its own.
struct FirstLineSteps {
    std::function<int(CA2CalibrateFirstLine&)> calibrate;  // worker thread
    std::function<int(CA2CalibrateFirstLine&)> scanLine;   // "Save Calib."
    std::function<void(CA2CalibrateFirstLine&)> braille;   // "&Scan :.", the dialog's thread
    std::function<void(const std::string&)> showFile;      // "&Spawn Pic"
};

class CA2CalibrateFirstLine_Dialog : public QDialog {
public:
    static constexpr int kTemplate = 10003;
    static constexpr int kOk = 1, kExit = 2, kDoTest = 10031, kSaveCalib = 10034, kSpawnPic = 10032,
                         kScan = 10035, kElapsed = 10012, kControl = 10033;
    static constexpr char kPictureName[] = "_A2FirstLineCalibration.tif";

    explicit CA2CalibrateFirstLine_Dialog(CA2CalibrateFirstLine& calibration, QWidget* parent = nullptr);
    ~CA2CalibrateFirstLine_Dialog() override;

    int DoModal();
    void OnInitDialog();
    void OnDoTest();
    void OnSaveCalib();
    void OnScan();
    void OnSpawnPic();
    void reject() override;

    void SetSteps(FirstLineSteps steps) { m_Steps = std::move(steps); }
    // The path "&Spawn Pic" shows: where the calibration writes its picture.
    std::string PicturePath() const;
    // The last result of "&Do &Test" or "Save Calib.".
    int LastResult() const { return m_iLastResult; }
    CA2CalibrateFirstLine_Control& Control() { return *m_pControl; }
    // While "&Do &Test" waits for its thread, after each pass (tests press
    // buttons there).
    std::function<void(int)> m_fnAfterPass;

private:
    void EnableButtons(bool on);
    void ShowResult(int result);

    CA2CalibrateFirstLine& m_Calibration;
    CA2CalibrateFirstLine_Control* m_pControl = nullptr;
    ScannerThreadParameter m_Thread;
    FirstLineSteps m_Steps;
    bool m_bWorkerRunning = false;
    int m_iLastResult = 0;
};

}  // namespace sidetrim
