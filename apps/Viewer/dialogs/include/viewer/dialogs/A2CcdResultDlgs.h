// The two A2 CCD result viewers, each over its own `CSidetrimCCD` and the
// light path plots of `qln_camera_views`:
//
// - `CAdjustCenterCCD_Dialog`, "Scan-Line Positioning" (dialog 145):
//   "[Scan-Line Positioning]" and "[Adjust Center CCD]" files.
// - `CVerticalCameraVerification_Dialog`, "Mirror Carriage Adjustment"
//   (dialog 146): "[Mirror Carriage Adjustment]" and "[Vertical Camera
//   Verification]" files, with the track bar over the rows.
//
// The developer boxes (colours, section, track bar) are shown only with the
// factory test ini. Timer 1 loads the file 50 ms after the dialog is shown;
// every paint of the dialog starts timer 2, which redraws the plot 50 ms
// later.
#pragma once
#include <QBasicTimer>
#include <QDialog>

#include <memory>
#include <string>

#include "camera/views/LightPathViews.h"

class CSidetrimCCD;
class QCheckBox;
class QPushButton;
class QSlider;

namespace qln::viewer {

class ViewerRegistry;

// What both dialogs share: the measurement object, the file name, the two
// timers and the redraw count (tests).
class CA2CcdResultDialog : public QDialog {
public:
    static constexpr int kLoadTimer = 1, kPaintTimer = 2, kTimerMs = 50;
    static constexpr size_t kMaxFileName = 260;

    ~CA2CcdResultDialog() override;
    // The path to show (cut to 260 characters as the opener's buffer is).
    void SetFileName(const std::string& path);
    const std::string& FileName() const { return m_szFileName; }
    CSidetrimCCD& CCD() { return *m_pCCD; }
    // The timer ids running (0: none).
    int LoadTimerId() const { return m_iLoadTimer; }
    int PaintTimerId() const { return m_iPaintTimer; }
    int Redraws() const { return m_iRedraws; }
    // The plot's verdict: 0, or the code of error 1101.
    int32_t ResultCode() const { return m_iResultCode; }
    void OnTimer(int id);
    void OnCommand(int command);
    QCheckBox* Box(int id) const;
    QPushButton* Button(int id) const;

protected:
    explicit CA2CcdResultDialog(QWidget* parent);
    virtual qln::controls::CBasicTestControl& Plot() = 0;
    // Reads m_szFileName into the measurement object.
    virtual void ReadFile(const std::string& path) = 0;
    void RedrawPlot();
    void StartTimer(int id);
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void AddBox(int id, const char* text, bool* flag, int x, int y);
    QPushButton* AddButton(int id, const char* text, int x, int y);
    void CentreOnScreen();

    std::unique_ptr<CSidetrimCCD> m_pCCD;
    std::string m_szFileName;
    int m_iLoadTimer = 0;
    int m_iPaintTimer = 0;
    int m_iRedraws = 0;
    int32_t m_iResultCode = 0;
    bool m_bShown = false;
    QBasicTimer m_LoadTimer, m_PaintTimer;
};

class CAdjustCenterCCD_Dialog : public CA2CcdResultDialog {
public:
    static constexpr int kTemplate = 145;
    static constexpr int kPlot = 10001, kLoad = 1117, kPrint = 1094, kExit = 2;
    static constexpr int kViewRed = 10002, kViewGreen = 10005, kViewBlue = 10006, kViewRear = 10007,
                         kViewFront = 10008, kViewSection = 10009;
    explicit CAdjustCenterCCD_Dialog(QWidget* parent = nullptr);
    ~CAdjustCenterCCD_Dialog() override;
    void OnInitDialog();
    void OnLoad();
    void OnPrint();
    void OnExit();
    qln::camera::views::CAdjustCenterCCD_Control& Control() { return *m_Control; }

protected:
    qln::controls::CBasicTestControl& Plot() override { return *m_Control; }
    void ReadFile(const std::string& path) override;

private:
    qln::camera::views::CAdjustCenterCCD_Control* m_Control;
};

class CVerticalCameraVerification_Dialog : public CA2CcdResultDialog {
public:
    static constexpr int kTemplate = 146;
    static constexpr int kPlot = 10003, kSlider = 10010, kLoad = 10019, kPrint = 1094, kExit = 8;
    static constexpr int kViewRed = 10002, kViewGreen = 10005, kViewBlue = 10006, kViewRear = 10007,
                         kViewFront = 10008, kViewSection = 10009, kViewLineFront = 10013, kViewLineRear = 10014,
                         kViewCutting = 10016;
    explicit CVerticalCameraVerification_Dialog(QWidget* parent = nullptr);
    ~CVerticalCameraVerification_Dialog() override;
    void OnInitDialog();
    void OnLoad();
    void OnPrint();
    // The track bar's custom-draw notification: a redraw only when its
    // position is another row than the selected one.
    void OnCustomDrawSlider();
    qln::camera::views::CVerticalCameraVerification_Control& Control() { return *m_Control; }
    QSlider& Slider() { return *m_Slider; }

protected:
    qln::controls::CBasicTestControl& Plot() override { return *m_Control; }
    void ReadFile(const std::string& path) override;

private:
    qln::camera::views::CVerticalCameraVerification_Control* m_Control;
    QSlider* m_Slider;
};

// Rows 7 and 8 of the dispatch.
void RegisterA2CcdResultDialogs(ViewerRegistry& registry);

}  // namespace qln::viewer
