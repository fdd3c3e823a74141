// The manual stitching dialog.
#include "stitch/StitchTestDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "calport/CalportRecords.h"
#include "controls/BasicTestControl.h"
#include "environment/LegacySettings.h"
#include "errors/ErrorTextClient.h"
#include "operator/OperatorPrompt.h"
#include "scanner/CScanner.h"
#include "stitch/StitchDialogs.h"
#include "stitch/StitchStrings.h"

namespace stitch {
namespace {

// The status by which the scanner says that it has something to report. The callers then ask
// ScanFwd_GetLastAsc for the actual reason.
constexpr int kCheckCondition = 2;
constexpr int kNoPaper = 0x3A00;
constexpr int kNoPaperOpen = 0x3A80;
constexpr int kScanStarted = 0x3A85;
// The regular end of a read, which ReadPicture and ReadCameraCounts do not treat as an error.
constexpr int kEndOfMedium = 0x3B09;
constexpr int kCountsType = 255;
constexpr int kCountsQualifier = 2;
constexpr int kLimitsQualifier = 1;
constexpr int kStitchBuffer = 1;
// From this firmware on GenerateBitmap asks the scanner for the camera pixel counts;
// OnZoomOneToOne tests the same limit as "> 52".
constexpr int kFirstCountingFirmware = 53;
constexpr int kHistogramColumns = 100;
constexpr int kRightEdgeGap = 20;
// Consecutive empty reads that end a read which the scanner never fills.
constexpr int kMaxEmptyReads = 1000;
// The scroll bars count in ten-thousandths of the picture size and not in pixels, so their range
// stays the same for each picture and zoom.
constexpr int kScrollRange = 10000;
constexpr int kButtonStrip = 24;

std::atomic<PaceFunction> g_pace{nullptr};
// Counts the passes of all dialogs in the process together, not those of one alignment.
std::atomic<int> g_passes{0};

int BigEndian16(const uint8_t* p) { return p[0] << 8 | p[1]; }
int32_t BigEndian32(const uint8_t* p) {
    // The bytes are shifted as unsigned values, and the cast at the end brings back the sign: FF
    // FF FF FE becomes -2.
    return static_cast<int32_t>(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
}
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
// A negative number that the caller has cast arrives as its two's complement, high byte first.
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v >> 16);
    Put16(p + 2, v & 0xFFFF);
}

QPushButton* Button(const QString& text, int id, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::number(id));
    return button;
}

// Windows' wait cursor while the worker thread runs.
struct WaitCursor {
    // Qt keeps a stack of override cursors, so each set needs its restore; the destructor does
    // that on any way out of the scope.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// The waits of the scan go through here, so that a function set with SetPaceForTesting can replace
// the real sleep.
void Pace(int milliseconds) {
    if (PaceFunction p = g_pace.load())
        p(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetPaceForTesting(PaceFunction pace) { g_pace.store(pace); }

int AlignmentPasses() { return g_passes.load(); }

// Window sizes count in 1200ths, so a window of 1200 by 1200 at resolution 400 gives 425 rows, 25
// of them spare, and 400 columns. Times 3 that makes 510000 bytes. A size that comes out empty
// gives 0. The 64-bit arithmetic keeps large windows from overflowing.
int64_t StitchPictureAllocation(int windowWidth, int windowLength, int resolution) {
    const int64_t rows = 25 + static_cast<int64_t>(windowLength / 1200.0 * resolution);
    const int64_t columns = static_cast<int64_t>(windowWidth / 1200.0 * resolution);
    if (rows <= 0 || columns <= 0)
        return 0;
    return rows * columns * 3;
}

// Finds the first row at the left or right edge that starts a dark line, or -1. The limit between
// dark and light comes from the brightness of the 100 outermost columns, so it adapts to the paper
// and the lamp.
int FindLineRow(const uint8_t* pixels, int width, int height, int resolution, bool right) {
    if (!pixels || width <= 0 || height <= 0)
        return -1;
    const int first = right ? std::max(0, width - kHistogramColumns) : 0;
    const int end = right ? width : std::min(width, kHistogramColumns);
    std::array<int64_t, 256> histogram{};
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<int64_t>(y) * width;
        for (int x = first; x < end; ++x)
            ++histogram[row[x]];
    }
    const int64_t rows = height;
    int64_t sum = 0;
    int white = 255;
    // Walks down from the brightest value until 75 pixels per row are covered, three quarters of a
    // full 100 columns; the loop below covers the darkest twentieth. With 94 % of the pixels at
    // 200 and 6 % at 20, white ends at 199, black at 21, and the threshold is 110.
    while (sum < 75 * rows && white > 1)
        sum += histogram[static_cast<size_t>(white--)];
    sum = 0;
    int black = 0;
    while (sum < 5 * rows && black < 254)
        sum += histogram[static_cast<size_t>(black++)];
    const int threshold = (white + black) / 2;
    // The line must be dark over an eighth of the resolution without a gap: 50 pixels at 400. On
    // the right, with a width of 1000, columns 930 to 979 are tested, clear of the outermost 20. A
    // picture too narrow for the run gives -1.
    const int run = resolution / 8;
    const int from = right ? width - kRightEdgeGap - run : 0;
    if (run <= 0 || from < 0 || from + run > width)
        return -1;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<int64_t>(y) * width + from;
        if (std::all_of(row, row + run, [threshold](uint8_t v) { return v <= threshold; }))
            return y;
    }
    return -1;
}

// Copies the bytes row by row, because QImage may pad its rows. The callback is told of each
// copied row and ends the copying by returning false, which still counts as success. False is
// returned just for an empty size or when no bitmap could be made.
bool FillGrayBitmap(QImage& image, const uint8_t* bytes, int64_t length, int width, int height,
                    const std::function<bool(int row)>& row) {
    if (width <= 0 || height <= 0) {
        image = QImage();
        return false;
    }
    // A bitmap of the same size is used again (a rescan, the next pass).
    if (image.size() != QSize(width, height) || image.format() != QImage::Format_Grayscale8)
        image = QImage(width, height, QImage::Format_Grayscale8);
    if (image.isNull())
        return false;
    int y = 0;
    for (; y < height; ++y) {
        const int64_t at = static_cast<int64_t>(y) * width;
        if (at >= length)
            break;
        // The last row may be incomplete: with a width of 100 and 250 bytes, row 2 gets 50 bytes
        // and 50 white pixels.
        const int64_t n = std::min<int64_t>(width, length - at);
        uint8_t* line = image.scanLine(y);
        std::memcpy(line, bytes + at, static_cast<size_t>(n));
        if (n < width)
            std::memset(line + n, 255, static_cast<size_t>(width - n));
        if (row && !row(y)) {
            // This row is already copied, so the white fill below has to begin with the next one.
            ++y;
            break;
        }
    }
    // What the bytes do not reach stays white.
    for (; y < height; ++y)
        std::memset(image.scanLine(y), 255, static_cast<size_t>(width));
    return true;
}

QImage MakeGrayBitmap(const uint8_t* bytes, int64_t length, int width, int height,
                      const std::function<bool(int row)>& row) {
    QImage image;
    FillGrayBitmap(image, bytes, length, width, height, row);
    return image;
}

// ---------------------------------------------------------------------------

CStitch_Test_Dialog::CStitch_Test_Dialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(kStitchCaption);
    m_picture.width = 1;
    m_picture.height = 1;
    auto* layout = new QVBoxLayout(this);
    auto* menuBar = new QMenuBar(this);
    menuBar->setObjectName("195");
    QMenu* file = menuBar->addMenu("&File");
    // Adds one menu entry. The slot is captured by value because the connection outlives this
    // constructor.
    const auto item = [&](const char* text, int id, void (CStitch_Test_Dialog::*slot)()) {
        QAction* action = file->addAction(text);
        action->setObjectName(QString::number(id));
        connect(action, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    };
    item("&Open Stitch File", 57601, &CStitch_Test_Dialog::OnOpen);
    item("&Save Stitch File", 57603, &CStitch_Test_Dialog::OnSave);
    item("&Print", 57607, &CStitch_Test_Dialog::OnPrint);
    file->addSeparator();
    item("E&xit", 32771, &CStitch_Test_Dialog::reject);
    layout->setMenuBar(menuBar);

    auto* viewRow = new QHBoxLayout;
    m_viewPlace = new QLabel("Static to show picture", this);
    m_viewPlace->setObjectName("1055");
    m_viewPlace->setMinimumSize(600, 400);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // showEvent hides the label once its place is known. Keeping its size stops the layout from
    // giving that space to the other controls.
    policy.setRetainSizeWhenHidden(true);
    m_viewPlace->setSizePolicy(policy);
    m_vscroll = new QScrollBar(Qt::Vertical, this);
    m_vscroll->setObjectName("vscroll");
    viewRow->addWidget(m_viewPlace, 1);
    viewRow->addWidget(m_vscroll);
    layout->addLayout(viewRow, 1);
    m_hscroll = new QScrollBar(Qt::Horizontal, this);
    m_hscroll->setObjectName("hscroll");
    layout->addWidget(m_hscroll);
    for (QScrollBar* bar : {m_hscroll, m_vscroll}) {
        bar->setRange(0, kScrollRange);
        // actionTriggered comes from the user's actions and not from setValue, so UpdateScrollBars
        // can move the bars without calling back into OnScroll. At this signal sliderPosition
        // already holds the new place, while value does not.
        connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) {
            OnScroll(bar->orientation(), action, bar->sliderPosition());
        });
    }

    auto* buttons = new QHBoxLayout;
    m_exit = Button("E&xit", 1, this);
    m_exit->setDefault(true);
    m_zoomButton = Button("&Zoom 1:1", 1000, this);
    m_newValue = Button("&New Stitch Value", 1001, this);
    m_rescan = Button("&Rescan", 1003, this);
    m_alignment = Button(strings::Text(strings::kAlignment), 1005, this);
    m_save = Button("&Save", 1002, this);
    for (QPushButton* b : {m_exit, m_zoomButton, m_newValue, m_rescan, m_alignment, m_save}) {
        // Without this a button that gets the focus would become the default, and Enter would no
        // longer mean Exit.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    m_exit->setDefault(true);
    layout->addLayout(buttons);
    connect(m_exit, &QPushButton::clicked, this, &CStitch_Test_Dialog::accept);
    connect(m_zoomButton, &QPushButton::clicked, this, &CStitch_Test_Dialog::OnZoomOneToOne);
    connect(m_newValue, &QPushButton::clicked, this, &CStitch_Test_Dialog::OnNewStitchValue);
    connect(m_rescan, &QPushButton::clicked, this, &CStitch_Test_Dialog::OnRescan);
    connect(m_alignment, &QPushButton::clicked, this, &CStitch_Test_Dialog::OnAlignment);
    connect(m_save, &QPushButton::clicked, this, &CStitch_Test_Dialog::OnSave);
    // A global caption replaces the title set above; an empty one does not.
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption && *caption)
        setWindowTitle(QString::fromLocal8Bit(caption));
}

CStitch_Test_Dialog::~CStitch_Test_Dialog() {
    m_running = false;
    delete m_wait;
}

void CStitch_Test_Dialog::Message(const std::string& text) {
    qln::op::ShowOk(windowTitle().toStdString(), text);
}

// Marks the dialog as closing even while it is not visible, so that AlignmentLoop stops as well.
// It calls QDialog::done directly, since this class's own done() refuses to close while an
// alignment is running.
void CStitch_Test_Dialog::CloseLater(int result) {
    m_closing = true;
    if (isVisible())
        QDialog::done(result);
}

void CStitch_Test_Dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once; the view and the opening scan are set up the first
    // time.
    if (m_initialised)
        return;
    m_initialised = true;
    // The view is where control 1055 lies.
    layout()->activate();
    // Has to be read after the layout is active and before the label is hidden. The picture is
    // painted into this rectangle, and mouse positions are measured from its corner.
    m_view = m_viewPlace->geometry();
    m_viewPlace->hide();
    // The opening scans: it runs once the dialog's own loop does, so that a
    // close on the way ends that loop.
    QTimer::singleShot(0, this, [this] {
        InitDialog();
        m_opened = true;
    });
}

// Starts with a scan or with a file, depending on m_viewFile. The result is false for a scanner
// error; a cancelled file choice also closes the dialog but returns true.
bool CStitch_Test_Dialog::InitDialog() {
    m_binaryFile = false;
    m_paperLoaded = false;
    m_zoom = 1;
    m_alignment->setText(strings::Text(strings::kAlignment));
    int code = ScanFwd_TestUnitReady(m_handle);
    if (code == kCheckCondition)
        code = ScanFwd_GetLastAsc(m_handle);
    // Missing paper is no obstacle at this point, as LoadPaper asks the operator for it later.
    if (code == 0 || code == kNoPaper || code == kNoPaperOpen) {
        if (m_viewFile == 0) {
            ScanStitchArea();
        } else if (OpenStitchFile(*this)) {
            m_newValue->hide();
            m_rescan->hide();
        } else {
            CloseLater();
        }
        return true;
    }
    ReportErrorCode(static_cast<QlnResult>(code), m_handle, "OnInitDialog");
    Message(strings::Text(strings::kNotPossibleOnError));
    CloseLater();
    return false;
}

// ---- the scan ----

bool CStitch_Test_Dialog::ScanStitchArea() {
    // The scan pumps the events while it waits on the scanner: a button
    // pressed meanwhile would start a second scan inside this one, and this
    // one's next READ would then find the scanner's scan ended by the other.
    if (m_scanning)
        return false;
    m_scanning = true;
    std::vector<std::pair<QPushButton*, bool>> buttons;
    for (QPushButton* b : {m_exit, m_zoomButton, m_newValue, m_rescan, m_alignment, m_save}) {
        // The state of each button is remembered and put back after the scan, so a button that was
        // disabled before stays disabled.
        buttons.emplace_back(b, b->isEnabled());
        b->setEnabled(false);
    }
    const bool scanned = ScanStitchAreaOnce();
    for (const auto& [b, enabled] : buttons)
        b->setEnabled(enabled);
    m_scanning = false;
    return scanned;
}

// Runs one complete scan: load the paper, ask for the scanner's data, set the window, read, build
// the bitmap and centre the view on the stitch. The steps depend on each other, and the first one
// that fails ends the scan.
bool CStitch_Test_Dialog::ScanStitchAreaOnce() {
    auto wait = std::make_unique<CStitch_Wait_Dialog>(this);
    // The work runs on this thread without a return to the event loop, so the new text must be
    // painted and the events handled here.
    const auto say = [&](int text) {
        wait->SetText(strings::Text(text));
        wait->repaint();
        qln::controls::PumpMessages();
    };
    wait->show();
    say(strings::kMovingPaper);
    if (!LoadPaper())
        return false;
    say(strings::kSettingPictureInfo);
    uint8_t c0[100] = {};
    if (ScanFwd_InquiryPage(m_handle, c0, sizeof c0, 0xC0) == 0)
        m_firmware = (c0[29] - '0') * 100 + (c0[30] - '0') * 10 + (c0[31] - '0');
    uint8_t c1[51] = {};
    if (const int r = ScanFwd_InquiryPage(m_handle, c1, sizeof c1, 0xC1); r != 0) {
        ReportErrorCode(static_cast<QlnResult>(r), m_handle, "Find_Scanner_Info 1");
    } else {
        m_cameras = c1[19];
        m_resolution = m_scanner ? m_scanner->GetResolution() : 0;
        if (m_resolution > 0) {
            // The window shrinks as the resolution grows, so the picture keeps about the same
            // number of pixels. At 400 the width is 1921 + 480 = 2401, which is about 800 pixels.
            // Above 500 the length is doubled: at 600 it is 1423 * 2 = 2846.
            m_windowLength = static_cast<int>(427.0 / m_resolution * 2000);
            if (m_resolution > 500)
                m_windowLength *= 2;
            const int w = static_cast<int>(427.0 / m_resolution * 1800);
            m_windowWidth = w + w / 4;
        }
    }
    int positions[3] = {};
    if (m_scanner)
        m_scanner->GetStitchPositions(positions[0], positions[1], positions[2]);
    if (m_area >= 0 && m_area <= 2) {
        // Centres the window on the stitch: position 5000 and width 2401 give a left edge at 3800.
        m_windowX = positions[m_area] - m_windowWidth / 2;
    } else if (m_area > 2 && m_scanner) {
        // Areas 3 and 4 have no stitch position: one camera width further on
        // per area past area 2 (CD), the window within the scanner's width.
        const int64_t cameras = std::max(m_scanner->GetCameraCount(), 1);
        const int64_t width = m_scanner->InquiryPages().GetUInt32(PageC1, 28, 0);
        const int64_t x = positions[2] + (m_area - 2) * width / cameras - m_windowWidth / 2;
        // The inner max keeps the upper limit from falling below 0 when the window is wider than
        // the scanner, since std::clamp requires ordered limits.
        m_windowX = static_cast<int>(std::clamp<int64_t>(x, 0, std::max<int64_t>(width - m_windowWidth, 0)));
    } else {
        m_windowX = -m_windowWidth / 2;
    }
    m_windowY = m_imageOffsetRow;
    // The window position must be set by now because StartScan sends it. The three calls run in
    // this order, and the first failure stops the rest.
    if (!StartScan() || !MovePaperToOffset() || !SendScanCommand())
        return false;
    say(strings::kPleaseWaitScanning);
    if (!ReadPicture())
        return false;
    say(strings::kGeneratingPictureNow);
    GenerateBitmap(*wait);
    say(strings::kMovingPaper);
    if (!LoadPaper())
        return false;
    // Comes after GenerateBitmap, which may correct the picture width; with a wrong width the rows
    // would be cut at the wrong places.
    FindLineRows();
    if (m_leftRow > 0)
        m_centreY = m_leftRow + (m_imageOffsetRow * 25 / 1200 - 20) * m_resolution / 25;
    // Column 0 means that no stitch position is known, and the view then keeps its horizontal
    // centre.
    if (const int column = FindStitchColumn("FindStitchLine"); column != 0) {
        m_stitchColumn = column;
        m_centreX = column;
    }
    KeepInside();
    UpdateScrollBars();
    return true;
}

bool CStitch_Test_Dialog::LoadPaper() {
    // In this mode the scanner's paper transport is left alone, here as well as in
    // MovePaperToOffset and at the end of AlignmentLoop.
    if (m_scanner && m_scanner->IsExtendedThicknessMode())
        return true;
    int code = ScanFwd_ObjectPosition(m_handle, 1, 0);
    if (code == kCheckCondition)
        code = ScanFwd_GetLastAsc(m_handle);
    // Without paper the operator is asked to insert some; refusing closes the dialog. Among the
    // other codes, only negative ones count as failures.
    if (code == kNoPaper || code == kNoPaperOpen) {
        CWait_For_Paper_Dialog paper(this);
        paper.SetHandle(m_handle);
        if (paper.exec() != QDialog::Accepted) {
            CloseLater();
            return false;
        }
    } else if (code < 0) {
        ReportErrorCode(static_cast<QlnResult>(code), m_handle, "Load_Paper");
        CloseLater();
        return false;
    }
    if (m_scanner)
        m_scanner->WaitUntilPaperReady();
    // AlignmentLoop checks this before it sends its closing paper command.
    m_paperLoaded = true;
    return true;
}

// Sends the diagnostic command from a worker thread, so the dialog keeps handling events until the
// scanner answers. The parameter lives on this stack, which is why the thread must be joined
// before the method returns.
bool CStitch_Test_Dialog::SendStitchScanMode() {
    ScannerThreadParameter parameter;
    parameter.handle = m_handle;
    parameter.scanner = m_scanner;
    std::atomic_ref<int32_t> running(parameter.running);
    // Set before the thread starts, or the loop below might read 0 and end at once.
    running.store(1, std::memory_order_release);
    std::thread worker([&parameter] {
        uint8_t diagnostic[5] = {0x00, 0x19, 0x00, 0x01, 0x00};
        parameter.result = ScanFwd_SendDiagnostic(static_cast<int>(parameter.handle), diagnostic, sizeof diagnostic);
        // The release pairs with the acquire in the waiting loop: whoever sees 0 here also sees
        // the result written before it.
        std::atomic_ref<int32_t>(parameter.running).store(0, std::memory_order_release);
    });
    {
        WaitCursor cursor;
        while (running.load(std::memory_order_acquire) != 0) {
            Pace(200);
            qln::controls::PumpMessages();
        }
    }
    worker.join();
    if (parameter.result != 0) {
        ReportErrorCode(static_cast<QlnResult>(parameter.result), m_handle, "send 0x19");
        Message("0x19");
        CloseLater();
        return false;
    }
    return true;
}

bool CStitch_Test_Dialog::StartScan() {
    if (m_scanner)
        m_scanner->SendGammaCurve(1.0, 0, 0);
    // AlignmentLoop sets m_running before its first scan, so its passes skip this command and the
    // mode is sent just for single scans.
    if (!m_running && !SendStitchScanMode())
        return false;
    const int length = m_scanner ? m_scanner->InquiryPages().GetUInt8(PageC1, 66, 0) : 0;
    if (length < kSmallestWindowList) {
        // The fields end at byte 57: a shorter list cannot carry them, and a
        // window without them would scan something else.
        Log_Msg_Int("CStitch_Test_Dialog: SET WINDOW list too short", length);
        Message("Set window");
        CloseLater();
        return false;
    }
    std::vector<uint8_t> list(static_cast<size_t>(length), 0);
    uint8_t* d = list.data();
    // Byte 7 holds the length of the window descriptor, which is the list without its 8-byte
    // header: 66 bytes give 58.
    d[7] = static_cast<uint8_t>(length - 8);
    Put16(d + 10, static_cast<uint32_t>(m_resolution));
    Put16(d + 12, static_cast<uint32_t>(m_resolution));
    // The corrections apply to a copy, so m_windowY does not drift from pass to pass, and each
    // stops at 0. A start of 600 becomes 360 with three cameras and no colour, and a generation 6
    // scanner takes off up to 600 more.
    int y = m_windowY;
    if (m_scanner && !m_scanner->IsColorScanner() && m_cameras == 3)
        y = std::max(0, y - 240);
    if (m_scanner && m_scanner->GetGeneration() == 6)
        y = std::max(0, y - 600);
    Put32(d + 14, static_cast<uint32_t>(m_windowX));
    Put32(d + 18, static_cast<uint32_t>(y));
    Put32(d + 22, static_cast<uint32_t>(m_windowWidth));
    Put32(d + 26, static_cast<uint32_t>(m_windowLength));
    d[33] = 2;
    d[34] = 8;
    d[55] = 0x64;
    d[57] = 0x08;
    if (const int r = ScanFwd_SetWindow(m_handle, d, length); r != 0) {
        ReportErrorCode(static_cast<QlnResult>(r), m_handle, "Set window");
        CloseLater();
        return false;
    }
    uint8_t leave[5] = {0x00, 0x00, 0x00, 0x01, 0x00};
    ScanFwd_SendDiagnostic(m_handle, leave, sizeof leave);
    Pace(1000);
    // The callers send the next command right after this method, so it waits until the scanner is
    // ready.
    if (m_scanner)
        m_scanner->WaitForScannerState();
    return true;
}

bool CStitch_Test_Dialog::MovePaperToOffset() {
    if (m_scanner && m_scanner->IsExtendedThicknessMode())
        return true;
    if (const int r = ScanFwd_ObjectPosition(m_handle, 2, 0); r < 0) {
        ReportErrorCode(static_cast<QlnResult>(r), m_handle, "movePaperToOffset");
        CloseLater();
        return false;
    }
    Pace(1000);
    if (m_scanner)
        m_scanner->WaitUntilPaperReady();
    return true;
}

bool CStitch_Test_Dialog::SendScanCommand() {
    uint8_t window = 0;
    int code = ScanFwd_Scan(m_handle, &window, 1);
    // This sense code says that the scan has begun, so it counts as success.
    if (code == kCheckCondition && ScanFwd_GetLastAsc(m_handle) == kScanStarted)
        code = 0;
    if (code != 0) {
        ReportErrorCode(static_cast<QlnResult>(code), m_handle, "Send_Scan_Command_To_Scanner");
        CloseLater();
        return false;
    }
    return true;
}

// Reads the scanner's data block by block until the buffer is full, the scanner reports its end or
// an error occurs. What arrived before an error is kept and still becomes a picture; false is
// returned when the line width is unknown.
bool CStitch_Test_Dialog::ReadPicture() {
    m_allocated = StitchPictureAllocation(m_windowWidth, m_windowLength, m_resolution);
    m_filled = 0;
    m_picture.bytes.assign(static_cast<size_t>(std::max<int64_t>(m_allocated, 0)), 0);
    // A scanned picture is no file's: its sizes come from the scanner again.
    m_picture.runLength = false;
    m_picture.binary = false;
    m_binaryFile = false;
    m_pictureFromFile = false;
    std::vector<uint8_t> chunk(kReadChunk);
    int empty = 0;
    while (m_filled < m_allocated) {
        int received = 0;
        const int r = ScanFwd_Read(m_handle, chunk.data(), kReadChunk, 0, 0, &received);
        // What arrived, never more than the buffer holds or the picture takes.
        const int64_t got = std::min<int64_t>(std::clamp(received, 0, kReadChunk), m_allocated - m_filled);
        // The data is stored before the status is looked at, because the read that reports the end
        // can still deliver bytes.
        if (got > 0)
            std::memcpy(m_picture.bytes.data() + m_filled, chunk.data(), static_cast<size_t>(got));
        m_filled += got;
        qln::controls::PumpMessages();
        if (r == kCheckCondition) {
            const int sense = ScanFwd_GetLastAsc(m_handle);
            if (sense == kEndOfMedium)
                break;
            ReportErrorCode(static_cast<QlnResult>(sense), m_handle, "Get_Stitch_Data 1");
            break;
        }
        if (r != 0) {
            ReportErrorCode(static_cast<QlnResult>(r), m_handle, "Get_Stitch_Data 2");
            break;
        }
        // Any received byte starts the count anew, so slow delivery does not end the read; an
        // unbroken series of empty reads does.
        empty = got > 0 ? 0 : empty + 1;
        if (empty >= kMaxEmptyReads)
            break;
    }
    // Cuts off the zeros that were never filled, so the size of the vector tells how much was
    // really scanned.
    m_picture.bytes.resize(static_cast<size_t>(m_filled));
    int width = 0;
    if (m_scanner)
        m_scanner->GetTotalLineWidth(&width);
    if (width <= 0) {
        // Nothing can be shown of a picture without a width.
        Message("Error:\nPicture Width = 0");
        m_picture.bytes.clear();
        m_filled = 0;
        m_bitmap = QImage();
        return false;
    }
    m_picture.width = width;
    // Counts whole rows: 100250 bytes at a width of 1000 make 100 rows. The 250 bytes left over
    // stay in the vector until OnSave removes them.
    m_picture.height = static_cast<int>(m_filled / width);
    m_picture.resolution = m_resolution;
    return true;
}

// Reads four 16-bit counts, one per camera. They are set to zero first, so a failed call leaves no
// old numbers behind.
bool CStitch_Test_Dialog::ReadCameraCounts(std::array<int, 4>& counts, const char* caller) {
    counts.fill(0);
    uint8_t data[8] = {};
    int received = 0;
    int r = ScanFwd_Read(m_handle, data, sizeof data, kCountsType, kCountsQualifier, &received);
    if (r == kCheckCondition)
        r = ScanFwd_GetLastAsc(m_handle);
    if (r != 0 && r != kEndOfMedium) {
        ReportErrorCode(static_cast<QlnResult>(r), m_handle, caller);
        return false;
    }
    for (int i = 0; i < 4; ++i)
        counts[static_cast<size_t>(i)] = BigEndian16(data + 2 * i);
    return true;
}

// Takes the counts of the two cameras that meet at the stitch: area 1 uses entries 1 and 2. The
// result 0 stands for no answer, which covers a failed read and an area outside 0 to 2.
int CStitch_Test_Dialog::FindStitchColumn(const char* caller) {
    std::array<int, 4> counts{};
    if (!ReadCameraCounts(counts, caller) || m_area < 0 || m_area > 2)
        return 0;
    return StitchColumn(counts[static_cast<size_t>(m_area)], counts[static_cast<size_t>(m_area + 1)],
                        m_picture.width);
}

// Settles the picture's size, centres the view and fills m_bitmap. The centre is a starting value
// that the scanning callers replace when they know the stitch column. Without a size the bitmap
// becomes null, and paintEvent then draws no picture.
void CStitch_Test_Dialog::GenerateBitmap(CStitch_Wait_Dialog& progress) {
    // A picture opened from a file keeps the sizes the file gave.
    if (!m_binaryFile && !m_pictureFromFile) {
        int width = 0, height = 0;
        if (m_firmware >= kFirstCountingFirmware && m_area >= 0 && m_area <= 2) {
            std::array<int, 4> counts{};
            if (ReadCameraCounts(counts, "GetPictureWidth"))
                width = counts[static_cast<size_t>(m_area)] + counts[static_cast<size_t>(m_area + 1)];
        }
        if (width == 0) {
            width = static_cast<int>(static_cast<int64_t>(m_resolution) * m_windowWidth / 1200);
            height = static_cast<int>(static_cast<int64_t>(m_resolution) * m_windowLength / 1200);
            // The scanner may deliver one pixel less per row than calculated, which shows in the
            // byte count. For a calculated width of 800, 568089 bytes leave a rest of 89, so 799
            // is used, and that divides them into 711 rows.
            if (width > 0 && (m_filled - static_cast<int64_t>(width) * height) % width != 0)
                width -= 1;
        }
        m_picture.width = width;
        m_picture.height = width > 0 ? static_cast<int>(m_filled / width) : 0;
    }
    const int width = m_picture.width, height = m_picture.height;
    if (width <= 0 || height <= 0) {
        m_bitmap = QImage();
        return;
    }
    m_centreX = width / 2;
    m_centreY = height / 3;
    KeepInside();
    int shown = -1;
    // Shows the percentage still to do: of 200 rows, row 49 gives 75. The dialog is touched only
    // when the number changes, as repainting it for each row would slow the work down. Returning
    // true lets the filling go on.
    const auto tell = [&](int row) {
        const int percent = 100 - 100 * (row + 1) / height;
        if (percent != shown) {
            shown = percent;
            progress.SetProgress(QString::asprintf("%d", percent));
            qln::controls::PumpMessages();
        }
        return true;
    };
    // Run-length data and pictures from files first have to be turned into plain pixels, and the
    // progress follows that step. Scanned bytes are already one per pixel and are copied directly.
    if (m_picture.runLength || m_pictureFromFile) {
        const std::vector<uint8_t> pixels = GenerateStitchPixels(m_picture, tell);
        FillGrayBitmap(m_bitmap, pixels.data(), static_cast<int64_t>(pixels.size()), width, height);
    } else {
        FillGrayBitmap(m_bitmap, m_picture.bytes.data(), static_cast<int64_t>(m_picture.bytes.size()), width, height,
                       tell);
    }
}

void CStitch_Test_Dialog::FindLineRows() {
    // FindLineRow reads width * height bytes without checking, so the data must be plain and long
    // enough. Otherwise both rows become -1, and OnAlignment refuses to start.
    const bool usable = !m_picture.runLength && !m_picture.bytes.empty() && m_picture.width > 0 &&
                        static_cast<int64_t>(m_picture.width) * m_picture.height <=
                            static_cast<int64_t>(m_picture.bytes.size());
    m_leftRow = usable ? FindLineRow(m_picture.bytes.data(), m_picture.width, m_picture.height, m_resolution, false)
                       : -1;
    m_rightRow = usable ? FindLineRow(m_picture.bytes.data(), m_picture.width, m_picture.height, m_resolution, true)
                        : -1;
}

// ---- the view ----

void CStitch_Test_Dialog::KeepInside() {
    // Half the visible size in picture pixels: a view 600 wide at zoom 2 gives 150, so in a
    // picture 800 wide the centre stays between 150 and 650.
    const int hx = m_view.width() / (2 * m_zoom);
    const int hy = m_view.height() / (2 * m_zoom);
    m_centreX = std::min(std::max(m_centreX, hx), m_picture.width - hx);
    m_centreY = std::min(std::max(m_centreY, hy), m_picture.height - hy);
}

void CStitch_Test_Dialog::UpdateScrollBars() {
    // Converts pixels to the range of the bar. With 300 of 800 pixels visible and the centre at
    // 400, the page is 3750 and the position (400 - 150) * 10000 / 800 = 3125. The products are
    // 64-bit, as they could exceed an int.
    const auto set = [](QScrollBar* bar, int view, int size, int centre, int zoom) {
        const int visible = view / zoom;
        const int page = size > 0 ? static_cast<int>(static_cast<int64_t>(visible) * kScrollRange / size) : 1;
        const int position =
            size > 0 ? static_cast<int>(static_cast<int64_t>(centre - visible / 2) * kScrollRange / size) : 1;
        // Keeps the bar from signalling while its page, range and value are changed one after
        // another.
        const QSignalBlocker block(bar);
        bar->setPageStep(std::max(page, 1));
        bar->setRange(0, kScrollRange);
        bar->setValue(position);
    };
    set(m_hscroll, m_view.width(), m_picture.width, m_centreX, m_zoom);
    set(m_vscroll, m_view.height(), m_picture.height, m_centreY, m_zoom);
}

void CStitch_Test_Dialog::OnScroll(Qt::Orientation orientation, int action, int thumb) {
    const bool horizontal = orientation == Qt::Horizontal;
    const int visible = (horizontal ? m_view.width() : m_view.height()) / m_zoom;
    const int size = horizontal ? m_picture.width : m_picture.height;
    int& centre = horizontal ? m_centreX : m_centreY;
    const int line = std::max(visible / 10, 1);
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: centre += line; break;
    case QAbstractSlider::SliderSingleStepSub: centre -= line; break;
    case QAbstractSlider::SliderPageStepAdd: centre += visible; break;
    case QAbstractSlider::SliderPageStepSub: centre -= visible; break;
    case QAbstractSlider::SliderMove:
        // The reverse of UpdateScrollBars: the thumb marks the left or upper edge, so half the
        // visible size is added. With a size of 800, thumb 3125 gives 250 + 150 = 400.
        centre = static_cast<int>(static_cast<int64_t>(size) * thumb / kScrollRange) + visible / 2;
        break;
    default: return;
    }
    KeepInside();
    UpdateScrollBars();
    update();
}

void CStitch_Test_Dialog::ZoomIn(int x, int y) {
    // The clicked point becomes the new centre, and this has to be worked out at the old zoom. At
    // zoom 2 in a view 600 wide, a click at 500 moves the centre 100 pixels to the right.
    m_centreX -= (m_view.width() / 2 - x) / m_zoom;
    m_centreY -= (m_view.height() / 2 - y) / m_zoom;
    ++m_zoom;
    KeepInside();
    UpdateScrollBars();
    update();
}

void CStitch_Test_Dialog::ZoomOut() {
    // The zoom must not fall below 1, because the view calculations divide by it.
    if (m_zoom > 1)
        --m_zoom;
    KeepInside();
    UpdateScrollBars();
    update();
}

void CStitch_Test_Dialog::OnZoomOneToOne() {
    m_zoom = 1;
    // Goes back to the stitch column and the line found by the last scan; without them, to the
    // middle and to a third of the height.
    m_centreX = m_firmware > 52 && m_stitchColumn != 0 ? m_stitchColumn : m_picture.width / 2;
    m_centreY = m_leftRow > 0 ? m_leftRow + (m_imageOffsetRow * 25 / 1200 - 20) * m_resolution / 25
                              : m_picture.height / 3;
    KeepInside();
    UpdateScrollBars();
    update();
}

void CStitch_Test_Dialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (m_bitmap.isNull() || m_view.isEmpty())
        return;
    QPainter painter(this);
    // The source size is calculated in fractions, so a view size that the zoom does not divide
    // evenly is not stretched.
    const double w = double(m_view.width()) / m_zoom, h = double(m_view.height()) / m_zoom;
    const QRectF source(m_centreX - w / 2, m_centreY - h / 2, w, h);
    painter.drawImage(QRectF(m_view), m_bitmap, source);
}

void CStitch_Test_Dialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Before the first show there is no view to adapt. Later its corner stays, and it grows or
    // shrinks with the dialog, leaving a strip at the bottom and never getting a negative height.
    if (m_initialised)
        m_view.setSize(QSize(width() - m_view.left(), std::max(height() - kButtonStrip - m_view.top(), 0)));
}

void CStitch_Test_Dialog::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint() - m_view.topLeft();
    if (event->button() == Qt::LeftButton)
        ZoomIn(p.x(), p.y());
    else if (event->button() == Qt::RightButton)
        ZoomOut();
}

// Qt reports the second of two quick presses as a double click, so without this every other fast
// click would not zoom.
void CStitch_Test_Dialog::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

// ---- commands ----

void CStitch_Test_Dialog::OnNewStitchValue() {
    // The scan handles events while it waits, so a command can arrive in the middle of it;
    // OnRescan and OnAlignment check the same flag.
    if (m_scanning)
        return;
    StopAlignment();
    uint8_t limits[24] = {};
    int received = 0;
    int r = ScanFwd_Read(m_handle, limits, sizeof limits, kCountsType, kLimitsQualifier, &received);
    if (r < 0) {
        ReportErrorCode(static_cast<QlnResult>(r), m_handle, "GetStitchLimits");
        CloseLater();
        return;
    }
    for (int mode = 0; mode < 3; ++mode) {
        // Each mode takes 8 bytes, the minimum first and then the maximum. Maxima go to entries 0
        // to 2 and minima to 3 to 5, which is how the dialog's limits are picked below.
        m_limits[static_cast<size_t>(3 + mode)] = BigEndian32(limits + 8 * mode);
        m_limits[static_cast<size_t>(mode)] = BigEndian32(limits + 8 * mode + 4);
    }
    uint8_t values[3] = {};
    if (r = ScanFwd_ReadBuffer(m_handle, values, 1, kStitchBuffer, 0, 3); r != 0) {
        ReportErrorCode(static_cast<QlnResult>(r), m_handle, "OnNewStitchValueButton");
        return;
    }
    if (m_area < 0 || m_area > 2)
        return;
    // The scanner's bytes are signed: 0xFE means -2.
    const int current = static_cast<int8_t>(values[m_area]);
    CSelect_Stitch_Value_Dialog select(this);
    select.SetValue(current);
    select.SetMinimum(m_limits[static_cast<size_t>(3 + m_scannerMode)]);
    select.SetMaximum(m_limits[static_cast<size_t>(m_scannerMode)]);
    // An unchanged value ends here, which saves the write and a new scan.
    if (select.exec() != QDialog::Accepted || select.Value() == current)
        return;
    auto notice = std::make_unique<CAdjustingWaitDialog>(this);
    notice->SetText(strings::Text(strings::kSavingStitchValues));
    notice->show();
    qln::controls::PumpMessages();
    // All three values are written back together, so the other two keep what was read above.
    values[m_area] = static_cast<uint8_t>(select.Value());
    r = ScanFwd_WriteBuffer(m_handle, values, 1, kStitchBuffer, 0, 3);
    // This second write takes the values moved up by 8, so -2 is passed as 6. It is skipped if the
    // first write failed.
    if (r == 0 && m_scanner && !m_scanner->IsExtendedThicknessMode())
        r = m_scanner->WriteStitchValuesPlus8(static_cast<int8_t>(values[0]) + 8, static_cast<int8_t>(values[1]) + 8,
                                              static_cast<int8_t>(values[2]) + 8);
    if (r != 0) {
        ReportErrorCode(static_cast<QlnResult>(r), m_handle, "OnNewStitchValueButton");
    } else {
        m_zoom = 1;
        // A new scan shows the effect of the new value on the paper. The notice stays up until it
        // is finished.
        ScanStitchArea();
        update();
    }
    notice.reset();
    m_newValue->setFocus();
}

void CStitch_Test_Dialog::OnRescan() {
    if (m_scanning)
        return;
    StopAlignment();
    // Opening a binary file hides this button, and a fresh scan makes alignment possible again.
    m_alignment->show();
    m_zoom = 1;
    m_viewFile = 0;
    m_runLength = false;
    // Both run-length flags are cleared, since either of them would make OnAlignment return at
    // once.
    m_picture.runLength = false;
    ScanStitchArea();
    update();
    m_loadedFile = false;
}

void CStitch_Test_Dialog::OnAlignment() {
    if (m_scanning)
        return;
    if (m_runLength || m_picture.runLength)
        return;
    m_loadedFile = false;
    if (m_leftRow < 0) {
        Message(strings::Text(strings::kSheetWorn));
        return;
    }
    // The button works as a switch. The second press gets here through the events that
    // AlignmentLoop handles while the first press is still inside it.
    if (m_running) {
        StopAlignment();
        return;
    }
    AlignmentLoop();
}

// Scans again and again and shows how level the sheet lies, until the operator stops it or a step
// fails. It runs inside the button's handler, so the events it pumps are what bring in the stop.
void CStitch_Test_Dialog::AlignmentLoop() {
    const bool trace = IsFixedPathOn();
    // The first row found is the fixed reference for all passes; DrawAlignmentBand shifts each new
    // picture so that its left end matches it.
    const int firstLeftRow = m_leftRow;
    m_running = true;
    // While this is set, accept, reject, done and closeEvent stop the alignment instead of closing
    // the dialog under the running loop.
    m_busy = true;
    m_alignment->setText(strings::Text(strings::kStopAlignment));
    m_exit->setEnabled(false);
    m_newValue->setEnabled(false);
    m_rescan->setEnabled(false);
    while (m_running && !m_closing) {
        if (!StartScan() || !MovePaperToOffset() || !SendScanCommand())
            break;
        if (!ReadPicture())
            break;
        FindLineRows();
        const int pass = ++g_passes;
        if (trace)
            setWindowTitle(QString::asprintf("Left %d Right %d  (%d)", m_leftRow, m_rightRow, pass));
        // The band needs both ends of the line. A pass that misses one leaves the previous drawing
        // in place.
        if (m_leftRow >= 0 && m_rightRow >= 0)
            DrawAlignmentBand(firstLeftRow);
        if (m_running)
            update();
        qln::controls::PumpMessages();
        if (onAlignmentPass)
            onAlignmentPass(pass);
        // The sheet has to be back in its starting position before the next pass.
        if (!LoadPaper())
            break;
        qln::controls::PumpMessages();
    }
    m_running = false;
    m_busy = false;
    m_alignment->setText(strings::Text(strings::kAlignment));
    m_exit->setEnabled(true);
    m_newValue->setEnabled(true);
    m_rescan->setEnabled(true);
    if (m_closing) {
        // A close was asked for during the loop. The dialog finishes here, after m_busy is
        // cleared, and skips the paper command and the redraw below.
        QDialog::done(QDialog::Rejected);
        return;
    }
    if (!(m_scanner && m_scanner->IsExtendedThicknessMode()) && m_paperLoaded) {
        int code = ScanFwd_ObjectPosition(m_handle, 1, 0);
        if (code == kCheckCondition)
            code = ScanFwd_GetLastAsc(m_handle);
        // With no paper left there is nothing to move and nothing to wait for.
        if (code == kNoPaper || code == kNoPaperOpen) {
        } else if (code < 0) {
            ReportErrorCode(static_cast<QlnResult>(code), m_handle, "Eject_Paper");
            CloseLater();
            return;
        } else if (m_scanner) {
            m_scanner->WaitUntilPaperReady();
        }
    }
    auto wait = std::make_unique<CStitch_Wait_Dialog>(this);
    wait->SetText(strings::Text(strings::kGeneratingPictureNow));
    wait->show();
    // Replaces the coloured band with the full grey picture of the last pass.
    GenerateBitmap(*wait);
    m_zoom = 1;
    const int column = FindStitchColumn("FindStitchLine");
    m_centreX = column != 0 ? column : m_picture.width / 2;
    m_centreY = m_picture.height / 3;
    KeepInside();
    UpdateScrollBars();
    wait.reset();
    update();
}

// Draws just the strip around the line and a red marker above it. As the left end is held at its
// first row, any tilt shows as a movement of the right end.
void CStitch_Test_Dialog::DrawAlignmentBand(int firstLeftRow) {
    const int width = m_picture.width, height = m_picture.height;
    if (width <= 0 || height <= 0)
        return;
    if (m_bitmap.size() != QSize(width, height) || m_bitmap.format() != QImage::Format_RGB32)
        m_bitmap = QImage(width, height, QImage::Format_RGB32);
    if (m_bitmap.isNull())
        return;
    m_bitmap.fill(Qt::white);
    const int lo = std::min(m_leftRow, m_rightRow), hi = std::max(m_leftRow, m_rightRow);
    // If the line first lay in row 200 and now lies in 190, the shift is 10 and each row is drawn
    // 10 lower.
    const int s = firstLeftRow - m_leftRow;
    // At resolution 400 the strip begins 16 rows above the higher end of the line and reaches 24
    // rows below the lower one.
    const int from = lo - m_resolution / 25, to = hi + m_resolution / 25 + m_resolution / 50;
    for (int row = std::max(from, 0); row < to && row < height; ++row) {
        const int target = row + s;
        if (target < 0 || target >= height)
            continue;
        const uint8_t* source = m_picture.bytes.data() + static_cast<int64_t>(row) * width;
        auto* line = reinterpret_cast<QRgb*>(m_bitmap.scanLine(target));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(source[x], source[x], source[x]);
    }
    int counts[8] = {};
    if (m_scanner)
        m_scanner->GetCameraPixels_8(counts, 4);
    const int g = m_area >= 0 && m_area < 4 ? counts[m_area] : 0;
    // The row just above the shifted strip, from which the marker rises.
    const int r = lo - m_resolution / 25 + s - 1;
    const auto red = [&](int x, int y) {
        // The triangle's corners may lie beyond the bitmap.
        if (x >= 0 && x < width && y >= 0 && y < height)
            m_bitmap.setPixel(x, y, qRgb(255, 0, 0));
    };
    // Fills a triangle with its tip pointing down. Step 1 colours columns g - 10 and g - 9, and
    // each further step goes one row up and adds a column on either side, up to 18 columns in step
    // 9.
    for (int i = 0; i <= 9; ++i)
        for (int j = 0; j < i; ++j) {
            red(g + j - 9, r - i);
            red(g - j - 10, r - i);
        }
}

void CStitch_Test_Dialog::OnSave() {
    // The alignment is told to stop before the picture is used; OnOpen and OnPrint do the same.
    // Without a scanner the name stays empty and the build 0.
    StopAlignment();
    std::string name;
    int build = 0;
    if (m_scanner) {
        name = m_scanner->GetScannerName();
        build = m_scanner->GetFirmwareBuild();
    }
    // The file holds whole rows; a picture short of them is refused by the save.
    const size_t rows =
        static_cast<size_t>(std::max(m_picture.width, 0)) * static_cast<size_t>(std::max(m_picture.height, 0));
    if (m_picture.bytes.size() > rows)
        m_picture.bytes.resize(rows);
    SaveStitchFile(*this, name, build);
}

void CStitch_Test_Dialog::OnOpen() {
    StopAlignment();
    OpenStitchFile(*this);
}

void CStitch_Test_Dialog::OnPrint() {
    StopAlignment();
    PrintStitchPicture(*this);
}

void CStitch_Test_Dialog::SetFilePath(const std::string& path) {
    m_fileName = path;
    // Set by opening a file: its picture keeps the file's sizes.
    m_pictureFromFile = true;
}

// Used for binary files by OpenStitchFile; OnRescan shows the button again.
void CStitch_Test_Dialog::HideAlignment() { m_alignment->hide(); }

// ---- closing ----

void CStitch_Test_Dialog::accept() {
    // The loop still runs further down the stack and uses this object, so the request just stops
    // it, and the operator has to close again afterwards.
    if (m_busy) {
        StopAlignment();
        return;
    }
    QDialog::accept();
}

void CStitch_Test_Dialog::reject() {
    if (m_busy) {
        StopAlignment();
        return;
    }
    QDialog::reject();
}

void CStitch_Test_Dialog::closeEvent(QCloseEvent* event) {
    if (m_busy) {
        StopAlignment();
        // Without this Qt would close the window although the alignment has not ended.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Catches the remaining ways to end the dialog. CloseLater and AlignmentLoop avoid this check by
// calling QDialog::done themselves.
void CStitch_Test_Dialog::done(int result) {
    if (m_busy) {
        StopAlignment();
        return;
    }
    QDialog::done(result);
}

}  // namespace stitch
