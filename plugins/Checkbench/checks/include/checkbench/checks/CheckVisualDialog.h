// The dialog of "64. Check Visually" (resource 10512) and the item. The
// dialog's threads only run the job; they never touch a widget: the dialog
// waits for a thread in a local event loop on its own thread, sets the
// elapsed time there and then shows what the job scanned.
#pragma once
#include <QDialog>

#include <memory>
#include <string>

#include "checkbench/checks/CheckVisually.h"
#include "checkbench/drawing/DrawControle.h"
#include "plugins/BaseTestItem.h"

class QLabel;
class QPushButton;
class QScrollBar;

namespace qln::worker {
class CDrawPicture;
}

namespace qln::checkbench {

class CCheckVisualDialog : public QDialog {
public:
    static constexpr int kDialogId = 10512;
    static constexpr int kOkId = 1;
    static constexpr int kFailedId = 2;
    static constexpr int kElapsedId = 8030;
    static constexpr int kDoTestId = 8031;
    static constexpr int kPictureId = 8032;
    static constexpr int kHScrollId = 8033;
    static constexpr int kVScrollId = 8034;
    static constexpr int kSliderId = 8035;
    static constexpr int kTextId = 8036;
    static constexpr int kViewMonoId = 8047;
    static constexpr int kBasicCalId = 8048;
    static constexpr int kPaperPosition = 21600;

    explicit CCheckVisualDialog(CCheckVisually& job, QWidget* parent = nullptr);
    ~CCheckVisualDialog() override;

    int DoModal();
    void OnInitDialog();
    void OnDoTest();
    void OnBasicCal();
    void OnViewMono();
    void OnOK();
    void OnFailed();
    // The slider's change notice.
    void OnBlackPointChanged();

    CDrawControle& PictureControl() { return *m_pPicture; }
    CDrawControle& SliderControl() { return *m_pSliderControl; }
    CDrawHorizontalSlider& Slider() { return m_slider; }
    qln::worker::CDrawPicture* PictureItem() { return m_pPictureItem.get(); }
    // Whether the grey picture is the one shown (the process-wide flag).
    static bool ShowingMono();
    static void SetShowingMono(bool mono);
    bool HaveColourPicture() const { return m_bHaveColour; }

protected:
    void reject() override { OnFailed(); }

private:
    // Runs the job's work on a thread and waits here, the elapsed time
    // counting every second.
    void RunThread(QlnResult (CCheckVisually::*work)());
    void EnableButtons(bool enable);
    // A new picture item over the picture (null: empty), with the display table.
    void ShowPicture(const CPicture* picture);
    void Close();

    CCheckVisually& m_job;
    CDrawHorizontalSlider m_slider;
    std::unique_ptr<qln::worker::CDrawPicture> m_pPictureItem;
    CDrawControle* m_pPicture = nullptr;
    CDrawControle* m_pSliderControl = nullptr;
    QScrollBar* m_pHScroll = nullptr;
    QScrollBar* m_pVScroll = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pFailed = nullptr;
    QPushButton* m_pDoTest = nullptr;
    QPushButton* m_pBasicCal = nullptr;
    QPushButton* m_pViewMono = nullptr;
    QLabel* m_pElapsed = nullptr;
    QLabel* m_pText = nullptr;
    bool m_bClosing = false;
    // The colour picture held data after the last "Do Test".
    bool m_bHaveColour = false;
};

class CCheckVisually_Test : public BaseTestItem3 {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override { return Run(scannerHandle); }
};

std::unique_ptr<BaseTestItem> MakeCheckVisuallyItem();

}  // namespace qln::checkbench
