/*
 * Runs the wizard's page on the window's thread and leaves the measuring to a worker object,
 * reached through m_ptrCameraAdjustment_Thread. The page posts a numbered request, waits until the
 * worker fills its answer table, and copies the values into the per-camera records that the step
 * rules and the drawing code read. The waits pump window messages, so a click may change the step
 * or start a new run in the middle of a method. That is why the longer waits note the step and run
 * first and give up once either differs. The worker pointer may be null, in which case the
 * measuring methods do nothing or return false.
 */
#include "lensguide/AdjustmentControle.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "camera/CameraAdjustmentData.h"
#include "controls/BasicTestControl.h"
#include "environment/PathHelpers.h"
#include "lensguide/CameraAdjustmentThread.h"
#include "lensguide/PictureFolder.h"
#include "lensguide/PluginStrings.h"
#include "lensguide/SettingsDialogs.h"
#include "operator/OperatorPrompt.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace lensguide {

// The busy flags are static, so they are shared by all instances of the control. Each direction
// has its own flag: a running down move blocks another down move, but not an up move.
bool CCameraAdjustmentControle::s_bMotorDownBusy = false;
bool CCameraAdjustmentControle::s_bMotorUpBusy = false;

namespace {

// Acquire loads keep the reads that follow a flag or answer from being moved ahead of it.
constexpr std::memory_order kAcquire = std::memory_order_acquire;
// One round of a wait in milliseconds; 20 rounds make up the 2 seconds of NudgeMotor.
constexpr int kSleepStep = 100;

}  // namespace

CCameraAdjustmentControle::CCameraAdjustmentControle(QWidget* parent) : CCameraAdjustmentStepMachine(parent)
{
    InitPageLayout();
}

CCameraAdjustmentControle::~CCameraAdjustmentControle()
{
    // The stop flag has to be set before the join, or the join could wait for a measurement that
    // nobody ends.
    if (m_ptrCameraAdjustment_Thread)
        m_ptrCameraAdjustment_Thread->m_bStop.store(true);
    // The thread works on m_ScannerThreadParameter inside this object, so it must be finished
    // before the members go. Destroying a std::thread that is still joinable would also end the
    // program. The worker object itself is not deleted here.
    if (m_MeasuringThread.joinable())
        m_MeasuringThread.join();
}

void CCameraAdjustmentControle::InitPageLayout()
{
    m_Layout = MakePageLayout();
    m_ColorSelector.Layout({244, 87, 163, 216}, 14, 60, 3);
    // The three colour texts are loaded by counting up from IDS_COLOUR_RED, so their string ids
    // must stay consecutive and in option order.
    for (int i = 0; i < 3; ++i)
        m_ColorSelector.SetOptionText(i, QString::fromStdString(LoadPluginString(IDS_COLOUR_RED + i)));
    auto option = [](CSelectorBox& box, const CPlaceRect& r, int text) {
        box.SetRect(r.x, r.y, r.cx, r.cy);
        box.SetOptionText(0, QString::fromStdString(LoadPluginString(text)));
    };
    option(m_QuickCorrectBox, {457, 73, 270, 60}, IDS_QUICK_CORRECT);
    option(m_QuickSheetBox, {457, 128, 270, 60}, IDS_QUICK_SHEET);
    option(m_ShowPatternBox, {5, 548, 260, 55}, IDS_SHOW_PATTERN);
}

void CCameraAdjustmentControle::Redraw()
{
    // Invalidate only marks the page as dirty; pumping lets the paint happen now. Pumping can also
    // run other handlers, so callers must expect m_Step to have changed when this returns.
    Invalidate();
    qln::controls::PumpMessages();
}

int CCameraAdjustmentControle::WorkerCamera() const
{
    // The worker's own camera comes first, then the scan's selection, then the wizard's. The
    // result is not range-checked, so test it before using it as an index.
    if (m_ptrCameraAdjustment_Thread)
        return m_ptrCameraAdjustment_Thread->GetCamera();
    return m_ptrContScan ? m_ptrContScan->m_iSelectedCamera : CurrentCamera();
}

bool CCameraAdjustmentControle::IsServedCamera(int camera) const
{
    // Both limits count: kWizardMaxCameras bounds the tables, CameraCount() the cameras present.
    // With two cameras, index 2 is refused even if the tables have room for it.
    return camera >= 0 && camera < kWizardMaxCameras && camera < CameraCount();
}

// ------------------------------------------------------------ entering, thread

void CCameraAdjustmentControle::EnterStep(bool run)
{
    OverlaysToStep();
    UpdateSection();
    SetButtonsForStep();
    ShowStep();
    // With run false the step is only laid out and shown; its action does not start.
    if (run) {
        Invalidate();
        DoStep();
    }
}

void CCameraAdjustmentControle::StartMeasuringThread(bool showNext)
{
    Pace(kSleepStep);
    if (showNext) {
        std::string folder;
        GetPictureBase(folder);
        m_btnNext.SetFileName(folder + "Lensguide/Button.bmp");
        m_btnNext.m_bVisible = m_btnNext.m_bEnabled = 1;
        m_btnNext.Show(kNextButtonX + m_iNextButtonOffset, kButtonY, "Next", PageDC());
        Redraw();
        Redraw();
    }
    // A thread stays joinable after its function has returned, so a finished measurement also
    // blocks a new start until JoinMeasuringThread has collected it.
    if (!m_ptrCameraAdjustment_Thread || m_MeasuringThread.joinable())
        return;
    CScanner* scanner = m_ptrContScan ? m_ptrContScan->m_ptrScanner : nullptr;
    // The whole parameter block is filled before the thread is created, which makes these plain
    // writes visible to it. Setting running here, not in the thread, lets MeasuringThreadAlive
    // report true from the start.
    m_ScannerThreadParameter.result = 0;
    m_ScannerThreadParameter.running = 1;
    m_ScannerThreadParameter.handle = scanner ? scanner->GetHandle() : -1;
    m_ScannerThreadParameter.scanner = scanner;
    m_ScannerThreadParameter.object = m_ptrCameraAdjustment_Thread;
    // The lambda keeps a bare pointer to this control, which is valid only because the destructor
    // joins the thread.
    m_MeasuringThread = std::thread(
        [this] { CCameraAdjustment_Thread::CameraAdjustmentThreadProc(&m_ScannerThreadParameter); });
}

bool CCameraAdjustmentControle::MeasuringThreadAlive() const
{
    // The running field is a plain integer shared with the thread, hence the atomic view of it.
    // The const_cast only serves to build that view; nothing is written.
    return m_MeasuringThread.joinable() &&
           std::atomic_ref<int32_t>(const_cast<int32_t&>(m_ScannerThreadParameter.running)).load(kAcquire) != 0;
}

bool CCameraAdjustmentControle::NeedRoughVerticalAdjustment(int camera)
{
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    if (!w)
        return false;
    // Only the measuring thread's passes answer a pause.
    return MeasuringThreadAlive() ? w->RoughVerticalDecisionBetweenPasses(camera)
                                  : w->Need_RoughVerticalAdjustment(camera);
}

bool CCameraAdjustmentControle::JoinMeasuringThread()
{
    // True means that no thread is left, either because none was started or because it has just
    // been joined. False means it is still measuring, and the caller has to try again later.
    if (!m_MeasuringThread.joinable())
        return true;
    // Joining only after running has dropped to 0 keeps the window from freezing for the length of
    // a measurement.
    if (std::atomic_ref<int32_t>(m_ScannerThreadParameter.running).load(kAcquire) != 0)
        return false;
    m_MeasuringThread.join();
    return true;
}

// Returning does not mean that an answer has arrived: a stop, a cleared request, a change of step
// or an unserved camera ends the wait too. Callers therefore read m_iAnswer themselves.
void CCameraAdjustmentControle::WaitForThreadAnswer(bool noSync)
{
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    if (!w)
        return;
    // While the thread is still setting its scan up, the scan is already
    // the thread's: the request waits for it instead of running here.
    if (!w->m_bRunning.load(kAcquire) && !noSync && !MeasuringThreadAlive()) {
        // With no scan running and no live thread, nobody else would handle the request, so it is
        // carried out right here on the calling thread. Passing noSync as true turns this path
        // off.
        w->ExecuteRequest();
        qln::controls::PumpMessages();
        return;
    }
    const int camera = WorkerCamera();
    // The answer table holds the cameras the wizard serves.
    if (!IsServedCamera(camera))
        return;
    // An answer still in the table ends the wait at once. A caller that loops has to store 0 after
    // using an answer, or its next request would be met with the old one.
    if (w->m_iAnswer[camera].load(kAcquire) != 0)
        return;
    // Both are noted because the same step can be entered again in a later run; comparing the step
    // alone would miss that.
    const int step = m_Step;
    const int run = CurrentRun();
    // The request number doubles as the signal for pending work: 0 means that nothing is left to
    // wait for.
    while (!w->m_bStop.load(kAcquire) && w->m_iRequest.load(kAcquire) != 0) {
        if (m_Step != step || !IsRunCurrent(run))
            return;
        qln::controls::PumpMessages();
        Pace(kSleepStep);
        if (w->m_iAnswer[camera].load(kAcquire) != 0)
            return;
    }
}

// ------------------------------------------------------------------ results

void CCameraAdjustmentControle::TakeMeasuredValues()
{
    const CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    if (!w)
        return;
    for (int c = 0; c < kWizardMaxCameras; ++c) {
        CameraMeasurement& m = m_CameraMeasurement[c];
        m.m_dFocus = w->m_dValue1[c].load(kAcquire);
        const double stitch = w->m_dValue3[c].load(kAcquire);
        // All negative readings are folded into -1.0, so -3.2 and -0.1 are both stored as -1.0.
        m.m_dFocus_StitchArea = stitch < 0 ? -1.0 : stitch;
        // Camera c also keeps its right neighbour's stitch reading, which IsFocusOk uses to decide
        // whether the stitch area matters. This copy is not folded to -1.0, and the last record
        // has no neighbour, so its field is left as it was.
        if (c + 1 < kWizardMaxCameras)
            m.m_dFocus_NextStitchArea = w->m_dValue3[c + 1].load(kAcquire);
    }
}

void CCameraAdjustmentControle::TakeCameraResults()
{
    const CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    if (!w)
        return;
    const int cameras = CameraCount();
    // The remembered camera is reset while it is read, so a taken answer counts for one call only.
    const int takenCamera = std::exchange(m_iTakenAnswerCamera, -1);
    for (int c = 0; c < cameras; ++c) {
        int answer = w->m_iAnswer[c].load(kAcquire);
        // The camera whose answer the measurement took has its readings
        // recorded as that answer says.
        if (answer == 0 && c == takenCamera)
            answer = m_iTakenAnswer;
        CameraMeasurement& m = m_CameraMeasurement[c];
        // m_dValue1 is read here as a scan width value but as focus in TakeMeasuredValues. What
        // the slot holds depends on the last request, so the two methods are not interchangeable.
        if (answer == KESTRO_ANSWER_MEASURED) {
            m.m_dSWU[0] = w->m_dValue1[c].load(kAcquire);
            m.m_dSWU[1] = w->m_dValue2[c].load(kAcquire);
        }
        // A fallback answer refreshes only the VPU pair; the SWU pair keeps its earlier values.
        // Any other answer leaves the record untouched.
        if (answer == KESTRO_ANSWER_MEASURED || answer == KESTRO_ANSWER_FALLBACK_ONLY) {
            m.m_dVPU[0] = w->m_dVpuLeft[c].load(kAcquire);
            m.m_dVPU[1] = w->m_dVpuRight[c].load(kAcquire);
        }
    }
}

// --------------------------------------------------------------- indicators

CColorBar& CCameraAdjustmentControle::QuickBar(int index)
{
    // Any index other than 0 or 1 yields the third gauge, so callers must stay within 0 to 2.
    return index == 0 ? m_QuickGauge1 : index == 1 ? m_QuickGauge2 : m_QuickGauge3;
}

void CCameraAdjustmentControle::SetupStepGauges()
{
    // Everything is switched off first, because the helpers below only switch on what the step
    // asks for. Without this, gauges of the previous step would stay active.
    m_ColorBar.m_bActive = false;
    m_ColorBar.m_bFrame = true;
    m_CenterArrow.m_bActive = 0;
    m_LeftColorBar.m_bActive = false;
    m_RightColorBar.m_bActive = false;
    m_LeftArrow.m_bActive = 0;
    m_RightArrow.m_bActive = 0;
    m_LevelDiagram.m_bVisible = false;
    m_LightPath.m_bVisible = false;
    for (int i = 0; i < 3; ++i)
        QuickBar(i).m_bActive = false;

    const bool atac = m_ptrCameraAdjustment_Thread && m_ptrCameraAdjustment_Thread->m_bAtacScanner.load();
    const CStepGauges g = StepGaugesFor(m_Step, m_iQuickEntry, WorkerCamera(), atac, m_Layout);
    QPainter* dc = PageDC();
    auto bar = [&](CColorBar& b, const CBarSetup& s) {
        if (!s.active)
            return;
        b.m_bActive = true;
        b.m_bFrame = s.frame;
        // The title sits 18 pixels above the bar's top edge, the same offset that
        // ShowQuickGaugeReading uses for the number.
        if (!s.title.empty())
            DrawTextAt(dc, s.at.x, s.at.y - 18, s.title, 15, true, 400, 0);
        if (s.hasRange)
            b.SetRange(s.min, s.max);
        if (s.hasTarget)
            b.SetTarget(s.targetLo, s.targetHi);
        if (s.hasLimits)
            b.SetLimits(s.limitA, s.limitB);
        if (s.mode >= 0)
            b.SetMode(s.mode);
        // A bar may be active with its range and limits set and still have no place on the page.
        if (!s.placed)
            return;
        if (s.byEdges)
            b.Place(s.top, s.left, s.right, s.bottom, s.orientation, dc, s.percent);
        else
            b.Place(s.at, s.orientation, dc, s.percent);
    };
    auto arrow = [&](CArrow& a, const CArrowSetup& s) {
        if (!s.shown)
            return;
        a.m_bActive = 1;
        a.m_bHorizontal = s.horizontal ? 1 : 0;
        QPoint at(s.x, s.y);
        QPoint marker;
        // If the overlay marker exists, its position replaces the fixed one, 5 pixels lower;
        // otherwise the arrow stays at the setup's own x and y.
        if (s.atOverlayMarker17 && OverlayMarkerPoint(17, &marker))
            at = marker + QPoint(0, 5);
        a.Place(at.x(), at.y(), 30, dc);
    };
    bar(m_ColorBar, g.colorBar);
    bar(m_LeftColorBar, g.leftBar);
    bar(m_RightColorBar, g.rightBar);
    for (int i = 0; i < 3; ++i)
        bar(QuickBar(i), g.quick[i]);
    arrow(m_CenterArrow, g.centerArrow);
    arrow(m_LeftArrow, g.leftArrow);
    arrow(m_RightArrow, g.rightArrow);
    if (g.levelDiagram.visible) {
        m_LevelDiagram.m_bVisible = true;
        m_LevelDiagram.Place(g.levelDiagram.x, g.levelDiagram.y, g.levelDiagram.width, g.levelDiagram.height, dc);
        m_LevelDiagram.SetRange(g.levelDiagram.min, g.levelDiagram.max);
    }
    if (g.lightPath.visible) {
        m_LightPath.m_bVisible = true;
        m_LightPath.SetPosition(g.lightPath.x, g.lightPath.y, g.lightPath.width, g.lightPath.height, dc);
    }
    // Puts "--" above the gauges until a reading arrives. Outside the quick step the call returns
    // without drawing.
    for (int gauge = 0; gauge < 4; ++gauge)
        ShowQuickGaugeReading(gauge, std::nullopt);
}

void CCameraAdjustmentControle::ShowQuickGaugeReading(int gauge, std::optional<double> value)
{
    // Gauges 0 to 2 are the quick bars; 3 stands for the main colour bar, which has a reading only
    // in quick entry 3.
    if (m_Step != CAC_WIZARD_STEP_QUICK_EMPTY || gauge < 0 || gauge > 3 || (gauge == 3 && m_iQuickEntry != 3))
        return;
    const bool atac = m_ptrCameraAdjustment_Thread && m_ptrCameraAdjustment_Thread->m_bAtacScanner.load();
    const CStepGauges g = StepGaugesFor(m_Step, m_iQuickEntry, WorkerCamera(), atac, m_Layout);
    const CBarSetup& s = gauge < 3 ? g.quick[gauge] : g.colorBar;
    if (!s.active || !s.placed)
        return;
    // This is the last pixel inside the bar, hence the -1: a bar at x 100 with width 50 ends at
    // 149, and its 80 pixel text field starts at 69.
    const int right = s.byEdges ? s.right : s.at.x + s.at.cx - 1;
    const int top = s.byEdges ? s.top : s.at.y;
    constexpr int kWidth = 80;
    char text[32] = "--";
    // A missing, infinite or NaN reading leaves the "--" in place.
    if (value && std::isfinite(*value))
        std::snprintf(text, sizeof text, "%.2f", *value);
    DrawTextAt(PageDC(), right - kWidth, top - 18, text, 15, false, kWidth, 2);
}

// ------------------------------------------------------------ debug drawing

void CCameraAdjustmentControle::DrawMeasuredData(bool transparent)
{
    if (!m_Settings.ShowMeasuredData)
        return;
    const int cameras = CameraCount();
    for (int i = 0; i < cameras; ++i) {
        const CameraMeasurement& m = m_CameraMeasurement[i];
        // The last camera has no right neighbour to stitch to, so its column shows -1.00 whatever
        // is stored.
        const double stitch = i + 1 == cameras ? -1.0 : m.m_dFocus_StitchArea;
        char line[160];
        std::snprintf(line, sizeof line, "Camera %c SWU %6.2f %6.2f VPU %6.2f %6.2f Focus %6.2f %6.2f  ", 'A' + i,
                      m.m_dSWU[0], m.m_dSWU[1], m.m_dVPU[0], m.m_dVPU[1], m.m_dFocus, stitch);
        DrawTextAt(PageDC(), 5, 555 + 20 * i, line, 20, transparent, 800, 0);
    }
}

void CCameraAdjustmentControle::DrawLightProfilePreview(const CPlaceRect& rect, int mode)
{
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    // The preview is drawn only while the worker has the update flag set. The flag is read here,
    // not cleared.
    if (!w || !w->m_bUpdateLightProfile.load(kAcquire))
        return;
    qln::controls::CLPFControle& profile = w->LightProfileControl();
    if (!profile.GetMemDC())
        return;
    // Mode 0 and mode 1 choose between the two segments of the camera; any other mode keeps the
    // range the profile already shows.
    if (mode == 0 || mode == 1)
        profile.GoToSegment(WorkerCamera(), mode == 0, CameraCount());
    profile.DrawVisibleRange();
    QPainter* dc = PageDC();
    if (const QImage* image = profile.GetMemDC(); dc && image)
        dc->drawImage(QPoint(rect.x, rect.y), *image, QRect(0, 0, rect.cx, rect.cy));
    // Drawn after the image, so that the notice lies on top of it while the scan is still being
    // prepared.
    if (!w->m_bRunning.load(kAcquire))
        DrawTextAt(dc, rect.x, rect.y + 20, LoadPluginString(IDS_PREPARING_SCAN), 20, false, rect.cx, 1);
}

void CCameraAdjustmentControle::DrawVerticalPositionState(int step)
{
    const CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    if (!w)
        return;
    const int c = WorkerCamera();
    // The bound is kWorkerCameras because the worker's arrays are indexed here, not the wizard's
    // records.
    if (c < 0 || c >= kWorkerCameras)
        return;
    const double L = w->m_dVpuLeft[c].load(kAcquire);
    const double R = w->m_dVpuRight[c].load(kAcquire);
    // The caller may pass a step that has been left meanwhile; the debug line is then dropped,
    // while active gauges are still updated.
    if (step == m_Step && m_Settings.ShowMeasuredData) {
        char line[160];
        std::snprintf(line, sizeof line, "Debug VPU:  %6.2f  %6.2f  %6.2f  ((+-%.2f) %.2f  %.2f)   ", L - R, L, R,
                      w->m_dVariation_VPU_Diff.load(), w->m_dVpuMin.load(), w->m_dVpuMax.load());
        DrawTextAt(PageDC(), 5, 575, line, 20, false, 800, 0);
    }
    if (m_LevelDiagram.m_bVisible) {
        m_LevelDiagram.SetValues(L, R);
        m_LevelDiagram.Draw(PageDC());
    }
    if (m_RightColorBar.m_bActive) {
        m_RightColorBar.SetValue(R);
        DrawMarkers();
    }
    Redraw();
}

void CCameraAdjustmentControle::ShowStepTextLine(int part)
{
    DrawStepTextLine(PageDC(), part);
    Redraw();
}

void CCameraAdjustmentControle::EndBlink()
{
    if (!m_bBlinking)
        return;
    // The flag is cleared even if the step has changed, but the banner is repainted only on the
    // step where the blinking began, so that it does not appear on another page.
    m_bBlinking = false;
    if (m_Step == m_BlinkStep) {
        m_TitleBanner.Draw(PageDC());
        Redraw();
    }
}

void CCameraAdjustmentControle::ChooseFocusOrScanWidthStep()
{
    const int c = WorkerCamera();
    if (c < 0 || c >= 8)
        return;
    // The last camera is judged by its own focus only, since it has no stitch area to a next one.
    const bool lastCamera = c + 1 == CameraCount();
    // Good focus leads on to SCREEN_10, anything else to SCREEN_08. Only m_NextStep is set; the
    // page does not change here.
    m_NextStep = m_CameraMeasurement[c].IsFocusOk(lastCamera) ? CAC_WIZARD_STEP_SCREEN_10 : CAC_WIZARD_STEP_SCREEN_08;
}

void CCameraAdjustmentControle::StartLogging()
{
    if (m_ptrCameraAdjustment_Thread)
        m_ptrCameraAdjustment_Thread->m_bLogging.store(true);
}

// ---------------------------------------------------------- bar-code label

void CCameraAdjustmentControle::DrawBarCodeLabel(QPainter* printerDC)
{
    // Cleared before the checks, so a failed call leaves an empty label and not the previous one.
    m_LastLabel.clear();
    if (!printerDC || !m_ptrCameraAdjustment_Thread || !m_ptrCameraAdjustment_Thread->m_ptrCACA)
        return;
    QPaintDevice* device = printerDC->device();
    if (!device)
        return;
    int H = device->width(), V = device->height();
    double S = device->heightMM();
    // For a printer the size is that of the printable page, without margins. H and V are in device
    // pixels, S is the height in millimetres, and all three must describe the same area or the
    // bars get the wrong scale.
    if (auto* printer = dynamic_cast<QPrinter*>(device)) {
        const QRect page = printer->pageRect(QPrinter::DevicePixel).toRect();
        H = page.width();
        V = page.height();
        S = printer->pageLayout().paintRect(QPageLayout::Millimeter).height();
    }
    m_LastLabel = BarCodeRects(BarCodeSequence(BarTablesOf(*m_ptrCameraAdjustment_Thread->m_ptrCACA)), H, V, S);
    printerDC->save();
    for (const CLabelRect& r : m_LastLabel) {
        if (r.box) {
            printerDC->setPen(QPen(Qt::black, 1));
            printerDC->setBrush(Qt::NoBrush);
            // QRect takes inclusive corners, and a one pixel pen draws one pixel beyond them. With
            // x0 10 and x1 20 the rectangle spans 10 to 19, and its outline reaches 20.
            printerDC->drawRect(QRect(QPoint(r.x0, r.y0), QPoint(r.x1 - 1, r.y1 - 1)));
        } else {
            // Here the right edge is exclusive and the bottom edge inclusive: y0 0 and y1 5 fill
            // six rows.
            printerDC->fillRect(QRect(QPoint(r.x0, r.y0), QPoint(r.x1 - 1, r.y1)), Qt::black);
        }
    }
    printerDC->restore();
}

// ------------------------------------------------------ placement and pages

void CCameraAdjustmentControle::SetPlacement(const CLtrbRect& rect)
{
    // The geometry is applied to the top-level window that holds the control, not to the control
    // itself.
    QWidget* top = window();
    top->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    m_rcPlacement = rect;
    m_iPlacementWidth = rect.right - rect.left;
    m_iPlacementHeight = rect.bottom - rect.top;
    DropPageBitmap();
}

void CCameraAdjustmentControle::ToggleAutoAdvance()
{
    // The walk below pumps messages, so a second call can arrive while the first is still looping.
    // It only clears the flag and returns, and the outer call then ends.
    m_bAutoAdvance = !m_bAutoAdvance;
    if (!m_bAutoAdvance)
        return;  // a running walk ends at its next check
    for (;;) {
        // Tested before the increment, so the walk can reach CAC_WIZARD_STEP_TEST but not pass it.
        if (m_Step >= CAC_WIZARD_STEP_TEST || WorkerStopped()) {
            m_bAutoAdvance = false;
            return;
        }
        ++m_Step;
        RedrawPage();
        Invalidate();
        // Each page stays for 50 rounds of 100 ms, about 5 seconds. The flag is read only after
        // the last round, so switching off can take that long to show.
        for (int round = 0; round < 50; ++round) {
            Pace(kSleepStep);
            qln::controls::PumpMessages();
        }
        if (!m_bAutoAdvance)
            return;
    }
}

void CCameraAdjustmentControle::PulseNavigationButtons()
{
    m_btnNext.Pulse();
    m_btnBack.Pulse();
    DrawButtons();
}

// ------------------------------------------------------ the rules' waits

bool CCameraAdjustmentControle::WaitForScanAnswer(int step)
{
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    if (!w)
        return false;
    const int run = CurrentRun();
    // Has to be asked after everything that pumps messages, because the user may have moved on in
    // the meantime.
    auto left = [&] { return m_Step != step || run != CurrentRun(); };
    while (!w->m_bRunning.load(kAcquire) && !w->m_bStop.load(kAcquire)) {
        if (left())
            return false;
        qln::controls::PumpMessages();
        Pace(kSleepStep);
    }
    if (w->m_bRunning.load(kAcquire))
        Log_Msg("Thread scan active");
    // A running scan is not enough: the search needs picture data, so it waits for at least 10
    // received lines. A stop ends this wait as well.
    while (w->m_iLinesReceived.load(kAcquire) < 10 && !w->m_bStop.load(kAcquire)) {
        if (left())
            return false;
        qln::controls::PumpMessages();
        Pace(kSleepStep);
    }
    if (w->m_iLinesReceived.load(kAcquire) >= 10)
        Log_Msg("Picture Data Received");
    // The mode is set before the request, so the worker finds it in place when it picks the
    // request up.
    w->m_iMode.store(WORKER_MODE_STITCH_WIRES);
    w->SetRequest(11);
    for (;;) {
        // A stop also gives true while the step is still current, so true tells the caller to go
        // on, not that the wires were found.
        if (w->m_bStop.load(kAcquire))
            return !left();
        // Posted again in every round, because WaitForThreadAnswer can return with the request
        // cleared and no usable answer.
        w->SetRequest(11);
        WaitForThreadAnswer(false);
        if (left())
            return false;
        const int camera = WorkerCamera();
        const int answer = IsServedCamera(camera) ? w->m_iAnswer[camera].load(kAcquire) : 0;
        if (answer == KESTRO_ANSWER_STITCH_WIRES_FOUND) {
            Log_Msg("KESTRO_ANSWER_STITCH_WIRES_FOUND");
            // The answer is used up here, so that the next wait does not take it for a new one.
            w->m_iAnswer[camera].store(0);
            return true;
        }
        if (answer == KESTRO_ANSWER_STITCH_WIRES_NOT_FOUND) {
            Log_Msg("KESTRO_ANSWER_STITCH_WIRES_NOT_FOUND");
            w->m_iAnswer[camera].store(0);
            qln::op::ShowOk(LoadPluginString(IDS_WIZARD_TITLE), "Stitch wires not found");
            // The step may have changed while the message was open; otherwise the search simply
            // starts over.
            if (left())
                return false;
            continue;
        }
        // No answer yet (or one of another request): wait a little.
        qln::controls::PumpMessages();
        Pace(kSleepStep);
    }
}

bool CCameraAdjustmentControle::CountStableMeasurements(int step)
{
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    if (!w)
        return false;
    const int run = CurrentRun();
    int good = 0;
    // A pass counts even if it brings no answer, so the loop ends after ten tries at most.
    for (int pass = 0; pass < 10 && m_Step == step && IsRunCurrent(run); ++pass) {
        w->SetRequest(4);
        WaitForThreadAnswer(false);
        // Must come before the answer is reset below, since TakeCameraResults reads the same table
        // to decide which values to copy.
        TakeCameraResults();
        const int camera = WorkerCamera();
        if (!IsServedCamera(camera))
            continue;
        const int answer = w->m_iAnswer[camera].load(kAcquire);
        if (answer == KESTRO_ANSWER_FALLBACK_ONLY) {
            // A fallback answer is used up but is not counted as good.
            w->m_iAnswer[camera].store(0);
        } else if (answer == KESTRO_ANSWER_MEASURED) {
            w->m_iAnswer[camera].store(0);
            if (w->m_bSwuLimitOk[camera].load(kAcquire))
                ++good;
        }
    }
    // At least 7 good passes are needed: 7 of 10 succeed, 6 do not.
    return good > 6;
}

bool CCameraAdjustmentControle::WaitForSignalChange(int camera, double limit)
{
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    if (!w || !IsServedCamera(camera))
        return false;
    const int step = m_Step;
    const int run = CurrentRun();
    while (!w->m_bStop.load(kAcquire)) {
        if (m_Step != step || run != CurrentRun())
            return false;
        // Reset before each request, so that a difference from an earlier measurement cannot pass
        // for a new one.
        w->m_dSwuDiff[camera].store(0.0);
        w->SetRequest(4);
        WaitForThreadAnswer(false);
        TakeCameraResults();
        const int answer = w->m_iAnswer[camera].load(kAcquire);
        if (answer == KESTRO_ANSWER_MEASURED) {
            const double d = w->m_dSwuDiff[camera].load(kAcquire);
            // The limit itself is no change: with a limit of 0.5, a difference of 0.5 gives false,
            // while 0.6 and -0.6 give true.
            return d > limit || d < -limit;
        }
        if (answer == KESTRO_ANSWER_FALLBACK_ONLY) {
            const double v = w->m_dValue3[camera].load(kAcquire);
            // Without a measured difference the third value is held against a fixed band, and the
            // limit plays no part: 2.9 gives false, 3.0 gives true. Written as a negation, it also
            // counts NaN as a change.
            return !(v > -3 && v < 3);
        }
        if (m_Step != step)
            return false;
        qln::controls::PumpMessages();
        Pace(kSleepStep);
    }
    // A stopped worker reads as no change, the same result as leaving the step.
    return false;
}

void CCameraAdjustmentControle::ShowArrowState(const double* value, CScreenPatch* textArea,
                                               const std::string& textNegative, const std::string& textPositive,
                                               int step)
{
    if (!value)
        return;
    QPainter* dc = PageDC();
    if (m_Step == step && textArea) {
        // The saved background is put back first, so that the new text does not overprint the old
        // one. A value of exactly 0 takes the positive text.
        textArea->Restore(dc);
        DrawTextInBox(dc, *textArea, *value < 0 ? textNegative : textPositive, false);
    }
    // Both ends are excluded: 0.05 is centred, 0.1 is not.
    const bool centred = *value > -0.1 && *value < 0.1;
    if (centred) {
        m_CenterArrow.red = 0;
        m_CenterArrow.green = 1;
        // The Next button's visibility serves as the memory of the last state. While it is shown,
        // further centred values skip this block, so the page is not rebuilt on every reading.
        if (!m_btnNext.m_bVisible) {
            m_bTargetReached = true;
            // The step is tested before each call because the drawing helpers pump messages, and
            // the user may leave the page between any two of them.
            if (m_Step == step)
                ShowStep();
            if (m_Step == step)
                ShowNextButton(true);
            if (m_Step == step)
                ShowStepTextLine(1);
            if (m_Step == step)
                ShowStepTextLine(2);
        }
    } else {
        m_CenterArrow.red = 1;
        m_CenterArrow.green = 0;
        if (m_btnNext.m_bVisible) {
            m_bTargetReached = false;
            if (m_Step == step) {
                m_btnNext.Hide(dc);
                m_btnNext.m_bVisible = m_btnNext.m_bEnabled = 0;
                Redraw();
            }
            if (m_Step == step)
                ShowStep();
            if (m_Step == step)
                ShowStepTextLine(0);
        }
    }
    if (m_CenterArrow.m_bActive && m_Step == step)
        m_CenterArrow.Draw(PageDC(), *value < 0, false);
}

// ---------------------------------------------------------------- motor

namespace {

// Sends the move and keeps the window alive for 2 seconds.
void NudgeMotor(CCameraAdjustmentControle& c, bool& busy, int units)
{
    // The loop below pumps messages, so another click can get in here; it is dropped instead of
    // sending a second move on top of the first.
    if (busy)
        return;
    busy = true;
    if (c.m_ptrContScan && c.m_ptrContScan->m_ptrScanner)
        c.m_ptrContScan->m_ptrScanner->PositionObjectFunction3(units);
    const int run = c.CurrentRun();
    // A new run ends the wait early, and the busy flag is still released below. Without a scanner
    // no move is sent, but the wait takes place all the same.
    for (int i = 0; i < 20 && c.IsRunCurrent(run); ++i) {
        Pace(kSleepStep);
        qln::controls::PumpMessages();
    }
    busy = false;
}

}  // namespace

// Down is the positive direction, up the negative one, with the same distance for both.
void CCameraAdjustmentControle::MoveCameraMotorDown() { NudgeMotor(*this, s_bMotorDownBusy, 2400); }

void CCameraAdjustmentControle::MoveCameraMotorUp() { NudgeMotor(*this, s_bMotorUpBusy, -2400); }

// ---------------------------------------------------------------- settings

void CCameraAdjustmentControle::LoadSettings() { m_Settings.Load(); }

void CCameraAdjustmentControle::SaveSettings() { m_Settings.Save(); }

void CCameraAdjustmentControle::SetShowBackground(bool show) { m_Settings.SetShowBackground(show); }

void CCameraAdjustmentControle::ShowSettingsDialog()
{
    // exec() returns only when the dialog is closed, so a local object is enough; the pointer has
    // to be set before that call.
    CLensguide_Settings_Dialog dialog(this);
    dialog.m_pControle = this;
    dialog.exec();
}

void CCameraAdjustmentControle::ShowDebugSettingsDialog()
{
    CDebugSettings_Dialog dialog(this);
    dialog.m_pControle = this;
    dialog.exec();
}

}  // namespace lensguide
