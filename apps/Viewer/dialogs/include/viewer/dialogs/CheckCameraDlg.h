// "Check Camera Adjustments Test" (dialog 406): the camera adjustment check
// picture, whole or magnified around a movable centre, with its grid, and
// "&Open", "&Save" and the printout of the whole picture.
#pragma once
#include <QDialog>
#include <QImage>

#include <string>

#include "pictures/Picture.h"
#include "viewer/CheckPicture.h"
#include "viewer/dialogs/ViewerDlg.h"

class QLabel;
class QPushButton;
class QScrollBar;
class QAction;
class QMenuBar;
class QPainter;

namespace qln::viewer {

class CKelvor_x200_Check_Camera_Adjustment_Test_Dialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kViewWidth = 640;
    static constexpr int kViewHeight = 256;

    explicit CKelvor_x200_Check_Camera_Adjustment_Test_Dialog(QWidget* parent = nullptr);
    ~CKelvor_x200_Check_Camera_Adjustment_Test_Dialog() override;

    void SetFileName(const std::string& path) { m_path = path; }
    // False when the picture could not be made (the dialog then ends).
    bool LoadFile();
    void UpdateScrollBar();
    void ClampCentre();
    // The start; false when the dialog ends at once.
    bool OnInitDialog();

    void OnZoomAll();
    void OnFileOpen();
    void OnFileSave();
    void OnPrint();
    void OnCommand(int command);
    void OnLeftButtonDown(int px);
    void OnRightButtonDown(int px);
    void OnHScroll(int action, int position);
    void OnSize(int width, int height);
    void PaintView(QPainter& dc) const;
    void PrintPage(QPainter& page, int pageWidth, int pageHeight) const;

    const CheckView& View() const { return m_view; }
    CheckView& View() { return m_view; }
    const CheckFile& File() const { return m_file; }
    const CPicture& Picture() const { return m_picture; }
    const std::string& FilePath() const { return m_path; }
    QWidget* client() const { return m_client; }
    QLabel* scaleLabel() const { return m_scaleText; }  // 1040
    QPushButton* exitButton() const { return m_exit; }  // 1
    QPushButton* zoomAllButton() const { return m_zoomAll; }  // 1013
    QScrollBar* horizontalBar() const { return m_bar; }
    QAction* openAction() const { return m_open; }    // 57601
    QAction* saveAction() const { return m_save; }    // 57603
    QAction* printAction() const { return m_print; }  // 57607
    QAction* exitAction() const { return m_exitMenu; }  // 32774
    QAction* aboutAction() const { return m_about; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Changed();

    std::string m_path;
    CheckFile m_file;
    CPicture m_picture;
    QImage m_image;  // over m_picture's bytes
    CheckView m_view;
    bool m_initialised = false;
    QWidget* m_client = nullptr;
    QLabel* m_scaleText = nullptr;
    QPushButton* m_exit = nullptr;
    QPushButton* m_zoomAll = nullptr;
    QScrollBar* m_bar = nullptr;
    QMenuBar* m_menu = nullptr;
    QAction* m_open = nullptr;
    QAction* m_save = nullptr;
    QAction* m_print = nullptr;
    QAction* m_exitMenu = nullptr;
    QAction* m_about = nullptr;
};

void RunCheckCameraDialog(QWidget* parent, const ViewerRequest& request);
// The hand-on of the light-profile viewers ("[G3 Light Profile]", the 13900
// mark, the third-generation profiles; the 13900 kind itself reaches the
// light-profile viewer first).
void RegisterCheckCameraDialog(ViewerRegistry& registry);

}  // namespace qln::viewer
