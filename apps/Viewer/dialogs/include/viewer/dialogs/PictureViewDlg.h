// "Picture View Dialog" (13001): a scanned picture in the zoomable,
// scrollable picture view (13011) with its bars (13012 under it, 13013 right
// of it) and the information panel (13014) beside it; "&View Marked Pic"
// (13025) switches to the marked copy and is disabled without one; "&Exit"
// closes it. The light path adjustment's dialog of the same name, with this
// viewer's control ids; made without a parent and run modally. The pictures
// stay the caller's and must outlive the dialog.
#pragma once
#include "sidetrim/lightpath/PictureViewDialog.h"

class QKeyEvent;
class QPushButton;
class QScrollBar;

namespace qln::viewer {

class CPictureView_Dialog : public sidetrim::CPictureView_Dialog {
public:
    static constexpr int kTemplate = 13001;
    static constexpr int kView = 13011, kHorz = 13012, kVert = 13013, kInfo = 13014, kShowMarked = 13025, kExit = 2;

    // centreX, centreY: the picture column and row to centre on (-1: the
    // view's own); zoom: the view's zoom (0: its own).
    CPictureView_Dialog(CPicture* picture, CPicture* marked, int centreX = -1, int centreY = -1, int zoom = 0);
    ~CPictureView_Dialog() override;

    // Sets the views up (once) and runs the dialog modally.
    int DoModal();
    // The set-up of the modal run, also for tests that show the dialog.
    void InitDialog();

    QScrollBar& HorzBar() { return *m_pHorzBar; }
    QPushButton& ExitButton() { return *m_pExit; }
    QScrollBar& VertBar() { return *m_pVertBar; }

protected:
    // Enter is the dialog's default command (OK); "&Exit" and Escape cancel.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* m_pExit = nullptr;
    QScrollBar* m_pHorzBar = nullptr;
    QScrollBar* m_pVertBar = nullptr;
    bool m_bInitialized = false;
};

}  // namespace qln::viewer
