// The light profile control: one byte per sample along the scan line of all
// cameras, drawn into a cached image with zoom and scrolling, segment borders
// and camera letters, overlays (reference curves, marker ranges, camera
// ranges, percentages, slope line) and, in gauge mode, the alignment gauge.
// Dialogs attach a horizontal scroll bar, forward clicks and scroll signals,
// and link several of these controls so that they follow one another.
//
// It is a widget of its own (not a CBasicTestControl) but keeps its picture
// the same way: it draws into the image when its data change and painting
// only copies the image. Drawing routines take the painter to draw with
// (null: nothing is drawn); the camera letters and percentages always go to
// the cached image.
#pragma once
#include <QFont>
#include <QImage>
#include <QPen>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/DrawPacer.h"
#include "controls/Gdi.h"
#include "controls/LightProfileMath.h"

class QPainter;
class QPrinter;
class QScrollBar;
class QTimer;

namespace qln::controls {

class CLPFControle : public QWidget {
public:
    explicit CLPFControle(QWidget* parent = nullptr);
    ~CLPFControle() override;

    // Data and settings.
    void SetProfileData(const uint8_t* data, int length, bool extraBuffers);
    void SetSegmentBorders(const int (&ends)[kSegmentEnds]);
    void ClearSegmentBorders() { m_bBordersSet = false; }
    void SetCameraRange(int camera, int which, int sample);
    bool SetLinkRole(int role);
    void SetZoom(int zoom) { m_iZoom = zoom; }
    void GetZoom(int& zoom) const { zoom = m_iZoom; }
    int GetWidth() const { return m_iWidth; }
    int GetHeight() const { return m_iHeight; }
    // The cached picture, with a profile the pacer kept drawn first.
    QImage* GetMemDC()
    {
        (void)FlushDrawing();
        return m_pMemDC ? m_pMemDC.get() : nullptr;
    }
    void SetSize(int cx, int cy);
    void SetWindowRect(const QRect& rect);
    void StoreWindowRect();
    bool IsPointInWindow(const QPoint& point) const;
    void ExpandSignedProfile();
    void CompressSignedProfile();
    void ScaleProfileUp();
    void ScaleProfileDown();
    bool LoadReferenceProfile(uint8_t model);

    // View and interaction.
    bool DrawVisibleRange();
    // While held, the drawings of the visible range into the cached image
    // (new data, a partner reporting its range, a follower's turn) wait; the
    // last release draws once, with the state of that time, when any was
    // asked for. An owner that feeds linked controls one after the other
    // holds the control they report to, which is then drawn once a feed
    // instead of once per control. Holds nest.
    void HoldDrawing();
    void ReleaseDrawing();
    // Paced: a new profile (SetProfileData) is drawn only in a pass the
    // pacer opens as a frame; otherwise it is kept (a paint shows the last
    // frame's drawing) and drawn by the next frame's profile, by GetMemDC or
    // by FlushDrawing, so that what is grabbed or shown once the feeding
    // stops is always the newest profile's drawing. The pacer is the
    // owner's and outlives the control's use of it (null: every profile is
    // drawn at once). A kept profile is drawn two frame times later at the
    // latest when events are handled (a loop that pauses behind a box or a
    // wait).
    void SetDrawPacer(const CDrawPacer* pacer) { m_pPacer = pacer; }
    // Draws a profile kept by the pacer and presents it; true when one was.
    bool FlushDrawing();
    bool DrawingWaitsForFrame() const { return m_bFrameWaits; }
    // Schedules a paint of what is drawn, unless the newest profile waits for
    // the pacer's frame (whose drawing schedules the paint then).
    void RequestPaint();
    void ZoomInAt(unsigned flags, const QPoint& point);
    void ZoomOut(unsigned flags);
    void ResetZoom();
    void UpdateScrollBar();
    // code: the scroll code of the bar's action; position: the track position.
    void OnHScroll(ScrollCode code, int position, QScrollBar* bar);
    void AttachScrollBar(QScrollBar* bar) { m_pScrollBar = bar; }
    // The scroll code of a scroll bar action (QAbstractSlider::SliderAction).
    static ScrollCode ScrollCodeOf(int action);
    int GetIndexAtPosition(int x);
    void ViewSegmentStart(int segment, int zoom, const int (&ends)[kSegmentEnds]);
    void ViewSegmentEnd(int segment, int zoom, const int (&ends)[kSegmentEnds]);
    void ShowSegmentBorder(int segment, bool atEnd, int narrow);
    void ShowSegmentEdge(int segment, bool atStart, int narrow);
    void GoToSegment(int segment, bool atStart, int narrow);
    void SyncLinkedControl();
    void SyncFollower();
    void Present();

    // Painting, size and printing.
    void OnPaint();
    virtual void OnSize(int type, int cx, int cy);
    bool CreateMemoryDC();
    void ReleaseMemoryDC();
    void MeasureText();
    void OnPrint(int layout);
    bool PrintProfile(QPrinter& printer);
    void PrintContent(QPainter& page, int pageWidth, int pageHeight);
    void PrintLinkedProfiles(QPainter& page, int pageWidth, int pageHeight, double scale);

    // Drawing (the light profile drawing rules).
    bool DrawProfile(QPainter* dc, int w, int h, const uint8_t* profile, int length, int first, int last, int zoom);
    bool DrawColorCurves(QPainter* dc, int w, int h, const uint8_t* profile, int length, int first, int last,
                         int zoom);
    bool DrawLightProfile(QPainter* dc, int w, int h, const uint8_t* profile, int length, int first, int last,
                          int zoom);
    bool DrawAlignmentGauge(QPainter* dc, int w, int h);
    bool DrawTextOverlay(QPainter* dc, int w, int h);

    // The column table: the last sample drawn in each column.
    const std::vector<int>& ColumnSamples() const { return m_pColumnSample; }

    // Plain members the owner sets directly. Arrays are the owner's and must
    // hold a value for every sample of the profile while the control draws.
    const uint8_t* m_pRefRed = nullptr;
    const uint8_t* m_pRefGreen = nullptr;
    const uint8_t* m_pRefBlue = nullptr;
    const uint8_t* m_pBandValues = nullptr;
    const uint8_t* m_pBandPass = nullptr;
    int m_iRefBrush = 2;
    int m_iGreenLevel = 35;
    int m_iUpperLevel = 214;
    int m_iLowerLevel = 20;
    bool m_bShowPercentages = false;
    double m_dSegmentPercent[7] = {-1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
    bool m_bSegmentPass[7] = {};
    const int* m_pSampleValues = nullptr;
    int m_iSegmentReference[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int m_iValueAtMouse = -1;
    int m_iSampleValueAtMouse = -1;
    const uint8_t* m_pCurveRed = nullptr;
    const uint8_t* m_pCurveGreen = nullptr;
    const uint8_t* m_pCurveBlue = nullptr;
    double m_dGaugeLeftPrev = 0.0;
    double m_dGaugeLeft = 0.0;
    double m_dGaugeLeftNext = 0.0;
    double m_dGaugeRightPrev = 0.0;
    double m_dGaugeRight = 0.0;
    double m_dGaugeRightNext = 0.0;
    double m_dGaugeFloor = 14.5;
    double m_dGaugeLeftBest = 14.8;
    double m_dGaugeRightBest = 14.8;
    double m_dGaugeFactor = 0.5;
    double m_dGaugeValue1 = 0.0;
    double m_dGaugeValue2 = 0.0;
    int m_iGaugeRef1 = 0;
    int m_iGaugeRef2 = 0;
    int m_iGaugeLeftY = -1;
    int m_iGaugeRightY = -1;
    int m_iGaugeMarkX = -1;
    bool m_bGaugeArrow[4] = {};  // left up, left down, right up, right down
    bool m_bGaugeRedraw = true;
    bool m_bShowHelpText = false;
    const std::string* m_pHelpLines = nullptr;
    int m_iHelpLineCount = 0;
    double m_dGaugeBand = 0.0;
    double m_dGaugeSpread = 0.0;
    bool m_bGaugeMode = false;
    int m_iPrintLayout = 0;
    CLPFControle* m_pRangePartner = nullptr;
    CLPFControle* m_pPrintPartner2 = nullptr;
    CLPFControle* m_pPrintPartner3 = nullptr;
    std::string m_szLabelSuffix;  // at most 255 characters are shown
    bool m_bShowCameraLetters = false;
    bool m_bUpperHalfZoomsOut = false;
    bool m_bLinkRole0 = false;
    bool m_bLinkRole1 = false;
    std::string m_strRangeText;
    int m_iTextRangeFirst = -1;
    int m_iTextRangeLast = -1;
    int m_iCurveColor = 4;
    bool m_bLinkRole2 = false;
    double m_dSlope = -1e9;
    int m_iMarkA1 = -1;
    int m_iMarkA2 = -1;
    int m_iMarkB1 = -1;
    int m_iMarkB2 = -1;
    int m_iMode = 0;
    const uint8_t* m_pMarkerBytes = nullptr;
    int m_iMarkerCount = 0;
    bool m_bMarkersOn = false;
    QRect m_rcWindow{-1, -1, 0, 0};
    int m_iCenter = -1;
    int m_iZoom = 1;
    int m_iNextZoom = -1000000000;
    int m_iResolution = 400;
    bool m_bHalveZoom = false;
    int m_iColor = -1;
    int m_iSegmentCount = 8;
    CLPFControle* m_pFollower = nullptr;
    CLPFControle* m_pScrollPartner = nullptr;
    std::string m_strPrintLines[20];
    uint32_t m_crText = 0;
    bool m_bBordersSet = false;
    int m_iSegmentEnd[kSegmentEnds] = {-1, -1, -1, -1, -1, -1, -1};
    // What the oscilloscope dialogs hand over besides the profile: text
    // lines drawn over the profile (stitch wire texts) while the label flag
    // is set; the SCA display with its wire positions (drawn as marker lines)
    // and two scale values; the three mask lines (drawn over the profile in
    // red, green and blue while set; the dialogs clear them to hide them) and
    // the mask switch the right detail view takes from the overview; the curve
    // scale in thousandths applied to the profile it is given (1000: as
    // given); the second dummy-camera flag.
    bool m_bShowTextLabel = false;
    std::vector<std::string> m_TextLabelLines;
    bool m_bScaDisplay = false;
    std::vector<int> m_ScaPositions;
    double m_dScaValue1 = 0.0;
    double m_dScaValue2 = 0.0;
    const uint8_t* m_pMaskRed = nullptr;
    const uint8_t* m_pMaskGreen = nullptr;
    const uint8_t* m_pMaskBlue = nullptr;
    bool m_bMaskOn = false;
    int m_iMaskLength = 0;  // samples the mask lines hold; only those are read
    int m_iCurveScale = 1000;
    bool m_bDummyCamera2 = false;

    const uint8_t* Profile() const { return m_pProfile.empty() ? nullptr : m_pProfile.data(); }
    int Length() const { return m_iLength; }
    const std::vector<uint8_t>& Channel(int c) const { return m_pChannel[c]; }
    const CameraRangeTable& CameraRanges() const { return m_cameraRanges; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    enum class View { Profile, ColorCurve, Centered };
    // One reduction of samples to columns with the column steps of a view.
    void DrawColumns(QPainter& dc, int w, int h, const uint8_t* values, int length, int first, int last, int zoom,
                     View view, const QPen* curvePen);
    void DrawReferenceCurves(QPainter& dc, int w, int h, int length, int first, int last, int zoom);
    void DrawPercentages(QPainter& dc, int w, int h, int length, int zoom);
    void DrawCameraLetters(int w, int h, int length, int first, int zoom);
    void DrawGrid(QPainter& dc, int w, int h, bool percent);
    void DrawBackground(QPainter& dc, int w, int h, bool referenceBrush);
    std::optional<bool> BeginProfileDrawing(QPainter* dc, int& w, int h, const uint8_t* profile, int length,
                                            bool referenceBrush);
    bool AnyReference() const { return m_pRefRed || m_pRefGreen || m_pRefBlue; }
    void ReportRange(int length, int zoom);
    void Text(QPainter& dc, int x, int y, const std::string& text, unsigned align, COLORREF color);
    int FindMarked(int from, int to, int step) const;
    void SegmentBounds(int segment, int& start, int& end) const;
    void InformPartner(bool markerA);
    void ZoomChanged();
    // The SCA wire positions and the text lines over the drawn range.
    void DrawHandedOver(QPainter& p, int first, int last);
    // The three mask lines over the drawn range.
    void DrawMaskLines(QPainter& p, int w, int h, int first, int last, int zoom);

    const QPen& PenOf(int index) const { return m_pens[static_cast<size_t>(index)]; }

    QScrollBar* m_pScrollBar = nullptr;
    std::vector<uint8_t> m_pProfile;
    std::vector<uint8_t> m_pProfile2;
    std::vector<uint8_t> m_pProfile3;
    int m_iLength = 0;
    std::vector<uint8_t> m_pChannel[3];
    std::vector<int> m_pColumnSample;
    // The columns of the drawing under way (one at a time), kept between drawings.
    ColumnReduction m_reduction;
    int m_iCapsWidth = 0;
    int m_iCharWidth = 0;
    int m_iLineHeight = 0;
    std::vector<QPen> m_pens;
    CameraRangeTable m_cameraRanges;
    int m_iWidth = -1;
    int m_iHeight = -1;
    std::unique_ptr<QImage> m_pMemDC;
    QFont m_memFont;
    // The painter on the cached image while a drawing goes there: only such
    // drawings update the column table.
    QPainter* m_pMemPainter = nullptr;
    bool m_bReporting = false;
    bool m_bSyncing = false;
    int m_iDrawingHeld = 0;
    bool m_bDrawingWaits = false;
    const CDrawPacer* m_pPacer = nullptr;
    bool m_bFrameWaits = false;
    std::unique_ptr<QTimer> m_pFrameTimer;
};

}  // namespace qln::controls
