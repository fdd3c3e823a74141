// The running-test dialog of the interactive panel items: it calls the
// item's Init, then Update about ten times a second, shows every present key
// or sensor with its live state and whether it has been operated, and ends
// with a verdict: passed when every present entry changed at least twice.
#pragma once
#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

#include "controls/BasicTestControl.h"
#include "panelprobe/PanelTests.h"

class QLabel;
class QPushButton;
class QCloseEvent;
class CScanner;
class CResults_Base;

namespace qln::optotune {
class CGhostKeysControl;
}

namespace panelprobe {

inline constexpr int kAutoStartTimerId = 1;
inline constexpr int kAutoStartMs = 100;
inline constexpr uint32_t kPollMs = 100;
inline constexpr uint32_t kAutoFinishMs = 1000;
inline constexpr uint32_t kCloseSettleMs = 200;

// Symbols of the list (the test controls' kinds).
inline constexpr int kTickSymbol = 1;
inline constexpr int kCrossSymbol = 2;
inline constexpr int kLitLampSymbol = 7;
inline constexpr int kGreyLampSymbol = 8;
inline constexpr int kSymbolSize = 5;

// The entry list. It borrows the list of the dialog's loop; once the loop has
// freed it the pointer is cleared and a redraw keeps the last picture.
class CPanelprobeControl : public qln::controls::CBasicTestControl {
public:
    explicit CPanelprobeControl(QWidget* parent = nullptr) : CBasicTestControl(parent) {}
    bool DrawTest(QPainter* dc, int width, int height) override;
    // Stores the list, derives every entry's symbols and redraws.
    void SetList(PanelEntry* list, int count);

    PanelEntry* m_pList = nullptr;
    int m_iCount = 0;
    // The row and font height of the last drawing.
    int m_iRowHeight = 0;
    int m_iFontHeight = 0;
};

// The instruction line: word-wrapped text.
class CDrawMessage : public qln::controls::CBasicTestControl {
public:
    explicit CDrawMessage(QWidget* parent = nullptr) : CBasicTestControl(parent) {}
    bool DrawTest(QPainter* dc, int width, int height) override;
    void SetText(const std::string& text) { m_strText = text; }
    const std::string& Text() const { return m_strText; }

private:
    std::string m_strText;
};

class CTest_Running_Dialog : public QDialog {
public:
    static constexpr int kDialogId = 1503;
    static constexpr int kMessageId = 1008;
    static constexpr int kListId = 1005;
    static constexpr int kGhostKeysId = 1157;
    static constexpr int kTimeId = 1006;
    static constexpr int kStartId = 156;
    static constexpr int kPassId = 157;
    static constexpr int kExitId = 155;

    explicit CTest_Running_Dialog(QWidget* parent = nullptr);
    ~CTest_Running_Dialog() override;

    // OnInitDialog, then the modal loop.
    int DoModal();
    void OnInitDialog();
    void OnTimer(int timerId);
    // Start and stop of the test loop (button 156, and the auto start).
    void OnStart();
    void OnExit();
    void OnPass();

    // The verdict the item reads after the dialog.
    bool Failed() const { return m_bExitMeansFail || m_bFailed; }

    std::string m_strTitle;
    CScanner* m_pScanner = nullptr;
    CResults_Base* m_pResults = nullptr;
    CPanelTestItem* m_pItem = nullptr;
    bool m_bAutoStart = true;
    bool m_bAutoFinish = false;
    bool m_bLedMode = false;

    // Called after each pass's message dispatch (tests script the operator
    // and the scanner here).
    std::function<void(CTest_Running_Dialog&)> m_onPass;

    bool Running() const { return m_bRunning; }
    bool StopAsked() const { return m_bStop; }
    bool ShowsGhostKeys() const { return m_bShowGhostKeys; }
    bool AutoStartTimerActive() const { return m_autoStart.isActive(); }
    int AutoStartInterval() const { return m_autoStart.interval(); }
    CPanelprobeControl& List() { return *m_list; }
    CDrawMessage& Message() { return *m_message; }
    qln::optotune::CGhostKeysControl& GhostKeys() { return *m_ghostKeys; }
    QLabel* TimeLabel() const { return m_time; }
    QPushButton* StartButton() const { return m_start; }
    QPushButton* PassButton() const { return m_pass; }
    QPushButton* ExitButton() const { return m_exit; }

    // Esc: stop, the verdict as it stands.
    void reject() override;

protected:
    // The close box always fails.
    void closeEvent(QCloseEvent* event) override;

private:
    void Close();
    void EndDialog();
    void ShowTime(const char* format, uint64_t startMs);

    bool m_bStop = false;
    bool m_bRunning = false;
    bool m_bFailed = true;
    bool m_bExitMeansFail = false;
    bool m_bShowGhostKeys = false;
    bool m_bEnded = false;
    QTimer m_autoStart;
    CPanelprobeControl* m_list = nullptr;
    CDrawMessage* m_message = nullptr;
    qln::optotune::CGhostKeysControl* m_ghostKeys = nullptr;
    QLabel* m_time = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_pass = nullptr;
    QPushButton* m_exit = nullptr;
};

}  // namespace panelprobe
