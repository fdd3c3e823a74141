// "A2 CIS Position Adjustment": the six edge views (both ends of CIS A, B
// and C) live while a technician turns the screws, the three CIS views on
// request in one colour, and at the end the six ends' values recorded in the
// host's results record. The set-up runs on its own thread; the measurement
// loop runs on the dialog's thread between message dispatches.
#pragma once
#include <QDialog>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "calport/CalportRecords.h"
#include "sidetrim/cis/CisViews.h"

class CPicture;

namespace sidetrim {

class CA2CISMeasurement;

// What the dialog asks of the scanner; the defaults use the measurement
// record and its scanner, a test puts its own.
struct CisDialogSteps {
    std::function<int()> setUp;                   // the scanner set-up (worker thread)
    std::function<int()> readNext;                // the next line
    std::function<const CPicture*()> picture;     // the measured picture
    std::function<void()> stopScanning;           // stop, calculations on, load
    std::function<void()> waitReady;              // paper ready after the records
    std::function<void()> refeedAndAdjust;        // "E&xit" without a running loop
    std::function<int()> cameraCount;             // the scanner's CIS count (3 without one)
    std::function<std::string()> familyCode;      // the model folder's name (empty without one)
};

// The steps on the measurement record and its scanner.
CisDialogSteps DefaultCisSteps(CA2CISMeasurement& measurement);

// Runs the set-up on its own thread with the parameter's running flag set,
// calling `whileWaiting` every 100 ms of the platform clock until it ends;
// its result is stored in the parameter and returned.
int RunSetUpThread(ScannerThreadParameter& thread, CA2CISMeasurement& measurement, const std::function<int()>& setUp,
                   const std::function<void()>& whileWaiting);

class CA2CISPositionAdjustmentDialog : public QDialog {
public:
    static constexpr int kTemplate = 10005;
    static constexpr int kCisA = 10044, kCisB = 10045, kCisC = 10043;
    static constexpr int kEdgeFirst = 10036;  // 10036..10041: A left .. C right
    static constexpr int kRed = 10002, kGreen = 10005, kBlue = 10006;
    static constexpr int kCaption = 10046, kClearMarkers = 10042, kElapsed = 10012, kLoad = 10015, kExit = 2;
    static constexpr int kStartTimer = 1;
    static constexpr int kStartMs = 50;
    // CIS C's margin and its edge views' offset, in millimetres.
    static constexpr double kCisCMarginMm = 7.0;

    explicit CA2CISPositionAdjustmentDialog(CA2CISMeasurement& measurement, QWidget* parent = nullptr);
    ~CA2CISPositionAdjustmentDialog() override;

    int DoModal();
    void OnInitDialog();
    void OnTimer(int timerId);
    // 0 none, 1 red, 2 green, 3 blue.
    void SetColour(int colour);
    void OnColourBox(int colour, bool on);
    void OnClearMarkers();
    void OnExit();

    void SetSteps(CisDialogSteps steps) { m_Steps = std::move(steps); }
    // Called after every line the loop drew, with the line's number (tests
    // turn a screw there).
    std::function<void(int)> m_fnAfterLine;
    CA2ScanViewControl& EdgeView(int edge) { return *m_pEdge[static_cast<size_t>(edge)]; }
    CA2CISViewControl& CisView(int cis) { return *m_pCis[static_cast<size_t>(cis)]; }
    int Colour() const { return m_iColour; }
    QString Text(int id) const;
    bool IsChecked(int id) const;
    bool IsEnabled(int id) const;
    bool IsShown(int id) const;
    // Lines the loop read and drew.
    int LinesMeasured() const { return m_iLines; }
    int SetUpResult() const { return m_Thread.result; }
    uint64_t StartSeconds() const { return m_uStartSeconds; }

    // Esc and the close box end the dialog as "E&xit" does, so that a
    // running loop never goes on behind a closed dialog.
    void reject() override;

private:
    void UpdateElapsed();

    CA2CISMeasurement& m_M;
    std::array<CA2CISViewControl*, 3> m_pCis{};
    std::array<CA2ScanViewControl*, 6> m_pEdge{};
    int m_iColour = 0;
    uint64_t m_uStartSeconds = 0;
    uint64_t m_uShownSeconds = UINT64_MAX;
    ScannerThreadParameter m_Thread;
    QTimer m_Timer;
    CisDialogSteps m_Steps;
    int m_iLines = 0;
    bool m_bInTimer = false;
    bool m_bExiting = false;
};

}  // namespace sidetrim
