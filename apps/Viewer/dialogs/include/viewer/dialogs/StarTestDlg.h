// "Star test" (13003): a star test file's sweeps, loaded from the path the
// main dialog hands over (timer 1) or with "&Load", printed with "&Print".
#pragma once
#include <QDialog>

#include <memory>
#include <string>

#include "controls/BasicTestControl.h"
#include "viewer/StarTest.h"
#include "viewer/dialogs/ViewerDlg.h"

class QPushButton;

namespace qln::viewer {

// The plot until the star test's own plot control takes its place: the
// selected sweep's X and Y vibration over its rows.
class CStarTestVibrationPlot : public qln::controls::CBasicTestControl {
public:
    explicit CStarTestVibrationPlot(QWidget* parent = nullptr) : CBasicTestControl(parent) {}
    bool DrawTest(QPainter* dc, int width, int height) override;
    void SetStarTest(CStarTest* test) { m_pTest = test; }
    bool m_bWaiting = false;

private:
    CStarTest* m_pTest = nullptr;
};

class CStarTest_Dialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 13003;
    explicit CStarTest_Dialog(QWidget* parent = nullptr, const std::string& path = {});
    ~CStarTest_Dialog() override;

    // The process's star test dialog, for the plot's row callback.
    static CStarTest_Dialog* s_pDialog;

    void OnInitDialog();
    void OnTimer1();
    void OnLoad();
    void OnPrint();
    void OnExit();

    CStarTest* StarTest() { return m_pStarTest.get(); }
    CStarTestVibrationPlot* Plot() { return m_pPlot; }
    QPushButton* Button(int id) const;
    bool TimerPending() const { return m_iTimer != 0; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::string m_szPath;  // at most 259 characters
    std::unique_ptr<CStarTest> m_pStarTest;
    CStarTestVibrationPlot* m_pPlot = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pExit = nullptr;
    QPushButton* m_pLoad = nullptr;
    QPushButton* m_pPrint = nullptr;
    int m_iTimer = 0;
};

void RegisterStarTestDialog(ViewerRegistry& registry);

}  // namespace qln::viewer
