// The automatic camera stitch (template 208): on scanners with camera motors
// it adjusts the scanner, scans the stitch test sheet with the auto-stitch
// engine, shows one stitch area in the stitch area picture control, aligns
// the cameras vertically with their motors, stitches horizontally from the
// sheet's vertical and diagonal lines, moves a camera by hand, edits the
// stitch values of cameras A, C and D, saves the areas as stitch files and
// prints the shown one.
//
// Every scan, adjustment and motor step runs on a std::thread of its own, one
// at a time, while the dialog sleeps 200 ms per poll through stitch::Pace and
// pumps its event loop; boxes of those threads go through the operator seam.
#pragma once
#include <QDialog>
#include <QTimer>

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "calport/CalportRecords.h"
#include "stitch/StitchAreaControl.h"

class CAutoStitch;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QSpinBox;
class QGroupBox;

namespace stitch {

// The direction pictures by their control numbers (0: none shown).
enum DirectionPicture : int {
    kNoDirection = 0,
    kRedClockwise = 1032,
    kGreenClockwise = 1033,
    kRedAnticlockwise = 1034,
    kGreenAnticlockwise = 1035,
    kAlignedTick = 1036,
    kNoAutoStitchMark = 1042,
};

// The picture for a vertical difference d of the shown pair with the limit;
// mapping P or N (see UsesMappingP). kNoDirection outside (-100, 100).
int ChooseDirectionPicture(double d, double limit, bool mappingP);
// Mapping P: area AB of a colour scanner, areas BC and CD of a monochrome
// one, area AB of a monochrome generation-4 scanner with exactly 2 cameras.
bool UsesMappingP(bool colour, int generation, int cameras, int area);
// The wait box's text after `ticks` polls of 200 ms.
std::string ElapsedText(int ticks);
// The box for the engine's not-ready reason.
std::string NotReadyReasonText(int reason);
// The camera whose motor moves for a stitch area: A for AB, else area + 1.
inline int MovedCamera(int area) { return area == 0 ? 0 : area + 1; }
// The amount of a manual move from the edit's text: 0 to 15000, a text that
// is not a number counting as 0; `shown` gets the edit's new text when the
// amount was changed (else stays).
int ClampMoveAmount(const std::string& text, std::string* shown);

// The consecutive horizontal stitch runs that asked for a re-stitch, kept
// while the plug-in is loaded.
int RestitchCount();
// The check after a horizontal stitch over the pairs' diagonal differences:
// fills the status text ("%c%c : Diff = %6.2f  Restitch = %d" lines), counts
// the run and gives the line to log: the re-stitch line while a difference
// lies beyond 0.75 for fewer than three runs in a row, else the status text
// (the count then starts again).
std::string RestitchCheck(const std::vector<double>& diffs, std::string& status);
void SetRestitchCountForTesting(int count);

class CAutoCameraStitch_Dialog : public QDialog {
public:
    static constexpr int kTemplate = 208;
    static constexpr int kMaxMove = 15000;
    static constexpr int kFinePasses = 30;
    static constexpr const char* kCaption = "Auto Camera Stitch";
    static constexpr const char* kFactoryIni = "Fct_Kaldor6.ini";

    explicit CAutoCameraStitch_Dialog(QWidget* parent = nullptr);
    ~CAutoCameraStitch_Dialog() override;

    // The engine (not owned) with the opened scanner attached, before the dialog runs.
    void SetAutoStitch(CAutoStitch* engine);
    CSMStitchControle& PictureControl() { return *m_picture; }

    // The start (OnInitDialog): runs once when the dialog is first shown;
    // the start-up adjustment follows 100 ms later on timer 1.
    void InitDialog();
    void OnTimer();
    QTimer& StartupTimer() { return m_startupTimer; }
    bool StartupDone() const { return m_startupDone; }

    // The operations.
    bool ScanSheet();
    void ScanAndShow();
    void ShowDirection();
    // Runs `job` on a worker while the wait box "Adjusting..." counts the
    // elapsed time (the start-up's adjustments); the job's result.
    int RunWithWaitBox(const std::function<int()>& job);
    int RunAlignmentStep(int pair, int step);
    void EvaluateAlignment(int counter, bool& ab, bool& bc, bool& cd, bool evaluate);
    void RunVerticalAlignment();
    void RunHorizontalStitch();
    void OnLeftButton();
    void OnRightButton();
    void OnRescan();
    void LoadStitchValues();
    void ShowStitchValueRows(bool show);
    void EnableControls(bool on);
    void OnHorizontalStitch();
    void OnVerticalAlignment();
    void OnView(int area);
    void OnToggleMarker();
    void OnToggleZoom();
    void SaveStitchAreas();
    void OnPrint();
    void ShowNotReadyReason();

    // What the dialog holds (tests read it).
    int VisibleDirection() const;
    bool Busy() const { return m_busy; }
    bool StopFlag() const { return m_stop; }
    bool SaveAllFlag() const { return m_saveAll; }
    bool DiagnosticMode() const { return m_diagnostic; }
    const std::string& StatusText() const { return m_status; }
    bool ThreadRunning() const { return m_threadRunning; }
    // The alignment step's hand-over (the worker reads pair and step, writes the result).
    int StepPair() const { return m_stepPair; }
    // Called after each evaluation of the vertical alignment (tests press
    // "&Stop Align." or change the station there).
    std::function<void(int counter)> onEvaluated;

    void reject() override;
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    // Runs `job` on a worker over m_thread, waiting with 200 ms polls; with
    // the wait box "Adjusting..." when `withWaitBox`.
    void RunWorker(const std::function<int()>& job, bool withWaitBox);
    void RunWithWaitDialog();
    void Message(const std::string& text);
    void Refresh();
    void MoveCamera(bool forward);
    int CameraCount() const;
    std::string ProgramIniPath() const;

    CAutoStitch* m_engine = nullptr;
    CSMStitchControle* m_picture = nullptr;
    QScrollBar* m_horizontal = nullptr;
    QScrollBar* m_vertical = nullptr;
    QPushButton* m_exit = nullptr;
    QPushButton* m_horizontalStitch = nullptr;
    QPushButton* m_verticalAlignment = nullptr;
    QPushButton* m_left = nullptr;
    QPushButton* m_right = nullptr;
    QLineEdit* m_amount = nullptr;
    std::array<QPushButton*, 3> m_viewButtons{};
    std::array<QLabel*, 6> m_directions{};
    QLabel* m_verticalDiff = nullptr;
    QPushButton* m_toggleMarker = nullptr;
    QPushButton* m_toggleZoom = nullptr;
    QGroupBox* m_valuesGroup = nullptr;
    std::array<QLabel*, 3> m_valueLabels{};
    std::array<QSpinBox*, 3> m_valueEdits{};
    QLabel* m_legend = nullptr;
    QPushButton* m_rescan = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_print = nullptr;
    QCheckBox* m_saveAllBox = nullptr;

    QTimer m_startupTimer;
    bool m_initialised = false;
    bool m_startupDone = false;
    bool m_diagnostic = false;
    bool m_stop = false;
    bool m_busy = false;
    bool m_saveAll = false;
    bool m_threadRunning = false;
    ScannerThreadParameter m_thread;
    std::string m_status;
    // The alignment step handed to its worker (one runs at a time).
    int m_stepPair = 0;
    int m_step = 0;
    int m_stepResult = 0;
};

}  // namespace stitch
