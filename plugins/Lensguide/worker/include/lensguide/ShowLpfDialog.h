// CCAW_Show_LPF: the wizard's "Light Profile" window, a modeless dialog on
// the GUI thread with the light profile control over its width and a
// horizontal scroll bar below. The measuring worker opens and closes it and
// hands it a copy of every pass's line (UpdateProfile, a queued call); the
// window zooms, scrolls and shows the pixel under the cursor in its title.
// Escape does not close it.
#pragma once
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "controls/LPFControle.h"

class CContScan;
class QScrollBar;

namespace lensguide {

class CCameraAdjustment_Thread;
struct LpfFeed;

// Dialog 751 in pixels: 481 x 202 dialog units of "MS Sans Serif" 8 (a
// dialog unit is a quarter of the 6-pixel character width across and an
// eighth of the 13-pixel height down).
inline constexpr int DluX(int x) { return (x * 6 + 2) / 4; }
inline constexpr int DluY(int y) { return (y * 13 + 4) / 8; }

class CCAW_Show_LPF : public QDialog {
public:
    explicit CCAW_Show_LPF(QWidget* parent = nullptr);
    ~CCAW_Show_LPF() override;

    // The set-up of the control: display mode 1, the scroll bar, the first
    // display kind, the stored window rectangle, zoom-out in the upper half.
    bool OnInitDialog();
    // Shows a pass's line (GUI thread).
    void UpdateProfile(const LpfFeed& feed);
    bool IsPainted() const { return m_bPainted; }
    // Escape and the close button do nothing: the worker closes the window.
    void reject() override {}
    void OnCancel() {}

    qln::controls::CLPFControle& Control() { return *m_pControl; }
    QScrollBar* ScrollBar() const { return m_pScrollBar; }

    CContScan* m_pContScan = nullptr;
    CCameraAdjustment_Thread* m_pWorker = nullptr;
    bool m_bKeyHandled = false;
    bool m_bFirstUpdate = true;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnMouseMove(const QPoint& point);
    qln::controls::CLPFControle* m_pControl = nullptr;
    QScrollBar* m_pScrollBar = nullptr;
    bool m_bPainted = false;
    std::string m_strCaption;
    std::vector<uint8_t> m_Markers;
};

}  // namespace lensguide
