// "Star test" (13003): a star test file's sweeps, loaded from the path the
// main dialog hands over (timer 1) or with "&Load", printed with "&Print".
#pragma once
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "pictures/Picture.h"
#include "viewer/StarTest.h"
#include "viewer/dialogs/StarTestPlot.h"
#include "viewer/dialogs/ViewerDlg.h"

class QPushButton;

namespace qln::viewer {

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
    // The plot's curves of the selected sweep.
    void RebuildCurves();
    // The row callback of the plot: the picture view of the row (the
    // selected sweep's raw picture with the tracks marked). False when there
    // is no picture to show.
    bool OnPlotRow(int row);
    // The picture view before it runs (a test answers it); null: it runs.
    std::function<void(class CPictureView_Dialog&)> m_pictureViewHook;

    CStarTest* StarTest() { return m_pStarTest.get(); }
    CA2_StarTest_Control* Plot() { return m_pPlot; }
    QPushButton* Button(int id) const;
    bool TimerPending() const { return m_iTimer != 0; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::string m_szPath;  // at most 259 characters
    std::unique_ptr<CStarTest> m_pStarTest;
    CA2_StarTest_Control* m_pPlot = nullptr;
    int m_iRow = -1;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pExit = nullptr;
    QPushButton* m_pLoad = nullptr;
    QPushButton* m_pPrint = nullptr;
    int m_iTimer = 0;
};

void RegisterStarTestDialog(ViewerRegistry& registry);

}  // namespace qln::viewer
