// The camera motor run view of the 593 stitching dialog: how long each
// camera's motor runs during the automatic alignment, one bar per camera
// against a time scale with a moving time cursor, and a small profile of the
// cameras' vertical offsets before and after the move. The dialog writes the
// members and redraws; a right press redraws too.
#pragma once
#include <QFont>

#include <array>
#include <string>

#include "controls/BasicTestControl.h"

class CScanner;

namespace stitch {

// The Part's font at a pixel size: the face when the system has it, else
// the application's font at that size.
QFont FaceOrApplicationFont(int pixelSize, const std::string& face, int weight);
// Selects it into dc through the control (its font height is pixelSize).
void SelectFaceOrApplicationFont(qln::controls::CBasicTestControl& control, QPainter* dc, int pixelSize,
                                 const std::string& face, int weight);

// The time scale's tick step in seconds for a scale of d seconds.
int MotorRunTickStep(int d);
// The scale's length in seconds: the longest run time in whole seconds + 1.
int MotorRunScaleSeconds(const int* runTimesMs, int cameras);

class CCameraMotorRun_Control : public qln::controls::CBasicTestControl {
public:
    static constexpr int kCameras = 8;
    explicit CCameraMotorRun_Control(QWidget* parent = nullptr);

    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDown(unsigned buttons, QPoint point) override;
    void OnLButtonUp(unsigned buttons, QPoint point) override;
    void OnRButtonDown(unsigned buttons, QPoint point) override;

    // Where the drawing put things (tests): the bar's end of camera i, the
    // cursor's column, the profile segments' rows and columns.
    struct Layout {
        int lineHeight = 0;
        int scaleSeconds = 0;
        int tickStep = 0;
        int cursorX = -1;
        int baseLine = 0;
        std::array<int, kCameras> barEnd{};
        std::array<int, kCameras> lineY{};
        std::array<int, kCameras> sliceLeft{};
        std::array<int, kCameras> sliceRight{};
        std::array<int, kCameras> beforeY{};
        std::array<int, kCameras> afterY{};
    };
    const Layout& LastLayout() const { return m_layout; }

    // Not owned; gives the camera count (nothing but the face without it).
    CScanner* m_pScanner = nullptr;
    qln::controls::COLORREF m_crFace;
    int m_iElapsedMs = 0;
    std::array<int, kCameras> m_aiRunTimeMs{};
    std::array<bool, kCameras> m_abRunning{};
    std::array<double, kCameras> m_adBefore{};
    std::array<double, kCameras> m_adAfter{};
    bool m_bShowBefore = false;
    bool m_bShowAfter = false;

private:
    Layout m_layout;
};

}  // namespace stitch
