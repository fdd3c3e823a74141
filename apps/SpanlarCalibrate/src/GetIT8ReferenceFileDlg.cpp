/*
 * Obtains the IT8 reference file by download, by a file the user picks, by a search of mounted
 * media, or by settling for a generic file. The first three put the file at m_destination, while
 * the generic choice points m_destination at the file where it lies. A handler accepts the dialog
 * once it has succeeded; otherwise the dialog stays open so that another way can be tried. The
 * wanted name and the destination have to be set before a search begins. Leaving through reject()
 * also tells the run that it was cancelled.
 */
#include "calibrate/GetIT8ReferenceFileDlg.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "calibrate/CalibrateTexts.h"
#include "calibrate/It8Download.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "qln_version.h"

namespace qln::calibrate {

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Tries to open the file instead of looking at its mode, so the answer holds for the current user.
// An empty path is not readable.
bool Readable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return !path.empty() && in.good();
}

// The name is appended to folders and web addresses, so it must not be able to lead elsewhere. The
// test is strict: even "a..b" is refused, because it contains two dots in a row.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos;
}

// State of one search over all media. The entry count is never reset between folders or media, so
// kMaxSearchEntries bounds the whole search. The wanted name is held by reference and must outlive
// the walk.
struct Walk {
    const std::string& wanted;
    std::size_t entries = 0;
    std::optional<fs::path> found;

    // Depth first in listing order; false once the search is over.
    bool Folder(const fs::path& folder, dev_t device, int depth) {
        std::error_code ec;
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        // A folder that cannot be listed is passed over; returning true lets the search go on with
        // its siblings.
        if (ec)
            return true;
        for (const fs::directory_entry& entry : it) {
            // Counted before any filter, so hidden entries and links use up the allowance too.
            if (++entries > kMaxSearchEntries)
                return false;
            const std::string name = entry.path().filename().string();
            if (name.empty() || name[0] == '.')
                continue;
            // lstat does not follow links, so they are recognised here and skipped. Followed links
            // could lead off the medium or round in circles.
            struct stat st {};
            if (::lstat(entry.path().c_str(), &st) != 0 || S_ISLNK(st.st_mode))
                continue;
            // The name must match exactly, including upper and lower case.
            if (S_ISREG(st.st_mode) && name == wanted) {
                found = entry.path();
                return false;
            }
            // A different device number means another file system is mounted there, and it is not
            // entered. The medium's top folder has depth 1, so folders below it are listed down to
            // depth kMaxSearchDepth.
            if (S_ISDIR(st.st_mode) && st.st_dev == device && depth < kMaxSearchDepth)
                if (!Folder(entry.path(), device, depth + 1))
                    return false;
        }
        return true;
    }
};
}  // namespace

// An unreadable file leaves the defaults of It8WebFolders in place. Plain HTTP is allowed by the
// exact value "1" alone; "true" or "yes" does not switch it on.
It8WebFolders It8WebFolders::FromFile(const std::string& iniPath) {
    It8WebFolders out;
    if (!Readable(iniPath))
        return out;
    QSettings ini(Q(iniPath), QSettings::IniFormat);
    out.primary = ini.value(QStringLiteral("IT8/PrimaryFolderUrl")).toString().toStdString();
    out.fallback = ini.value(QStringLiteral("IT8/FallbackFolderUrl")).toString().toStdString();
    out.allowPlainHttp = ini.value(QStringLiteral("IT8/AllowPlainHttp")).toString() == QLatin1String("1");
    return out;
}

It8WebFolders It8WebFolders::Installed() {
    return FromFile(plat::SystemConfigFolder() + "/SpanlarCalibrate.ini");
}

// Treats each folder directly below a root as one medium and returns the first match. A name that
// is not plain is refused before anything is listed.
std::optional<fs::path> FindOnMedia(const std::vector<fs::path>& roots, const std::string& wanted) {
    if (!IsPlainName(wanted))
        return std::nullopt;
    Walk walk{wanted, 0, std::nullopt};
    for (const fs::path& root : roots) {
        std::error_code ec;
        std::vector<fs::path> media;
        // A root that does not exist sets ec and gives an empty list, so the loop simply moves on
        // to the next root.
        for (const fs::directory_entry& e : fs::directory_iterator(root, ec))
            media.push_back(e.path());
        // Directory order is arbitrary; sorting makes the choice between media repeatable when
        // several hold the file.
        std::sort(media.begin(), media.end());
        for (const fs::path& medium : media) {
            struct stat st {};
            if (::lstat(medium.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
            walk.Folder(medium, st.st_dev, 1);
            // Folder's return value is not needed, since these two fields tell why it stopped.
            // When the allowance ran out, found is empty and the search ends without a result.
            if (walk.found || walk.entries > kMaxSearchEntries)
                return walk.found;
        }
    }
    return std::nullopt;
}

// The user name becomes one path component, so a slash in it is refused. Without a usable name
// there are no roots and a media search finds nothing.
std::vector<fs::path> UserMediaRoots() {
    const char* user = std::getenv("USER");
    if (!user || !*user || std::string(user).find('/') != std::string::npos)
        return {};
    return {fs::path("/media") / user, fs::path("/run/media") / user};
}

bool CopyReferenceFile(const fs::path& source, const fs::path& destination) {
    std::ifstream in(source, std::ios::binary);
    if (!in)
        return false;
    // The source is read completely before the destination is opened, so choosing the destination
    // file itself does not destroy its content. The copy counts as done only when Commit succeeds.
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    plat::AtomicFile out(destination.string(), 0644);
    return out.IsOpen() && out.Write(body) && out.Commit();
}

// Waits in a local event loop, so the caller is held up until the transfer ends while the window
// goes on handling events. A network or HTTP error, a timeout or an oversized answer gives
// nullopt, never a partial body.
std::optional<std::string> CGetIT8ReferenceFileDlg::NetworkFetch(const std::string& url, int timeoutMs) {
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(Q(url))};
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("SpanlarCalibrate/" QLN_FILE_VERSION));
    request.setTransferTimeout(timeoutMs);
    // Follows redirects but refuses one that goes from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = manager.get(request);
    QByteArray body;
    bool tooLarge = false;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        // Checked as data arrives, so an endless answer is cut off early. abort() makes the reply
        // emit finished, which ends the loop below.
        if (static_cast<std::size_t>(body.size()) > kMaxIt8DownloadBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Collects what may have arrived since the last readyRead.
    body += reply->readAll();
    const bool ok = !tooLarge && reply->error() == QNetworkReply::NoError;
    reply->deleteLater();
    if (!ok)
        return std::nullopt;
    return body.toStdString();
}

// The generic path is built from m_it8Folder, not from the moved parameter, so m_it8Folder must be
// declared before it in the class. The name is joined on without a separator; it8Folder has to end
// in one.
CGetIT8ReferenceFileDlg::CGetIT8ReferenceFileDlg(QWidget* owner, bool embedded, std::string it8Folder,
                                                 std::function<void()> onCancelRun)
    : QDialog(owner), m_embedded(embedded), m_it8Folder(std::move(it8Folder)),
      m_genericPath(m_it8Folder + kGenericIt8Name), m_onCancelRun(std::move(onCancelRun)),
      m_web(It8WebFolders::Installed()), m_fetch([](const std::string& url) { return NetworkFetch(url); }),
      m_mediaRoots(UserMediaRoots()), m_findOnMedia(&FindOnMedia) {
    // The package's generic reference when the IT8 folder has none.
    if (!Readable(m_genericPath))
        if (const std::string packaged = plat::SystemDataFolder() + "/IT8/" + kGenericIt8Name; Readable(packaged))
            m_genericPath = packaged;
    setWindowTitle(QStringLiteral("Get IT8 Reference File"));
    if (m_embedded) {
        QFont larger = font();
        larger.setPointSize(12);
        setFont(larger);
    }
    m_text = new QLabel(QStringLiteral("Unable to find the IT8 reference file.\nHow do you want to proceed?"), this);
    m_wantedLabel = new QLabel(this);
    m_online = new QPushButton(QStringLiteral("Search online"), this);
    m_browse = new QPushButton(QStringLiteral("Browse my computer"), this);
    m_usb = new QPushButton(QStringLiteral("Search usb device(s)"), this);
    m_generic = new QPushButton(QStringLiteral("Use generic IT8 reference (not optimal)"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_online->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_wantedLabel);
    layout->addWidget(m_online);
    // The two ways to a local file share one place.
    layout->addWidget(m_embedded ? m_usb : m_browse);
    (m_embedded ? m_browse : m_usb)->hide();
    layout->addWidget(m_generic);
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    if (m_embedded)
        for (QPushButton* b : {m_online, m_browse, m_usb, m_generic, m_cancel})
            b->setMinimumHeight(b->sizeHint().height() * 3 / 2);
    connect(m_online, &QPushButton::clicked, this, [this] { OnSearchOnline(); });
    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_usb, &QPushButton::clicked, this, [this] { OnSearchUsb(); });
    connect(m_generic, &QPushButton::clicked, this, [this] { OnGeneric(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    // The wanted name serves as the name filter of the file dialog. Cancelling gives nullopt,
    // which OnBrowse takes as a silent return.
    m_choose = [](QWidget* parent, const std::string& wanted, const std::string& start) -> std::optional<std::string> {
        QFileDialog dialog(parent, QString(), Q(start), Q(wanted));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::ReadOnly, true);
        dialog.setDefaultSuffix(QStringLiteral("it8"));
        dialog.selectFile(Q(start));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().front().toStdString();
    };
    m_notify = [this](int id, bool error) {
        QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information, windowTitle(),
                        Q(CalibrateText(id)), QMessageBox::Ok, this);
        box.exec();
    };
    m_generic->setVisible(GenericReadable());
}

void CGetIT8ReferenceFileDlg::SetWantedFile(std::string name) {
    m_wanted = std::move(name);
    m_wantedLabel->setText(Q(m_wanted));
}

bool CGetIT8ReferenceFileDlg::GenericReadable() const { return Readable(m_genericPath); }

void CGetIT8ReferenceFileDlg::showEvent(QShowEvent* event) {
    // Checked again at each showing, because the generic file may have come or gone since the
    // dialog was built.
    m_generic->setVisible(GenericReadable());
    QDialog::showEvent(event);
}

void CGetIT8ReferenceFileDlg::MakeIt8Folder() const {
    // A first reference file makes the folder; a folder that cannot be made
    // shows as the copy's or the download's failure.
    std::error_code ec;
    if (!m_it8Folder.empty())
        fs::create_directories(m_it8Folder, ec);
}

void CGetIT8ReferenceFileDlg::Tell(int id, bool error) {
    if (m_notify)
        m_notify(id, error);
}

// Fetches the wanted file from one web folder and returns true only when WriteIt8Reference has
// accepted the body. An unset folder counts as a failure, which lets the caller try the next one.
bool CGetIT8ReferenceFileDlg::Download(const std::string& folder) {
    if (folder.empty() || !m_fetch)
        return false;
    // The parts are joined as they are: a folder ending in "it8" and the name "a.txt" would give
    // "it8a.txt", so configured folders need their trailing slash.
    const QUrl url(Q(folder + m_wanted));
    const QString scheme = url.scheme().toLower();
    // A plain address is only read when root allowed it: its answer is
    // checked by its first line alone.
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && m_web.allowPlainHttp))
        return false;
    const std::optional<std::string> body = m_fetch(url.toString().toStdString());
    return body && WriteIt8Reference(*body, m_destination);
}

void CGetIT8ReferenceFileDlg::OnSearchOnline() {
    MakeIt8Folder();
    // The fallback is asked only if the primary fails, and a body that WriteIt8Reference turns
    // down counts as failing too.
    const bool ok = IsPlainName(m_wanted) && (Download(m_web.primary) || Download(m_web.fallback));
    if (ok && Readable(m_destination)) {
        accept();
        return;
    }
    Tell(kTextOnlineRetrievalFailed, true);
}

void CGetIT8ReferenceFileDlg::OnBrowse() {
    if (!m_choose || !IsPlainName(m_wanted))
        return;
    const std::optional<std::string> chosen = m_choose(this, m_wanted, m_destination);
    if (!chosen)
        return;
    // The dialog accepts any existing file, so the name is compared here, case included: "r1.it8"
    // is not taken for "R1.it8". The folder it lies in does not matter.
    if (fs::path(*chosen).filename().string() != m_wanted) {
        Tell(kTextInvalidFileSelected, false);
        return;
    }
    MakeIt8Folder();
    if (CopyReferenceFile(*chosen, m_destination))
        accept();
    else
        Tell(kTextUnableToCopy, true);
}

void CGetIT8ReferenceFileDlg::OnSearchUsb() {
    // No name check is needed in this handler, since FindOnMedia refuses a name that is not plain;
    // the user then sees the same message as for a file that was not found.
    const std::optional<fs::path> found = m_findOnMedia ? m_findOnMedia(m_mediaRoots, m_wanted) : std::nullopt;
    if (!found) {
        Tell(kTextNoValidIt8File, true);
        return;
    }
    MakeIt8Folder();
    if (CopyReferenceFile(*found, m_destination))
        accept();
    else
        Tell(kTextUnableToCopy, true);
}

void CGetIT8ReferenceFileDlg::OnGeneric() {
    // The file can vanish while the dialog is open, so the button's visibility is not relied upon.
    if (!GenericReadable()) {
        Tell(kTextGenericMissing, true);
        return;
    }
    SetWantedFile(kGenericIt8Name);
    // Nothing is copied. The caller finds the generic file through the changed destination and
    // wanted name.
    m_destination = m_genericPath;
    accept();
}

// Qt also calls this for Escape and for closing the window, so these cancel the run just as the
// Cancel button does. accept() does not pass through here.
void CGetIT8ReferenceFileDlg::reject() {
    if (m_onCancelRun)
        m_onCancelRun();
    QDialog::reject();
}

}  // namespace qln::calibrate
