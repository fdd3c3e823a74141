// The IT8 reference file dialog on the offscreen platform: its buttons by
// mode, the download through a local HTTP server, the copy of a picked or
// found file, the generic reference and Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calibrate/GetIT8ReferenceFileDlg.h"
#include "ReferenceImage.h"

namespace {

using namespace qln::calibrate;
namespace fs = std::filesystem;

// Ends the application when gtest tears down its environments, after the last test but before
// static destructors, which must not find a living QApplication.
class QtEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        delete s_app;
        s_app = nullptr;
    }
    static QApplication* s_app;
};
QApplication* QtEnvironment::s_app = nullptr;
// Registered while statics are initialised, before the tests run; gtest takes ownership of the
// object.
[[maybe_unused]] ::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// One application for all tests of the process, made by the first that needs it. The arguments are
// static because Qt refers to them as long as the application lives, and a platform already set
// outside is kept.
QApplication& App() {
    static int argc = 1;
    static char name[] = "it8_dialog_test";
    static char* argv[] = {name, nullptr};
    if (!QtEnvironment::s_app) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QtEnvironment::s_app = new QApplication(argc, argv);
    }
    return *QtEnvironment::s_app;
}

// A missing file reads as an empty string, so a test that cares about the difference has to ask
// fs::exists too.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Makes the parent folders as well, so a test can name a file deep on a medium that does not exist
// yet. An existing file is replaced.
void Write(const fs::path& p, const std::string& body) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << body;
}

constexpr char kWanted[] = "R190801.IT8";
// Already in the form the reading rules produce, with no empty lines, plain line ends and a
// closing one. A download of it can therefore be compared byte for byte.
constexpr char kReference[] = "IT8.7/2\nORIGINATOR \"test\"\nBEGIN_DATA\nA01 1 2 3\nEND_DATA\n";

class It8DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        std::string pattern = (fs::temp_directory_path() / "it8dlg-XXXXXX").string();
        // mkdtemp puts the unique letters into pattern's own buffer and returns that pointer;
        // m_root takes a copy before pattern goes out of scope.
        m_root = ::mkdtemp(pattern.data());
        m_it8 = m_root / "IT8";
        fs::create_directories(m_it8);
    }
    void TearDown() override {
        // The dialog goes first, as its callbacks refer to the fixture and its paths lie in the
        // folder removed next. The error_code form keeps a failed removal from throwing out of
        // TearDown.
        m_dlg.reset();
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    // Makes a dialog whose messages and downloads are replaced before it is shown. A second call
    // destroys the previous dialog, so references from earlier calls are dead from then on, while
    // m_told, m_fetched and m_cancels carry on counting.
    CGetIT8ReferenceFileDlg& Make(bool embedded = false) {
        m_dlg = std::make_unique<CGetIT8ReferenceFileDlg>(nullptr, embedded, m_it8.string() + "/",
                                                          [this] { ++m_cancels; });
        m_dlg->SetWantedFile(kWanted);
        m_dlg->SetDestination((m_it8 / kWanted).string());
        m_dlg->SetNotify([this](int id, bool) { m_told.push_back(id); });
        // Names under .invalid never resolve, so even a real fetch would reach no server. The last
        // member, false, leaves plain addresses forbidden.
        m_dlg->SetWebFolders({"https://primary.invalid/it8/", "https://fallback.invalid/it8/", false});
        // The address is noted before the lookup, so m_fetched lists failed fetches too. An
        // address without an entry in m_answers behaves as a failed download, and a test may add
        // entries after Make because the lookup happens at the fetch.
        m_dlg->SetFetch([this](const std::string& url) -> std::optional<std::string> {
            m_fetched.push_back(url);
            auto it = m_answers.find(url);
            if (it == m_answers.end())
                return std::nullopt;
            return it->second;
        });
        m_dlg->show();
        return *m_dlg;
    }
    fs::path m_root, m_it8;
    std::unique_ptr<CGetIT8ReferenceFileDlg> m_dlg;
    int m_cancels = 0;
    // Message ids in the order the dialog gave them; an empty list means that it said nothing.
    std::vector<int> m_told;
    std::vector<std::string> m_fetched;
    std::map<std::string, std::string> m_answers;
};

TEST_F(It8DialogTest, TheButtonsFollowTheModeAndTheGenericFile) {
    CGetIT8ReferenceFileDlg& normal = Make(false);
    EXPECT_FALSE(normal.BrowseButton()->isHidden());
    EXPECT_TRUE(normal.UsbButton()->isHidden());
    EXPECT_TRUE(normal.GenericButton()->isHidden()) << "no generic file";
    EXPECT_TRUE(normal.SearchOnlineButton()->isDefault());
    EXPECT_EQ(normal.WantedLabel()->text().toStdString(), kWanted);
    EXPECT_EQ(normal.windowTitle().toStdString(), "Get IT8 Reference File");
    // Written before the second dialog is made, because the generic button shows only when this
    // file is in the IT8 folder.
    Write(m_it8 / kGenericIt8Name, kReference);
    CGetIT8ReferenceFileDlg& embedded = Make(true);
    EXPECT_TRUE(embedded.BrowseButton()->isHidden());
    EXPECT_FALSE(embedded.UsbButton()->isHidden());
    EXPECT_FALSE(embedded.GenericButton()->isHidden());
    EXPECT_EQ(embedded.font().pointSize(), 12);
}

struct DownloadCase {
    const char* primary;   // null: fails
    const char* fallback;  // null: fails
    bool accepted;
    const char* file;  // the destination afterwards (null: none)
};
class DownloadTest : public It8DialogTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadTest, PlacesOnlyAWholeReferenceFile) {
    CGetIT8ReferenceFileDlg& dlg = Make();
    // A null answer adds no entry, so the fetch for that folder fails.
    if (GetParam().primary)
        m_answers["https://primary.invalid/it8/R190801.IT8"] = GetParam().primary;
    if (GetParam().fallback)
        m_answers["https://fallback.invalid/it8/R190801.IT8"] = GetParam().fallback;
    dlg.OnSearchOnline();
    // A dialog not yet finished has result 0, the same as Rejected, so the visibility check below
    // is what tells that it is still open.
    EXPECT_EQ(dlg.result() == QDialog::Accepted, GetParam().accepted);
    EXPECT_EQ(dlg.isVisible(), !GetParam().accepted);
    // One message for the whole search, even when both folders failed.
    EXPECT_EQ(m_told, GetParam().accepted ? std::vector<int>{} : std::vector<int>{10800});
    if (GetParam().file)
        EXPECT_EQ(Read(m_it8 / kWanted), GetParam().file);
    else
        EXPECT_FALSE(fs::exists(m_it8 / kWanted));
}

// An error page counts as a failure just as no answer does, and both lead on to the fallback. The
// last case shows that the destination gets the cleaned text: the empty lines of "\n\nIT8
// x\n\n\ny\n" are dropped, leaving "IT8 x\ny\n".
INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadTest,
    ::testing::Values(DownloadCase{kReference, nullptr, true, kReference},
                      DownloadCase{"<html>Not found</html>\n", kReference, true, kReference},
                      DownloadCase{nullptr, kReference, true, kReference},
                      DownloadCase{"<html>Not found</html>\n", "<html>Gone</html>\n", false, nullptr},
                      DownloadCase{nullptr, nullptr, false, nullptr},
                      DownloadCase{"\n\nIT8 x\n\n\ny\n", nullptr, true, "IT8 x\ny\n"}));

TEST_F(It8DialogTest, AFirstDownloadMakesTheIt8Folder) {
    // SetUp made this folder; without it the download has to create it. A browsed file is treated
    // differently: there a missing destination folder ends in 10802.
    fs::remove_all(m_it8);
    CGetIT8ReferenceFileDlg& dlg = Make();
    m_answers["https://primary.invalid/it8/R190801.IT8"] = kReference;
    dlg.OnSearchOnline();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(Read(m_it8 / kWanted), kReference);
}

TEST_F(It8DialogTest, APlainAddressIsNotFetchedWithoutTheSetting) {
    CGetIT8ReferenceFileDlg& dlg = Make();
    dlg.SetWebFolders({"http://primary.invalid/", "ftp://fallback.invalid/", false});
    // The answer is ready under the plain address, so the first search fails only because that
    // address is refused before any fetch. The same answer serves the second search, where the
    // last member, true, allows it.
    m_answers["http://primary.invalid/R190801.IT8"] = kReference;
    dlg.OnSearchOnline();
    EXPECT_TRUE(m_fetched.empty());
    EXPECT_EQ(m_told, std::vector<int>{10800});
    dlg.SetWebFolders({"http://primary.invalid/", "", true});
    dlg.OnSearchOnline();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(It8DialogTest, NoWebFoldersAnswerAtOnce) {
    CGetIT8ReferenceFileDlg& dlg = Make();
    // No folder is set, so there is nothing to fetch, and the search ends with the same 10800 as a
    // failed download.
    dlg.SetWebFolders({});
    dlg.OnSearchOnline();
    EXPECT_TRUE(m_fetched.empty());
    EXPECT_EQ(m_told, std::vector<int>{10800});
    EXPECT_TRUE(dlg.isVisible());
}

// A local server answering one request with `answer`, then closing.
class OneAnswerServer {
public:
    // Port 0 lets the system pick a free one. The server has no thread of its own: it answers only
    // while the test's thread runs an event loop, as it must during the fetch. The lambdas hold
    // this, so the object must not move.
    explicit OneAnswerServer(std::string answer) : m_answer(std::move(answer)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = m_server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                s->readAll();
                s->write(m_answer.data(), static_cast<qint64>(m_answer.size()));
                s->flush();
                // Closes only after the pending bytes are written. With a Content-Length larger
                // than the body, this early close is what makes the answer a broken one.
                s->disconnectFromHost();
            });
        });
    }
    // Ends in a slash because the file name is appended to a web folder as it is.
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + "/"; }

private:
    QTcpServer m_server;
    std::string m_answer;
};

TEST_F(It8DialogTest, TheNetworkFetchReadsAWholeAnswerAndRefusesABrokenOne) {
    const std::string body = kReference;
    OneAnswerServer whole("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(CGetIT8ReferenceFileDlg::NetworkFetch(whole.Url() + kWanted), body);
    // The header promises 5000 bytes but only the body arrives. What arrives is a complete
    // reference text that the reading rules would accept, so only the missing length gives the
    // broken transfer away.
    OneAnswerServer broken("HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + body);
    EXPECT_EQ(CGetIT8ReferenceFileDlg::NetworkFetch(broken.Url() + kWanted), std::nullopt);
    OneAnswerServer missing("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
    EXPECT_EQ(CGetIT8ReferenceFileDlg::NetworkFetch(missing.Url() + kWanted), std::nullopt);

    // Through the dialog: the broken primary leaves the destination as it was.
    Write(m_it8 / kWanted, "old");
    CGetIT8ReferenceFileDlg& dlg = Make();
    dlg.SetFetch([](const std::string& url) { return CGetIT8ReferenceFileDlg::NetworkFetch(url); });
    OneAnswerServer brokenAgain("HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + body);
    // The last member has to be true because the local server speaks plain http. The empty
    // fallback makes the primary's failure final.
    dlg.SetWebFolders({brokenAgain.Url(), "", true});
    dlg.OnSearchOnline();
    EXPECT_EQ(Read(m_it8 / kWanted), "old");
    EXPECT_EQ(m_told, std::vector<int>{10800});
}

// A local server that takes the connection and the request and never
// answers (a web folder that hangs).
class SilentServer {
public:
    // Reads the request but neither answers nor closes, so the client gets no sign of an end and
    // has to give up by itself.
    SilentServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = m_server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                s->readAll();
                ++requests;
            });
        });
    }
    std::string PlainUrl() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + "/"; }
    // Raised when request data arrives, which proves that a fetch got through to the server.
    int requests = 0;

private:
    QTcpServer m_server;
};

// Both web folders hang: each fetch ends at its time-out (shortened here
// from the dialog's 60 s), the dialog answers 10800 and stays, and the
// destination is as it was.
TEST_F(It8DialogTest, WebFoldersThatNeverAnswerEndAtTheTimeOut) {
    SilentServer primary, fallback;
    EXPECT_EQ(CGetIT8ReferenceFileDlg::NetworkFetch(primary.PlainUrl() + kWanted, 300), std::nullopt);
    // The request arrived, so the nullopt above came from waiting in vain and not from a failed
    // connection.
    EXPECT_EQ(primary.requests, 1);

    Write(m_it8 / kWanted, "old");
    CGetIT8ReferenceFileDlg& dlg = Make();
    std::vector<std::string> fetched;
    dlg.SetFetch([&fetched](const std::string& url) {
        fetched.push_back(url);
        return CGetIT8ReferenceFileDlg::NetworkFetch(url, 300);
    });
    dlg.SetWebFolders({primary.PlainUrl(), fallback.PlainUrl(), true});
    dlg.OnSearchOnline();
    // A primary that hangs does not end the search; the fallback is still asked, and the two
    // time-outs together give one message.
    EXPECT_EQ(fetched.size(), 2u);
    EXPECT_EQ(fallback.requests, 1);
    EXPECT_EQ(m_told, std::vector<int>{10800});
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(Read(m_it8 / kWanted), "old");
}

// A medium unplugged during the search: its mount point gone before the
// walk (the next medium still searched), or the file found gone before its
// copy (10802, the destination as it was); nothing written beside the IT8
// folder.
TEST_F(It8DialogTest, AMediumUnpluggedDuringTheSearchAnswersItsMessage) {
    const fs::path media = m_root / "media";
    fs::create_directories(media / "A-STICK");
    Write(media / "B-STICK" / kWanted, "from B");
    fs::remove_all(media / "A-STICK");
    // The first root does not exist and A-STICK is gone from the second, yet the search goes on to
    // B-STICK.
    EXPECT_EQ(FindOnMedia({m_root / "gone", media}, kWanted), media / "B-STICK" / kWanted);

    Write(m_it8 / kWanted, "old");
    CGetIT8ReferenceFileDlg& dlg = Make(true);
    dlg.SetMediaRoots({media});
    // Wraps the real search and removes the match's folder before returning it, so the file
    // vanishes between the search and the copy at a fixed moment.
    dlg.SetFindOnMedia([](const std::vector<fs::path>& roots, const std::string& wanted) {
        std::optional<fs::path> found = FindOnMedia(roots, wanted);
        if (found)
            fs::remove_all(found->parent_path());  // pulled out right after the match
        return found;
    });
    dlg.OnSearchUsb();
    // 10802 and not 10849: the search did find the file, and it was the copy that failed.
    EXPECT_EQ(m_told, std::vector<int>{10802});
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(Read(m_it8 / kWanted), "old");
    std::vector<std::string> it8;
    // Lists the whole folder, so a partly written or temporary file beside the old destination
    // would show.
    for (const auto& e : fs::directory_iterator(m_it8))
        it8.push_back(e.path().filename().string());
    EXPECT_EQ(it8, std::vector<std::string>{kWanted});

    // Every medium gone: nothing found.
    m_told.clear();
    fs::remove_all(media);
    // Puts the plain search back. The root itself is missing now, which counts as nothing found
    // and gives 10849.
    dlg.SetFindOnMedia(&FindOnMedia);
    dlg.OnSearchUsb();
    EXPECT_EQ(m_told, std::vector<int>{10849});
    EXPECT_EQ(Read(m_it8 / kWanted), "old");
}

struct BrowseCase {
    const char* picked;  // below the test's folder; null: cancelled
    bool destinationFolderExists;
    std::vector<int> told;
    // Whether the dialog ends with Accepted; a cancelled choice gives false with no message at
    // all.
    bool accepted;
};
class BrowseTest : public It8DialogTest, public ::testing::WithParamInterface<BrowseCase> {};

TEST_P(BrowseTest, CopiesOnlyTheExactName) {
    Write(m_root / "stick" / "R190801.IT8", kReference);
    // Differs from the wanted name only in case, so the test needs a file system that tells the
    // two apart.
    Write(m_root / "stick" / "r190801.it8", kReference);
    CGetIT8ReferenceFileDlg& dlg = Make();
    // Nothing makes this folder, so the copy has nowhere to go and the dialog answers 10802.
    if (!GetParam().destinationFolderExists)
        dlg.SetDestination((m_root / "gone" / kWanted).string());
    // Takes the place of the file chooser. It returns a full path, or nullopt as a cancelled
    // choice would.
    dlg.SetChooseFile([this](QWidget*, const std::string& wanted, const std::string&) -> std::optional<std::string> {
        EXPECT_EQ(wanted, kWanted);
        if (!GetParam().picked)
            return std::nullopt;
        return (m_root / GetParam().picked).string();
    });
    dlg.OnBrowse();
    EXPECT_EQ(m_told, GetParam().told);
    EXPECT_EQ(dlg.result() == QDialog::Accepted, GetParam().accepted);
    if (GetParam().accepted)
        EXPECT_EQ(Read(m_it8 / kWanted), kReference);
}

INSTANTIATE_TEST_SUITE_P(Picks, BrowseTest,
                         ::testing::Values(BrowseCase{"stick/R190801.IT8", true, {}, true},
                                           BrowseCase{"stick/r190801.it8", true, {10801}, false},
                                           BrowseCase{nullptr, true, {}, false},
                                           BrowseCase{"stick/R190801.IT8", false, {10802}, false}));

TEST_F(It8DialogTest, TheMediaSearchTakesTheFirstMediumByName) {
    const fs::path media = m_root / "media";
    Write(media / "B-STICK" / "deep" / kWanted, "from B");
    // A-STICK's copy lies deeper and is written later than B-STICK's, so neither depth nor age can
    // explain its choice, only the name. The copy in .hidden has a text of its own, so taking it
    // would show in the last check.
    Write(media / "A-STICK" / "x" / "y" / kWanted, "from A");
    Write(media / "A-STICK" / ".hidden" / kWanted, "hidden");
    CGetIT8ReferenceFileDlg& dlg = Make(true);
    dlg.SetMediaRoots({media});
    dlg.OnSearchUsb();
    EXPECT_TRUE(m_told.empty());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(Read(m_it8 / kWanted), "from A");
}

TEST_F(It8DialogTest, TheMediaSearchFollowsNoLinksAndStopsAtItsDepth) {
    const fs::path media = m_root / "media";
    fs::path deep = media / "STICK";
    // Puts the file kMaxSearchDepth + 1 folders below STICK, beyond the reach of the search.
    for (int i = 0; i < kMaxSearchDepth + 1; ++i)
        deep /= "d";
    Write(deep / kWanted, "too deep");
    fs::create_directories(media / "STICK" / "loop");
    // A link back to its own ancestor: a walk that followed it would go round STICK again and
    // again.
    fs::create_directory_symlink(media / "STICK", media / "STICK" / "loop" / "again");
    fs::create_directories(m_root / "elsewhere");
    Write(m_root / "elsewhere" / kWanted, "outside");
    // The file behind this link has the wanted name and is close to the top, so it would be the
    // match if links were followed.
    fs::create_directory_symlink(m_root / "elsewhere", media / "STICK" / "link");
    EXPECT_EQ(FindOnMedia({media}, kWanted), std::nullopt);
    CGetIT8ReferenceFileDlg& dlg = Make(true);
    dlg.SetMediaRoots({media});
    dlg.OnSearchUsb();
    EXPECT_EQ(m_told, std::vector<int>{10849});
    EXPECT_TRUE(dlg.isVisible());
    // Joined to the media root, this name leads to a file that exists in elsewhere. It still gives
    // nothing, so a wanted name cannot lead out of the roots.
    EXPECT_EQ(FindOnMedia({media}, "../elsewhere/R190801.IT8"), std::nullopt);
}

TEST_F(It8DialogTest, TheGenericReferenceBecomesTheAnswer) {
    CGetIT8ReferenceFileDlg& missing = Make();
    // Called directly, since the button is hidden while the generic file is missing.
    missing.OnGeneric();
    EXPECT_EQ(m_told, std::vector<int>{10803});
    EXPECT_TRUE(missing.isVisible());
    Write(m_it8 / kGenericIt8Name, kReference);
    CGetIT8ReferenceFileDlg& dlg = Make();
    dlg.GenericButton()->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Both the wanted name and the destination change to the generic file, so a caller has to read
    // them back from the dialog and not rely on what it had set.
    EXPECT_EQ(dlg.WantedFile(), kGenericIt8Name);
    EXPECT_EQ(dlg.Destination(), (m_it8 / kGenericIt8Name).string());
}

TEST_F(It8DialogTest, CancelAsksTheRunToCancelOnce) {
    CGetIT8ReferenceFileDlg& dlg = Make();
    dlg.CancelButton()->click();
    // The count is taken after the dialog has closed, so a close that reported the cancel a second
    // time would make it 2.
    EXPECT_EQ(m_cancels, 1);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(It8DialogTest, BothFormsLookAsTheirReferences) {
    // Written before either dialog is made, so the generic button appears in both pictures.
    Write(m_it8 / kGenericIt8Name, kReference);
    for (bool embedded : {false, true}) {
        // Each round replaces the dialog of the round before, and the new one is brought to its
        // own size hint, as the two forms show different buttons.
        CGetIT8ReferenceFileDlg& dlg = Make(embedded);
        dlg.resize(dlg.sizeHint());
        ExpectLooksLikeReference(dlg, embedded ? "it8-embedded" : "it8-normal");
    }
}

}  // namespace
