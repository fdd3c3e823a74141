/*
 * Lets the user edit, send, calibrate and store three light levels for each camera. m_Levels holds
 * the levels of all cameras, while m_iDigits holds nine editable digits for the selected one; a
 * digit click changes the digits, and ApplyDigits copies them to the table and sends it. The Calib
 * and Save Calib buttons only flip flags, and the work happens in DrawTest, which needs both a
 * scanner and m_pContScan for it. Mouse hits are tested against the rectangles kept by the last
 * paint.
 */
#include <algorithm>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "cis/LightLevelCalibration.h"
#include "optotune/controls/ButtonControls.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace qln::optotune {

// Shared by all controls of this class and not reset when a calibration starts, so the first
// adjustment may come after fewer than ten steps.
int CLightLevelControl::s_iStep = 0;

namespace {
constexpr int kNoScanner = -1;
}

CLightLevelControl::CLightLevelControl(QWidget* parent) : CButtonControl(parent)
{
    for (int c = 0; c < 3; ++c)
        SetDigits(200, c);
}

CLightLevelControl::~CLightLevelControl() = default;

void CLightLevelControl::SetScanner(CScanner* scanner)
{
    m_pScanner = scanner;
    // Passing null only detaches the scanner; levels and digits stay as they were. A failed read
    // also keeps the old levels, and the digits are then refreshed from those.
    if (!scanner)
        return;
    m_iCameraCount = std::clamp(scanner->GetCameraCount(), 0, kPanelCameras);
    uint8_t currents[kLightCurrentBytes] = {};
    const int r = scanner->GetLightCurrents(currents);
    if (r == 0)
        UnpackLightCurrents(currents, m_Levels);
    else
        Log_Msg("CLightLevelControl: reading the light levels failed, result " + std::to_string(r));
    ShowSelectedCamera();
}

void CLightLevelControl::ShowSelectedCamera()
{
    m_iSelectedCamera = std::clamp(m_iSelectedCamera, 0, kPanelCameras - 1);
    for (int c = 0; c < 3; ++c)
        SetDigits(m_Levels[m_iSelectedCamera][c], c);
}

// Changes the table without sending anything. Camera -1 sets all three colours of every present
// camera, and the digits too, whichever valid colour is passed: SetLevel(300, -1, 0) stores 255
// throughout. For a single camera the digits are left alone.
void CLightLevelControl::SetLevel(int level, int camera, int colour)
{
    if (colour < 0 || colour > 2)
        return;
    const int v = std::clamp(level, 0, 255);
    const int n = std::clamp(m_iCameraCount, 0, kPanelCameras);
    if (camera == -1) {
        for (int cam = 0; cam < n; ++cam)
            for (int c = 0; c < 3; ++c)
                m_Levels[cam][c] = v;
        for (int c = 0; c < 3; ++c)
            SetDigits(v, c);
        return;
    }
    if (camera < 0 || camera >= n)
        return;
    m_Levels[camera][colour] = v;
}

void CLightLevelControl::SetDigits(int level, int colour)
{
    if (colour < 0 || colour > 2)
        return;
    const auto d = SplitDigits(level);
    // Each colour owns three neighbouring digits, hundreds first, so colour 2 uses indexes 6 to 8.
    std::copy(d.begin(), d.end(), m_iDigits.begin() + 3 * colour);
}

void CLightLevelControl::ApplyDigits()
{
    const int cam = std::clamp(m_iSelectedCamera, 0, kPanelCameras - 1);
    for (int c = 0; c < 3; ++c) {
        const int v = std::clamp(JoinDigits(m_iDigits[3 * c], m_iDigits[3 * c + 1], m_iDigits[3 * c + 2]), 0, 255);
        // The clamped value is written back so that the digits show what is stored: 2, 9, 9 turns
        // into 2, 5, 5.
        SetDigits(v, c);
        m_Levels[cam][c] = v;
    }
    SendLevels();
}

// Returns 0 on success. Without a scanner it returns kNoScanner and leaves m_iLastResult
// untouched.
int CLightLevelControl::SendLevels()
{
    const auto transfer = PackLevels(m_Levels, m_iCameraCount);
    if (!m_pScanner)
        return kNoScanner;
    int r;
    // This flag chooses between the two transfer commands. On the first path the scan is stopped
    // before sending, and the scan window is set afterwards even if sending failed; the earlier
    // error is the one reported.
    if (m_pScanner->InquiryPages().GetFlag(PageC1, 151, 0, false)) {
        m_pScanner->StopScan();
        r = m_pScanner->Send_PanChromatic_ValuesToScanner(transfer.data(), 1);
        const int w = m_pContScan ? m_pContScan->SetScanWindow(static_cast<int>(ScanModeType::RGB)) : 0;
        if (r == 0)
            r = w;
    } else {
        r = m_pScanner->Send_PanChromatic_LevelValuesToScanner(transfer.data(), 1);
    }
    m_iLastResult = r;
    if (r != 0)
        Log_Msg("CLightLevelControl: sending the light levels failed, result " + std::to_string(r));
    return r;
}

void CLightLevelControl::StoreLevels()
{
    if (!m_pCalibration)
        m_pCalibration = std::make_unique<CLightLevelCalibration>(m_pScanner);
    CLightLevelCalibration& cal = *m_pCalibration;
    const int n = std::clamp(cal.m_iCameraCount, 0, kPanelCameras);
    for (int cam = 0; cam < n; ++cam)
        for (int c = 0; c < 3; ++c)
            cal.m_iLightLevel[cam][c] = m_Levels[cam][c];
    // With the finished flag set the calibration's transfer also writes the
    // levels as the scanner's light levels (buffer 24).
    cal.m_bDone = true;
    m_iLastResult = cal.SendValuesToScanner(m_pContScan);
    // StoreLevels and CalibrationStep share this object. A flag left set would make the next
    // calibration step count as finished.
    cal.m_bDone = false;
    // Cleared so that the next paint does not store again.
    m_bSaveCalib = false;
    update();
}

// Runs one step per paint while m_bCalibrate is set, so a calibration advances only as the control
// is redrawn.
void CLightLevelControl::CalibrationStep()
{
    if (!m_pCalibration)
        m_pCalibration = std::make_unique<CLightLevelCalibration>(m_pScanner);
    CLightLevelCalibration& cal = *m_pCalibration;
    // StoreLevels may already have created the object, so the setup depends on its missing
    // m_pContScan and not on its creation. The scan object is marked as not owned because it
    // belongs elsewhere.
    if (!cal.m_pContScan) {
        cal.m_pContScan = m_pContScan;
        cal.m_bOwnsContScan = false;
        cal.Initialize(m_pContScan);
        cal.SendValuesToScanner(m_pContScan);
    }
    ++s_iStep;
    // Measures on every step. A tenth step measures a second time, and adjusts only if that call
    // returns true.
    cal.Measure(m_pContScan);
    // Every tenth step one adjustment pass toward the targets, which sends
    // the levels (and stores them once nothing changes any more).
    if (s_iStep % 10 == 0 && cal.Measure(m_pContScan))
        cal.MeasureAverages(m_pContScan);
    if (cal.m_bDone) {
        // DrawTest checks this flag right after the step to draw the button as released.
        m_bCalibrate = false;
        const int n = std::clamp(cal.m_iCameraCount, 0, kPanelCameras);
        for (int cam = 0; cam < n; ++cam)
            for (int c = 0; c < 3; ++c)
                m_Levels[cam][c] = std::clamp(cal.m_iLightLevel[cam][c], 0, 255);
    }
}

bool CLightLevelControl::DrawTest(QPainter* dc, int width, int height)
{
    if (!dc)
        return true;
    FillFace(dc);
    if (!m_pScanner)
        return true;
    LabelFont(dc);
    // Asks again while the count is 0, in case the cameras were not known when the scanner was
    // set.
    if (m_iCameraCount == 0)
        m_iCameraCount = std::clamp(m_pScanner->GetCameraCount(), 0, kPanelCameras);
    const LightLevelLayout l = LayoutLightLevels(width, height, m_iCameraCount);
    m_rcCamera = l.cameras;
    m_rcUp = l.up;
    m_rcDigit = l.digit;
    m_rcDown = l.down;
    m_rcCalib = l.calib;
    m_rcSaveCalib = l.saveCalib;
    for (int i = 0; i < m_iCameraCount; ++i) {
        char label[4] = {static_cast<char>('A' + i), 0};
        DrawButtonRect(dc, l.cameras[i], label, i == m_iSelectedCamera, true);
    }
    for (int j = 0; j < 9; ++j) {
        DrawButtonRect(dc, l.up[j], "+", false, true);
        DrawButtonRect(dc, l.digit[j], std::to_string(m_iDigits[j]), false, true);
        DrawButtonRect(dc, l.down[j], "-", false, true);
    }
    if (!l.calib.Empty())
        DrawButtonRect(dc, l.calib, "Calib", m_bCalibrate, true);
    if (!l.saveCalib.Empty())
        DrawButtonRect(dc, l.saveCalib, "Save Calib", m_bSaveCalib, true);
    // Storing and calibrating come after the buttons are drawn, so their released state has to be
    // painted over the pressed one.
    if (m_bSaveCalib && m_pContScan) {
        StoreLevels();
        // The button springs back in this picture already.
        FillFaceRect(dc, l.saveCalib);
        DrawButtonRect(dc, l.saveCalib, "Save Calib", false, true);
    }
    if (m_bCalibrate && m_pContScan) {
        CalibrationStep();
        if (!m_bCalibrate) {
            FillFaceRect(dc, l.calib);
            DrawButtonRect(dc, l.calib, "Calib", false, true);
        }
    }
    return true;
}

void CLightLevelControl::FillFaceRect(QPainter* dc, const ButtonRect& r)
{
    // The layout may leave a button out, which shows as an empty rectangle.
    if (r.Empty())
        return;
    const COLORREF face = GetSysColor(this, COLOR_BTNFACE);
    SelectPen(this, dc, face, 1);
    SelectNewBrush(dc, face);
    Rectangle(*dc, r.left, r.top, r.right + 1, r.bottom + 1);
}

void CLightLevelControl::OnLButtonDown(unsigned, QPoint p)
{
    const int x = p.x(), y = p.y();
    if (m_rcCalib.Contains(x, y))
        m_bCalibrate = !m_bCalibrate;
    if (m_rcSaveCalib.Contains(x, y))
        m_bSaveCalib = !m_bSaveCalib;
    // Index j belongs to colour j / 3, and 0, 3 and 6 are the hundreds, which the digit helpers
    // are told about. The first button hit ends the search, so one click changes one digit before
    // all three levels are applied.
    for (int j = 0; j < 9; ++j) {
        const bool hundreds = j % 3 == 0;
        if (m_rcUp[j].Contains(x, y))
            m_iDigits[j] = DigitUp(m_iDigits[j], hundreds);
        else if (m_rcDown[j].Contains(x, y))
            m_iDigits[j] = DigitDown(m_iDigits[j], hundreds);
        else
            continue;
        ApplyDigits();
        Redraw();
        return;
    }
    for (int i = 0; i < std::min(m_iCameraCount, kPanelCameras); ++i)
        if (m_rcCamera[i].Contains(x, y)) {
            m_iSelectedCamera = i;
            ShowSelectedCamera();
            Redraw();
            return;
        }
}

void CLightLevelControl::OnRButtonDown(unsigned, QPoint) {}

}  // namespace qln::optotune
