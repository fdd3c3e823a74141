/*
 * Locates the program's HTML pages on disk and shows them in two dialogs, one for help and one for
 * the release note. Both dialogs hand a path to an HTML view's NavigateTo; in the class defined
 * here that shows the page, or a short notice when the file is missing. The help dialog keeps its
 * file and topic and loads them whenever it is shown, so a topic set while it is hidden takes
 * effect later. The release note is loaded once, in the constructor.
 */
#include "spanlar/windows/HelpDlg.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

#include "platform/folders.h"

#ifndef QLN_SPANLAR_DATA_DIR
#define QLN_SPANLAR_DATA_DIR "/usr/share/qln/Spanlar"
#endif

namespace qln::spanlar {

namespace fs = std::filesystem;

// The result ends in a slash, because callers append file names directly. The program's own folder
// is used only when Help or ReadMe.htm exists there.
std::string ProgramDataFolder() {
    std::string beside = plat::ProgramFolder();
    if (!beside.empty() && beside.back() != '/')
        beside += '/';
    // With an error_code, a folder that cannot be examined counts as having no pages instead of
    // throwing.
    std::error_code ec;
    if (!beside.empty() && (fs::exists(beside + "Help", ec) || fs::exists(beside + "ReadMe.htm", ec)))
        return beside;
    std::string installed = QLN_SPANLAR_DATA_DIR;
    if (installed.back() != '/')
        installed += '/';
    return installed;
}

std::string GetHelpFilePath() {
    const std::string path = ProgramDataFolder() + "Help/SpanlarHelp.htm";
    std::error_code ec;
    return fs::is_regular_file(path, ec) ? path : std::string();
}

CContextMenuFreeHtmlDialog::CContextMenuFreeHtmlDialog(QWidget* parent) : QTextBrowser(parent) {
    setObjectName("frame1129");
    setFrameShape(QFrame::NoFrame);
    setOpenLinks(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

// The default policy routes a right click here; accepting it without showing anything suppresses
// the browser's menu and keeps the event from the parent.
void CContextMenuFreeHtmlDialog::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void CContextMenuFreeHtmlDialog::NavigateTo(const std::string& pathAndTopic) {
    // Everything after the first hash is the topic: "Help/a.htm#scan" gives the file "Help/a.htm"
    // and the fragment "scan". Without a hash, substr takes the whole text.
    const std::string::size_type hash = pathAndTopic.find('#');
    const std::string file = pathAndTopic.substr(0, hash);
    if (!QFileInfo::exists(QString::fromStdString(file))) {
        setHtml(QStringLiteral("<html><body><h3>The page cannot be shown</h3><p>The file %1 is missing.</p>"
                               "</body></html>")
                    .arg(QString::fromStdString(file).toHtmlEscaped()));
        return;
    }
    // The fragment is set separately, since fromLocalFile would take a hash as part of the file
    // name.
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(file));
    if (hash != std::string::npos)
        url.setFragment(QString::fromStdString(pathAndTopic.substr(hash + 1)));
    setSource(url);
}

namespace {
// The caller connects the button, as one dialog hides and the other accepts.
QPushButton* AddCloseRow(QDialog* dlg, QVBoxLayout* outer) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), dlg);
    close->setObjectName("button2");
    row->addWidget(close);
    outer->addLayout(row);
    return close;
}
}  // namespace

CHelpDlg::CHelpDlg(QWidget* parent, std::string helpFile) : QDialog(parent), m_helpFile(std::move(helpFile)) {
    setObjectName("dialog261");
    setWindowTitle(QStringLiteral("Spanlar - Help"));
    setModal(false);
    // Topmost while shown: the flag is set once, changing it later would hide it.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* outer = new QVBoxLayout(this);
    m_html = new CContextMenuFreeHtmlDialog(this);
    outer->addWidget(m_html, 1);
    QPushButton* close = AddCloseRow(this, outer);
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    resize(560, 460);
    if (m_helpFile.empty())
        m_helpFile = GetHelpFilePath();
}

void CHelpDlg::SetTopic(const std::string& topic) {
    m_topic = topic;
    if (isVisible())
        Navigate();
}

// The topic is appended as it is, so it has to bring its own leading hash.
void CHelpDlg::Navigate() { m_html->NavigateTo(m_helpFile + m_topic); }

// Only the first showing positions the window, so a place chosen by the user survives hiding. With
// a parent at (100, 50) it opens at (500, 150).
void CHelpDlg::showEvent(QShowEvent* event) {
    if (!m_placed) {
        // 400 right and 100 down from where the window would first appear.
        m_placed = true;
        const QPoint base = parentWidget() ? parentWidget()->pos() : pos();
        m_firstPos = base + QPoint(400, 100);
        move(m_firstPos);
    }
    Navigate();
    QDialog::showEvent(event);
}

CReleaseNoteDialog::CReleaseNoteDialog(QWidget* parent, std::string dataFolder) : QDialog(parent) {
    setObjectName("dialog259");
    setWindowTitle(QStringLiteral("Release Note"));
    auto* outer = new QVBoxLayout(this);
    m_html = new CContextMenuFreeHtmlDialog1(this);
    outer->addWidget(m_html, 1);
    QPushButton* close = AddCloseRow(this, outer);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    resize(560, 460);
    if (dataFolder.empty())
        dataFolder = ProgramDataFolder();
    if (dataFolder.back() != '/')
        dataFolder += '/';
    m_html->NavigateTo(dataFolder + "ReadMe.htm");
}

}  // namespace qln::spanlar
