// "A2 light Path Adjustment" (template 912): the scan line's position live in
// the front and rear pictures of a continuous scan (left view), and on
// "&Do Test" one light path scan of the mirror carriage (right view, with a
// slider over its lines) whose result is handed back to the live view before
// the live scan starts again. The limits come from the model's settings file.
// The scanner set-up and the mirror carriage scan run on threads of their
// own, one at a time; the live loop runs on the dialog's thread between
// message dispatches.
#pragma once
#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "calport/CalportRecords.h"
#include "camera/views/LightPathViews.h"

class CSidetrimCCD;
class QSlider;

namespace sidetrim {

class CPictureView_Dialog;

// What the dialog asks of the scanner and the measurement; the defaults use
// the objects and their scanner, a test puts its own.
struct LightPathSteps {
    std::function<int(CSidetrimCCD&)> prepare;          // worker thread
    std::function<void(CSidetrimCCD&)> measureOnce;     // one scan-line measurement
    std::function<void()> stopScanning;                 // stop, calculations on, load
    std::function<void()> waitReady;                    // paper ready after the wind-down
    std::function<int32_t(CSidetrimCCD&)> mirrorCarriage;  // worker thread; the result code
    std::function<void()> refeedAndAdjust;              // "E&xit" without a running loop
    std::function<uint32_t()> family;                   // the scanner family (settings file)
};

class CA2LightPathAdjust_Dialog : public QDialog {
public:
    static constexpr int kTemplate = 912;
    static constexpr int kExit = 2, kDoTest = 10000, kViewPicture = 10035, kPictureFolder = 10029;
    static constexpr int kElapsed = 10012, kPrint = 10011, kLoad = 10015, kLeftView = 10001, kRightView = 10003;
    static constexpr int kSlider = 10016, kAnalyze = 10025, kLoadRight = 10027;
    static constexpr int kStartTimer = 1, kStartMs = 50;
    // The limits when the settings file cannot be read, and the factor off
    // a factory station.
    static constexpr double kTiltLimit = 5.0, kDeviationLimit = 10.0, kMirrorCarriageTiltLimit = 10.0;
    static constexpr int kKPlateRange = 22;
    static constexpr double kServiceFactor = 1.2;

    CA2LightPathAdjust_Dialog(CSidetrimCCD& scanLine, CSidetrimCCD& mirrorCarriage, QWidget* parent = nullptr);
    ~CA2LightPathAdjust_Dialog() override;

    int DoModal();
    void OnInitDialog();
    // The settings file's limits into the scan-line object (and the factor).
    void ReadLimits();
    void OnTimer(int timerId);
    void OnDoTest();
    void OnSlider(int position);
    void OnViewPicture();
    // The right view's callback: a position in the rear picture.
    void OnPosition(int x, int y);
    void OnPictureFolder();
    void OnExit();
    void reject() override;

    void SetSteps(LightPathSteps steps) { m_Steps = std::move(steps); }
    // After every line the live loop drew, with its number (tests press
    // buttons there).
    std::function<void(int)> m_fnAfterLine;
    // After each mirror carriage measurement, with its number.
    std::function<void(int)> m_fnAfterMirrorCarriage;

    qln::camera::views::CAdjustCenterCCD_Control& LeftView() { return *m_pLeft; }
    qln::camera::views::CVerticalCameraVerification_Control& RightView() { return *m_pRight; }
    QSlider& Slider() { return *m_pSlider; }
    CPictureView_Dialog* PictureView() const { return m_pPictureView.get(); }
    // The settings file chosen and whether it was found.
    const std::string& SettingsPath() const { return m_sSettingsPath; }
    int MirrorCarriageRuns() const { return m_iMirrorCarriageRuns; }
    int PrepareRuns() const { return m_iPrepareRuns; }
    int LinesMeasured() const { return m_iLines; }
    bool IsWorkerRunning() const { return m_bWorkerRunning; }
    QString Text(int id) const;
    bool IsChecked(int id) const;
    bool IsEnabled(int id) const;
    bool IsShown(int id) const;
    void Click(int id);

    // The open light path dialog (the right view's callback reaches it).
    static CA2LightPathAdjust_Dialog* s_pOpenDialog;

private:
    void DefaultSteps();
    // Runs a job on a worker thread and waits for it with the elapsed time.
    int RunWorker(const std::function<int()>& job);
    // Steps 2 to 4 of the run: the set-up on its thread; its result.
    int Prepare();
    void MeasureMirrorCarriage();
    void OpenPictureView(int x, int y, int zoom);
    void EnableRunButtons(bool on);
    void CheckBoxes();

    CSidetrimCCD& m_SL;
    CSidetrimCCD& m_MC;
    qln::camera::views::CAdjustCenterCCD_Control* m_pLeft;
    qln::camera::views::CVerticalCameraVerification_Control* m_pRight;
    QSlider* m_pSlider;
    ScannerThreadParameter m_Thread;
    QTimer m_Timer;
    LightPathSteps m_Steps;
    bool m_bDoTest = false;
    bool m_bExitRequested = false;
    bool m_bClosed = false;
    bool m_bInTimer = false;
    bool m_bWorkerRunning = false;
    std::unique_ptr<CPictureView_Dialog> m_pPictureView;
    std::string m_sSettingsPath;
    int m_iMirrorCarriageRuns = 0;
    int m_iPrepareRuns = 0;
    int m_iLines = 0;
};

}  // namespace sidetrim
