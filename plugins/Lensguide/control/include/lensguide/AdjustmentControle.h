// CCameraAdjustmentControle: the wizard's step control with its services
// (the page layout, entering a step, the measuring thread and the waits for
// its answers, the result copies into the camera records, the indicators of
// a step, the debug lines, the light profile preview, the motor nudges, the
// calibration bar-code label) and its settings with their two dialogs.
//
// The control also holds the page surface and composition, the page text
// drawer and the picture overlays, and the navigation and input; only the
// step handlers (the step machine's RunStepHandler) are the step pages'.
//
// Every wait sleeps through lensguide::Pace and runs the event loop between,
// and ends as soon as the step's run is no longer current.
#pragma once
#include <QColor>
#include <QImage>
#include <QPoint>

#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lensguide/BitmapFile.h"
#include "lensguide/BlendItems.h"
#include "lensguide/DibBuffer.h"
#include "lensguide/IndicatorItems.h"
#include "lensguide/PageTexts.h"
#include "lensguide/PictureOverlays.h"
#include "lensguide/SmallControls.h"
#include "lensguide/StepMachine.h"

class QPainter;
class QPrinter;
class CCameraAdjustmentData;
class CPicture;

namespace lensguide {

using qln::lensguide::CAlphaSprite;
using qln::lensguide::CArrow;
using qln::lensguide::CBlend;
using qln::lensguide::CGraySprite;
using qln::lensguide::CReliefArea;
using qln::lensguide::CColorBar;
using qln::lensguide::CGradientBanner;
using qln::lensguide::CLevelDiagram;
using qln::lensguide::CLightPathControle;
using qln::lensguide::CPlaceRect;
using qln::lensguide::CScreenPatch;
using qln::lensguide::CSelectorBox;

// left, top, right, bottom.
struct CLtrbRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const CLtrbRect&) const = default;
};

// The page's rectangles (the page is 800 x 800). The quick list's bottom
// starts at the page area's and is set by the page composition.
struct CPageLayout {
    CLtrbRect pageArea, quickList, frame, upperFrame, lowerFrame;
    CPlaceRect profileLeft, profileRight, profileWide;
    CPlaceRect pictureBox[4];
    CPlaceRect stepListBox;
    CPlaceRect gauge[23];  // gauge[1] .. gauge[22]
};
CPageLayout MakePageLayout();

// What SetupStepGauges arms, as data.
struct CBarSetup {
    bool active = false;
    bool frame = true;
    int mode = -1;  // -1: not set
    bool hasLimits = false, hasRange = false, hasTarget = false;
    double limitA = 0, limitB = 0, min = 0, max = 0, targetLo = 0, targetHi = 0;
    bool placed = false;
    bool byEdges = false;  // placed by top, left, right, bottom, else by `at`
    CPlaceRect at;
    int top = 0, left = 0, right = 0, bottom = 0;
    int orientation = 0;
    int percent = 0;
    std::string title;  // drawn 18 pixels above the bar (quick bars)
};
struct CArrowSetup {
    bool shown = false;
    int x = 0, y = 0;
    bool horizontal = false;
    bool atOverlayMarker17 = false;  // ATAC: marker point 17, 5 pixels lower
};
struct CDiagramSetup {
    bool visible = false;
    int x = 0, y = 0, width = 0, height = 0;
    double min = 0, max = 0;
};
struct CLightPathSetup {
    bool visible = false;
    int x = 0, y = 0, width = 0, height = 0;
};
struct CStepGauges {
    CBarSetup colorBar, leftBar, rightBar, quick[3];
    CArrowSetup centerArrow, leftArrow, rightArrow;
    CDiagramSetup levelDiagram;
    CLightPathSetup lightPath;
};
// The indicators of a step (quick entry and camera for step 74; the ATAC
// flag for step 32's arrow).
CStepGauges StepGaugesFor(int step, int quickEntry, int camera, bool atac, const CPageLayout& layout);

// The bar-code label: the bar tables (millimetres) and what is drawn.
struct CBarTables {
    int n = 0;
    std::vector<double> barA, gapA, barB, gapB;
};
// The tables of the adjustment data: A the end-camera table, B the inner
// one; a bar is a white line's width, a gap a black one; n the end table's
// white-line count; B's entries beyond the inner table's counts read as 0.
CBarTables BarTablesOf(const CCameraAdjustmentData& data);
struct CLabelElement {
    bool box = false;  // an outlined box, else a filled bar
    double from = 0, to = 0;  // millimetres from the label's top
    bool operator==(const CLabelElement&) const = default;
};
// The label's bars and boxes in drawing order; empty for n outside 1-30.
std::vector<CLabelElement> BarCodeSequence(const CBarTables& t);
inline constexpr int kMaxLabelBars = 30;
// One element in device pixels: rows t + trunc(from k) .. t + trunc(to k) - 1
// (a box's outline from the first to t + trunc(to k)), x0 = H / 2, w = H / 10.
struct CLabelRect {
    bool box = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inclusive for bars; the corners of a box
    bool operator==(const CLabelRect&) const = default;
};
// Nothing for a page height in millimetres of 0 (or less).
std::vector<CLabelRect> BarCodeRects(const std::vector<CLabelElement>& elements, int H, int V, double S);

// The page composition's copy (bottom-up, blue-green-red, padded rows)
// written into the page image (32 bits per pixel, top row first) of the
// same size; false, with nothing written, for another size or format.
bool WriteDibIntoPage(const qln::lensguide::CDibBuffer& dib, QImage& page);
// The dialog's icon (770): "Icon770.bmp" of the program folder's
// "Lensguide/"; a null picture when it is missing or refused.
QImage LoadWizardIcon();

// The page's click tests. Quick entries and camera areas: left and top
// inside, right and bottom outside; the light profile area and the page
// areas: every edge inside.
bool InHalfOpenRect(const CLtrbRect& r, int x, int y);
bool InClosedRect(const CLtrbRect& r, int x, int y);
// The camera field above the section list (13 <= x <= 208, 16 <= y <= 54).
bool InCameraField(int x, int y);
// The section rows of the list on the left: 1 the log row, 2 the light
// profile window's, 3 the camera change's; 0 for none.
int SectionRowAt(int x, int y);
// The small Next area (104-112, 90-93) and the spinning frame's (71-149, 81-109).
bool InSmallNextArea(int x, int y);
bool InSpinningFrameArea(int x, int y);
// The centre x of camera button k (1-4) on a scanner of `cameras` cameras, y 257.
int CameraButtonX(int k, int cameras);
inline constexpr int kCameraButtonY = 257;
// The two-camera scanner picture's areas of cameras A and B.
inline constexpr CLtrbRect kTwoCameraAreaA{546, 293, 650, 368};
inline constexpr CLtrbRect kTwoCameraAreaB{347, 293, 451, 368};
// The part-number texts of a model byte (all empty for other models).
std::array<std::string, 3> PartNumberTexts(int modelByte);

class CCameraAdjustmentControle : public CCameraAdjustmentStepMachine {
public:
    explicit CCameraAdjustmentControle(QWidget* parent = nullptr);
    ~CCameraAdjustmentControle() override;

    // Step machine services.
    void InitPageLayout();
    void EnterStep(bool run) override;
    void StartMeasuringThread(bool showNext) override;
    // Joins the measuring thread once the worker's running flag dropped
    // (after m_bStop); true when no thread is left.
    bool JoinMeasuringThread();
    // The thread was started and has not ended yet (its running flag).
    bool MeasuringThreadAlive() const;
    // The worker's rough vertical decision for a camera, taken between two
    // of its passes while its thread scans.
    bool NeedRoughVerticalAdjustment(int camera);
    // The rough vertical decision the camera analysis (step 12) took on the
    // optical adjustment pattern's lines, per camera; the summary judges by
    // it, as the pattern is no longer in then (valid once the analysis ran).
    bool m_bRoughVerticalOnPattern[4] = {};
    bool m_bRoughVerticalJudged = false;
    // The last answer TakeAnswer took from the worker, and its camera (-1
    // once the camera results have used it).
    int m_iTakenAnswer = 0;
    int m_iTakenAnswerCamera = -1;
    bool RoughVerticalForSummary(int camera);
    void WaitForThreadAnswer(bool noSync);
    void TakeMeasuredValues();
    void TakeCameraResults();
    void SetupStepGauges();
    // The quick page's gauge readings (gauges 0-2 the quick bars, 3 the tilt
    // bar): the number above the right end of an active gauge of step 74,
    // "--" while it has none, drawn opaque so that it replaces the last.
    void ShowQuickGaugeReading(int gauge, std::optional<double> value);
    void DrawMeasuredData(bool transparent);
    void DrawLightProfilePreview(const CPlaceRect& rect, int mode);
    // The quick vertical positioning page's focus-redo message of camera c,
    // over the light profile's left end: drawn after every refresh of the
    // profile, which would otherwise paint over it.
    void DrawFocusRedoMessage(int c);
    void DrawVerticalPositionState(int step);
    void ShowStepTextLine(int part);
    void EndBlink();
    void ChooseFocusOrScanWidthStep();
    void StartLogging() override;
    void DrawBarCodeLabel(QPainter* printerDC);
    void SetPlacement(const CLtrbRect& rect);
    void ToggleAutoAdvance();
    void PulseNavigationButtons();

    // Evaluation rules' waits and nudges.
    bool WaitForScanAnswer(int step);
    bool CountStableMeasurements(int step);
    bool WaitForSignalChange(int camera, double limit);
    void ShowArrowState(const double* value, CScreenPatch* textArea, const std::string& textNegative,
                        const std::string& textPositive, int step);
    void MoveCameraMotorDown();
    void MoveCameraMotorUp() override;

    // Settings.
    void LoadSettings() override;
    void SaveSettings() override;
    void SetShowBackground(bool show) override;
    void ShowSettingsDialog() override;
    void ShowDebugSettingsDialog() override;

    // "Redraw": invalidate (unless m_bSkipInvalidate, then cleared) and pump.
    void Redraw();
    // The worker's current camera, when the worker's answer table and the
    // scanner both hold it.
    bool IsServedCamera(int camera) const;
    int WorkerCamera() const;

    // The page text drawer: one status line of the step, and a text at a
    // point (align 0 left, 1 centred).
    virtual void DrawStepTextLine(QPainter* pageDC, int part);
    virtual void DrawTextAt(QPainter* pageDC, int x, int y, const std::string& text, int fontHeight,
                            bool transparent, int width, int align);
    // The instruction picture overlays: a marker point of the current
    // step's photograph (the point of a red line is its dot); false when
    // there is none or it is not placed.
    virtual bool OverlayMarkerPoint(int index, QPoint* point);

    // ---- The page surface and its pictures (PageSurface.cpp): the page
    // image with its one painter, the background, the picture file names,
    // the marker pictures, the screw symbol and the title box.
    // A point as the drawing tables carry it: x in the low 32 bits, y in the high.
    static int64_t PackPoint(int x, int y)
    {
        return static_cast<int64_t>(static_cast<uint32_t>(x)) | (static_cast<int64_t>(y) << 32);
    }
    void CreatePageBitmap() override;
    // Copies the page onto the widget in one piece once the page is ready.
    void PaintPage(QPainter* widgetDC);
    void OnSizeChanged(int cx, int cy);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void StorePlacement() override;
    void LoadNeutralScreen();
    void LoadPictures();
    // The page's painter (null before the page exists), and the drop of the
    // page and its painter as a size change does.
    virtual QPainter* PageDC() { return m_pPageDC.get(); }
    virtual void DropPageBitmap();
    int GetPageWidth() const { return m_iPageWidth; }
    int GetPageHeight() const { return m_iPageHeight; }
    // The title box that blinks while its step runs (the text of a plug-in string).
    void ShowTitleBox(int x, int y, int stringId);
    void ShowTitleBoxText(int x, int y, const std::string& text);
    virtual void DrawMarkers();
    void DrawCameraPictures(uint8_t* bits);
    void DrawFocusPanel(uint8_t* bits);
    void DrawPatternOverview(uint8_t* bits, bool markSection);
    // The page's click areas of the step: the quick menu's camera columns
    // and entries and the quick light profile's boxes. The page composition
    // lays them out before it draws them, and a page without its pictures
    // (nothing to draw on) still does, so its menu takes clicks.
    void LayOutClickAreas();
    // The quick menu's click areas that LayOutClickAreas lays out.
    CLtrbRect m_rcCameraArea[4];
    CLtrbRect m_rcQuickEntry[10];
    int m_nCameraAreas = 0, m_nQuickEntryAreas = 0;
    CReliefArea m_ShadowFrame;
    void DrawScrewSymbol(QPainter* dc, int x, int y, int size, int rings);
    // The marker pictures, centred on a packed point; nothing when x or y is 0.
    void DrawLargeCircleAt(uint8_t* bits, int64_t point);
    void DrawSmallCircleAt(uint8_t* bits, int64_t point);
    void DrawCircle38At(uint8_t* bits, int64_t point);
    void DrawCircleAt(uint8_t* bits, int64_t point);
    void DrawTurnArrowCCWAt(uint8_t* bits, int64_t point);
    void DrawTurnArrowCWAt(uint8_t* bits, int64_t point);
    void DrawDoubleArrowAt(uint8_t* bits, int64_t point);
    // A red pointer from `start` (a disc) to `end`; nothing when either has a 0.
    void DrawPointerAt(uint8_t* bits, int64_t end, int64_t start);
    // Camera picture "A" to "G"; null for any other letter.
    CBlend* GetCameraPicture(char letter) override;
    // The file a picture member uses ("" when LoadPictures did not name it).
    std::string PictureFile(const std::string& member) const;
    // The page as pixels (null before the page exists).
    const QImage* PageImage() const { return m_pPageDC ? &m_PageImage : nullptr; }

    QImage m_PageImage;
    std::unique_ptr<QPainter> m_pPageDC;
    std::optional<qln::lensguide::CBmpPixels> m_Background;
    std::string m_szProgramFolder;
    std::map<std::string, std::string> m_PictureFiles;
    static constexpr int kDefaultMarkers = 11;
    std::array<int64_t, 32> m_MarkerPositions{};
    std::unique_ptr<CScreenPatch> m_pBlinkBackground;
    CBlend m_CameraPicture[7];  // A .. G
    CBlend m_LargeCircle, m_SmallCircle, m_Circle;
    CGraySprite m_Circle38, m_TurnArrowCCW, m_TurnArrowCW, m_DoubleArrow;
    CReliefArea m_BrightCorner;
    CAlphaSprite m_LeverHorizontal, m_LeverVertical;
    qln::lensguide::CPictureLoadGate m_BackgroundGate;
    // ---- end of the page surface.

    // ---- The page composition (PageComposition.cpp): the background copy
    // with the step's pictures, the buttons and the blink of the title box.
    void RedrawPage() override;
    void DrawPagePictures(uint8_t* bits);
    // The overlay mode's markers at the overlay points (ATAC scanners), and
    // the parts both modes draw.
    void DrawOverlayMarkers(uint8_t* bits);
    void DrawCommonParts(uint8_t* bits);
    virtual void DrawButtons();
    void OnBlinkTimer() override;
    // The picture item of a member that LoadPictures named (made on first use).
    CBlend& PagePicture(const std::string& member);
    // The composition's elements, into the page pixels.
    void DrawPictureAt(uint8_t* bits, const std::string& member, int x, int y, double strength = 1.0);
    void DrawCameraPictureAt(uint8_t* bits, char letter, int x, int y);
    void DrawRedPointer(uint8_t* bits, int x0, int y0, int x1, int y1);
    void DrawBracket(uint8_t* bits, int x, int y, int width, int height);
    void DrawScale(uint8_t* bits, int x, int y, int width, int height, double min, double lo, double hi, double max);
    void DrawNumberField(uint8_t* bits, int x, int y, int width, int height, bool highlighted);
    void DrawTextFrame(uint8_t* bits, int top, int left, int right, int bottom);
    void DrawNumberFieldAround(uint8_t* bits, const CPlaceRect& rect);
    void DrawQuickScanWidthParts(uint8_t* bits, bool ownPage);
    void DrawSoftFrame(uint8_t* bits, int left, int top, int right, int bottom);
    // The step the page was last composed for.
    int m_iComposedStep = 0;
    std::map<std::string, std::unique_ptr<CBlend>> m_PagePictures;
    CReliefArea m_TextFrame, m_SoftFrame, m_NumberField, m_NumberFieldLit{true};
    static bool s_bBlinkBusy;
    // ---- end of the page composition.

    // Members in the order of the control.
    CColorBar m_ColorBar;
    CArrow m_CenterArrow;
    CColorBar m_LeftColorBar;
    CArrow m_LeftArrow;
    CColorBar m_RightColorBar;
    CArrow m_RightArrow;
    CLevelDiagram m_LevelDiagram;
    CLightPathControle m_LightPath;
    CPageLayout m_Layout;
    CSelectorBox m_ColorSelector;
    CSelectorBox m_QuickCorrectBox;
    CSelectorBox m_QuickSheetBox;
    CSelectorBox m_ShowPatternBox;
    CColorBar m_QuickGauge1;
    CColorBar m_QuickGauge2;
    CColorBar m_QuickGauge3;
    CGradientBanner m_TitleBanner;
    bool m_bAutoAdvance = false;
    bool m_bTargetReached = false;
    // The window placement that StorePlacement fills.
    CLtrbRect m_rcPlacement;
    int m_iPlacementWidth = 0, m_iPlacementHeight = 0;
    // What the last label drew (device pixels).
    std::vector<CLabelRect> m_LastLabel;

    // ---- The page's texts and picture overlays (PageWiring.cpp): the page
    // text drawer and the overlays of the step's photograph, the layout the
    // drawer is handed, the debug view's item list.
    // The overlays' photograph of the step at its centre; nothing when the
    // step has none or its centre is not placed.
    void DrawChosenCameraPicture(uint8_t* bits);
    // The overlay's red line `item` (18-21): a disc at its dot (kind 2) and
    // the line to its start (kind 1); nothing when either is not placed.
    void DrawOverlayPointer(uint8_t* bits, int item);
    // The overlays follow the step (a new page logs a missing photograph again).
    void OverlaysToStep();
    // The drawer's copy of the page layout as the composition last set it.
    void FillPageTextLayout();
    // The debug view's list of the step photograph's items.
    void DrawDebugList(QPainter* dc);
    CCAW_PageText m_PageText{this};
    CPictureOverlays m_PictureOverlays{this};
    bool m_bDebugView = false;
    // ---- end of the page's texts and overlays.

    // ---- Navigation and input (Navigation.cpp): the page's buttons and
    // areas, the camera choice, hints and detours, the quick menu, the small
    // commands, the step's page and the bar-code labels.
    void ShowNextButton(bool show) override;
    void ShowStep() override;
    void InitControle() override;
    void OnPrint() override;
    bool PrintBarCodeLabels(QPrinter& printer);
    void OnSelectCamera(int camera) override;
    void OnHint() override;
    void OnPatternInserted();
    void OnSaveSettings() override;
    void OnShowLightProfile() override;
    void ToggleDebugView() override;
    void OnNextCamera() override;
    void OnQuickTab0() override { QuickTab(0); }
    void OnQuickTab1() override { QuickTab(1); }
    void OnQuickTab2() override { QuickTab(2); }
    void OnQuickTab3() override { QuickTab(3); }
    void OnLButtonDown(QPoint point) override;
    // The millisecond counter of the Next clicks (the platform's tick count).
    std::function<uint32_t()> m_NextClock;
    uint32_t m_dwLastNextClick = 0;
    bool m_bNextClicked = false;
    // The model byte's part-number texts, as InitControle set them.
    std::string m_szPartNumbers[3];

private:
    void QuickTab(int entry);
    void ScrewHint(int kind);
    void RedrawStep();
    void ChangeCamera();
    void SpinningFrame();
    bool NextClickAccepted();

public:
    // ---- end of navigation and input.

private:
    CColorBar& QuickBar(int index);
    std::thread m_MeasuringThread;
    static bool s_bMotorDownBusy;
    static bool s_bMotorUpBusy;

public:
    // ---- The step pages (MeasuringStepPages.cpp, ValidationStepPages.cpp,
    // StepPages.cpp): the handlers DoStep runs, each for the steps of its
    // rows of the step table. Every loop goes on only while its run is
    // current and the worker has not stopped, and draws nothing once its
    // step has changed.
    void RunStepHandler(StepHandler handler) override;
    // The measuring pages.
    void DoScreen04_6();
    void DoScreen04_6_2();
    void DoScreen04OapFocus();
    void DoScreen04_7();
    void DoScreen05_2();
    void DoVerticalPositioning();
    void DoScreen09();
    void DoScreen12();
    void DoExperimental();
    void DoLiveLightProfile();
    void DoQuickFocus();
    void DoQuickScanWidth();
    void DoQuickEmpty();
    // The validation, sheet and stitch-wire pages.
    void DoScreenValidate00();
    void DoScreenValidate01();
    void ShowCameraStatus();
    void ScanForStitchWires();
    void DoScreenValidate04();
    void DoScreen03WithValidate();
    void DoScreen04();
    void DoScreen10();
    void ShowLimitsAndBalance();
    void DoVisibleView();
    void WaitForBackgroundScan(int step);
    // The small pages of the step table: the hint arrows (3), the fatal
    // error's text (61) and the quick transfer to focus (69).
    void DoHintArrows();
    void DoFatalErrorText();
    void DoQuickTransferToFocus();

    // A handler's start: the worker, the camera it serves, and the step and
    // run its loops stay live for. w is null where the page has nothing to
    // do: no worker or (for the camera pages) a camera the scanner lacks.
    struct CCameraStepRun {
        CCameraAdjustment_Thread* w;
        int c;
        int step;
        int run;
    };
    struct CStepRun {
        CCameraAdjustment_Thread* w;
        int step;
        int run;
    };
    CCameraStepRun CameraStepRun() const;
    CStepRun WorkerStepRun() const;
    // Next shown while `show`, hidden otherwise; only a change redraws.
    void ShowNextWhile(bool show);
    // The worker's answers to the request just sent, until `wanted` (or
    // `alsoWanted`): a `notYet` answer, or none while the worker holds no
    // request, asks again. False when the page's run ended first.
    bool WaitForAnswer(CCameraAdjustment_Thread* w, const std::function<bool()>& live, int request, int wanted,
                       int notYet, int alsoWanted = -1);
    // While `waiting`: the event loop, then a pause of `ms` (PumpWhile), or
    // the pause first (PaceWhile).
    void PumpWhile(const std::function<bool()>& waiting, int ms);
    void PaceWhile(const std::function<bool()>& waiting, int ms);
    // The fallback-only reading of camera c (one value, split into the
    // bar's two sides) on the bar, the debug line and the value box.
    struct CFallbackReading {
        double value;
        double left;
        double right;
    };
    CFallbackReading ShowFallbackReading(CCameraAdjustment_Thread* w, int c, CScreenPatch& valueBox);
    // The focus debug lines of camera c.
    void DebugFocusLines(CCameraAdjustment_Thread* w, int c, double focus, double limit);
    // True while the run is current and the page still shows the step.
    auto StepLive(int step, int run) const
    {
        return [this, step, run] { return IsRunCurrent(run) && m_Step == step; };
    }

    // The pages' building blocks: a request and the wait for its answer
    // (the current camera's, cleared after reading; 0 for none); Next
    // shown or hidden with a redraw; a debug line at (5, y) while
    // ShowMeasuredData is on; a number in a value box.
    int Measure(int request, bool noSync);
    // A request asked again after a not-yet answer; while the worker's thread
    // does not run (the request then runs here) after a pause of 100 ms.
    void RepeatRequest(int request);
    int TakeAnswer();
    void ShowNext();
    void HideNext();
    void DebugLine(int y, const std::string& text);
    // A text in a colour (the page text drawer draws in the painter's pen).
    void DrawColouredText(int x, int y, const std::string& text, const QColor& colour, bool transparent, int width,
                          int align);
    void ShowValueBox(CScreenPatch& box, const std::string& text, bool centred = false);
    // Draws text on one line inside the box, vertically centred: at height
    // 20 when it fits the box's width, else at the largest height that does,
    // so that restoring the box's background clears all of it.
    void DrawTextInBox(QPainter* dc, const CScreenPatch& box, const std::string& text, bool centred);
    // The page text part n, then a redraw.
    void PageTextPart(int part);
    // The lines the continuous scan's picture holds.
    int ScanPictureLines() const;
    // The scan's colour, through the worker while its thread scans.
    void SetScanColour(int colour);
    int DefaultScanColour() const;
    // The focus value as the fine focus pages show and compare it.
    static double LimitedFocus(double focus) { return focus > 0.85 ? 0.85 : focus; }
    // The focus sheet's bar search over the rows of one block (the rows
    // `from` .. `to` - 1 of the picture, `base` the block's first absolute
    // line): the running maximum, the threshold and the bar's edges.
    struct CBarSearch {
        int maximum = 0;
        int firstBarStart = 0;
        int firstBarEnd = 0;
    };
    static void SearchFocusSheetBars(const CPicture& picture, int from, int to, int base, CBarSearch& search);
    // Where OBJECT POSITION function 2 moves the focus sheet (1/1200 inch).
    static int FocusSheetTarget(const CBarSearch& search, int resolution);

    // Per camera: the scan width was far off on the quick scan-width page
    // (focus must be redone), and the redo message was drawn (at least once).
    bool m_bFocusRedo[4] = {};
    bool m_bRedoMessageDrawn[4] = {};
    // Per camera: the quick page took a reading of it (its tab is ticked).
    bool m_bQuickCameraMeasured[4] = {};
    // A reading of the current quick entry and camera came: both are marked
    // (a tick says "measured", never merely "chosen").
    void MarkQuickMeasured(int camera);
    // The quick page's marks of its entries and camera tabs.
    void DrawQuickMarks(QPainter* dc);
    // The light-path demonstration's counters and steps (kept between runs).
    int m_iDemoValue1 = 0, m_iDemoStep1 = 100;
    int m_iDemoValue2 = 0, m_iDemoStep2 = 70;
    // The colour the quick page chose for the live light profile.
    int m_iQuickProfileColour = 1;
    // Step 51's count of far-off readings.
    int m_iFarOffReadings = 0;
    // The focus sheet's last search and the move it gave.
    CBarSearch m_LastBarSearch;
    int m_iLastSheetTarget = 0;
    // ---- end of the step pages.
};

}  // namespace lensguide
