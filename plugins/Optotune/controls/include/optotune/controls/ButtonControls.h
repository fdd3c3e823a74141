// The row of small button panels of the camera alignment tool: the camera
// side selector with the align switches, the centre X list, the gain and
// offset editor, the recorder panel, the displacement switches, the overall
// result, the vertical alignment panel and the light level panel. Each draws
// its own push buttons in DrawTest, which only CBasicTestControl::Redraw
// calls (the tool dialog's scan loop and its 100 ms timer); a repaint copies
// the cached image. The geometry is ButtonMath.h's.
#pragma once
#include <array>
#include <memory>
#include <string>

#include "optotune/CameraToolRunRecord.h"
#include "optotune/controls/ButtonMath.h"
#include "optotune/controls/DrawItem.h"

class CContScan;
class CContScanOsa;
class CGainOffset;
class CLightLevelCalibration;
class COscilloscopeStitchAndAlignment;
class CScanner;
class QCheckBox;

namespace qln::optotune {

// The mark symbols: outline `thickness` times in black, filled with the colour.
void DrawTickInColour(CBasicTestControl* owner, QPainter* dc, int x, int y, int size, int thickness, COLORREF fill);
void DrawCrossInColour(CBasicTestControl* owner, QPainter* dc, int x, int y, int size, int thickness, COLORREF fill);
// Green tick and red cross.
void DrawTick(CBasicTestControl* owner, QPainter* dc, int x, int y, int size, int thickness);
void DrawCross(CBasicTestControl* owner, QPainter* dc, int x, int y, int size, int thickness);

class CButtonControl : public CBasicTestControl {
public:
    using CBasicTestControl::CBasicTestControl;
    // The bevel and the label; the face is not filled.
    void DrawButton(QPainter* dc, int left, int top, int right, int bottom, const std::string& label, bool pressed,
                    bool enabled);
    void DrawButtonItem(QPainter* dc, const ButtonItem& item);
    void DrawButtonRect(QPainter* dc, const ButtonRect& rect, const std::string& label, bool pressed, bool enabled);
    void DrawButtonArrow(QPainter* dc, const ButtonItem& item, bool up);

protected:
    // The button-face background, then the label font (height 12 by default)
    // centred and transparent.
    void FillFace(QPainter* dc);
    void LabelFont(QPainter* dc, int height = 12);
    void Text(QPainter* dc, int x, int y, const std::string& text, COLORREF colour, unsigned align = controls::TA_CENTER);
};

class CCameraSideControl : public CButtonControl {
public:
    using CButtonControl::CButtonControl;
    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDown(unsigned flags, QPoint point) override;
    void OnRButtonDown(unsigned flags, QPoint point) override;

    CContScan* m_pScan = nullptr;
    COscilloscopeStitchAndAlignment* m_pStitchAlign = nullptr;
    std::array<std::array<ButtonRect, 2>, kPanelCameras> m_rcSideButtons{};
    int m_iSelectedCamera = 0;
    int m_iSelectedSide = 1;
    std::array<ButtonRect, kPanelCameras> m_rcAlignButtons{};
};

class CCenterXCentererControl : public CButtonControl {
public:
    using CButtonControl::CButtonControl;
    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDown(unsigned flags, QPoint point) override;
    void OnRButtonDown(unsigned flags, QPoint point) override;

    KestroScanState* m_pState = nullptr;
    CContScan* m_pScan = nullptr;
    int m_iCameraCount = 0;
};

class CGainOffsetControl : public CButtonControl {
public:
    explicit CGainOffsetControl(QWidget* parent = nullptr);
    ~CGainOffsetControl() override;
    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDown(unsigned flags, QPoint point) override;
    void OnRButtonDown(unsigned flags, QPoint point) override;

    void SetScanner(CScanner* scanner);
    void SetGain(int value);
    void SetOffset(int value);

    std::unique_ptr<CGainOffset> m_pGainOffset;
    CScanner* m_pScanner = nullptr;
    int m_iCamera = 0;
    int m_iColour = 1;
    int m_iCameraCount = 0;
    std::array<ButtonRect, 6> m_rcPlus{};
    std::array<ButtonRect, 6> m_rcDigits{};
    std::array<int, 6> m_Digits{};
    std::array<ButtonRect, 6> m_rcMinus{};
    std::array<ButtonRect, kPanelCameras> m_rcCameras{};
    std::array<ButtonRect, 4> m_rcColours{};

private:
    // Both entries (first, first + 4) of the selected camera and colour; a
    // refused send puts them back and shows the previous digits.
    void SetPair(int value, int entry, int firstDigit);
};

class CReccordControl : public CButtonControl {
public:
    using CButtonControl::CButtonControl;
    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDown(unsigned flags, QPoint point) override;
    void OnRButtonDown(unsigned flags, QPoint point) override;

    CContScanOsa* m_pRecorder = nullptr;
    ButtonRect m_rcRecord, m_rcReplay, m_rcFreeze, m_rcStepForward, m_rcStepBackward, m_rcLogFile;
};

class CResultControl : public CBasicTestControl {
public:
    using CBasicTestControl::CBasicTestControl;
    bool DrawTest(QPainter* dc, int width, int height) override;

    KestroScanState* m_pState = nullptr;
};

// The displacement panel's switches: shown, then pair RG, GB, RB, "->" of
// rows 0-2 and "<-" of rows 0-2.
struct DisplacementSwitches {
    bool m_bShown = false;
    std::array<bool, 9> m_bSwitch{};
};

class CDisplacementControl : public CButtonControl {
public:
    using CButtonControl::CButtonControl;
    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDown(unsigned flags, QPoint point) override;
    void OnRButtonDown(unsigned flags, QPoint point) override;

    DisplacementSwitches* m_pDisplacement = nullptr;
    std::array<ButtonRect, 3> m_rcPairs{};
    std::array<ButtonRect, 6> m_rcMoves{};
};

// What the vertical alignment panel reads of the analysis (the OAP view's
// flags and geometry), taken from C3X; see the README.
struct OapViewValues {
    bool oapView = false;
    bool detected = false;
    bool good = false;
    double e = 0.0, f = 0.0, g = 0.0;
    std::array<double, 9> values{};  // [1] the last camera ... [n] camera A
    double mean = 0.0;
    double reference = 0.0;
};
OapViewValues ReadOapView(const C3X& analysis, int cameras);

class CVerticalAlignmentControl : public CButtonControl {
public:
    using CButtonControl::CButtonControl;
    ~CVerticalAlignmentControl() override;
    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDown(unsigned flags, QPoint point) override;
    void OnRButtonDown(unsigned flags, QPoint point) override;

    KestroScanState* m_pState = nullptr;
    QCheckBox* m_pTestingCheckBox = nullptr;
    int m_iCameraCount = 0;
    std::unique_ptr<ButtonItem> m_pCenterButton;
    std::unique_ptr<ButtonItem> m_pStopButton;
    std::array<std::unique_ptr<ButtonItem>, kPanelCameras> m_pUpButtons;
    std::array<std::unique_ptr<ButtonItem>, kPanelCameras> m_pDownButtons;
    int m_iLeftLabelX = 0;
    int m_iRightLabelX = 0;

private:
    CScanner* Scanner() const;
    void StopAllMotors();
    void DrawOapView(QPainter* dc, int width, int height);
};

class CLightLevelControl : public CButtonControl {
public:
    CLightLevelControl(QWidget* parent = nullptr);
    ~CLightLevelControl() override;
    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDown(unsigned flags, QPoint point) override;
    void OnRButtonDown(unsigned flags, QPoint point) override;

    void SetScanner(CScanner* scanner);
    void SetLevel(int level, int camera, int colour);
    void SetDigits(int level, int colour);
    void ApplyDigits();
    int SendLevels();

    // The calibration steps of every light level control.
    static int s_iStep;

    int m_iLastResult = 0;
    CContScan* m_pContScan = nullptr;
    int m_Levels[kPanelCameras][3] = {};
    CScanner* m_pScanner = nullptr;
    int m_iSelectedCamera = 0;
    int m_iCameraCount = 0;
    std::array<ButtonRect, 9> m_rcUp{};
    std::array<ButtonRect, 9> m_rcDigit{};
    std::array<int, 9> m_iDigits{};
    std::array<ButtonRect, 9> m_rcDown{};
    ButtonRect m_rcCalib{};
    bool m_bCalibrate = false;
    ButtonRect m_rcSaveCalib{};
    bool m_bSaveCalib = false;
    std::unique_ptr<CLightLevelCalibration> m_pCalibration;
    std::array<ButtonRect, kPanelCameras> m_rcCamera{};

private:
    void StoreLevels();
    void FillFaceRect(QPainter* dc, const ButtonRect& rect);
    void CalibrationStep();
    void ShowSelectedCamera();
};

}  // namespace qln::optotune
