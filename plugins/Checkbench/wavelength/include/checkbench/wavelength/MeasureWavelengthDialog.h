// Dialog 10508 "Measure Wavelength": the operator connects one CIS module
// after the other, enters its serial, presses Continue (or Enter) and reads
// the spectra, the peaks and the bin. The first module of a dialog takes the
// light-level step; every module then takes the measuring step. Each step
// runs on a worker thread of its own (std::thread over a
// ScannerThreadParameter) while the dialog's own event loop keeps the window
// responsive: a 100 ms timer writes "Elapsed: m.ss" and the thread's queued
// finish continues the sequence; nothing here waits in a nested loop.
//
// The station bookkeeping (serial entry, log folder, result files, database
// line) is the station library's, reached through IWavelengthStation
// (CWavelengthStation in the shipped item); the serial edit is the stations'
// CFilterEdit. The dialog hands the station the wavelength end of the
// database line and the result ini's keys once a module is measured.
//
// Exit while a step runs requests a cancel and closes the dialog only once
// the step has ended; the spectrometer is closed only then.
#pragma once
#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "calport/CalportRecords.h"
#include "checkbench/wavelength/WavelengthStation.h"
#include "errors/QlnResult.h"
#include "fidello/TaskParamRecords.h"

class CScanner;
class QLabel;
class QPushButton;

namespace qln::checkbench {

class CFilterEdit;
class CMeasureWavelength_Test;
class CMeasureWavelengthControl;
class CMeasureWavelength_Result_Control;

class CMeasureWavelength_Dialog : public QDialog, public IWavelengthStationControls {
public:
    static constexpr int kDialogId = 10508;
    static constexpr int kStatusTextId = 8000;
    static constexpr int kResultControlId = 8011;
    static constexpr int kSerialId = 8015;
    static constexpr int kContinueId = 8001;
    static constexpr int kElapsedId = 8003;
    static constexpr int kOkId = 1;
    static constexpr int kExitId = 2;
    static constexpr int kSpectrumControlId = 8002;
    static constexpr int kLogToId = 8020;
    // A step thread still running this many timer passes after a cancel is
    // reported in the log (the dialog waits on).
    static constexpr int kCancelPatiencePasses = 300;

    enum class Step { None, LightLevels, Measuring };

    // The test is the item's; the dialog gives it its own settings copy when
    // it reads settings.
    CMeasureWavelength_Dialog(CMeasureWavelength_Test& test, CScanner& scanner, const WavelengthStationMaker& station,
                              QWidget* parent = nullptr);
    ~CMeasureWavelength_Dialog() override;

    // OnInitDialog, then the modal loop.
    int DoModal();
    void OnInitDialog();
    // Continue, and Enter while Continue is enabled.
    void OnButton_Continue();
    void OnOK();
    // Exit (also Escape and the close box).
    void OnBnClickedCancel();
    void OnStnDblclkLogTo();

    // Prompt, thread flag off.
    void Reset();
    // The settings record read from the settings ini, owned by the test.
    void CopyWavelengthSettings(const worker::WavelengthParamRecord& settings);
    // A failure of module 0x37 as its fixed text, any other code through the
    // error text library.
    static void GetErrorText_NonUser(QlnResult code, int scannerHandle, const std::string& caption);
    // "Elapsed: %d.%d%d" after that many 100 ms passes.
    static std::string ElapsedText(int passes);

    // IStationControls.
    void SetSerialPattern(const std::string& pattern) override;
    void SetSerialColours(uint32_t validBackground, uint32_t invalidBackground) override;
    bool UpdateSerialMatch() override;
    std::string SerialText() const override;
    void SetSerialText(const std::string& text) override;
    void EnableSerial(bool enable) override;
    void FocusSerial() override;
    void EnableContinue(bool enable) override;
    void FocusContinue() override;
    void PumpMessages() override;
    void ShowStatusLine(const std::string& text) override;

    Step RunningStep() const { return m_step; }
    bool LightLevelsSet() const { return m_bLightLevelsSet; }
    bool CloseRequested() const { return m_bCloseRequested; }
    const std::string& SettingsIniPath() const { return m_strSettingsIni; }
    const std::string& SettingsIniBaseName() const { return m_strSettingsBaseName; }
    const std::string& SubSerialMask() const { return m_strSubSerialMask; }
    const std::string& DelayedLogRoot() const { return m_strDelayedLogRoot; }
    IWavelengthStation& Station() { return *m_pStation; }
    CMeasureWavelengthControl& SpectrumControl() { return *m_pSpectrum; }
    CMeasureWavelength_Result_Control& ResultControl() { return *m_pResult; }

    // The timer's interval; tests shorten it (passes are counted, not time).
    int m_tickIntervalMs = 100;

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ReadSettings(const char* caption);
    void StartStep(Step step);
    void OnTick();
    // The thread's queued finish.
    void OnStepFinished();
    void DoMeasureWavelength();
    void PrepareDone();
    void SaveResults();
    void FinishContinue();
    void ShowResult(bool show);
    void SetStatusText(const std::string& text);

    CMeasureWavelength_Test& m_test;
    CScanner& m_scanner;
    std::unique_ptr<IWavelengthStation> m_pStation;
    ScannerThreadParameter m_ThreadParameter;
    std::thread m_thread;
    Step m_step = Step::None;
    QTimer m_timer;
    int m_iPasses = 0;
    int m_iPassesSinceCancel = 0;
    bool m_bLightLevelsSet = false;
    bool m_bCloseRequested = false;
    std::string m_strSettingsIni;
    std::string m_strSettingsBaseName;
    std::string m_strSubSerialMask = "???XXXX????????";
    std::string m_strDelayedLogRoot;

    QLabel* m_pStatusText = nullptr;
    CMeasureWavelength_Result_Control* m_pResult = nullptr;
    CFilterEdit* m_pSerial = nullptr;
    QPushButton* m_pContinue = nullptr;
    QLabel* m_pElapsed = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pExit = nullptr;
    CMeasureWavelengthControl* m_pSpectrum = nullptr;
    QLabel* m_pLogTo = nullptr;
};

}  // namespace qln::checkbench
