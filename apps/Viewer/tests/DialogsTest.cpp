// The main dialog's dispatch and buttons, and the small dialogs every viewer
// shares, offscreen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ViewerApp.h"
#include "ViewerTestSupport.h"
#include "environment/ConHeader.h"
#include "environment/FileVersionInfo.h"
#include "environment/PathHelpers.h"
#include "qln_notify_recorder.h"
#include "qln_test_root.h"
#include "viewer/dialogs/SmallDialogs.h"
#include "viewer/dialogs/ViewerDlg.h"

using namespace qln::viewer;
using viewertest::App;
namespace fs = std::filesystem;

namespace {

// One call of a runner, as things stood while it ran. The request is copied, since the runner gets
// it by reference, and the geometry is the parent's at that moment: the dialog takes its old size
// back before a test can look at it.
struct Run {
    ResultFileKind kind;
    ViewerRequest request;
    QRect mainGeometry;
};

// A registry whose runners record what they were handed and the main
// window's geometry while they run.
struct RecordingRegistry {
    ViewerRegistry registry;
    std::vector<Run> runs;
    void Add(ResultFileKind kind) {
        // The runner keeps `this`, so the object must stay in place once Add() was called. The
        // tests declare it ahead of the dialog, which is therefore destroyed first.
        registry.Register(kind, [this, kind](QWidget* parent, const ViewerRequest& r) {
            runs.push_back({kind, r, parent->geometry()});
        });
    }
    void AddAll() {
        // Runs from 1 to kResultFileKindCount - 1; the value 0 gets no runner.
        for (int k = 1; k < kResultFileKindCount; ++k)
            Add(static_cast<ResultFileKind>(k));
    }
};

class ViewerDialog : public ::testing::Test {
protected:
    void SetUp() override {
        (void)App();
        fs::create_directories(m_program);
        // The setting goes through a free function and would outlast the fixture object, so
        // TearDown() resets it. The slash is added because path::string() gives none here.
        SetProgramFolderForTesting(m_program.string() + "/");
    }
    void TearDown() override { SetProgramFolderForTesting(""); }
    std::string File(const std::string& name, const std::string& bytes) {
        const fs::path p = fs::path(m_root.path()) / name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are written
        // before the path is handed out. Binary mode keeps zero bytes and line ends as given. A
        // file of the same name is replaced, but a folder named in `name` must exist already.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    // Shows the dialog with the pending name and lets its timer fire.
    void Start(CViewerDlg& dlg, const std::string& name) {
        dlg.SetFileToLoad(name);
        // A fixed geometry, so that the tests can compare against these numbers after the dialog
        // was shrunk and restored.
        dlg.setGeometry(100, 120, 300, 200);
        dlg.show();
        // Handles the events waiting now and returns without waiting for the timer's interval.
        // TimerFiresOnceAfter100ms then waits for the timer; the other tests that use Start() call
        // OnTimer() themselves.
        QApplication::processEvents();
    }
    plat::testing::TempRoot m_root;
    // Built from m_root and so declared after it: members are initialised in the order of their
    // declaration.
    fs::path m_program = fs::path(m_root.path()) / "program";
    // One recorder serves the whole test, so its list grows from case to case within a loop.
    plat::testing::NotifyRecorder m_boxes;
};

// A binary header of 60 zero bytes with the kind at byte 11 and a little-endian 32-bit value at
// bytes 20 to 23. For example 13900 is 0x364C and is stored as 4C 36 00 00.
std::string Legacy(uint8_t kind, uint32_t at20 = 0) {
    std::string b(60, '\0');
    b[11] = static_cast<char>(kind);
    for (int i = 0; i < 4; ++i)
        b[static_cast<size_t>(20 + i)] = static_cast<char>(at20 >> (8 * i));
    return b;
}

}  // namespace

TEST_F(ViewerDialog, EmptyCommandLineShowsTheMainDialogWithoutTimer) {
    ViewerRegistry registry;
    CViewerApp app(registry);
    app.TakeCommandLine({});
    CViewerDlg& dlg = app.MainDialog();
    dlg.show();
    QApplication::processEvents();
    EXPECT_EQ(dlg.windowTitle(), "Scopel 6");
    EXPECT_FALSE(dlg.PendingTimerSet());
    EXPECT_TRUE(dlg.PendingFile().empty());
    EXPECT_EQ(dlg.exitButton()->text(), "E&xit Program");
    EXPECT_EQ(dlg.lightProfileButton()->text(), "View &Light Profile");
    EXPECT_EQ(dlg.stitchingButton()->text(), "View &Stitching Area");
    EXPECT_EQ(dlg.aboutAction()->text(), "&About Scopel...");
    // The key table: I and N, made before the dialog's buttons.
    const QList<QShortcut*> keys = dlg.findChildren<QShortcut*>();
    // The indexes below rely on findChildren() giving the shortcuts in the order they were
    // created, and the count of 2 on nothing else in the dialog making one.
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(keys[0]->key(), QKeySequence("I"));
    EXPECT_EQ(keys[0]->objectName(), "32771");
    EXPECT_EQ(keys[1]->key(), QKeySequence("N"));
    EXPECT_EQ(keys[1]->objectName(), "32773");
    EXPECT_TRUE(m_boxes.shown().empty());
    // click() runs the connected slots before it returns, so the result can be read at once.
    dlg.exitButton()->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(ViewerDialog, TimerFiresOnceAfter100ms) {
    RecordingRegistry rec;
    rec.AddAll();
    CViewerDlg dlg(rec.registry);
    const std::string path = File("s.con", "[Stitch Test]\nDataPointer=        36\n");
    // The name is passed in double quotes, as on a command line; the pending name must come out
    // without them.
    Start(dlg, "\"" + path + "\"");
    EXPECT_EQ(dlg.PendingFile(), path);
    EXPECT_TRUE(dlg.PendingTimerSet());
    EXPECT_TRUE(rec.runs.empty()) << "not before the timer";
    // qWait() keeps the event loop going, which the timer needs in order to fire. The extra 100 ms
    // are slack for a timer that comes late.
    QTest::qWait(CViewerDlg::kPendingTimerMs + 100);
    ASSERT_EQ(rec.runs.size(), 1u);
    EXPECT_EQ(rec.runs[0].kind, ResultFileKind::StitchTest);
    EXPECT_EQ(rec.runs[0].request.path, path);
    EXPECT_EQ(rec.runs[0].mainGeometry, QRect(5, 5, 1, 1)) << "shrunk while the viewer runs";
    EXPECT_EQ(dlg.geometry(), QRect(100, 120, 300, 200)) << "restored";
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible()) << "closed after the viewer";
    EXPECT_TRUE(dlg.PendingFile().empty());
}

// A file's content, the kind whose runner must get it, and whether the main window is down to 1 by
// 1 pixel at (5, 5) during the call. `what` names the case in a failure message.
struct DispatchCase {
    const char* what;
    std::string bytes;
    ResultFileKind kind;
    bool shrunk;
};

TEST_F(ViewerDialog, EachKindReachesItsRunner) {
    // With both tags in one file the light profile wins, although the stitch tag stands first. The
    // legacy kinds 16, 18 and 19 are told by their kind byte with 0 at offset 20, while the kind
    // 17 case also carries 13900 there.
    const std::vector<DispatchCase> cases = {
        {"light profile", "[Light Profile]\n", ResultFileKind::LightProfile, true},
        {"both tags", "[Stitch Test]\n[Light Profile]\n", ResultFileKind::LightProfile, true},
        {"G3", "[G3 Light Profile]\n", ResultFileKind::G3LightProfile, true},
        {"MTF", "[MTF]\n", ResultFileKind::Oscilloscope, true},
        {"noise keeps the size", "[Noise Test]\n", ResultFileKind::NoiseTest, false},
        {"scan-line", "[Scan-Line Positioning]\n", ResultFileKind::AdjustCenterCcd, true},
        {"mirror", "[Mirror Carriage Adjustment]\n", ResultFileKind::VerticalCameraVerification, true},
        {"star", "[StarTest]\n", ResultFileKind::StarTest, true},
        {"tonal", "[Tonal Resolution]\n", ResultFileKind::TonalResolution, true},
        {"kind 18 after a zero byte", Legacy(18), ResultFileKind::LegacyStitch, true},
        {"kind 16", Legacy(16), ResultFileKind::LegacyLightProfile, true},
        {"kind 19", Legacy(19), ResultFileKind::LegacyNoise, true},
        {"kind 17 with 13900", Legacy(17, 13900), ResultFileKind::LegacyCameraCheck, true},
    };
    for (const DispatchCase& c : cases) {
        // A new registry and dialog for each case, because a dialog closes once its viewer has run
        // and the list of runs must start empty.
        RecordingRegistry rec;
        rec.AddAll();
        CViewerDlg dlg(rec.registry);
        const std::string path = File("f.con", c.bytes);
        Start(dlg, path);
        // Called directly to save the wait. No events are handled afterwards in this round, so the
        // real timer cannot add a second run.
        dlg.OnTimer();
        ASSERT_EQ(rec.runs.size(), 1u) << c.what;
        EXPECT_EQ(rec.runs[0].kind, c.kind) << c.what;
        EXPECT_EQ(rec.runs[0].request.path, path) << c.what;
        // Compares two truth values: the noise case passes when the window is not shrunk during
        // the run, whatever size it has then.
        EXPECT_EQ(rec.runs[0].mainGeometry == QRect(5, 5, 1, 1), c.shrunk) << c.what;
        EXPECT_EQ(dlg.geometry(), QRect(100, 120, 300, 200)) << c.what;
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << c.what;
    }
}

TEST_F(ViewerDialog, UnknownFileLeavesTheDialogOpenAndTheButtonHandsTheName) {
    RecordingRegistry rec;
    std::vector<std::string> handed;
    // Registered for a button and not for a file kind, so OnTimer() cannot reach this runner; a
    // click can.
    rec.registry.Register(MainButton::LightProfile,
                          [&](QWidget* parent, const ViewerRequest& r) {
                              handed.push_back(r.path);
                              EXPECT_EQ(parent->geometry(), QRect(5, 5, 1, 1));
                          });
    CViewerDlg dlg(rec.registry);
    const std::string path = File("u.con", "nothing known here, no header at all, not even a binary one....");
    Start(dlg, path);
    dlg.OnTimer();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.PendingFile(), path);
    // The name the timer could not place is still pending. The click hands it to the button's
    // runner, then empties it and closes the dialog, just as a recognised file would.
    dlg.lightProfileButton()->click();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], path);
    EXPECT_TRUE(dlg.PendingFile().empty());
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(ViewerDialog, KindWithoutRunnerStaysPending) {
    RecordingRegistry rec;
    CViewerDlg dlg(rec.registry);
    // The tag is a known one, but the registry is empty. The result must match that of an unknown
    // file: dialog open, name pending, size untouched.
    const std::string path = File("star.con", "[StarTest]\n");
    Start(dlg, path);
    dlg.OnTimer();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.PendingFile(), path);
    EXPECT_EQ(dlg.geometry(), QRect(100, 120, 300, 200));
    dlg.stitchingButton()->click();
    EXPECT_TRUE(dlg.isVisible()) << "no stitching viewer in this build";
}

// A path that cannot be opened as a file. The message must repeat it in full.
struct BadInput {
    const char* what;
    std::string path;
};

TEST_F(ViewerDialog, BadInputKeepsTheDialogOpenWithAMessage) {
    const fs::path fifo = fs::path(m_root.path()) / "fifo.con";
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A
    // dialog that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The last part of the path has 304 characters, beyond the 255 bytes common Linux file systems
    // allow for a file name, so no such file can exist.
    const std::string longName = m_root.path() + "/" + std::string(300, 'n') + ".con";
    const std::vector<BadInput> cases = {
        {"missing", m_root.path() + "/missing.con"},
        {"folder", m_root.path()},
        {"FIFO", fifo.string()},
        {"300 characters", longName},
    };
    for (const BadInput& c : cases) {
        RecordingRegistry rec;
        rec.AddAll();
        // The recorder is shared by all cases, hence the count before and the check for exactly
        // one more.
        const size_t before = m_boxes.shown().size();
        CViewerDlg dlg(rec.registry);
        Start(dlg, c.path);
        dlg.OnTimer();
        EXPECT_TRUE(rec.runs.empty()) << c.what;
        EXPECT_TRUE(dlg.isVisible()) << c.what;
        // Tests for any name, not for c.path, since the long name is kept cut.
        EXPECT_FALSE(dlg.PendingFile().empty()) << c.what;
        ASSERT_EQ(m_boxes.shown().size(), before + 1) << c.what;
        EXPECT_EQ(m_boxes.shown().back().text, "Cannot open file " + c.path + ".") << c.what;
    }
    // A name longer than the pending name's 256 characters is kept cut, and
    // the file of the cut name is not opened in its place.
    const std::string cut = longName.substr(0, kPendingNameMax);
    // This file does exist and holds a valid tag. Opening it by the cut name would start the star
    // test viewer, so the empty list of runs below shows that the cut name was not used.
    std::ofstream(cut) << "[StarTest]\n";
    {
        RecordingRegistry rec;
        rec.AddAll();
        CViewerDlg dlg(rec.registry);
        Start(dlg, longName);
        EXPECT_EQ(dlg.PendingFile(), cut);
        dlg.OnTimer();
        EXPECT_TRUE(rec.runs.empty());
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(m_boxes.shown().back().text, "Cannot open file " + longName + ".");
    }
    // A file of 0 bytes is read and known to no viewer.
    RecordingRegistry rec;
    // With runners for the kinds from 1 up in place, an empty list of runs means that no kind was
    // recognised, not that a runner was lacking.
    rec.AddAll();
    CViewerDlg dlg(rec.registry);
    Start(dlg, File("empty.con", ""));
    dlg.OnTimer();
    EXPECT_TRUE(rec.runs.empty());
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(ViewerDialog, RawDumpUnpacksThenBrandDecidesTheViewer) {
    CConHeader h;
    h.AddRawtapSection(0);
    h.AddLine("m.bin=3");
    // The section is first added with 0 and gets the header's length once the file list is
    // complete. The three bytes "abc" that follow the header are the content of m.bin, listed with
    // length 3.
    h.SetRawtapSection(static_cast<int>(h.GetHeaderLength()));
    fs::create_directories(fs::path(m_root.path()) / "dump");
    const std::string packed = File("dump/packed.con", h.Header() + "abc");
    for (const int brand : {0, 2}) {
        // Removes what the round before unpacked, so the file found below comes from this round.
        // In the first round there is nothing to remove, which fs::remove() accepts.
        fs::remove(fs::path(m_root.path()) / "dump" / "m.bin");
        RecordingRegistry rec;
        rec.AddAll();
        CViewerDlg dlg(rec.registry);
        dlg.SetBrandIndexSource([brand] { return brand; });
        Start(dlg, packed);
        dlg.OnTimer();
        EXPECT_TRUE(fs::exists(fs::path(m_root.path()) / "dump" / "m.bin")) << brand;
        ASSERT_EQ(rec.runs.size(), 1u) << brand;
        // Brand 2 runs the oscilloscope viewer on the dump's folder, named with a closing slash.
        // Brand 0 runs the light profile viewer with an empty path.
        if (brand == 2) {
            EXPECT_EQ(rec.runs[0].kind, ResultFileKind::Oscilloscope);
            EXPECT_TRUE(rec.runs[0].request.folderMode);
            EXPECT_EQ(rec.runs[0].request.path, m_root.path() + "/dump/");
        } else {
            EXPECT_EQ(rec.runs[0].kind, ResultFileKind::LightProfile);
            EXPECT_FALSE(rec.runs[0].request.folderMode);
            EXPECT_TRUE(rec.runs[0].request.path.empty());
        }
        EXPECT_EQ(rec.runs[0].mainGeometry, QRect(5, 5, 1, 1));
        EXPECT_EQ(dlg.geometry(), QRect(100, 120, 300, 200));
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    // A dump whose list cannot be read is told; its viewer still runs.
    {
        std::string broken = h.Header() + "abc";
        // Puts ten characters in place of ten, so the header keeps its length and only the first
        // number changes, to 9999, far past the end of this short file.
        broken.replace(broken.find('=') + 1, 10, "      9999");
        const std::string path = File("dump/broken.con", broken);
        RecordingRegistry rec;
        rec.AddAll();
        CViewerDlg dlg(rec.registry);
        dlg.SetBrandIndexSource([] { return 0; });
        Start(dlg, path);
        dlg.OnTimer();
        ASSERT_FALSE(m_boxes.shown().empty());
        EXPECT_EQ(m_boxes.shown().back().text, "Cannot unpack " + path + ".");
        EXPECT_EQ(rec.runs.size(), 1u);
    }
    // Without a light-profile viewer the dump is unpacked and the dialog stays.
    fs::remove(fs::path(m_root.path()) / "dump" / "m.bin");
    // No runners at all: unpacking must not depend on a viewer being there, and the packed file's
    // name stays pending.
    RecordingRegistry none;
    CViewerDlg dlg(none.registry);
    dlg.SetBrandIndexSource([] { return 0; });
    Start(dlg, packed);
    dlg.OnTimer();
    EXPECT_TRUE(fs::exists(fs::path(m_root.path()) / "dump" / "m.bin"));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.geometry(), QRect(100, 120, 300, 200));
    EXPECT_EQ(dlg.PendingFile(), packed);
}

TEST_F(ViewerDialog, MissingKeyTableIsTold) {
    QWidget window;
    // A table whose one entry has an empty key. Loading fails with a box and leaves no shortcut
    // behind on the window.
    EXPECT_FALSE(LoadScopelAccelerators(&window, [](int) {}, {{QString(), kCommandHeaderInfo}}));
    ASSERT_EQ(m_boxes.shown().size(), 1u);
    EXPECT_EQ(m_boxes.shown()[0].text, "Load Accel Failed");
    EXPECT_TRUE(window.findChildren<QShortcut*>().isEmpty());
    std::vector<int> commands;
    QWidget keyed;
    ASSERT_TRUE(LoadScopelAccelerators(&keyed, [&](int c) { commands.push_back(c); }));
    for (QShortcut* s : keyed.findChildren<QShortcut*>())
        emit s->activated();
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(commands, (std::vector<int>{kCommandHeaderInfo, kCommandNext}));
}

TEST_F(ViewerDialog, SelectionListOffersAtMostTwentyEntries) {
    CSelectionListDlg three({"a", "b", "c"}, nullptr);
    three.show();
    QApplication::processEvents();
    // isVisible() is true only for a button whose window is shown too, hence show() before the
    // loop.
    for (int k = 0; k < CSelectionListDlg::kButtonCount; ++k)
        EXPECT_EQ(three.button(k)->isVisible(), k < 3) << k;
    EXPECT_EQ(three.button(2)->text(), "c");
    // The object names count on from 14002: button 3 is 14005 and button 19 is 14021.
    EXPECT_EQ(three.button(3)->objectName(), "14005");
    EXPECT_EQ(three.button(19)->objectName(), "14021");
    three.button(1)->click();
    EXPECT_EQ(three.Result(), 1);
    EXPECT_EQ(three.result(), QDialog::Accepted);

    std::vector<std::string> many;
    // Five entries more than there are buttons; entries 20 to 24 are not offered.
    for (int i = 0; i < 25; ++i)
        many.push_back("entry " + std::to_string(i));
    CSelectionListDlg list(many, nullptr);
    list.show();
    QApplication::processEvents();
    int shown = 0;
    for (int k = 0; k < CSelectionListDlg::kButtonCount; ++k)
        shown += list.button(k)->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, 20);
    EXPECT_EQ(list.button(19)->text(), "entry 19");
    list.button(19)->click();
    EXPECT_EQ(list.Result(), 19);

    CSelectionListDlg cancelled({"a"}, nullptr);
    cancelled.show();
    cancelled.cancelButton()->click();
    // -1 cannot be mistaken for a choice, as the buttons count from 0.
    EXPECT_EQ(cancelled.Result(), -1);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

TEST_F(ViewerDialog, AboutBoxShowsTheVersionRecord) {
    CProgramInfo info;
    // The labels are compared with the loaded record and not with fixed texts, so a new version
    // number needs no change here.
    ASSERT_TRUE(info.LoadVersionInfo());
    CAboutDlg about(nullptr);
    EXPECT_EQ(about.windowTitle(), "About Scopel");
    EXPECT_EQ(about.descriptionLabel()->text().toStdString(), info.versionInfo.FileDescription());
    EXPECT_EQ(about.productLabel()->text().toStdString(), "Release " + info.versionInfo.ProductVersion());
    EXPECT_EQ(about.buildLabel()->text().toStdString(), info.versionInfo.FileVersion());
    // Without this, two empty texts would pass as equal above.
    EXPECT_FALSE(info.versionInfo.FileVersion().empty());
}

TEST_F(ViewerDialog, WaitBoxIsModelessAndCentred) {
    CWait_Dialog wait("Loading");
    wait.SetText("Reading the file");
    wait.show();
    QApplication::processEvents();
    EXPECT_FALSE(wait.isModal());
    EXPECT_EQ(wait.windowTitle(), "Loading");
    EXPECT_EQ(wait.textLabel()->objectName(), "1012");
    EXPECT_EQ(wait.textLabel()->text(), "Reading the file");
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Leaves 2 pixels in total, across and down together, for the rounding of centres to whole
    // pixels.
    EXPECT_LE((wait.frameGeometry().center() - centre).manhattanLength(), 2);
}

TEST_F(ViewerDialog, MainDialogAndAboutBoxLookAsReviewed) {
    ViewerRegistry registry;
    CViewerDlg dlg(registry);
    viewertest::ExpectLooksLike(dlg, "main_dialog");
    dlg.hide();
    // Fixed texts keep the picture the same when the program's version changes.
    CAboutDlg about(AboutTexts{"Scopel Result Viewer", "1.0.0.0", "1.0.0.0"}, nullptr);
    viewertest::ExpectLooksLike(about, "about_box");
}

TEST_F(ViewerDialog, SystemCommandsOpenTheAboutBox) {
    ViewerRegistry registry;
    CViewerDlg dlg(registry);
    dlg.show();
    int opened = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // Hidden windows are in this list as well; the visibility test keeps a box already closed
        // from being counted again.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* about = qobject_cast<CAboutDlg*>(w); about && about->isVisible()) {
                ++opened;
                about->accept();
            }
    });
    // Must run before the first command. The test handles no events of its own, so the timer can
    // fire only in the loop of the open box, and it is what closes that box.
    closer.start(10);
    dlg.OnSysCommand(16);
    dlg.OnSysCommand(31);
    dlg.OnSysCommand(32);
    dlg.aboutAction()->trigger();
    // Four requests but three boxes. That fits 16, 31 and the menu action: with the low four bits
    // cleared 31 becomes 16, while 32 stays 32.
    EXPECT_EQ(opened, 3);
}
