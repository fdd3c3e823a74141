/*
 * Shows the terms of use from a file and turns the user's choice into the dialog's result. The
 * file is read anew at each opening, not in the constructor: showEvent calls LoadTerms, which
 * fills the view and enables the consent button only if there was text to show. AskCloudTerms
 * wraps one such opening into a yes or no.
 */
#include "spanlar/dialogs/MurrelLicenseDlg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/folders.h"

#ifndef QLN_SPANLAR_DATA_DIR
#define QLN_SPANLAR_DATA_DIR "/usr/share/qln/Spanlar"
#endif

namespace qln::spanlar {

std::string TermsDataFolder() {
    std::string beside = plat::ProgramFolder();
    if (!beside.empty() && beside.back() != '/')
        beside += '/';
    std::error_code ec;
    // The error_code overload keeps a failed lookup from throwing; it then counts as "not there"
    // and the installed folder is used.
    if (!beside.empty() && std::filesystem::is_regular_file(beside + kTermsFileName, ec))
        return beside;
    std::string installed = QLN_SPANLAR_DATA_DIR;
    if (installed.back() != '/')
        installed += '/';
    return installed;
}

// The output is cleared first, so it is empty after any failure.
bool LoadTermsText(const std::string& path, std::string* text) {
    text->clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // The checks run on the open descriptor, so they describe the very file that is read below.
    // The size must be above zero before the cast to unsigned, and a file of exactly kTermsFileMax
    // bytes still passes.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<unsigned long long>(st.st_size) > kTermsFileMax) {
        ::close(fd);
        return false;
    }
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so the loop continues at the offset reached
    // so far.
    while (got < static_cast<std::size_t>(st.st_size)) {
        const ssize_t n = ::read(fd, buffer.data() + got, static_cast<std::size_t>(st.st_size) - got);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;  // shorter than its size said: what was read is the text
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The view shows the text up to its first zero byte, as the
    // zero-terminated buffer does.
    text->assign(buffer.data(), ::strnlen(buffer.data(), got));
    // A file that starts with a zero byte gives no text and counts as not loaded.
    return !text->empty();
}

CMurrelLicenseDlg::CMurrelLicenseDlg(QWidget* parent, std::string dataFolder)
    : QDialog(parent), m_folder(dataFolder.empty() ? TermsDataFolder() : std::move(dataFolder)) {
    // LoadTerms appends the file name directly, so a folder passed by the caller needs its slash
    // here.
    if (!m_folder.empty() && m_folder.back() != '/')
        m_folder += '/';
    setObjectName(QStringLiteral("255"));
    setWindowTitle(QString::fromUtf8(kTermsCaption));
    setSizeGripEnabled(true);
    setMinimumSize(kTermsMinimumSize, kTermsMinimumSize);
    auto* top = new QVBoxLayout(this);
    m_prompt = new QLabel(QString::fromUtf8(kTermsPrompt), this);
    top->addWidget(m_prompt);
    m_terms = new QTextEdit(this);
    m_terms->setObjectName(QStringLiteral("1239"));
    m_terms->setReadOnly(true);
    m_terms->setAcceptRichText(false);
    top->addWidget(m_terms, 1);
    m_refuse = new QRadioButton(QString::fromUtf8(kTermsRefuse), this);
    m_refuse->setObjectName(QStringLiteral("1240"));
    m_accept = new QRadioButton(QString::fromUtf8(kTermsAccept), this);
    m_accept->setObjectName(QStringLiteral("1241"));
    // The group makes the two buttons exclude each other, so checking the refusal in showEvent
    // also clears an earlier consent.
    auto* group = new QButtonGroup(this);
    group->addButton(m_refuse, 1240);
    group->addButton(m_accept, 1241);
    top->addWidget(m_refuse);
    top->addWidget(m_accept);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    row->addWidget(m_ok);
    top->addLayout(row);
    connect(m_ok, &QPushButton::clicked, this, &CMurrelLicenseDlg::accept);
    resize(420, 360);
}

void CMurrelLicenseDlg::LoadTerms() {
    std::string text;
    m_loaded = LoadTermsText(m_folder + kTermsFileName, &text);
    if (m_loaded) {
        // Plain text, so markup in the file is shown as it stands and not interpreted.
        m_terms->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    } else {
        m_terms->setPlainText(QString::fromUtf8(kTermsMissing));
    }
    // Without the terms on view there can be no consent: only the refusal stays open to the user.
    m_accept->setEnabled(m_loaded);
}

void CMurrelLicenseDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored; the choice made so far must survive them.
    if (event->spontaneous())
        return;
    LoadTerms();
    // Every opening starts from the refusal, whatever was chosen before.
    m_refuse->setChecked(true);
    // Qt shows focus cues without the keyboard trick the terms once needed.
    m_accept->setFocus(Qt::OtherFocusReason);
    m_shown = true;
}

// OK closes the dialog in both cases; with the refusal selected, the result is the same as for
// Escape.
void CMurrelLicenseDlg::accept() {
    if (m_accept->isChecked() && m_accept->isEnabled())
        QDialog::accept();
    else
        QDialog::reject();
}

bool AskCloudTerms(QWidget* parent) {
    CMurrelLicenseDlg terms(parent);
    return terms.exec() == QDialog::Accepted;
}

}  // namespace qln::spanlar
