// The stitch area selection (template 197), the first dialog of the stitching
// test for every scanner outside family 5: it prepares the scanner (paper
// loaded, the outside global functions run when the status asks for an
// adjustment), lets the technician choose a stitch area and an image offset
// and opens the manual stitching dialog for it, the same dialog for a stored
// stitch file, or the stitch values. Scanners whose page 0xC1 byte 3 is above
// 66 get the automatic camera stitch instead, 50 ms after the dialog opens.
#pragma once
#include <QDialog>
#include <QTimer>

#include <array>
#include <functional>
#include <string>

#include "scanner/CScanner.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace stitch {

class CAutoCameraStitch_Dialog;
class CStitch_Test_Dialog;
class CView_Stitch_Values_Dialog;

// The manual stitching dialog's first scan row (1/1200 inch) for the offset
// edit's text, read as atoi reads it: text that is no number gives 0, a value
// outside the edit's range is used as typed.
int ImageOffsetRowFromText(const std::string& text);

class CStitch_Area_Select_Dialog : public QDialog {
public:
    static constexpr int kTemplate = 197;
    static constexpr int kStartupTimer = 2;
    static constexpr int kStartupMs = 50;
    // Page 0xC1 byte 3 above this: the automatic camera stitch.
    static constexpr int kAutomaticFromByte3 = 66;

    explicit CStitch_Area_Select_Dialog(QWidget* parent = nullptr);
    ~CStitch_Area_Select_Dialog() override;

    void SetHandle(int handle) { m_handle = handle; }
    void SetCameraCount(int cameras) { m_cameras = cameras; }

    // The start (OnInitDialog): once, when the dialog is first shown.
    void InitDialog();
    // Timer 2: the automatic camera stitch, then the dialog closes as OK.
    void OnTimer(int timer);
    // The commands of the template and 100-104 (no control).
    void OnCommand(int id);

    CScanner& Scanner() { return m_scanner; }
    int StitchArea() const { return m_area; }
    int ScannerMode() const { return m_mode; }
    int ViewFileFlag() const { return m_viewFile; }
    int ImageOffset() const { return m_imageOffset; }
    QTimer& StartupTimer() { return m_timer; }
    bool StartupTimerStarted() const { return m_timerStarted; }

    // Seams of the tests: what runs a made dialog instead of its modal
    // loop (the dialog is set up as it would run; its result is returned).
    std::function<int(CStitch_Test_Dialog&)> runStitchDialog;
    std::function<int(CAutoCameraStitch_Dialog&)> runAutomaticDialog;
    std::function<int(CView_Stitch_Values_Dialog&)> runValuesDialog;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OpenStitchDialog();
    void ShowStitchValues();

    int m_handle = -1;
    int m_cameras = 0;
    CScanner m_scanner;
    int m_imageOffset = 0;
    int m_viewFile = 0;
    int m_mode = 0;
    int m_area = 0;
    bool m_initialised = false;
    bool m_timerStarted = false;
    QTimer m_timer;
    std::array<QPushButton*, 3> m_areaButtons{};
    QGroupBox* m_modeGroup = nullptr;
    std::array<QRadioButton*, 3> m_modeButtons{};
    QLineEdit* m_offset = nullptr;
    QSpinBox* m_upDown = nullptr;
};

}  // namespace stitch
