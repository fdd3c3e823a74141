// The dialog that puts a missing IT8 reference file in place when a colour
// calibration needs it: downloaded from the configured web folders, copied
// from a file the user picks (normal mode) or finds on a removable medium
// (embedded mode), or the generic reference instead.
#pragma once

#include <QDialog>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace qln::calibrate {

inline constexpr char kGenericIt8Name[] = "IT8DATA.IT8";

// The web folders of the reference files ([IT8] of root's settings file).
struct It8WebFolders {
    std::string primary;
    std::string fallback;
    bool allowPlainHttp = false;
    // /etc/qln/SpanlarCalibrate.ini; missing or empty values: no web folder.
    static It8WebFolders Installed();
    static It8WebFolders FromFile(const std::string& iniPath);
};

// The search of removable media: the first file named exactly `wanted` below
// the mount points in `roots` (each root's folders in name order), depth first
// in listing order; no links followed, no other file system entered, at most
// kMaxSearchDepth folders deep and kMaxSearchEntries entries in all, names
// beginning with "." skipped.
inline constexpr int kMaxSearchDepth = 8;
inline constexpr std::size_t kMaxSearchEntries = 100000;
std::optional<std::filesystem::path> FindOnMedia(const std::vector<std::filesystem::path>& roots,
                                                 const std::string& wanted);
// The folders below which this user's removable media are mounted.
std::vector<std::filesystem::path> UserMediaRoots();

// Copies `source` over `destination` through a temporary file beside it.
bool CopyReferenceFile(const std::filesystem::path& source, const std::filesystem::path& destination);

class CGetIT8ReferenceFileDlg : public QDialog {
    Q_OBJECT
public:
    // The body of a web address, or nothing when it could not be fetched.
    using Fetch = std::function<std::optional<std::string>(const std::string& url)>;
    using ChooseFile = std::function<std::optional<std::string>(QWidget* owner, const std::string& wanted,
                                                                const std::string& start)>;
    using Notify = std::function<void(int id, bool error)>;

    // `it8Folder` ends with a separator; `onCancelRun` asks the owner's run
    // to cancel (nothing waits for it).
    CGetIT8ReferenceFileDlg(QWidget* owner, bool embedded, std::string it8Folder,
                            std::function<void()> onCancelRun);

    void SetWantedFile(std::string name);
    void SetDestination(std::string path) { m_destination = std::move(path); }
    const std::string& WantedFile() const { return m_wanted; }
    const std::string& Destination() const { return m_destination; }
    const std::string& GenericPath() const { return m_genericPath; }

    // Seams for the tests.
    void SetWebFolders(It8WebFolders folders) { m_web = std::move(folders); }
    void SetFetch(Fetch fetch) { m_fetch = std::move(fetch); }
    void SetChooseFile(ChooseFile choose) { m_choose = std::move(choose); }
    void SetNotify(Notify notify) { m_notify = std::move(notify); }
    void SetMediaRoots(std::vector<std::filesystem::path> roots) { m_mediaRoots = std::move(roots); }
    // The media search (FindOnMedia by default).
    using FindMedia = std::function<std::optional<std::filesystem::path>(
        const std::vector<std::filesystem::path>& roots, const std::string& wanted)>;
    void SetFindOnMedia(FindMedia find) { m_findOnMedia = std::move(find); }

    void OnSearchOnline();
    void OnBrowse();
    void OnSearchUsb();
    void OnGeneric();
    void reject() override;

    QPushButton* SearchOnlineButton() const { return m_online; }
    QPushButton* BrowseButton() const { return m_browse; }
    QPushButton* UsbButton() const { return m_usb; }
    QPushButton* GenericButton() const { return m_generic; }
    QPushButton* CancelButton() const { return m_cancel; }
    QLabel* WantedLabel() const { return m_wantedLabel; }

    // The default fetch: QtNetwork, agent "SpanlarCalibrate/<version>", 60 s
    // without a byte (tests shorten it), at most the reference file's largest
    // size.
    static constexpr int kFetchTimeoutMs = 60000;
    static std::optional<std::string> NetworkFetch(const std::string& url, int timeoutMs = kFetchTimeoutMs);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool Download(const std::string& url);
    void Tell(int id, bool error);
    void MakeIt8Folder() const;
    bool GenericReadable() const;

    bool m_embedded;
    std::string m_it8Folder;
    std::string m_genericPath;
    std::string m_wanted;
    std::string m_destination;
    std::function<void()> m_onCancelRun;
    It8WebFolders m_web;
    Fetch m_fetch;
    ChooseFile m_choose;
    Notify m_notify;
    std::vector<std::filesystem::path> m_mediaRoots;
    FindMedia m_findOnMedia;
    QLabel* m_text = nullptr;
    QLabel* m_wantedLabel = nullptr;
    QPushButton* m_online = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_usb = nullptr;
    QPushButton* m_generic = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace qln::calibrate
