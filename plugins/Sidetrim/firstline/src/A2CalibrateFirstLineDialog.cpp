/*
 * Runs the first-line calibration from a dialog and draws what it found. OnDoTest starts the
 * calibration on a worker thread and polls an atomic flag while it pumps messages, so the window
 * stays alive; the other actions run on the dialog's own thread. Dialog, control and worker share
 * one calibration object that the caller owns. While the worker changes it, m_bPleaseWait keeps
 * the control from reading it, and m_bWorkerRunning turns away every further action, closing
 * included. The control must be linked to the object by OnInitDialog before it can draw any
 * curves.
 */
#include "sidetrim/firstline/A2CalibrateFirstLineDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "Sharedstate/RunFlags.h"
#include "cis/A2CalibrateFirstLine.h"
#include "controls/BasicTestControl.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"

namespace sidetrim {

using qln::controls::COLORREF;
using qln::controls::PS_SOLID;
using qln::controls::TA_CENTER;
using qln::controls::TA_LEFT;
using qln::controls::TA_RIGHT;
using qln::controls::TA_TOP;

namespace {

// Results count as present only when they are greater than this value.
constexpr double kNotSet = -9999.0;
// COLORREF holds blue in the high byte and red in the low one, so 0x0000FF is red.
constexpr COLORREF kGrey = 0x323232, kBlack = 0x000000, kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000,
                   kMagenta = 0xFF00FF;

// Stores the id as object name, which is how Find() gets the widget back. The parent owns the
// widget.
template <class W>
W* Named(QWidget* parent, int id, const char* text)
{
    auto* w = new W(QString::fromUtf8(text), parent);
    w->setObjectName(QString::number(id));
    return w;
}

// Returns null if no child of this type has the id. The callers use the result unchecked, so each
// id they pass must have been created in the constructor.
template <class W>
W* Find(const QWidget* parent, int id)
{
    return parent->findChild<W*>(QString::number(id));
}

// The running flag is a plain integer in the shared record. Both threads must access it through an
// atomic_ref as long as the worker lives.
std::atomic_ref<int32_t> Running(ScannerThreadParameter& p) { return std::atomic_ref<int32_t>(p.running); }

// The format must take exactly one double. Longer output is cut off at 63 characters.
std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// The control.

CA2CalibrateFirstLine_Control::CA2CalibrateFirstLine_Control(QWidget* parent) : CSymbolTestControl(parent) {}

bool CA2CalibrateFirstLine_Control::DrawTest(QPainter* dc, int w, int h)
{
    // A tenth is left free on each side: a width of 480 gives a margin of 48 and 384 pixels for
    // the curves.
    const int mx = w / 10, my = h / 10;
    SelectNewPen(dc, PS_SOLID, kBlack, 1);
    dc->setBrush(Qt::NoBrush);
    dc->drawRect(mx, my, w - 2 * mx, h - 2 * my);
    const CA2CalibrateFirstLine* c = m_pCalibrateFirstLine;
    // Tested before anything of the calibration is read, because the worker may be writing it at
    // this moment.
    if (m_bPleaseWait) {
        SelectNewFont(dc, h / 20, "", 400);
        SetTextColor(kRed);
        SetTextAlign(TA_CENTER | TA_TOP);
        TextOut(dc, w / 2, h / 4, "Please Wait");
    } else if (c != nullptr && c->m_iLines > 0) {
        SelectNewPen(dc, PS_SOLID, kGrey, 1);
        SetTextColor(kBlack);
        const int W = w - 2 * mx, H = h - 2 * my;
        // Greater than 0 by the condition above, so rowX can divide by it.
        const int rows = c->m_iLines;
        const int font = GetFontHeight();
        // Rows on the intensity scale: also the markers' scale.
        auto rowX = [&](double row) { return mx + static_cast<int>(row * W / rows); };
        if (c->m_pLineMeans) {
            SetTextAlign(TA_RIGHT | TA_TOP);
            for (int v = 0; v <= 250; v += 50)
                TextOut(dc, mx, (h - my) - v * H / 255 - font / 2, std::to_string(v));
            std::vector<QPoint> line;
            line.reserve(static_cast<size_t>(rows));
            for (int i = 0; i < rows; ++i)
                line.emplace_back(rowX(i), (h - my) - static_cast<int>(c->m_pLineMeans[static_cast<size_t>(i)] * H / 256));
            dc->drawPolyline(line.data(), static_cast<int>(line.size()));
        }
        const int columns = c->m_Pic.m_iWidth;
        const double centre = (c->m_dEdgeMax + c->m_dEdgeMin) / 2;
        // At least one row, so that a perfectly flat profile does not divide by zero. Edges from
        // 10 to 14 give a centre of 12 and a span of 4.
        const double span = std::max(c->m_dEdgeMax - c->m_dEdgeMin, 1.0);
        auto columnX = [&](double j) { return mx + static_cast<int>(j * W / std::max(columns - 1, 1)); };
        auto edgeY = [&](double row) { return h / 2 + static_cast<int>((row - centre) * H / span); };
        // Also decides on the fitted line below, which is drawn on the same scale as the column
        // edges.
        const bool profile = c->m_pColumnEdges && columns > 0;
        if (profile) {
            SetTextAlign(TA_LEFT | TA_TOP);
            TextOut(dc, mx + 2, my + 2, Format("%.1f", c->m_dEdgeMax));
            TextOut(dc, mx + 2, h - my - font - 2, Format("%.1f", c->m_dEdgeMin));
            TextOut(dc, mx + 2, h / 2 - font, Format("%.1f Pix", c->m_dEdgeMax - c->m_dEdgeMin));
            TextOut(dc, mx + 2, h / 2, Format("%.3f mm", c->m_dEdgeSpread));
            std::vector<QPoint> line;
            line.reserve(static_cast<size_t>(columns));
            for (int j = 0; j < columns; ++j)
                line.emplace_back(columnX(j), edgeY(c->m_pColumnEdges[static_cast<size_t>(j)]));
            dc->drawPolyline(line.data(), static_cast<int>(line.size()));
        }
        const double resolution = c->m_Pic.m_iResolution;
        auto marker = [&](COLORREF colour, double row) {
            SelectNewPen(dc, PS_SOLID, colour, 1);
            dc->drawLine(rowX(row), my, rowX(row), h - my);
        };
        // The stored offset has the opposite sign to the row: an offset of -2 at a resolution of 8
        // is drawn at row 16.
        if (c->m_dScanOffset > kNotSet)
            marker(kRed, -c->m_dScanOffset * resolution);
        marker(kGreen, c->m_dFirstLine);
        // The line distance is a length and becomes rows through the resolution, while
        // m_dFirstLine is already a row.
        marker(kBlue, c->m_dFirstLine + c->m_dLineDistance * resolution);
        if (profile && c->m_dIntercept > kNotSet) {
            SelectNewPen(dc, PS_SOLID, kMagenta, 1);
            // Two points are enough for the straight line. With a slope of 0.01, an intercept of
            // 20 and 1001 columns it runs from row 20 to row 30.
            const double last = std::max(columns - 1, 0);
            dc->drawLine(columnX(0), edgeY(c->m_dIntercept), columnX(last), edgeY(c->m_dSlope * last + c->m_dIntercept));
        }
    }
    // Both branches end with the same font, whatever size "Please Wait" has selected.
    SelectNewFont(dc, 15, "", 400);
    return true;
}

// ---------------------------------------------------------------------------
// The dialog.

CA2CalibrateFirstLine_Dialog::CA2CalibrateFirstLine_Dialog(CA2CalibrateFirstLine& calibration, QWidget* parent)
    : QDialog(parent), m_Calibration(calibration)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle("Calibrate First Line");
    auto* grid = new QGridLayout(this);
    m_pControl = new CA2CalibrateFirstLine_Control(this);
    m_pControl->setObjectName(QString::number(kControl));
    m_pControl->setMinimumSize(480, 320);
    grid->addWidget(m_pControl, 0, 0, 1, 6);
    grid->addWidget(Named<QPushButton>(this, kDoTest, "&Do &Test"), 1, 0);
    grid->addWidget(Named<QPushButton>(this, kSaveCalib, "Save Calib."), 1, 1);
    grid->addWidget(Named<QPushButton>(this, kSpawnPic, "&Spawn Pic"), 1, 2);
    grid->addWidget(Named<QPushButton>(this, kScan, "&Scan :."), 1, 3);
    grid->addWidget(Named<QLabel>(this, kElapsed, "Elapsed: 0:00"), 2, 0, 1, 4);
    grid->addWidget(Named<QPushButton>(this, kOk, "OK"), 1, 4);
    grid->addWidget(Named<QPushButton>(this, kExit, "E&xit"), 1, 5);
    // Buttons in a QDialog are auto-default, so Enter could otherwise start a calibration or store
    // an offset.
    for (int id : {kDoTest, kSaveCalib, kSpawnPic, kScan, kOk, kExit})
        Find<QPushButton>(this, id)->setAutoDefault(false);
    connect(Find<QPushButton>(this, kDoTest), &QPushButton::clicked, this, [this] { OnDoTest(); });
    connect(Find<QPushButton>(this, kSaveCalib), &QPushButton::clicked, this, [this] { OnSaveCalib(); });
    connect(Find<QPushButton>(this, kSpawnPic), &QPushButton::clicked, this, [this] { OnSpawnPic(); });
    connect(Find<QPushButton>(this, kScan), &QPushButton::clicked, this, [this] { OnScan(); });
    connect(Find<QPushButton>(this, kOk), &QPushButton::clicked, this, [this] { accept(); });
    connect(Find<QPushButton>(this, kExit), &QPushButton::clicked, this, [this] { reject(); });
    // SetSteps() replaces all four at once. A step left empty there gives the result -1 for the
    // calibration and the offset, and does nothing for the other two.
    m_Steps.calibrate = [](CA2CalibrateFirstLine& c) { return c.Calibrate(); };
    m_Steps.scanLine = [](CA2CalibrateFirstLine& c) { return c.ScanLine(); };
    m_Steps.braille = [](CA2CalibrateFirstLine& c) { c.ScanBraillePictures(); };
    m_Steps.showFile = [](const std::string& path) { ShowInExplorer(path); };
}

// The control is a child and is destroyed only after this, by the base class, so it must not keep
// a pointer to the caller's object.
CA2CalibrateFirstLine_Dialog::~CA2CalibrateFirstLine_Dialog() { m_pControl->m_pCalibrateFirstLine = nullptr; }

int CA2CalibrateFirstLine_Dialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void CA2CalibrateFirstLine_Dialog::OnInitDialog()
{
    // A global caption, if one is set, replaces the title from the constructor.
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption && caption[0])
        setWindowTitle(QString::fromLocal8Bit(caption));
    m_pControl->m_pCalibrateFirstLine = &m_Calibration;
    m_pControl->InitControl();
    for (int id : {kSpawnPic, kSaveCalib, kOk})
        Find<QPushButton>(this, id)->setEnabled(false);
}

void CA2CalibrateFirstLine_Dialog::EnableButtons(bool on)
{
    for (int id : {kExit, kDoTest, kSpawnPic, kSaveCalib, kScan})
        Find<QPushButton>(this, id)->setEnabled(on);
}

void CA2CalibrateFirstLine_Dialog::ShowResult(int result)
{
    m_iLastResult = result;
    // Success leaves the label alone, so the elapsed time of the run stays readable.
    if (result == 0)
        return;
    // The technician must see a failed calibration or a refused offset: the
    // curves alone do not tell.
    char text[160];
    // The error text is looked up by the low 16 bits, while the label shows the whole code: -1
    // appears as 0xFFFFFFFF and is looked up as 0xFFFF. A number without a text leaves a trailing
    // blank, which trimmed() removes.
    const uint16_t number = static_cast<uint16_t>(static_cast<uint32_t>(result) & 0xFFFFu);
    const char* why = TestSuiteErrorText(number);
    std::snprintf(text, sizeof text, "Result: 0x%08X %s", static_cast<unsigned>(result), why ? why : "");
    Find<QLabel>(this, kElapsed)->setText(QString::fromUtf8(text).trimmed());
}

// Blocks until the calibration is finished, but keeps handling messages, so other handlers can run
// in the middle of it.
void CA2CalibrateFirstLine_Dialog::OnDoTest()
{
    if (m_bWorkerRunning)
        return;
    EnableButtons(false);
    m_pControl->m_bPleaseWait = true;
    m_pControl->Redraw();
    m_Thread = ScannerThreadParameter{};
    m_Thread.scanner = m_Calibration.m_pScanner;
    m_Thread.object = &m_Calibration;
    // Set before the thread starts. Set later, it could overwrite the worker's 0 and the loop
    // below would never end.
    Running(m_Thread).store(1);
    m_bWorkerRunning = true;
    // The worker gets its own copy, so a SetSteps() call during the run cannot change the function
    // being executed.
    auto calibrate = m_Steps.calibrate;
    CA2CalibrateFirstLine& c = m_Calibration;
    std::thread worker([this, calibrate, &c] {
        const int result = calibrate ? calibrate(c) : -1;
        // The result is stored before the flag is cleared, so whoever sees 0 also finds the
        // result.
        std::atomic_ref<int32_t>(m_Thread.result).store(result);
        Running(m_Thread).store(0);
    });
    int passes = 0;
    while (Running(m_Thread).load()) {
        plat::SleepMs(100);
        qln::controls::PumpMessages();
        // Ten passes of 100 ms count as one second. Pass 750 shows "1.15", one minute and 15
        // seconds. The time spent handling messages is not included, so the display can lag behind
        // the clock.
        if (++passes % 10 == 0) {
            const int seconds = passes / 10 % 60;
            char text[48];
            std::snprintf(text, sizeof text, "Elapsed: %d.%d%d", passes / 600, seconds / 10, seconds % 10);
            Find<QLabel>(this, kElapsed)->setText(text);
        }
        if (m_fnAfterPass)
            m_fnAfterPass(passes);
    }
    // Must come before the control may read the calibration again; a std::thread destroyed without
    // a join would also end the program.
    worker.join();
    m_bWorkerRunning = false;
    EnableButtons(true);
    m_pControl->m_bPleaseWait = false;
    m_pControl->Redraw();
    // Comes last, so that an error replaces the elapsed time in the shared label.
    ShowResult(std::atomic_ref<int32_t>(m_Thread.result).load());
}

void CA2CalibrateFirstLine_Dialog::OnSaveCalib()
{
    if (m_bWorkerRunning)
        return;
    // Runs on the dialog's thread, so the window does not respond until the call returns.
    ShowResult(m_Steps.scanLine ? m_Steps.scanLine(m_Calibration) : -1);
}

void CA2CalibrateFirstLine_Dialog::OnScan()
{
    if (m_bWorkerRunning)
        return;
    EnableButtons(false);
    // Lets the disabled buttons be painted before the scans block this thread.
    qln::controls::PumpMessages();
    if (m_Steps.braille)
        m_Steps.braille(m_Calibration);
    EnableButtons(true);
}

std::string CA2CalibrateFirstLine_Dialog::PicturePath() const
{
    // The calibration writes its picture under its prefix; without one the
    // suite's data folder, where the diagnostic pictures go too.
    const std::string prefix =
        m_Calibration.m_strPicturePrefix.empty() ? CA2CalibrateFirstLine::BrailleFolder() : m_Calibration.m_strPicturePrefix;
    // Appended without a separator, so a prefix naming a folder must end with one. A prefix
    // "/data/x" gives "/data/x_A2FirstLineCalibration.tif".
    return prefix + kPictureName;
}

void CA2CalibrateFirstLine_Dialog::OnSpawnPic()
{
    if (m_bWorkerRunning)
        return;
    if (m_Steps.showFile)
        m_Steps.showFile(PicturePath());
}

// Escape and the window's close button end up here as well as "Exit", so this one check covers
// them all.
void CA2CalibrateFirstLine_Dialog::reject()
{
    // Not while the worker thread uses the calibration.
    if (m_bWorkerRunning)
        return;
    QDialog::reject();
}

}  // namespace sidetrim
