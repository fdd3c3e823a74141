// The validation, sheet and stitch-wire step pages: they wait until the
// optical adjustment pattern, the guide plate or the focus adjustment
// pattern is put in or taken out, analyse every camera and send the
// technician to the steps each one needs, search the stitch wires, position
// the focus sheet by its bars, and show the results, limits and balance of
// every camera.
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Sharedstate/Logger.h"
#include "camera/CameraAdjustmentData.h"
#include "controls/BasicTestControl.h"
#include "lensguide/AdjustmentControle.h"
#include "lensguide/CameraAdjustmentThread.h"
#include "lensguide/PluginStrings.h"
#include "operator/OperatorPrompt.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "scanner/Scan.h"

#include "StepPageText.h"

namespace lensguide {

using steppages::Format;
using steppages::kAcquire;
using steppages::Letter;

namespace {

// The status and result pages show at most four cameras, one row each 20 pixels apart; on the
// status page the last row is at 144 + 60 = 204.
constexpr int kMaxCameraLines = 4;

// A camera line of the string table; its "%C" takes the letter as "%c" does.
std::string CameraLine(int id, int camera)
{
    std::string format = LoadPluginString(id);
    // Each replacement removes the match it was found by, so the search moves on and ends.
    for (size_t at = format.find("%C"); at != std::string::npos; at = format.find("%C", at))
        format[at + 1] = 'c';
    std::string out;
    // The text is put together by hand instead of being used as a printf format, so another
    // percent sign in the string table stays plain text. Camera 2 turns "%c" into "C".
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'c') {
            out += Letter(camera);
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace

// ---------------------------------------------- wait for the pattern (11, 38)

void CCameraAdjustmentControle::DoScreenValidate00()
{
    const auto [w, step, run] = WorkerStepRun();
    if (!w)
        return;
    // Captures the step and run this page was started with; from here on, live() turning false
    // means the page must stop drawing and asking.
    const auto live = StepLive(step, run);
    SetScanColour(DefaultScanColour());
    w->m_iMode.store(WORKER_MODE_ANALYSIS);
    w->DetectAtacScanner();
    PageTextPart(1);
    // The first request has to be posted here, since WaitForAnswer only repeats it.
    w->SetRequest(1);
    // Parts 2 and 3 follow only once the sheet is reported present; "missing" makes the loop ask
    // again.
    if (WaitForAnswer(w, live, 1, KESTRO_ANSWER_SHEET_PRESENT, KESTRO_ANSWER_SHEET_MISSING)) {
        PageTextPart(2);
        PageTextPart(3);
    }
    if (live())
        ShowNext();
}

// -------------------------------------------------- analyse all cameras (12)

void CCameraAdjustmentControle::DoScreenValidate01()
{
    const auto [w, step, run] = WorkerStepRun();
    if (!w)
        return;
    const auto live = StepLive(step, run);
    ShowTitleBox(554, 253, IDS_PLEASE_WAIT);
    w->m_iMode.store(WORKER_MODE_SWU_VPU);
    // Limited to the number of answer slots the worker has, as the slots are indexed directly
    // below.
    const int cameras = std::min(CameraCount(), kWorkerCameras);
    int passes = 0;
    bool rough = false;
    // Holds four cameras. One beyond that still counts towards rough, but has no entry of its own,
    // and RoughVerticalForSummary judges it by the live flags.
    bool roughCamera[4] = {};
    // Withdrawn while the analysis runs: if the page is left early, the summary does not use an
    // old or half-finished verdict.
    m_bRoughVerticalJudged = false;
    // Only a pass with new data counts towards the five, so repeated looks at the same data do not
    // fill the quota.
    while (passes < 5) {
        w->SetRequest(14);
        if (!live())
            return;
        WaitForThreadAnswer(false);
        qln::controls::PumpMessages();
        if (!live())
            return;
        for (int c = 0; c < cameras; ++c) {
            // The slot is emptied directly because TakeAnswer serves the current camera only,
            // while this loop needs all of them.
            const bool bad =
                w->m_iAnswer[c].exchange(0, std::memory_order_acq_rel) == KESTRO_ANSWER_VERTICAL_POSITIONING_ROUGH_BAD;
            // The verdicts are collected with "or": one bad pass out of five is enough to mark the
            // camera.
            rough |= bad;
            if (c < 4)
                roughCamera[c] |= bad;
        }
        // The order matters: the new-data flag is read and cleared only when more than 100 lines
        // have arrived, so it is not used up by the start of the scan.
        if (ScanPictureLines() > 100 && w->m_bNewData.exchange(false))
            ++passes;
        else if (!w->m_bRunning.load(kAcquire))
            Pace(100);
    }
    std::copy(std::begin(roughCamera), std::end(roughCamera), std::begin(m_bRoughVerticalOnPattern));
    // Set after the copy, so that the flag stands for a complete set of verdicts.
    m_bRoughVerticalJudged = true;
    if (rough) {
        m_NextStep = CAC_WIZARD_STEP_SCREEN_VALIDATE_02;
    } else {
        m_NextStep = CAC_WIZARD_STEP_SCREEN_VALIDATE_03;
        for (int c = 0; c < cameras && live(); ++c) {
            // Even without a rough vertical error one camera is enough to choose the status page:
            // either its signal check reports a change, or its minimum level is above 50 while the
            // reference is below 10, for example 60 and 4.
            if (WaitForSignalChange(c, 2) ||
                (w->m_iMinLevel[c].load(kAcquire) > 50 && w->m_iReferenceLevel[c].load(kAcquire) < 10)) {
                m_NextStep = CAC_WIZARD_STEP_SCREEN_VALIDATE_02;
                break;
            }
        }
    }
    if (!live())
        return;
    // The measurement comes before the results are taken: it leaves the answer in m_iTakenAnswer,
    // after the worker's slot has been emptied.
    Measure(4, false);
    TakeCameraResults();
    Measure(16, false);
    qln::controls::PumpMessages();
    EndBlink();
    if (live()) {
        // The page moves on by itself here, without a click.
        ShowNext();
        GoNext();
    }
}

// ------------------------------------------------------ camera status (13)

void CCameraAdjustmentControle::ShowCameraStatus()
{
    const auto [w, step, run] = WorkerStepRun();
    if (!w)
        return;
    const auto live = StepLive(step, run);
    m_NextStep = CAC_WIZARD_STEP_SCREEN_04_1;
    DrawMeasuredData(false);
    QPainter* dc = PageDC();
    // The first test that applies decides the camera's line and next step: no signal, then focus,
    // then vertical position, then centring. Changing the order changes which repair the
    // technician is sent to first.
    const int cameras = std::min(CameraCount(), kMaxCameraLines);
    for (int i = 0; i < cameras && live(); ++i) {
        std::string text;
        bool red = true;
        // A missing signal is reported only after the worker has checked the signals; before that
        // the flag proves nothing.
        if (w->m_bSignalChecked.load(kAcquire) && !w->m_bCameraSignal[i].load(kAcquire)) {
            text = Format("Camera %c has no signal.", Letter(i));
            m_CameraNextStep[i] = CAC_WIZARD_STEP_FATAL_ERROR;
            m_btnExit.m_bVisible = m_btnExit.m_bEnabled = 1;
            m_btnExit.Show(kNextButtonX, kButtonY, "Exit", dc);
        } else if (w->m_iMinLevel[i].load(kAcquire) > 50 && w->m_iReferenceLevel[i].load(kAcquire) <= 9) {
            // These are the same limits as in DoScreenValidate01: for whole numbers "at most 9"
            // equals "below 10". They must stay equal, or that page would send a camera here that
            // this one calls fine.
            text = Format("Camera %c needs rough focus adjustment.", Letter(i));
            m_CameraNextStep[i] = CAC_WIZARD_STEP_SCREEN_04_OAP_FOCUS_1;
            m_ReturnStep[i] = CAC_WIZARD_STEP_SCREEN_VALIDATE_01;
        } else if (NeedRoughVerticalAdjustment(i)) {
            text = Format("Camera %c needs vertical adjustment.", Letter(i));
            m_CameraNextStep[i] = 0;
        } else if (WaitForSignalChange(i, 2)) {
            text = Format("Camera %c need rough centering.", Letter(i));
            m_CameraNextStep[i] = CAC_WIZARD_STEP_SCREEN_05_1;
            m_ReturnStep[i] = CAC_WIZARD_STEP_SCREEN_VALIDATE_01;
        } else {
            text = Format("Camera %c's vertical adjustment is OK.", Letter(i));
            m_CameraNextStep[i] = CAC_WIZARD_STEP_SCREEN_VALIDATE_03;
            red = false;
        }
        // The checks above can take time, so the page is tested again before drawing over what may
        // be another one.
        if (!live())
            break;
        DrawColouredText(310, 144 + 20 * i, text, red ? QColor(255, 50, 50) : QColor(0, 0, 0), false, 800, 0);
        Redraw();
    }
}

// ----------------------------------------------- stitch wires (14, 43, 44, 69)

void CCameraAdjustmentControle::ScanForStitchWires()
{
    // Searches the wires with nothing in the scanner's way, then lets the worker capture the
    // background. Several steps run this page, and so does DoQuickTransferToFocus when the quick
    // sheet is off; the step taken here tells whether the page is still shown.
    const auto [w, step, run] = WorkerStepRun();
    if (!w)
        return;
    const auto live = StepLive(step, run);
    SetScanColour(QLN_COLOR_BLUE);
    // The background is switched off until a new one has been captured; DoScreenValidate04 turns
    // it on again.
    w->m_bUseBackground.store(false);
    PageTextPart(1);
    w->SetRequest(1);
    if (w->m_bAtacScanner.load()) {
        ShowNext();
        // An earlier click is cleared first, otherwise the wait would end at once. With such a
        // scanner the technician confirms with Next, in place of the sheet answer the other branch
        // waits for.
        m_bNextPressed = false;
        m_bWaitForNext = true;
        PaceWhile([&] { return live() && !m_bNextPressed; }, 100);
        m_bWaitForNext = false;
        m_bNextPressed = false;
        if (!live())
            return;
        ShowTitleBox(505, 390, IDS_PLEASE_WAIT);
    } else {
        // The roles of the answers are swapped compared with DoScreenValidate00: here the sheet
        // has to be gone, and "present" means ask again.
        if (!WaitForAnswer(w, live, 1, KESTRO_ANSWER_SHEET_MISSING, KESTRO_ANSWER_SHEET_PRESENT))
            return;
        PageTextPart(2);
    }
    if (!live())
        return;
    if (!w->m_bRunning.load(kAcquire)) {
        // w comes from a structured binding, which C++17 lambdas cannot capture by reference; the
        // init-capture makes an ordinary copy of the pointer.
        PaceWhile([&, w = w] { return live() && !w->m_bRunning.load(kAcquire); }, 100);
        if (w->m_bRunning.load(kAcquire))
            Log_Msg("Thread scan active");
    }
    const int base = ScanPictureLines();
    // Ten lines beyond the count at this point show that the scan is really delivering, before the
    // search begins.
    PaceWhile([&] { return live() && ScanPictureLines() - base < 10; }, 100);
    if (ScanPictureLines() - base > 9)
        Log_Msg("Picture Data Received");
    w->m_iMode.store(WORKER_MODE_STITCH_WIRES);
    bool found = false;
    // After "not found" the message is shown and the search starts again; it ends only with a find
    // or when the page is left.
    while (live() && !found) {
        w->SetRequest(11);
        w->SetRequest(11);
        WaitForThreadAnswer(false);
        if (!live())
            return;
        const int answer = TakeAnswer();
        if (answer == KESTRO_ANSWER_STITCH_WIRES_FOUND) {
            Log_Msg("KESTRO_ANSWER_STITCH_WIRES_FOUND");
            found = true;
        } else if (answer == KESTRO_ANSWER_STITCH_WIRES_NOT_FOUND) {
            Log_Msg("KESTRO_ANSWER_STITCH_WIRES_NOT_FOUND");
            qln::op::ShowOk(LoadPluginString(IDS_WIZARD_TITLE), "Stitch wires not found");
        }
    }
    if (!found)
        return;
    // DoScreenValidate04 reads this flag to decide whether the focus scan uses the background and
    // the set-up scan.
    m_bStitchWiresScanned = true;
    WaitForBackgroundScan(step);
    // Asked for after the background is done, as it ends the running scan; the wait below lasts
    // until the worker has stopped.
    w->m_bRestartScan.store(true);
    PaceWhile([&, w = w] { return live() && w->m_bRunning.load(kAcquire); }, 100);
    ShowNext();
    if (live())
        GoNext();
}

// ------------------------------------------------ the focus sheet (15, 45, 70)

void CCameraAdjustmentControle::SearchFocusSheetBars(const CPicture& picture, int from, int to, int base,
                                                     CBarSearch& search)
{
    // Only the rows the picture holds, and the rectangle cut to its width.
    const int width = std::min(50, picture.m_iWidth);
    // Needed to turn the received byte count into rows; 64 bits keep the product of width and
    // pixel size from overflowing.
    const int64_t rowBytes = static_cast<int64_t>(picture.m_iWidth) * picture.GetBytesPerPixel();
    if (width <= 0 || rowBytes <= 0 || !picture.m_Buffer)
        return;
    // Only complete rows count: 25500 bytes received at 1000 bytes per row give 25 rows, and the
    // half row is not read.
    const int64_t held = std::min<int64_t>(picture.m_iReceived, picture.m_iLength) / rowBytes;
    const int rows = static_cast<int>(std::min<int64_t>({to, picture.m_iHeight, held}));
    // Works on the mean of blocks of ten rows over a strip of at most 50 pixels, so that a single
    // dark pixel does not count as a bar.
    for (int y = from; y < rows; y += 10) {
        const int height = std::min(10, rows - y);
        long sum = 0;
        for (int dy = 0; dy < height; ++dy)
            for (int x = 0; x < width; ++x)
                sum += picture.GetPixelValue(x, y + dy, 0);
        // Divided by the block's real height, since the last block may have fewer than ten rows.
        const int v = static_cast<int>(sum / (static_cast<long>(width) * height));
        const int line = base + y - from;
        Log_Msg(Format("y = %d   int = %d", line, v));
        // The maximum is updated before the threshold is formed. The very first block is therefore
        // its own maximum and cannot be taken for a bar; the sheet has to show something brighter
        // first.
        search.maximum = std::max(search.maximum, v);
        // Two thirds of the brightest mean so far: a maximum of 200 gives 133. The bar starts at
        // the first block below 133 and ends at the first one above it; exactly 133 changes
        // nothing.
        const int threshold = 2 * search.maximum / 3;
        // Values below 1 mean "not found yet". The state lives in search, so a bar may begin in
        // one call and end in a later one.
        if (search.firstBarStart < 1) {
            if (v < threshold) {
                search.firstBarStart = line;
                Log_Msg(Format("iFirstBarStart = %d", line));
            }
        } else if (search.firstBarEnd < 1 && v > threshold) {
            search.firstBarEnd = line;
            Log_Msg(Format("iFirstBarEnd = %d", line));
        }
    }
}

int CCameraAdjustmentControle::FocusSheetTarget(const CBarSearch& search, int resolution)
{
    // A bar whose end was not seen is treated like none, since its middle cannot be worked out.
    if (resolution <= 0 || search.firstBarStart < 1 || search.firstBarEnd < 1) {
        // Without a bar the sheet goes by the decision's fixed distance, in
        // the found case's unit (1/1200 inch).
        int t = static_cast<int>(5.5 * 1200);
        // 5.5 * 1200 gives 6600, and at a resolution of 200 another 3000 is added, 9600 in all.
        if (resolution == 200)
            t += static_cast<int>(2.5 * 1200);
        return t;
    }
    const double u = (search.firstBarStart + search.firstBarEnd) / 2.0 / resolution + 1 + 1.7716535433070866;
    if (resolution == 200)
        return static_cast<int>((u + 3.543307086614173) * 1200);
    return static_cast<int>(u * 1200);
}

void CCameraAdjustmentControle::DoScreenValidate04()
{
    Log_Msg("Enter 7");
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    CScanner* scanner = m_ptrContScan ? m_ptrContScan->m_ptrScanner : nullptr;
    if (!w || !scanner) {
        Log_Msg("Exit 7");
        return;
    }
    const int step = m_Step;
    const int run = CurrentRun();
    // Two tests with different reach: live() also turns false when the step changes, while
    // stopped() looks only at the worker's stop flag and the run. The scanner sequence uses
    // stopped(), so a mere change of step does not break it off halfway.
    auto live = [&] { return IsRunCurrent(run) && m_Step == step; };
    auto stopped = [&] { return w->m_bStop.load(kAcquire) || !IsRunCurrent(run); };
    // A long pause in small slices, so that messages are still handled and a stop takes effect
    // after one slice instead of after the full five seconds.
    auto pause = [&](int total, int slice) {
        for (int waited = 0; waited < total && !stopped(); waited += slice) {
            qln::controls::PumpMessages();
            Pace(slice);
        }
    };
    PageTextPart(1);
    // The worker lets the scanner go: its thread ends before the refeed, so
    // that one of the two drives the scanner at a time.
    w->m_bRestartScan.store(true);
    // Tries to join the thread until it succeeds, and keeps the window responding meanwhile.
    PumpWhile([&] { return !stopped() && !JoinMeasuringThread(); }, 50);
    scanner->RefeedPaper(true);
    Log_Msg("Beep 1 DoStep 07");
    BeepSignal();

    w->m_iMode.store(WORKER_MODE_NOTHING);
    w->SetRequest(7);
    // Two answers end the wait: the paper is ready, or it has been detected.
    if (WaitForAnswer(w, live, 7, KESTRO_ANSWER_PAPER_READY, KESTRO_ANSWER_PAPER_NOT_YET,
                      KESTRO_ANSWER_PAPER_DETECTED)) {
        Log_Msg("Beep 2 DoStep 07");
        BeepSignal();
        PageTextPart(2);
    }
    if (!live()) {
        Log_Msg("Exit 7");
        return;
    }

    ShowTitleBox(354, 233, IDS_PLEASE_WAIT);
    Log_Msg("mark 1", true);
    pause(5000, 100);
    Log_Msg("mark 2", true);

    if (!stopped()) {
        // The worker's thread ends before the sheet scan takes the scanner.
        w->m_bRestartScan.store(true);
        PumpWhile([&] { return !stopped() && !JoinMeasuringThread(); }, 50);
    }
    if (!stopped()) {
        const int resolution = scanner->GetResolution();
        CPicture picture;
        CScan scan;
        scan.m_ptrScanner = scanner;
        scan.m_ptrPic = &picture;
        // A failed scan opens no dialog here; it is logged below, and the sheet then goes by the
        // fixed distance.
        scan.m_bNoErrorDialog = true;
        // The bar search reads at most five inches: the scan takes those and a
        // block more, not the sheet's whole 30 inches.
        const double length = std::min(30.0, 5.0 + 0.5);
        const int result = scan.Scan(10, 0, 6, length, resolution, 2, false, 255, 0, 50, 0, 1.0, 0, 0, -1);
        picture.WriteTiff(CCameraAdjustment_Thread::DataFilePath("FocusSheetPart.tif").c_str());
        CBarSearch search;
        if (result == 0 && picture.m_iHeight > 0) {
            // A tenth of an inch per round, but not less than the ten rows the search averages: 40
            // rows at resolution 400.
            const int block = std::max(resolution / 10, 10);
            // Stops as soon as the bar's end is known, so only the first bar counts, or when the
            // start of a block passes five inches. from is passed as the base too, so the found
            // lines are rows of the picture.
            for (int from = 0; from < picture.m_iHeight && search.firstBarEnd < 1 && from <= 5 * resolution;
                 from += block)
                SearchFocusSheetBars(picture, from, from + block, from, search);
        } else {
            Log_Msg(Format("Focus sheet scan failed: %d", result));
        }
        scanner->StopScan();
        Pace(500);
        // Also correct after a failed scan: search then still has no bar, and the fixed distance
        // is returned.
        const int target = FocusSheetTarget(search, resolution);
        m_LastBarSearch = search;
        m_iLastSheetTarget = target;
        ObjectPositionOnHandle(scanner->GetHandle(), 2, target);
        std::error_code ec;
        // The last part "x" is just a placeholder: parent_path cuts it off, leaving the folder to
        // create. With the error code argument a failure does not throw.
        std::filesystem::create_directories(
            std::filesystem::path(CCameraAdjustment_Thread::DataFilePath("Lensguide/x")).parent_path(), ec);
        picture.WriteTiff(CCameraAdjustment_Thread::DataFilePath("Lensguide/_FocusSheetPart.tif").c_str());
    }

    Log_Msg("mark 5", true);
    pause(3000, 50);
    Log_Msg("mark 6", true);
    if (m_bStitchWiresScanned)
        w->m_bSetUpScan.store(true);
    Log_Msg("mark 7 Start thread", true);
    if (!stopped())
        StartMeasuringThread(false);
    Log_Msg("mark 8 done start thread", true);
    // The new thread's scan: its own lines count.
    const int linesBefore = ScanPictureLines();
    // Nothing is waited for once a stop is requested; the loop below has the same test, so the
    // rest of the page is reached without new lines.
    if (!stopped())
        Pace(1000);
    Log_Msg("mark 9  Waiting for first data", true);
    PumpWhile([&] { return !stopped() && ScanPictureLines() - linesBefore < 100; }, 50);
    Log_Msg("mark 10 data through", true);

    w->SetRequest(10);
    w->m_iMode.store(WORKER_MODE_FOCUS);
    w->m_bUseBackground.store(m_bStitchWiresScanned);
    Log_Msg("Beep DoStep 07");
    BeepSignal();
    SetScanColour(QLN_COLOR_BLUE);
    Log_Msg("mark 11", true);

    const int c = WorkerCamera();
    bool done = false;
    // Next, the end of the blinking and text part 3 belong to the first focus values only; later
    // rounds just update the measurement and the next step.
    bool firstFocus = true;
    while (live() && !done) {
        WaitForThreadAnswer(false);
        if (!live())
            break;
        TakeMeasuredValues();
        DrawMeasuredData(false);
        Invalidate();
        const int answer = TakeAnswer();
        if (answer == KESTRO_ANSWER_FOCUS_VALUES) {
            qln::controls::PumpMessages();
            const double focus = IsServedCamera(c) ? w->m_dValue1[c].load(kAcquire) : 0.0;
            const double limit = IsServedCamera(c) ? w->m_dValue2[c].load(kAcquire) : 0.0;
            // The focus must beat its limit by more than 0.02 to skip ahead: 0.80 against 0.77
            // does, 0.78 against 0.77 does not. An unserved camera gives 0.0 for both and so never
            // does.
            if (focus - limit > 0.02 && !m_Settings.DontSkipNotNeededSteps) {
                m_NextStep = CAC_WIZARD_STEP_SCREEN_10;
                done = true;
            } else {
                m_NextStep = 0;
                // In the quick transfer step the first values end the loop whether they are good
                // or not.
                if (step == CAC_WIZARD_STEP_QUICK_TO_FOCUS_INSERT_FOCUS_PATTERN)
                    done = true;
            }
            TakeMeasuredValues();
            if (firstFocus) {
                firstFocus = false;
                Log_Msg("Enable Next 07", true);
                ShowNext();
                EndBlink();
                Log_Msg("mark 13 Remove 'Please wait'", true);
                PageTextPart(3);
                Log_Msg("mark 13.2", true);
            }
            // A new measurement is requested only if the loop goes on, so that none is left
            // pending for the next page.
            if (!done)
                w->SetRequest(10);
        } else if (answer == KESTRO_ANSWER_FOCUS_NONE || w->m_iRequest.load(kAcquire) == 0) {
            RepeatRequest(10);
        }
    }
    Log_Msg("mark 14", true);
    EndBlink();
    Log_Msg("mark 15", true);
    if (m_Settings.DontSkipNotNeededSteps) {
        if (live())
            ShowNextButton(true);
        PageTextPart(3);
    }
    Log_Msg("mark 16", true);
    Log_Msg("Exit 7");
}

// ------------------------------------------------------------- summary (17)

bool CCameraAdjustmentControle::RoughVerticalForSummary(int camera)
{
    // The worker's flags are those of the last line it checked: by now the
    // pattern is out (the stitch wires and the focus sheet came after the
    // analysis), so that line may show the guide plate or the focus sheet.
    if (m_bRoughVerticalJudged && camera >= 0 && camera < 4) {
        Log_Msg(std::string("Rough vertical adjustment of camera ") + Letter(camera) +
                (m_bRoughVerticalOnPattern[camera] ? " needed" : " not needed") + " by the analysis of the pattern");
        return m_bRoughVerticalOnPattern[camera];
    }
    // Reached when no analysis was completed, or for a camera beyond the four that have a stored
    // verdict.
    return NeedRoughVerticalAdjustment(camera);
}

// Judges the cameras from the measurements already stored; it sends no request to the worker. The
// next step of each failing camera is noted along the way, and Exit is offered only if all of them
// are good.
void CCameraAdjustmentControle::DoScreen03WithValidate()
{
    const auto [w, step, run] = WorkerStepRun();
    if (!w)
        return;
    const auto live = StepLive(step, run);
    DrawMeasuredData(false);
    QPainter* dc = PageDC();
    const int cameras = std::min(CameraCount(), kMaxCameraLines);
    bool allOk = true;
    for (int i = 0; i < cameras; ++i) {
        const CameraMeasurement& r = m_CameraMeasurement[i];
        // The focus test is told whether this is the last camera in the row.
        bool ok = r.IsCameraUsable() && r.IsFocusOk(i + 1 == cameras);
        if (ok && !r.IsScanWidthFine()) {
            m_CameraNextStep[i] = CAC_WIZARD_STEP_SCREEN_10;
            ok = false;
        }
        // Tested after the scan width on purpose of order: if both fail, this assignment replaces
        // the one above and the camera starts with the pattern page. A camera that fails only the
        // usable or focus test keeps the next step it already had.
        if (RoughVerticalForSummary(i)) {
            m_CameraNextStep[i] = CAC_WIZARD_STEP_SCREEN_VALIDATE_00;
            ok = false;
        }
        if (live()) {
            DrawColouredText(300, 155 + 20 * i, CameraLine(ok ? IDS_CAMERA_OK : IDS_CAMERA_NEEDS_ADJUSTING, i),
                             ok ? QColor(0, 205, 0) : QColor(205, 0, 0), true, 800, 0);
        }
        allOk &= ok;
    }
    if (!live())
        return;
    if (!allOk) {
        PageTextPart(1);
        return;
    }
    m_btnExit.m_bVisible = m_btnExit.m_bEnabled = 1;
    m_btnExit.Show(kNextButtonX, kButtonY, "Exit", dc);
    PageTextPart(2);
}

// ---------------------------- insert the pattern and analyse the camera (18)

void CCameraAdjustmentControle::DoScreen04()
{
    // The page runs in four stages: sheet present, pattern seen, ends checked, then measuring
    // until it is left. Each stage posts its own request, and after each wait the page is tested
    // before anything is drawn.
    const auto [w, c, step, run] = CameraStepRun();
    if (!w)
        return;
    const auto live = StepLive(step, run);
    QPainter* dc = PageDC();
    SetScanColour(DefaultScanColour());
    PageTextPart(1);
    m_btnPatternInserted.m_bVisible = m_btnPatternInserted.m_bEnabled = 1;
    m_btnPatternInserted.Show(351, kButtonY, "Optical Adjustment Pattern Inserted", dc);
    Redraw();
    w->SetRequest(1);
    if (!WaitForAnswer(w, live, 1, KESTRO_ANSWER_SHEET_PRESENT, KESTRO_ANSWER_SHEET_MISSING))
        return;
    PageTextPart(2);
    if (!live())
        return;
    w->SetRequest(2);
    bool seen = false;
    while (live() && !seen) {
        WaitForThreadAnswer(false);
        if (!live())
            return;
        if (ScanPictureLines() > 100)
            PageTextPart(-2);
        const int answer = TakeAnswer();
        if (answer == KESTRO_ANSWER_PATTERN_SEEN) {
            // Clears the page, which is why text parts 1 and 2, already shown before, are drawn
            // again together with 3 and 4.
            RedrawPage();
            for (int part = 1; part <= 4; ++part)
                PageTextPart(part);
            m_btnPatternInserted.Hide(dc);
            m_btnPatternInserted.m_bVisible = m_btnPatternInserted.m_bEnabled = 0;
            Redraw();
            seen = true;
        } else if (answer == KESTRO_ANSWER_PATTERN_NOT_SEEN || w->m_iRequest.load(kAcquire) == 0) {
            RepeatRequest(2);
        }
        // The camera number is checked against kCacdCameras before it is used as an index. A
        // camera whose record is already made gets 0 as next step, others go to screen 04_1.
        const bool recordFlag = w->m_ptrCACA && c < kCacdCameras && w->m_ptrCACA->m_CameraData[c].m_bRecordMade;
        m_NextStep = recordFlag ? 0 : CAC_WIZARD_STEP_SCREEN_04_1;
    }
    // About five seconds in slices of 100 ms, left early when the page changes.
    for (int i = 0; i < 50 && live(); ++i) {
        qln::controls::PumpMessages();
        Pace(100);
    }
    if (!live())
        return;
    w->SetRequest(3);
    // Both outcomes of the end check finish this wait; the page goes on either way. -1 is passed
    // for "not yet", so the request is normally repeated only when none is pending.
    if (!WaitForAnswer(w, live, 3, KESTRO_ANSWER_BOTH_ENDS_SEEN, -1, KESTRO_ANSWER_ENDS_NOT_SEEN))
        return;
    PageTextPart(5);
    ShowNext();
    while (live()) {
        // The results must be taken right after the measurement, since they go with the answer it
        // has just taken from the slot.
        const int answer = Measure(4, false);
        TakeCameraResults();
        DrawMeasuredData(false);
        if (!live())
            return;
        if (answer == KESTRO_ANSWER_FALLBACK_ONLY)
            continue;
        const double L = w->m_dValue1[c].load(kAcquire), R = w->m_dValue2[c].load(kAcquire);
        if (answer == KESTRO_ANSWER_MEASURED) {
            DebugLine(555, Format("Debug: SWU %6.2f  %6.2f  %6.2f  (%6.2f) %c   ", L - R, L, R, L + R, Letter(c)));
            DebugLine(575, Format("Debug: SWU Lim %d  Bal %d  VPU Lim %d  Bal %d  ",
                                  w->m_bSwuLimitOk[c].load() ? 1 : 0, w->m_bSwuBalanceOk[c].load() ? 1 : 0,
                                  w->m_bVpuLimitOk[c].load() ? 1 : 0, w->m_bVpuBalanceOk[c].load() ? 1 : 0));
        }
        if (answer != KESTRO_ANSWER_MEASURED)
            continue;
        // Both sides must be positive, differ by less than 0.5 and be centred: 4.2 and 4.0 pass,
        // 4.2 and 3.6 do not. It is decided anew in each round, so Next follows the latest
        // measurement.
        if (L - R > -0.5 && L - R < 0.5 && L > 0 && R > 0 && w->m_bVpuCentred[c].load(kAcquire))
            m_NextStep = m_Settings.DontSkipNotNeededSteps ? 0 : CAC_WIZARD_STEP_SCREEN_06_1;
        else
            m_NextStep = 0;
    }
}

// ------------------- remove the focus pattern, insert the adjustment pattern (49)

void CCameraAdjustmentControle::DoScreen10()
{
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    const int c = WorkerCamera();
    if (!w || !IsServedCamera(c))
        return;
    const int run = CurrentRun();
    // The step is not part of this test; the loops compare it separately, and the second one logs
    // when it has changed.
    auto stopped = [&] { return w->m_bStop.load(kAcquire) || !IsRunCurrent(run); };
    SetScanColour(DefaultScanColour());
    w->m_iMode.store(WORKER_MODE_ANALYSIS);
    PageTextPart(1);
    w->SetRequest(1);
    while (!stopped() && m_Step == CAC_WIZARD_STEP_SCREEN_10) {
        WaitForThreadAnswer(false);
        const int answer = TakeAnswer();
        if (answer == KESTRO_ANSWER_SHEET_PRESENT) {
            PageTextPart(2);
            break;
        }
        if (answer == KESTRO_ANSWER_SHEET_MISSING || w->m_iRequest.load(kAcquire) == 0)
            RepeatRequest(1);
    }
    if (stopped())
        return;
    // The loop above also ends when the step changes, without the sheet having been found, so the
    // two endings are told apart here.
    if (m_Step != CAC_WIZARD_STEP_SCREEN_10) {
        Log_Msg("Step not 10 no longer (0)");
        return;
    }
    w->SetRequest(2);
    bool done = false;
    while (!stopped() && !done) {
        if (m_Step != CAC_WIZARD_STEP_SCREEN_10) {
            Log_Msg("Step not 10 no longer (1)");
            return;
        }
        WaitForThreadAnswer(true);
        const int answer = TakeAnswer();
        if (answer == KESTRO_ANSWER_PATTERN_SEEN) {
            if (!m_Settings.DontSkipNotNeededSteps) {
                // Ten measurements smooth out single bad ones: at least seven must be complete and
                // within the limit, and the stored scan width must be fine, before the page skips
                // to screen 14.
                int good = 0;
                for (int i = 0; i < 10 && !stopped() && m_Step == CAC_WIZARD_STEP_SCREEN_10; ++i) {
                    const int a = Measure(4, false);
                    TakeCameraResults();
                    good += a == KESTRO_ANSWER_MEASURED && w->m_bSwuLimitOk[c].load(kAcquire);
                }
                if (good > 6 && m_CameraMeasurement[c].IsScanWidthFine())
                    m_NextStep = CAC_WIZARD_STEP_SCREEN_14;
            }
            // Comes after the skip test, so a camera that still needs centring goes to screen 05_1
            // even if its scan width would allow the skip.
            if (WaitForSignalChange(c, 1))
                m_NextStep = CAC_WIZARD_STEP_SCREEN_05_1;
            PageTextPart(3);
            if (m_Step == CAC_WIZARD_STEP_SCREEN_10 && IsRunCurrent(run))
                ShowNext();
            done = true;
        } else if (answer == KESTRO_ANSWER_PATTERN_NOT_SEEN) {
            RepeatRequest(2);
        } else if (w->m_iRequest.load(kAcquire) == 0) {
            RepeatRequest(2);
        } else {
            qln::controls::PumpMessages();
            Pace(100);
        }
    }
    // Posted without waiting for the answer.
    w->SetRequest(4);
}

// -------------------------------------------- results, limits and balance (57, 58)

void CCameraAdjustmentControle::ShowLimitsAndBalance()
{
    // Shared by two steps: screen 16 judges each camera by its stored measurement, the other step
    // by the worker's four limit and balance flags. The cameras are shown one after the other,
    // each as soon as it has been measured.
    const auto [w, step, run] = WorkerStepRun();
    if (!w)
        return;
    const auto live = StepLive(step, run);
    const int cameras = std::min(CameraCount(), kMaxCameraLines);
    for (int i = 0; i < cameras; ++i) {
        // Until this camera's own answer is a measurement.
        while (live()) {
            w->SetRequest(4);
            WaitForThreadAnswer(false);
            TakeCameraResults();
            if (step == CAC_WIZARD_STEP_SCREEN_16)
                DrawMeasuredData(true);
            // Read from this camera's own slot without clearing it; TakeAnswer would look at the
            // current camera instead.
            if (w->m_iAnswer[i].load(kAcquire) == KESTRO_ANSWER_MEASURED)
                break;
            // While the request is still pending the loop pauses; if it is already done without a
            // measurement, the next one is posted at once.
            if (w->m_iRequest.load(kAcquire) != 0) {
                qln::controls::PumpMessages();
                Pace(100);
            }
        }
        if (!live())
            return;
        std::string text;
        bool ok = false;
        int y = 0;
        if (step == CAC_WIZARD_STEP_SCREEN_16) {
            const CameraMeasurement& r = m_CameraMeasurement[i];
            // All four judgements must be good, with the rough vertical check asked afresh, not
            // taken from the analysis.
            ok = r.IsCameraUsable() && r.IsFocusOk(i + 1 == cameras) && r.IsScanWidthFine() &&
                 !NeedRoughVerticalAdjustment(i);
            text = CameraLine(ok ? IDS_CAMERA_OK : IDS_CAMERA_NEEDS_ADJUSTING, i);
            y = 321 + 20 * i;
            DrawColouredText(532, y, text, ok ? QColor(0, 205, 0) : QColor(205, 0, 0), true, 800, 0);
        } else {
            const int sl = w->m_bSwuLimitOk[i].load() ? 1 : 0, sb = w->m_bSwuBalanceOk[i].load() ? 1 : 0;
            const int vl = w->m_bVpuLimitOk[i].load() ? 1 : 0, vb = w->m_bVpuBalanceOk[i].load() ? 1 : 0;
            // One flag out of the four that is not set is enough for "NO"; the line shows each of
            // them, so the cause can be read off.
            ok = sl && sb && vl && vb;
            text = Format("Camera %c %s SWU Lim %d  Bal %d  VPU Lim %d  Bal %d  ", Letter(i), ok ? "OK" : "NO", sl, sb,
                          vl, vb);
            y = 351 + 20 * i;
            DrawColouredText(253, y, text, ok ? QColor(0, 205, 0) : QColor(205, 0, 0), true, 800, 0);
        }
        Redraw();
    }
}

// ----------------------------------------------------- visibility view (60)

void CCameraAdjustmentControle::DoVisibleView()
{
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    if (!w)
        return;
    const int run = CurrentRun();
    QPainter* dc = PageDC();
    // A first drawing with the value 1 on both sides, until real levels arrive.
    m_LevelDiagram.SetValues(1, 1);
    m_LevelDiagram.Draw(dc);
    while (IsRunCurrent(run) && m_Step == CAC_WIZARD_STEP_VISIBLE) {
        // Read in each round, so the view follows when another camera is chosen while the page is
        // open.
        const int c = WorkerCamera();
        const int answer = Measure(13, false);
        if (answer == KESTRO_ANSWER_WHITE_LEVELS && m_LevelDiagram.m_bVisible && IsServedCamera(c)) {
            const int l = w->m_iWhiteLeft[c].load(kAcquire), r = w->m_iWhiteRight[c].load(kAcquire);
            // Levels of zero or less are not drawn; the diagram keeps its last values. The step is
            // tested again because the measurement may have outlasted the page.
            if (l > 0 && r > 0 && m_Step == CAC_WIZARD_STEP_VISIBLE) {
                m_LevelDiagram.SetValues(l, r);
                m_LevelDiagram.Draw(dc);
                Redraw();
            }
        }
    }
}

// ------------------------------------------------------ background capture

void CCameraAdjustmentControle::WaitForBackgroundScan(int step)
{
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    if (!w)
        return;
    // The mode must be set before the wait: the loop runs only while the worker is in background
    // mode, so it would otherwise end at the first test.
    w->m_iMode.store(WORKER_MODE_BACKGROUND);
    PaceWhile(
        [&] {
            // The worker shows that it is done by leaving the background mode. A stop or a change
            // of step ends the wait too, and the caller is not told which it was, so it has to
            // test the page itself before going on.
            return m_Step == step &&
                   !(w->m_iMode.load(kAcquire) != WORKER_MODE_BACKGROUND || w->m_bStop.load(kAcquire));
        },
        100);
}

}  // namespace lensguide
