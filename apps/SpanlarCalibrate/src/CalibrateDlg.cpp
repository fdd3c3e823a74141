/*
 * Runs calibrations through the worker library, one at a time, and shows them as a start, a
 * running and a result page. StartRun hands the parameter block to the worker, whose callbacks
 * only store progress and result in atomics; OnTimer polls these on the dialog's thread, moves the
 * bar and is the one place that notices the end of a run. Questions to the user make the worker's
 * thread wait for the dialog's answer. A cancel is only a request, so the dialog stays open until
 * the worker has reported its end. PrepareBlock must succeed before InitDialog and StartRun are of
 * use.
 */
#include "calibrate/CalibrateDlg.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QIcon>
#include <QPolygonF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include "calibrate/CalibrateTexts.h"
#include "calibrate/GetIT8ReferenceFileDlg.h"
#include "frontend/error_log.h"
#include "frontend/scan_binding.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "run/It8Folder.h"

#ifndef QLN_INSTALLED_LIBDIR
#define QLN_INSTALLED_LIBDIR ""
#endif

namespace qln::calibrate {

namespace {
constexpr int kBaseButtonWidth = 384;
constexpr int kBaseIconSize = 64;
constexpr int kBaseBitmapSize = 256;
constexpr int kStatusRecordSize = 31;
constexpr int kStatusDataType = 128;
constexpr int kInquiryPageC1 = 0xC1;
constexpr int kInquiryPageSize = 255;
constexpr std::size_t kErrorBufferSize = 1024;
constexpr char kWorkerLibraryName[] = "libFidelloWorker.so";

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString T(int id) { return Q(CalibrateText(id)); }

// The number in place of the first "%i" or "%d" of a (possibly translated)
// text: never used as a format string.
QString WithNumber(int id, long long number) {
    // "%i" is looked for in the whole text before "%d", so a text with both keeps its "%d". A text
    // with neither comes back unchanged.
    QString text = T(id);
    for (const char* token : {"%i", "%d"}) {
        const int at = text.indexOf(QLatin1String(token));
        if (at >= 0)
            return text.replace(at, 2, QString::number(number));
    }
    return text;
}

// The scanner family for the warm-up texts, -1 while none was read, and the
// scanner it is read from; program-wide as the callback reaches them.
std::atomic<int> g_family{-1};

// Live dialogs: a callback whose user data is not one of them (the erase
// dialog passes its own) answers as if nothing were asked.
std::mutex g_liveLock;
// Holds addresses only, so a pointer can be looked up without being dereferenced.
std::set<const void*> g_live;

// A worker callback reaches the dialog on the dialog's thread and waits for
// its answer there; on that thread itself it runs directly.
template <typename F>
void OnDialogThread(QObject* dialog, F&& call) {
    // A blocking queued call to the own thread would wait for itself for ever, hence the direct
    // call. As the caller waits in both cases, `call` may capture its local variables by
    // reference.
    if (QThread::currentThread() == dialog->thread())
        call();
    else
        QMetaObject::invokeMethod(dialog, std::forward<F>(call), Qt::BlockingQueuedConnection);
}

// Drawn in a square of 256 units that the painter scales to `size`, so the coordinates below hold
// for every size. The six bars start at 48, 76 and so on to 188 and end at 200, inside the sheet,
// which reaches down to 232.
QPixmap ProcedurePicture(bool full, int size) {
    QPixmap picture(size, size);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 256.0;
    p.scale(s, s);
    if (full) {
        // The calibration sheet with its pattern of bars.
        p.setPen(QPen(Qt::black, 4));
        p.setBrush(QColor(245, 245, 235));
        p.drawRect(40, 24, 176, 208);
        for (int i = 0; i < 6; ++i) {
            p.fillRect(60, 48 + i * 28, 136, 12, i % 2 ? QColor(40, 40, 40) : QColor(120, 120, 120));
        }
    } else {
        // A camera lens on crossed alignment lines.
        p.setPen(QPen(QColor(60, 60, 60), 4));
        p.drawLine(128, 16, 128, 240);
        p.drawLine(16, 128, 240, 128);
        p.setBrush(QColor(70, 110, 170));
        p.drawEllipse(QPointF(128, 128), 64, 64);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(128, 128), 24, 24);
    }
    return picture;
}

// The result icons: a tick on green for success, a cross on red for an error.
QPixmap ResultPicture(bool success, int size) {
    // The coordinates are those of a square of 64 units, scaled like the procedure pictures. The
    // ground stays transparent, so the dialog's own colour shows around the disc.
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 64.0;
    p.scale(s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(success ? QColor(46, 160, 67) : QColor(200, 40, 40));
    p.drawEllipse(QRectF(2, 2, 60, 60));
    p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (success) {
        p.drawPolyline(QPolygonF({QPointF(17, 33), QPointF(28, 44), QPointF(47, 22)}));
    } else {
        p.drawLine(QPointF(20, 20), QPointF(44, 44));
        p.drawLine(QPointF(44, 20), QPointF(20, 44));
    }
    return picture;
}

// The sheet's number does not change the question. Escape or closing the box counts as Cancel, and
// the false it gives marks the run as cancelled in AskSheet.
bool AskSheetWithMessageBox(QWidget* owner, int32_t) {
    QMessageBox box(QMessageBox::NoIcon, owner ? owner->windowTitle() : QString(), T(10814),
                    QMessageBox::Ok | QMessageBox::Cancel, owner);
    return box.exec() == QMessageBox::Ok;
}

// No is the default button, so pressing Enter without reading does not erase the scanner's data.
bool AskEraseWithMessageBox(QWidget* owner, const QString& title, const QString& text) {
    return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

// Refuses whatever could lead out of the folder the name is appended to: "IT8DATA.IT8" passes,
// "../x" and "a\b" do not. Two dots in a row are refused even inside a name, as in "a..b".
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos;
}
}  // namespace

// The entries are addresses inside the loaded module, so they are kept in one object with it and
// are valid only as long as that object lives. Any failure returns null and drops the module with
// the object.
std::unique_ptr<WorkerLibrary> LoadWorkerLibrary(const std::string& absolutePath, std::string* error) {
    auto library = std::make_unique<WorkerLibrary>();
    library->module = plat::Module::Load(absolutePath, error);
    if (!library->module)
        return nullptr;
    WorkerEntries& e = library->entries;
    // Bound in the worker's order; one missing frees the library again.
    e.start = library->module->Function<WorkerEntries::StartFn>("Start");
    e.cancel = e.start ? library->module->Function<WorkerEntries::CancelFn>("Cancel") : nullptr;
    e.getErrorMessage =
        e.cancel ? library->module->Function<WorkerEntries::GetErrorMessageFn>("GetErrorMessage") : nullptr;
    e.erasePMB = e.getErrorMessage ? library->module->Function<ErasePMBEntry>("ErasePMB") : nullptr;
    // Each lookup above runs only when the one before it succeeded, so this last pointer alone
    // tells whether all four are bound.
    if (!e.erasePMB) {
        if (error)
            *error = absolutePath + ": an entry of the worker is missing";
        return nullptr;
    }
    return library;
}

// The program's own folder is put first in the list, the installed library folder second and only
// if it exists. Refused candidates are reported even when another one is found, which helps to
// explain an unexpected choice.
std::string FindWorkerLibrary() {
    std::vector<std::string> folders{plat::ProgramFolder()};
    std::error_code ec;
    if (*QLN_INSTALLED_LIBDIR && std::filesystem::is_directory(QLN_INSTALLED_LIBDIR, ec))
        folders.emplace_back(QLN_INSTALLED_LIBDIR);
    const plat::ModuleSearch search = plat::FindModule(kWorkerLibraryName, folders);
    for (const std::string& refusal : search.refusals)
        std::fprintf(stderr, "SpanlarCalibrate: worker library passed over: %s\n", refusal.c_str());
    return search.path;
}

// Connects the dialog to the real scanner library. The dialog tests each function before it calls
// it, so a set with some of them left empty works too.
ScannerCalls ScannerCalls::Binding() {
    ScannerCalls calls;
    calls.displayName = [](int scanner, char* buffer, unsigned char size) {
        return ScanFwd_GetScannerNameToDisplay(scanner, buffer, size);
    };
    calls.read = [](int scanner, void* buffer, int length, int dataType, int qualifier, int* received) {
        return ScanFwd_Read(scanner, buffer, length, dataType, qualifier, received);
    };
    calls.inquiryPage = [](int scanner, void* buffer, int length, int page) {
        return ScanFwd_InquiryPage(scanner, buffer, length, page);
    };
    return calls;
}

CCalibrateDlg::CCalibrateDlg(CalibrateOptions options, ScannerCalls scanner, QWidget* parent)
    : QDialog(parent), m_options(std::move(options)), m_scanner(std::move(scanner)),
      m_errorBuffer(kErrorBufferSize, '\0'), m_askSheet(AskSheetWithMessageBox),
      m_eraseConfirm(AskEraseWithMessageBox) {
    // The default way to get a reference file: a modal dialog on this one's thread. The name is
    // read back from that dialog after it was accepted, not taken from `wanted`; a rejected dialog
    // gives no answer, which reaches the worker as a null text.
    m_askIt8 = [this](QWidget* owner, const std::string& wanted,
                      const std::string& destination) -> std::optional<std::string> {
        // The dialog's Cancel asks this run to cancel; nothing waits for it.
        CGetIT8ReferenceFileDlg dialog(owner, m_options.embedded, It8Folder(), [this] {
            // When this queued call runs, the calibration may have ended or been cancelled
            // already. Without the test a late request would disable the close button on a page
            // where no timer enables it again.
            QMetaObject::invokeMethod(this, [this] {
                if (m_page == kRunningPage && !m_cancelRequested)
                    RequestCancel();
            }, Qt::QueuedConnection);
        });
        dialog.SetWantedFile(wanted);
        dialog.SetDestination(destination);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.WantedFile();
    };
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        // Registered before PrepareBlock can put this address into the block, so that the
        // callbacks recognise it.
        g_live.insert(this);
    }
    setObjectName(QStringLiteral("CalibrateDialog"));
    // No minimise and maximise; the dialog stays above the other windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Calibrate"));

    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_icon = new QLabel(this);
    m_full = new QPushButton(this);
    m_camera = new QPushButton(this);
    m_fullLabel = new QLabel(this);
    m_cameraLabel = new QLabel(this);
    m_fullLabel->setAlignment(Qt::AlignHCenter);
    m_cameraLabel->setAlignment(Qt::AlignHCenter);
    m_close = new QPushButton(this);
    m_help = new QPushButton(this);
    // QDialog lets Enter press an auto-default button; Close and Help shall not be pressed that
    // way.
    m_close->setAutoDefault(false);
    m_help->setAutoDefault(false);
    m_close->hide();
    m_help->hide();
    // The window's own menu: this platform's dialogs have no system menu.
    // The parts a person works with carry names, so that accessibility and
    // automation clients (and the program's end-to-end tests) find them.
    m_full->setObjectName(QStringLiteral("FullCalibrationButton"));
    m_camera->setObjectName(QStringLiteral("CameraAlignmentButton"));
    m_text->setObjectName(QStringLiteral("MessageText"));
    m_close->setObjectName(QStringLiteral("CloseButton"));
    m_menuButton = new QToolButton(this);
    m_menuButton->setText(QStringLiteral("\u2261"));
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setAutoRaise(true);
    m_menu = new QMenu(m_menuButton);
    m_eraseAction = m_menu->addAction(T(kTextEraseTitle));
    m_menuButton->setMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, [this] { UpdateEraseAction(); });
    connect(m_eraseAction, &QAction::triggered, this, [this] { OnErase(); });

    // The picture buttons' width in the dialog's template at this screen's
    // resolution; the pictures and icons scale with it.
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() / 96.0 : 1.0;
    // 200 pixels at 96 dpi, 300 at 144 dpi; a resolution that is not positive counts as 96.
    const int buttonSide = static_cast<int>(200 * dpi);
    for (QPushButton* b : {m_full, m_camera})
        b->setFixedSize(buttonSide, buttonSide);

    auto* title = new QHBoxLayout;
    title->addWidget(m_text, 1);
    title->addWidget(m_menuButton, 0, Qt::AlignTop);
    auto* top = new QHBoxLayout;
    top->addWidget(m_icon, 0, Qt::AlignTop);
    top->addLayout(title, 1);
    auto* pictures = new QGridLayout;
    pictures->addWidget(m_camera, 0, 0, Qt::AlignHCenter);
    pictures->addWidget(m_full, 0, 1, Qt::AlignHCenter);
    pictures->addWidget(m_cameraLabel, 1, 0);
    pictures->addWidget(m_fullLabel, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_help, 0, Qt::AlignBottom);
    buttons->addStretch(1);
    buttons->addWidget(m_close, 0, Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_progress);
    layout->addLayout(pictures);
    layout->addStretch(1);
    layout->addLayout(buttons);

    m_timer = new QTimer(this);
    m_timer->setInterval(kTimerPeriodMs);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    connect(m_full, &QPushButton::clicked, this, [this] { StartRun(kStartFullCalibration); });
    connect(m_camera, &QPushButton::clicked, this, [this] { StartRun(kStartMechanicalCalibration); });
    connect(m_close, &QPushButton::clicked, this, [this] { OnCloseOrCancel(); });
    connect(m_help, &QPushButton::clicked, this, [this] { OnHelp(); });
}

// The address is taken out before the members are destroyed, so a callback that arrives later is
// answered as one without a dialog.
CCalibrateDlg::~CCalibrateDlg() {
    std::lock_guard<std::mutex> lock(g_liveLock);
    g_live.erase(this);
}

// The cast is made only for a registered address. Foreign user data gives null, and each callback
// then returns its neutral answer: nothing, false or a null text.
CCalibrateDlg* CCalibrateDlg::FromUser(void* user) {
    std::lock_guard<std::mutex> lock(g_liveLock);
    return g_live.count(user) ? static_cast<CCalibrateDlg*>(user) : nullptr;
}

// The family is read once and then kept for the whole process. After this call the next warm-up
// report reads it again.
void CCalibrateDlg::ResetScannerFamily() { g_family = -1; }

// AskIt8 appends the file name directly, so the folder has to end with a separator.
std::string CCalibrateDlg::It8Folder() const {
    // The worker looks for the reference files there too.
    return m_options.it8Folder.empty() ? qln::worker::It8ReferenceFolder(plat::ProgramFolder()) : m_options.it8Folder;
}

bool CCalibrateDlg::TimerActive() const { return m_timer->isActive(); }

bool CCalibrateDlg::PrepareBlockAndBindWorker(const std::string& workerLibraryPath) {
    std::string error;
    // The entries point into the library, so both are dropped together and a failed load leaves no
    // address of the old library behind.
    m_library.reset();
    m_entries = {};
    auto library = workerLibraryPath.empty() ? nullptr : LoadWorkerLibrary(workerLibraryPath, &error);
    if (!library) {
        std::fprintf(stderr, "SpanlarCalibrate: %s\n",
                     error.empty() ? "no worker library" : error.c_str());
        return false;
    }
    m_library = std::move(library);
    return PrepareBlock(m_library->entries);
}

// Fills the block that every run of this dialog uses and reads from the scanner what InitDialog
// needs. The callbacks are static functions and find their way back through `user`. False when an
// entry is null; the dialog then has no entries and StartRun does nothing.
bool CCalibrateDlg::PrepareBlock(const WorkerEntries& entries) {
    m_block = StartParams{};
    m_block.scannerId = m_options.scanner;
    m_block.onResult = &CCalibrateDlg::OnResultCallback;
    m_block.onProgress = &CCalibrateDlg::OnProgressCallback;
    m_block.onQuestion = &CCalibrateDlg::OnQuestionCallback;
    m_block.onText = &CCalibrateDlg::OnTextCallback;
    m_block.onWarmUp = &CCalibrateDlg::OnWarmUpCallback;
    m_block.user = this;
    m_block.logFolder = m_options.calibrationFolder;
    // Has to follow the assignment of a new block above, which cleared the program path that this
    // call sets.
    ResetForRun();
    if (!entries.start || !entries.cancel || !entries.getErrorMessage || !entries.erasePMB) {
        m_entries = {};
        // `entries` may lie inside this library, so it must not be used after the reset.
        m_library.reset();
        return false;
    }
    m_entries = entries;

    char name[64] = {};
    if (m_scanner.displayName)
        m_scanner.displayName(m_options.scanner, name, sizeof name);
    // Ends the name whatever the call wrote, so at most 63 characters are used.
    name[sizeof name - 1] = '\0';
    m_displayName = name;

    unsigned char status[kStatusRecordSize] = {};
    int received = 0;
    m_noCameraAlignment = false;
    // Camera alignment is ruled out only by a complete answer with the lowest bit of its last byte
    // clear: 0x02 rules it out, 0x03 does not. A failed or short read leaves the alignment on
    // offer.
    if (m_scanner.read &&
        m_scanner.read(m_options.scanner, status, kStatusRecordSize, kStatusDataType, 0, &received) == 0 &&
        received == kStatusRecordSize && (status[30] & 0x01) == 0)
        m_noCameraAlignment = true;
    m_block.kind = kStartFullCalibration;
    return true;
}

// -1 stands for no report yet. In m_total it lets the first report set the total; in m_remaining
// it differs from 0, which OnTimer would take for the end of the run.
void CCalibrateDlg::ResetForRun() {
    m_result = 0;
    m_cancelRequested = false;
    m_total = -1;
    m_remaining = -1;
    // The worker puts the program file it chose in its place.
    m_block.program = m_options.programFolder;
}

void CCalibrateDlg::InitDialog() {
    // Icons and pictures follow the real width of the button. At 200 pixels the scale is 200 /
    // 384, about 0.52, which gives an icon of 33 and a picture of 133 pixels.
    m_scale = m_full->width() / static_cast<double>(kBaseButtonWidth);
    m_iconSize = static_cast<int>(kBaseIconSize * m_scale);
    m_icon->setFixedSize(m_iconSize, m_iconSize);
    m_successIcon = ResultPicture(true, m_iconSize);
    m_errorIcon = ResultPicture(false, m_iconSize);
    const int pictureSide = static_cast<int>(kBaseBitmapSize * m_scale);
    m_full->setIcon(ProcedurePicture(true, pictureSide));
    m_camera->setIcon(ProcedurePicture(false, pictureSide));
    m_full->setIconSize(QSize(pictureSide, pictureSide));
    m_camera->setIconSize(QSize(pictureSide, pictureSide));
    m_fullLabel->setText(T(10812));
    m_cameraLabel->setText(T(10813));
    // The picture buttons have no text of their own: a screen reader (and
    // any other accessibility client) names them by their labels.
    m_full->setAccessibleName(m_fullLabel->text());
    m_camera->setAccessibleName(m_cameraLabel->text());

    ShowStartPage();

    // Tested before the wizard switch: a wizard for a scanner without camera alignment keeps the
    // full calibration, so one picture button is always left to press.
    if (m_noCameraAlignment) {
        m_camera->hide();
        m_cameraLabel->hide();
    } else if (m_options.wizard) {
        m_full->hide();
        m_fullLabel->hide();
    }

    setWindowTitle(QStringLiteral("Calibrate: ") + Q(m_displayName));
    setWindowIcon(QIcon(ProcedurePicture(true, 64)));

    if (m_options.embedded || m_options.oemType == 2) {
        m_help->hide();
        m_help->setEnabled(false);
        // Measured before the larger font is set below, so the doubling starts from the normal
        // size.
        const QSize size = m_close->sizeHint();
        m_close->setFixedSize(size.width() * 2, size.height() * 2);
        QFont larger = font();
        // Qt gives a pixel size of -1 for a font set in points, so each kind is enlarged in its
        // own unit: 12 pixels become 18, 10 points become 15.
        if (larger.pixelSize() > 0)
            larger.setPixelSize(larger.pixelSize() + larger.pixelSize() / 2);
        else
            larger.setPointSizeF(larger.pointSizeF() * 1.5);
        for (QWidget* w : std::initializer_list<QWidget*>{m_close, m_fullLabel, m_cameraLabel})
            w->setFont(larger);
    }
}

void CCalibrateDlg::SetMessage(const QString& text) {
    if (m_text->text() != text)
        m_text->setText(text);
}

void CCalibrateDlg::ShowStartPage() {
    m_page = kStartPage;
    SetMessage(T(10808));
    m_icon->hide();
    m_close->setText(T(10835));
    m_close->show();
    if (!m_options.embedded && m_options.oemType != 2) {
        m_help->setText(T(10816));
        m_help->show();
        std::error_code ec;
        // A disabled button also switches off F1, which keyPressEvent ties to it.
        m_help->setEnabled(!m_options.helpFile.empty() && std::filesystem::is_regular_file(m_options.helpFile, ec));
    }
    m_progress->hide();
}

void CCalibrateDlg::EnablePictureButtons(bool enable) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_full, m_camera, m_fullLabel, m_cameraLabel})
        w->setEnabled(enable);
}

void CCalibrateDlg::UpdateEraseAction() { m_eraseAction->setEnabled(!m_running); }

// Begins a run of the given kind, from the start page or again from the result page. A second call
// during a run is ignored, as both would share the one block and the same progress values.
void CCalibrateDlg::StartRun(int32_t kind) {
    if (m_running || !m_entries.start)
        return;
    // Must come before the timer starts: a finished run leaves 0 remaining or an error code
    // behind, and the first tick would take either for the end of the new run.
    ResetForRun();
    m_block.kind = kind;
    m_page = kRunningPage;
    m_icon->hide();
    SetMessage(T(10809));
    m_close->setText(T(10806));
    m_close->setEnabled(true);
    if (m_help->isVisible())
        m_help->setText(T(10816));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->show();
    EnablePictureButtons(false);
    m_timer->start();
    m_block.reserveScanner = 1;
    m_running = true;
    UpdateEraseAction();
    // Called last, so that a callback arriving at once meets the page, the flags and the values of
    // this run. The worker gets the address of the member block, not of a local one.
    m_entries.start(&m_block);
}

void CCalibrateDlg::OnTimer() {
    const int32_t total = m_total.load();
    const int32_t remaining = m_remaining.load();
    // No usable total yet, so the bar stands at 0. Its maximum must be at least 1, since
    // QProgressBar shows a range of 0 to 0 as a moving busy bar.
    if (total < 1) {
        if (m_progress->maximum() < 1)
            m_progress->setRange(0, 100);
        m_progress->setValue(0);
    } else {
        if (m_progress->maximum() != total)
            m_progress->setRange(0, total);
        // With a first report of 120 and 90 now remaining, the bar stands at 30 of 120. A later
        // report above the first, such as 130, would give -10 and is held at 0.
        m_progress->setValue(std::clamp(total - remaining, 0, total));
    }
    if (total > 0) {
        QString text = T(10809) + QStringLiteral("\n\n");
        // Minutes are rounded up: 61 seconds give (61 + 59) / 60 = 2, 120 also give 2, 121 give 3.
        // From 60 seconds down the fixed text is used. The wider type keeps the added 59 from
        // overflowing.
        text += remaining > 60 ? WithNumber(10810, (static_cast<long long>(remaining) + 59) / 60) : T(10811);
        // The warm-up and cancel messages have precedence over the remaining time, which would
        // otherwise overwrite them at the next tick.
        if (!m_warmUpText && !m_cancelRequested && m_text->text() != text)
            m_text->setText(text);
    }
    const int32_t result = m_result.load();
    // A run ends with 0 remaining or with any result other than 0. This holds after a cancel
    // request too, so the dialog waits until the worker has reported.
    if (remaining != 0 && result == 0)
        return;
    m_timer->stop();
    // A cancelled run closes the dialog without a result page. Any other error code is still
    // shown, even when a cancel was requested before it came.
    if ((m_cancelRequested && result == 0) || result == kUserCancelled) {
        m_running = false;
        accept();
        return;
    }
    // RequestCancel may have disabled the button, and the result page needs it.
    m_close->setEnabled(true);
    m_page = kResultPage;
    ShowResultPage();
}

void CCalibrateDlg::ShowResultPage() {
    const int32_t result = m_result.load();
    if (result == 0) {
        SetMessage(T(10804));
        m_icon->setPixmap(m_successIcon);
    } else {
        std::fill(m_errorBuffer.begin(), m_errorBuffer.end(), '\0');
        // The return value is taken as the size the text needs. If it needs 1500 bytes, the buffer
        // of 1024 grows to 1500 and the text is fetched a second time; the larger buffer is kept
        // for later errors.
        const int32_t needed = m_entries.getErrorMessage(static_cast<uint32_t>(result), m_errorBuffer.data(),
                                                         static_cast<int32_t>(m_errorBuffer.size()));
        if (needed > static_cast<int32_t>(m_errorBuffer.size())) {
            m_errorBuffer.assign(static_cast<std::size_t>(needed), '\0');
            m_entries.getErrorMessage(static_cast<uint32_t>(result), m_errorBuffer.data(), needed);
        }
        // Makes sure the text ends inside the buffer, whatever the worker wrote.
        m_errorBuffer.back() = '\0';
        const std::string text(m_errorBuffer.c_str());
        SetMessage(Q(text));
        m_icon->setPixmap(m_errorIcon);
        // The log gets the same code and text that the dialog shows; these names have to be set
        // before the report is made.
        frontend::SetErrorLogApplicationTexts("Calibration Tool", m_options.productVersion, kProgramFileVersion);
        if (m_options.errorLogFile.empty())
            frontend::ReportErrorToLog(static_cast<uint32_t>(result), text);
        else
            frontend::ReportErrorToLog(static_cast<uint32_t>(result), text, m_options.errorLogFile);
    }
    m_icon->show();
    m_progress->hide();
    EnablePictureButtons(true);
    m_close->setText(T(10835));
    // Only now may another run or an erase begin.
    m_running = false;
    UpdateEraseAction();
}

// Asks the worker to stop and returns at once; OnTimer closes the dialog when the end is reported.
// The button is disabled so that it cannot send a second request.
void CCalibrateDlg::RequestCancel() {
    m_close->setEnabled(false);
    // Set before the worker is told, so that an end with result 0 counts as a cancel and not as a
    // success.
    m_cancelRequested = true;
    m_text->setText(T(10833));
    if (m_entries.cancel)
        m_entries.cancel();
}

void CCalibrateDlg::OnCloseOrCancel() {
    if (m_page == kRunningPage)
        RequestCancel();
    else
        accept();
}

// Escape and the window's close button arrive here. Closing during a run would take the dialog and
// its block away from a worker still using them, so a running calibration is only asked to cancel.
void CCalibrateDlg::reject() {
    if (m_page == kRunningPage)
        RequestCancel();
    else
        QDialog::reject();
}

void CCalibrateDlg::keyPressEvent(QKeyEvent* event) {
    // F1 follows the Help button, so it does nothing in the form without help or when the help
    // file was not found.
    if (event->key() == Qt::Key_F1 && m_help->isEnabled() && m_help->isVisible()) {
        OnHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CCalibrateDlg::OnHelp() {
    if (!m_helpDlg) {
        std::error_code ec;
        // Checked again on first use, as the file may have gone since the start page was shown.
        if (m_options.helpFile.empty() || !std::filesystem::is_regular_file(m_options.helpFile, ec)) {
            QApplication::beep();
            return;
        }
        m_helpDlg = new CHelpDlg(m_options.helpFile, this);
        m_helpDlg->move(m_helpDlg->pos() + QPoint(400, 100));
    }
    m_helpDlg->SetTopic("#CALIBRATE");
    // A window already visible gets no show event from show(), so the jump to the topic is made
    // here; a hidden one makes it in its showEvent.
    if (m_helpDlg->isVisible())
        m_helpDlg->Navigate();
    m_helpDlg->show();
}

void CCalibrateDlg::OnErase() {
    // Erasing and calibrating exclude each other: a run blocks the erase here, and the modal erase
    // dialog keeps the user from starting a run.
    if (m_running || !m_entries.erasePMB)
        return;
    CErasePMBDlg erase(m_block, m_entries.erasePMB, this);
    erase.SetConfirm(m_eraseConfirm);
    erase.exec();
}

// Brings the worker's question to the dialog's thread and waits there for the answer. A refusal
// does not call the worker's cancel entry: the worker learns of it from the false, and the flag
// makes OnTimer close the dialog instead of reporting success.
bool CCalibrateDlg::AskSheet(int32_t sheet) {
    bool ok = false;
    OnDialogThread(this, [this, &ok, sheet] {
        ok = m_askSheet ? m_askSheet(this, sheet) : false;
        if (!ok)
            m_cancelRequested = true;
    });
    return ok;
}

// Returns the name of the file to use, or null when the name is refused or the user gives up. The
// text lies in a member, so it stays readable after the return but is overwritten by the next
// answer.
const char* CCalibrateDlg::AskIt8(const std::string& wanted) {
    // The name comes from the sheet's bar code: it never builds a path.
    if (!IsPlainFileName(wanted) || !m_askIt8)
        return nullptr;
    std::optional<std::string> answer;
    const std::string destination = It8Folder() + wanted;
    OnDialogThread(this, [this, &answer, &wanted, &destination] { answer = m_askIt8(this, wanted, destination); });
    if (!answer)
        return nullptr;
    std::memset(m_it8Answer, 0, sizeof m_it8Answer);
    // A longer name is cut so that the last byte stays zero and the text is always terminated.
    std::memcpy(m_it8Answer, answer->data(), std::min(answer->size(), sizeof m_it8Answer - 1));
    return m_it8Answer;
}

void CCalibrateDlg::OnWarmUp(int32_t seconds) {
    // A failed read leaves -1, so the next report tries again; a successful one is not repeated.
    // Byte 128 is used only when byte 3 is above 125.
    if (g_family.load() == -1) {
        unsigned char page[kInquiryPageSize] = {};
        if (m_scanner.inquiryPage &&
            m_scanner.inquiryPage(m_options.scanner, page, kInquiryPageSize, kInquiryPageC1) == 0 && page[3] > 125)
            g_family = page[128];
    }
    const int family = g_family.load();
    QString text;
    // With 45 seconds left, a family below 28 gets the text with the number, and 28 or above the
    // one without. At 0 seconds, families 28 to 30 keep their warm-up text, while for the others,
    // and for a negative value, the warm-up is over.
    if (seconds > 0) {
        m_warmUpText = true;
        text = family >= 28 ? T(10839) : WithNumber(10834, seconds);
    } else if (seconds == 0) {
        if (family >= 28 && family <= 30) {
            m_warmUpText = true;
            text = T(10839);
        } else {
            m_warmUpText = false;
        }
    } else {
        m_warmUpText = false;
    }
    // Nothing needs to be set at the end of the warm-up: with the flag off, OnTimer puts the
    // remaining time back once a total is known.
    if (text.isEmpty())
        return;
    // The worker needs no answer here, so the call is queued without waiting and carries its own
    // copy of the text.
    QMetaObject::invokeMethod(this, [this, text] { m_text->setText(text); }, Qt::QueuedConnection);
}

// Only stores the code; the pages change at the next tick, on the dialog's own thread.
void CCalibrateDlg::OnResultCallback(void* user, int32_t code) {
    if (CCalibrateDlg* dlg = FromUser(user))
        dlg->m_result = code;
}

void CCalibrateDlg::OnProgressCallback(void* user, int32_t value) {
    CCalibrateDlg* dlg = FromUser(user);
    if (!dlg)
        return;
    // Stored before the total, while OnTimer reads the total first. A total seen there thus goes
    // with a stored report and not with the initial -1, which would show a full bar.
    dlg->m_remaining = value;
    int32_t unset = -1;
    // The first report becomes the total: 120, 90, 0 give a total of 120, and the later values
    // leave it alone.
    if (dlg->m_total.load() < 0)
        dlg->m_total.compare_exchange_strong(unset, value);
}

bool CCalibrateDlg::OnQuestionCallback(void* user, int32_t id) {
    CCalibrateDlg* dlg = FromUser(user);
    return dlg ? dlg->AskSheet(id) : false;
}

const char* CCalibrateDlg::OnTextCallback(void* user, const char* name) {
    CCalibrateDlg* dlg = FromUser(user);
    // A null name is turned away here, before it is made into a string.
    return dlg && name ? dlg->AskIt8(name) : nullptr;
}

void CCalibrateDlg::OnWarmUpCallback(void* user, int32_t seconds) {
    if (CCalibrateDlg* dlg = FromUser(user))
        dlg->OnWarmUp(seconds);
}

CHelpDlg::CHelpDlg(std::string helpFile, QWidget* parent) : QDialog(parent), m_file(std::move(helpFile)) {
    setWindowTitle(QStringLiteral("Spanlar - Help"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    m_view = new QTextBrowser(this);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->setFrameShape(QFrame::NoFrame);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    // Hidden and not destroyed, so OnHelp can show the same window again.
    connect(close, &QPushButton::clicked, this, [this] { hide(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addWidget(close, 0, Qt::AlignRight);
    resize(640, 480);
}

void CHelpDlg::Navigate() {
    if (m_file.empty())
        return;
    QUrl url = QUrl::fromLocalFile(Q(m_file));
    // The topic "#CALIBRATE" becomes the fragment "CALIBRATE". A lone "#" or a topic without it
    // opens the file without a fragment.
    if (m_topic.size() > 1 && m_topic[0] == '#')
        url.setFragment(Q(m_topic.substr(1)));
    m_view->setSource(url);
}

QString CHelpDlg::Source() const { return m_view->source().toString(); }

void CHelpDlg::showEvent(QShowEvent* event) {
    // The topic is opened anew at every showing, so a page the user had scrolled or left does not
    // come back.
    Navigate();
    QDialog::showEvent(event);
}

}  // namespace qln::calibrate
