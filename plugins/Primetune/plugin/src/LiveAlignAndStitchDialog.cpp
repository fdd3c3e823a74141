/*
 * Runs the live align-and-stitch test from a Qt dialog and also produces the random symbol page
 * used for it. A test run hands the caller's analysis object to a worker thread through a shared
 * parameter record, waits for its running flag to drop, then moves the two offset arrays into the
 * graph and shows the scanned area. Moving the view comes back through a file-level pointer to the
 * open dialog and shifts the graph's marker. The opener must set the test object first, and the
 * controls are initialised in OnInitDialog, which exec calls before the dialog is shown.
 */
#include "primetune/plugin/LiveAlignAndStitchDialog.h"

#include <QAbstractButton>
#include <QScrollBar>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

#include "Sharedstate/Logger.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "pictures/Picture.h"
#include "platform/notify.h"
#include "primetune/dialogs/DialogControls.h"
#include "scanner/CScanner.h"

namespace primetune {
namespace {

constexpr int kSymbols = 65;
constexpr int kSymbolsPerRow = 20;
constexpr int kPitch = 12;
constexpr int kSymbolSide = 6;
// A COLORREF keeps red in its lowest byte, so 255 is pure red.
constexpr qln::controls::COLORREF kRed = 255;

// The view's callback carries only x and y, so it finds its dialog here. OnInitDialog sets it, and
// the destructor clears it only if it still points to the dialog being destroyed.
C593_LiveAlignAndStitch_Dialog* g_openDialog = nullptr;

// The flag is a plain integer in the record, so both threads must go through this wrapper. Its
// default ordering also publishes what the worker wrote before clearing the flag.
std::atomic_ref<int32_t> Running(ScannerThreadParameter& record) { return std::atomic_ref<int32_t>(record.running); }

}  // namespace

bool MakeSignsPicture(const CPicture& source, CPicture& sheet, const SignsSheetSize& size, uint32_t seed)
{
    // Rounds up: (65 + 19) / 20 = 4 rows, so the source must be at least 240 x 48 pixels.
    const int symbolRows = (kSymbols + kSymbolsPerRow - 1) / kSymbolsPerRow;
    if (source.m_Buffer == nullptr || !source.IsRGB() || source.m_iWidth < kSymbolsPerRow * kPitch ||
        source.m_iHeight < symbolRows * kPitch)
        return false;
    const double width = size.widthInch * size.dpi;
    // The allocation of a scan keeps 10 percent spare; all of it is page.
    const double height = size.heightInch * size.dpi * 1.1;
    // The negated comparison also rejects NaN sizes. The default sheet is 15000 x 16500 pixels,
    // about 743 million bytes, well below the limit of 4.0e9.
    if (!(width >= 1.0 && height >= 1.0) || width * height * 3.0 > 4.0e9) return false;
    if (!sheet.CreateFilled(size.dpi, static_cast<int>(width), static_cast<int>(height), PIC_RGB, 255, 255, 255))
        return false;
    // The whole width is assigned to the first camera and none to the other seven.
    sheet.SetCameraPixels(0, sheet.m_iWidth);
    for (int n = 1; n < 8; ++n) sheet.SetCameraPixels(n, 0);

    std::mt19937 generator(seed);
    // Stopping 8 short of the edge keeps each 6-pixel symbol inside the sheet. A sheet of 10
    // pixels or less in either direction stays blank, and the function still returns true.
    for (int y = 2; y < sheet.m_iHeight - 8; y += 8) {
        for (int x = 2; x < sheet.m_iWidth - 8; x += 8) {
            // The same seed and size give the same page. Symbol 64, for example, is in column 4 of
            // row 3, so it is copied from (51, 39).
            const int a = static_cast<int>(generator() % kSymbols);
            const int sx = (a % kSymbolsPerRow) * kPitch + 3;
            const int sy = (a / kSymbolsPerRow) * kPitch + 3;
            for (int row = 0; row < kSymbolSide; ++row)
                std::memcpy(sheet.m_Buffer + static_cast<size_t>(y + row) * sheet.m_iWidth3 + static_cast<size_t>(x) * 3,
                            source.m_Buffer + static_cast<size_t>(sy + row) * source.m_iWidth3 + static_cast<size_t>(sx) * 3,
                            kSymbolSide * 3);
        }
    }
    return true;
}

C593_LiveAlignAndStitch_Dialog::C593_LiveAlignAndStitch_Dialog(QWidget* parent)
    : QDialog(parent), m_wait([this](const std::string& text) { SetControlText(*this, 1016, text); })
{
    setWindowTitle("Live Align and Stitch");
    resize(DluX(420), DluY(300));
    const ControlSpec specs[] = {
        {1094, ControlKind::Frame, "", 7, 7, 300, 150},
        {1095, ControlKind::HScroll, "", 7, 158, 300, 10},
        {1097, ControlKind::Frame, "", 320, 7, 90, 90},
        {1099, ControlKind::Frame, "", 7, 172, 300, 100},
        {1041, ControlKind::Button, "Do Test", 320, 110, 90, 14},
        {1098, ControlKind::Button, "Make Sheet", 320, 128, 90, 14},
        {1040, ControlKind::Button, "&Print", 320, 146, 90, 14},
        {1100, ControlKind::Button, "&Redraw", 320, 164, 90, 14},
        {1016, ControlKind::Static, "Elapsed: 0:00", 320, 185, 90, 8},
        {1, ControlKind::Button, "OK", 320, 260, 42, 14},
        {2, ControlKind::Button, "Cancel", 368, 260, 42, 14},
    };
    for (const ControlSpec& spec : specs) AddControl(*this, spec);
    // The frames only reserve a position. The real control takes over the frame's geometry and
    // object name, and the frame's own name is cleared so that the two don't share one.
    auto place = [this](int id, QWidget* widget) {
        QWidget* frame = Control(*this, id);
        widget->setParent(this);
        widget->setGeometry(frame->geometry());
        widget->setObjectName(frame->objectName());
        frame->hide();
        frame->setObjectName(QString());
    };
    m_PictureView = new qln::controls::CPictureView_Control(this);
    m_ReadOutView = new qln::controls::CPictureView_Control(this);
    m_Graph = new qln::controls::CDouble_Control(this);
    place(1094, m_PictureView);
    place(1097, m_ReadOutView);
    place(1099, m_Graph);
    m_hBar = qobject_cast<QScrollBar*>(Control(*this, 1095));
    m_vBar = new QScrollBar(Qt::Vertical, this);
    m_vBar->setObjectName("1096");
    m_vBar->setGeometry(m_PictureView->geometry().right() + 1, m_PictureView->y(), DluX(10), m_PictureView->height());

    QObject::connect(Button(*this, 1041), &QAbstractButton::clicked, this, [this] { OnDoTest(); });
    QObject::connect(Button(*this, 1098), &QAbstractButton::clicked, this, [this] { MakeSignsSheet(); });
    QObject::connect(Button(*this, 1040), &QAbstractButton::clicked, this, [this] { m_Graph->Print(); });
    QObject::connect(Button(*this, 1100), &QAbstractButton::clicked, this, [this] { OnRedraw(); });
    QObject::connect(Button(*this, 1), &QAbstractButton::clicked, this, [this] { accept(); });
    QObject::connect(Button(*this, 2), &QAbstractButton::clicked, this, [this] { reject(); });
}

C593_LiveAlignAndStitch_Dialog::~C593_LiveAlignAndStitch_Dialog()
{
    // The worker uses this dialog's members, and destroying a joinable std::thread would terminate
    // the program.
    if (m_worker.joinable()) m_worker.join();
    if (g_openDialog == this) g_openDialog = nullptr;
    // The view only borrows its picture from the test object, which the dialog does not own.
    m_PictureView->SetPicture(nullptr);
}

int C593_LiveAlignAndStitch_Dialog::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

void C593_LiveAlignAndStitch_Dialog::OnInitDialog()
{
    g_openDialog = this;
    m_PictureView->SetHorzScrollBar(m_hBar);
    m_PictureView->SetVertScrollBar(m_vBar);
    m_PictureView->SetPicture(nullptr);
    m_PictureView->InitControl();
    m_ReadOutView->AttachAsOverview(m_PictureView);
    m_PictureView->SetCallback([](int x, int y) {
        if (g_openDialog) g_openDialog->OnViewChanged(x, y);
    });
    m_ReadOutView->InitControl();
    m_Graph->InitControl();
}

void C593_LiveAlignAndStitch_Dialog::OnDoTest()
{
    if (m_pTest == nullptr) return;
    // Assigning to a std::thread that is still joinable terminates the program, so no second run
    // may start while a worker is active.
    EnableControl(*this, 1041, false);
    PumpMessages();
    m_ThreadParameter = ScannerThreadParameter();
    // Set before the thread starts, so the wait below cannot mistake a worker that has not begun
    // for one that has finished.
    Running(m_ThreadParameter).store(1);
    CScanner* scanner = m_pTest->m_pScanner;
    m_ThreadParameter.handle = scanner ? scanner->GetHandle() : 0;
    m_ThreadParameter.scanner = scanner;
    m_ThreadParameter.object = m_pTest;
    m_wait.Reset();
    m_worker = std::thread([this] {
        auto* test = static_cast<CLiveStitchAnalysis*>(m_ThreadParameter.object);
        QlnResult result = 0;
        if (m_work) {
            result = m_work(*test);
        } else {
            result = test->Scan();
            // A scan that returns non-zero skips the analysis; its code is kept in the record.
            if (result == 0) test->AnalyseOffsets();
        }
        m_ThreadParameter.result = static_cast<int32_t>(result);
        // Must stay the worker's last step, because the dialog goes on to read the results once it
        // sees 0.
        Running(m_ThreadParameter).store(0);
    });
    m_wait.Wait([this] { return Running(m_ThreadParameter).load() != 0; }, m_worker, true);

    const int count = m_pTest->m_iRowCount;
    // Takes over an array of the test object: copies one value per row, frees the array and nulls
    // the pointer so it cannot be freed or plotted twice. A null array or a row count of zero
    // gives an empty series.
    auto hand = [count](double*& values) {
        std::vector<double> series;
        if (values != nullptr && count > 0) series.assign(values, values + count);
        delete[] values;
        values = nullptr;
        return series;
    };
    qln::controls::CDoubleSeries& align = m_Graph->m_pSeries[0];
    align = qln::controls::CDoubleSeries();
    align.m_pValues = hand(m_pTest->m_pOffsetY);
    align.m_iCount = static_cast<int>(align.m_pValues.size());
    align.m_crColor = 1;
    align.m_strName = "Align";
    qln::controls::CDoubleSeries& stitch = m_Graph->m_pSeries[1];
    stitch = qln::controls::CDoubleSeries();
    stitch.m_pValues = hand(m_pTest->m_pOffsetX);
    stitch.m_iCount = static_cast<int>(stitch.m_pValues.size());
    stitch.m_crColor = kRed;
    stitch.m_strName = "Stitch";
    m_Graph->m_iSeriesCount = 2;
    m_Graph->Redraw();

    CPicture* area = m_pTest->m_pStitchAreaScan ? m_pTest->m_pStitchAreaScan->GetPicture(1) : nullptr;
    m_PictureView->SetPicture(area);
    m_PictureView->Redraw();
    EnableControl(*this, 1041, true);
}

void C593_LiveAlignAndStitch_Dialog::SetGraphOffset(double pictureCoordinate)
{
    // Rounds to the nearest whole pixel, halves away from zero. The value is not clamped, so it
    // can be negative when the view extends beyond the picture.
    m_iGraphOffset = static_cast<int>(std::lround(pictureCoordinate));
    m_Graph->m_dMarker = m_iGraphOffset;
    m_Graph->Redraw();
}

void C593_LiveAlignAndStitch_Dialog::OnRedraw()
{
    double x = 0;
    double y = 0;
    m_PictureView->GetCentre(x, y);
    const double zoom = m_PictureView->GetZoom() > 0 ? m_PictureView->GetZoom() : 1.0;
    // Half the view's height is converted to picture pixels and taken from the centre, giving the
    // top row. With the centre at 500, a 300-pixel view and zoom 2, that is 500 - 75 = 425.
    SetGraphOffset(y - m_PictureView->height() / 2.0 / zoom);
}

void C593_LiveAlignAndStitch_Dialog::OnViewChanged(int, int)
{
    double x = 0;
    double y = 0;
    m_PictureView->GetCentre(x, y);
    // A zoom of zero or less counts as 1, which avoids dividing by zero.
    const double zoom = m_PictureView->GetZoom() > 0 ? m_PictureView->GetZoom() : 1.0;
    SetGraphOffset(x - m_PictureView->width() / 2.0 / zoom);
}

std::string C593_LiveAlignAndStitch_Dialog::MakeSignsSheet()
{
    std::string programFolder = m_sourceFolder;
    if (programFolder.empty()) GetProgramPath(programFolder);
    const std::string output =
        m_outputFolder.empty() ? qln::environment::GetProgramDataFolder().string() : m_outputFolder;
    // Logs and reports the text, then returns the empty path, so each failing step can return its
    // result directly.
    auto refuse = [this](const std::string& text) {
        Log_Msg(text);
        if (m_box)
            m_box(text);
        else
            plat::Notify(plat::NotifyKind::Error, "Live Align and Stitch", text);
        return std::string();
    };
    CPicture source;
    const std::string sourcePath = programFolder + "/Signs.bmp";
    if (!source.ReadBitmapFile(sourcePath)) return refuse("The symbol source could not be read: " + sourcePath);
    // Without a fixed seed the clock's count, cut to 32 bits, makes the pages differ from run to
    // run.
    const uint32_t seed = m_seed ? *m_seed
                                 : static_cast<uint32_t>(
                                       std::chrono::system_clock::now().time_since_epoch().count());
    CPicture sheet;
    if (!MakeSignsPicture(source, sheet, m_sheetSize, seed))
        return refuse("The symbol sheet could not be made from " + sourcePath);
    const std::string path = output + "/_Signs.bmp";
    if (sheet.WriteBitmapFile(path) == 0) return refuse("The symbol sheet could not be written: " + path);
    if (m_show)
        m_show(path);
    else
        ShowInExplorer(path);
    return path;
}

}  // namespace primetune
