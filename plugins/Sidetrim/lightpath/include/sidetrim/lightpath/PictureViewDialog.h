// "Picture View Dialog" (template 10002): a picture in the picture view with
// its scroll bars and an information view beside it, a check box that
// switches to the marked picture, and "&Exit". Modeless; owned by the dialog
// that opens it. The pictures are not owned and must outlive the dialog.
#pragma once
#include <QDialog>
#include <QString>

class CPicture;
class QCheckBox;
class QScrollBar;

namespace qln::controls {
class CPictureView_Control;
}

namespace sidetrim {

class CPictureView_Dialog : public QDialog {
public:
    static constexpr int kTemplate = 10002;
    static constexpr int kView = 10026, kHorz = 10028, kVert = 10029, kInfo = 10030, kShowMarked = 10027, kExit = 2;

    // centre: the picture position to centre on; zoom: the view's zoom (0:
    // the view's own).
    CPictureView_Dialog(CPicture* picture, CPicture* marked, int centreX, int centreY, int zoom,
                        QWidget* parent = nullptr);
    ~CPictureView_Dialog() override;

    void OnInitDialog();
    void SetCheckCaption(const QString& caption) { m_sCheckCaption = caption; }
    void OnShowMarked(bool on);

    qln::controls::CPictureView_Control& View() { return *m_pView; }
    qln::controls::CPictureView_Control& Info() { return *m_pInfo; }
    QCheckBox& ShowMarkedBox() { return *m_pShowMarked; }

private:
    CPicture* m_pPicture;
    CPicture* m_pMarked;
    int m_iCentreX, m_iCentreY, m_iZoom;
    QString m_sCheckCaption = "View Marked Pic";
    qln::controls::CPictureView_Control* m_pView;
    qln::controls::CPictureView_Control* m_pInfo;
    QScrollBar* m_pHorz;
    QScrollBar* m_pVert;
    QCheckBox* m_pShowMarked;
};

}  // namespace sidetrim
