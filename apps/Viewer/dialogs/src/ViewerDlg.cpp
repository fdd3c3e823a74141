/*
 * Chooses and runs the viewer for a result file or a main dialog button. ViewerRegistry holds one
 * runner per file kind, button and hand-on dialog. CViewerDlg takes a file name through
 * SetFileToLoad, which must be called before the first show for the timer to be started, and
 * OnTimer then classifies the file's first bytes and looks up the runner. Around a viewer the main
 * window may be shrunk and restored, with m_saved marking that it is shrunk, and once a viewer has
 * returned the dialog closes itself.
 */
#include "viewer/dialogs/ViewerDlg.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Sharedstate/Logger.h"
#include "controls/BasicTestControl.h"
#include "environment/FileVersionInfo.h"
#include "environment/StandardFolders.h"
#include "platform/notify.h"
#include "viewer/Rawtap.h"
#include "viewer/dialogs/SmallDialogs.h"

namespace qln::viewer {

// The enum value is the slot index, so registering the same kind again replaces the earlier
// runner.
void ViewerRegistry::Register(ResultFileKind kind, ViewerRunner runner) {
    m_kinds[static_cast<size_t>(kind)] = std::move(runner);
}

void ViewerRegistry::Register(MainButton button, ViewerRunner runner) {
    m_buttons[static_cast<size_t>(button)] = std::move(runner);
}

// Gives null for a slot that was never filled, so callers test the pointer and not the runner. The
// pointer leads into the registry itself: a later Register for that slot changes what it refers
// to.
const ViewerRunner* ViewerRegistry::Find(ResultFileKind kind) const {
    const ViewerRunner& r = m_kinds[static_cast<size_t>(kind)];
    return r ? &r : nullptr;
}

void ViewerRegistry::Register(HandOnDialog dialog, ViewerRunner runner) {
    m_dialogs[static_cast<size_t>(dialog)] = std::move(runner);
}

const ViewerRunner* ViewerRegistry::Find(HandOnDialog dialog) const {
    const ViewerRunner& r = m_dialogs[static_cast<size_t>(dialog)];
    return r ? &r : nullptr;
}

const ViewerRunner* ViewerRegistry::Find(MainButton button) const {
    const ViewerRunner& r = m_buttons[static_cast<size_t>(button)];
    return r ? &r : nullptr;
}

namespace {

// Reads the program information anew on each call. The constructor stores this function in
// m_brandIndex, and OnTimer calls it only for a Rawtap file.
int InstalledBrandIndex() {
    CProgramInfo info;
    info.Load(1, "Version", "Build");
    return info.brandIndex;
}

}  // namespace

CViewerDlg::CViewerDlg(const ViewerRegistry& registry, QWidget* parent)
    : QDialog(parent), m_registry(registry), m_brandIndex(&InstalledBrandIndex) {
    setObjectName(QStringLiteral("602"));
    setWindowTitle(QStringLiteral("Scopel 6"));
    setWindowIcon(ViewerIcon());
    // The key table comes before the dialog's own keys; the main dialog
    // itself handles neither of its commands.
    (void)LoadScopelAccelerators(this, [](int) {});
    m_about = AddAboutScopelAction(this);

    m_exit = new QPushButton(QStringLiteral("E&xit Program"), this);
    m_exit->setObjectName(QStringLiteral("1000"));
    m_lightProfile = new QPushButton(QStringLiteral("View &Light Profile"), this);
    m_lightProfile->setObjectName(QStringLiteral("1001"));
    m_stitching = new QPushButton(QStringLiteral("View &Stitching Area"), this);
    m_stitching->setObjectName(QStringLiteral("1005"));
    // Keeps Enter from pressing one of these buttons by default.
    for (QPushButton* b : {m_exit, m_lightProfile, m_stitching})
        b->setAutoDefault(false);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_lightProfile, &QPushButton::clicked, this,
            [this] { RunButton(MainButton::LightProfile, "View Light Profile"); });
    connect(m_stitching, &QPushButton::clicked, this,
            [this] { RunButton(MainButton::StitchingArea, "View Stitching Area"); });

    auto* column = new QVBoxLayout;
    column->addWidget(m_lightProfile);
    column->addWidget(m_stitching);
    column->addSpacing(12);
    column->addWidget(m_exit);
    setLayout(column);
}

CViewerDlg::~CViewerDlg() = default;

void CViewerDlg::SetFileToLoad(const std::string& text) {
    Log_Msg("void CViewerDlg::SetFileToLoad(char* txt) Load File Name:");
    Log_Msg(text);
    m_pending = PendingFileName(text);
    // A longer name is kept cut, as the pending name holds 256 characters;
    // the dispatch then opens nothing rather than another file.
    m_fullName.clear();
    if (text.size() > kPendingNameMax) {
        // Quotes are dropped before the comparison. If they alone made the text too long, the
        // result equals m_pending and m_fullName is cleared again; a non-empty m_fullName thus
        // means that the name was really cut.
        for (const char c : text)
            if (c != '"')
                m_fullName += c;
        if (m_fullName == m_pending)
            m_fullName.clear();
    }
}

void CViewerDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once, but the log and the timer are set up only the first
    // time.
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
}

void CViewerDlg::OnInitDialog() {
    // The program's folder is not writable once installed: the log goes to
    // the suite's log folder.
    log_Init("Scopel", "Scopel.log", qln::environment::GetQuillonLogFolder("", true).string());
    if (!m_pending.empty()) {
        m_timerSet = true;
        // Loading waits for the timer so that the show event can finish first. Having this dialog
        // as context means the call is dropped if the dialog is destroyed earlier.
        QTimer::singleShot(kPendingTimerMs, this, [this] { OnTimer(); });
    }
}

// Saves the present geometry and then reduces the window to one pixel. It must not run twice
// without a RestoreWindow between, or the tiny geometry would replace the saved one; OnTimer tests
// m_saved for this reason.
void CViewerDlg::ShrinkWindow() {
    m_saved = normalGeometry().isValid() ? normalGeometry() : geometry();
    // The buttons' layout would hold the window at its minimum size.
    if (layout() != nullptr)
        layout()->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(1, 1);
    setGeometry(5, 5, 1, 1);
    qln::controls::PumpMessages();
}

void CViewerDlg::RestoreWindow() {
    // The old size is set while the layout is still unconstrained. Clearing m_saved afterwards
    // marks the window as no longer shrunk, and without a saved geometry the size is left alone.
    if (m_saved)
        setGeometry(*m_saved);
    m_saved.reset();
    if (layout() != nullptr)
        layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
    qln::controls::PumpMessages();
}

void CViewerDlg::OnSysCommand(int command) { (void)HandleScopelSysCommand(this, command); }

// Runs the viewer behind a button, then closes the main dialog. The request carries m_pending,
// which can still hold a name that OnTimer could not classify. With no runner registered, the
// event is only logged and the dialog stays open.
void CViewerDlg::RunButton(MainButton button, const char* what) {
    const ViewerRunner* runner = m_registry.Find(button);
    if (runner == nullptr) {
        Log_Msg(std::string("CViewerDlg: no viewer for ") + what);
        return;
    }
    ShrinkWindow();
    (*runner)(this, ViewerRequest{m_pending, false, this});
    // With the name cleared, a timer that has yet to fire finds nothing to load.
    m_pending.clear();
    RestoreWindow();
    accept();
}

// Loads the pending file. The early returns for a file that cannot be read, has no known kind or
// has no viewer skip accept, so the dialog stays open and the name stays pending.
void CViewerDlg::OnTimer() {
    m_timerSet = false;
    if (m_pending.empty())
        return;
    Log_Msg("CViewerDlg::Load File Name:");
    Log_Msg(m_pending);
    Log_Msg("End File Name");

    std::vector<uint8_t> first;
    // This starting value is what gets logged for a cut name: a non-empty m_fullName ends the test
    // below before ReadFileStart can run and set its own error.
    int error = ENAMETOOLONG;
    if (!m_fullName.empty() || !ReadFileStart(m_pending, kClassifyBytes, first, error)) {
        Log_Msg("CViewerDlg: cannot open " + m_pending + ": " + std::strerror(error));
        plat::Notify(plat::NotifyKind::Error, "Scopel",
                     "Cannot open file " + (m_fullName.empty() ? m_pending : m_fullName) + ".");
        return;
    }
    const ResultFileKind kind = ClassifyResultFile(first);
    if (kind == ResultFileKind::None)
        return;  // the main dialog stays open, the name pending

    ViewerRequest request{m_pending, false, this};
    // kind stays what the file is, while runnerKind is the viewer to use. They differ only for
    // Rawtap, and the shrink and pump decisions further down still go by kind.
    ResultFileKind runnerKind = kind;
    int brandIndex = 0;
    if (kind == ResultFileKind::Rawtap) {
        ShrinkWindow();
        // The viewer runs either way (it may show files of an earlier
        // unpacking), but the user learns that this dump gave none.
        if (!UnpackRawtapFile(m_pending))
            plat::Notify(plat::NotifyKind::Error, "Scopel", "Cannot unpack " + m_pending + ".");
        // An unset m_brandIndex counts as 0 and so leads to the light-profile viewer.
        brandIndex = m_brandIndex ? m_brandIndex() : 0;
        if (brandIndex == 2) {
            // The oscilloscope viewer browses the unpacked files itself.
            runnerKind = ResultFileKind::Oscilloscope;
            request = ViewerRequest{FolderOfPath(m_pending), true, this};
        } else {
            // The light-profile viewer without a file lets the user pick one
            // of the unpacked files.
            runnerKind = ResultFileKind::LightProfile;
            request.path.clear();
        }
    }
    const ViewerRunner* runner = m_registry.Find(runnerKind);
    if (runner == nullptr) {
        Log_Msg(std::string("CViewerDlg: no viewer for ") + ResultFileKindName(kind));
        // The Rawtap branch may already have shrunk the window, and it must be usable again if no
        // viewer follows.
        if (m_saved)
            RestoreWindow();
        return;
    }
    // A Rawtap file has been through ShrinkWindow already; a second call would save the one-pixel
    // geometry as the size to restore.
    if (ShrinksMainWindow(kind) && !m_saved)
        ShrinkWindow();
    (*runner)(this, request);
    m_pending.clear();
    if (m_saved)
        RestoreWindow();
    if (PumpsAfterRestore(kind, brandIndex))
        qln::controls::PumpMessages();
    accept();
}

}  // namespace qln::viewer
