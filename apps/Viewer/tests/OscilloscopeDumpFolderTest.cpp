// End to end: the raw dump of the emulated scanner written by the system's
// own dump writer (the oscilloscope captures of every resolution mode,
// without and with the adjustment, packed behind the "[Rawtap]" header), on
// an installed system of brand index 2. The Viewer's main dialog, given the
// packed file as a user gives it, unpacks it, reads the brand from the
// installed product information and opens the software oscilloscope on the
// unpacked folder: the folder's "Oscil_*.con" files are listed with their
// descriptions, the first is shown, "Change" offers them all in the
// selection list and shows the one chosen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "ViewerApp.h"
#include "ViewerProgramRun.h"
#include "ViewerTestSupport.h"
#include "environment/PathHelpers.h"
#include "lowlevel/settings/installed_product.h"
#include "measure/ScannerDumpWriter.h"
#include "platform/notify.h"
#include "platform/registry.h"
#include "qln_test_root.h"
#include "viewer/dialogs/OscilloscopeDlg.h"
#include "viewer/dialogs/SmallDialogs.h"
#include "viewer/dialogs/ViewerDlg.h"

using namespace qln::viewer;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the test saw of the dialogs while they ran modally.
struct Seen {
    bool oscilloscope = false;
    std::vector<std::string> listed;        // file names of the list, in order
    std::vector<std::string> descriptions;  // their descriptions
    std::string firstShown;                 // the file shown first
    std::string firstText;                  // 1133 then
    bool firstHeld = false;
    std::vector<std::string> offered;       // the selection list's entries
    std::string chosenShown;
    std::string chosenText;
    bool chosenHeld = false;
    std::vector<uint8_t> chosenProfile;     // the overview's line then
    int chosenColour = -1;
    bool done = false;
};

class OscDumpFolder : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override {
        (void)viewertest::App();
        fs::create_directories(m_program);
        SetProgramFolderForTesting(m_program);
        // A colour scanner of two resolution modes: its captures carry the
        // resolution in their names.
        StartStation("QLNEMU-DMP", "DMP000000207", [](qlnemu::ScannerSettings& s) {
            s.colourCapability = 1;
            s.dpiModes = 0x03;
            s.dpiModeResolutions = {300, 600};
        });
        HookLibrary("dump.log");
        m_previousHandler = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        // The installed system of brand index 2: written once the scanner is
        // open (the library keeps finding it under the record it read) and
        // before anything of this process reads the record.
        namespace reg = plat::registry;
        const std::string key = std::string(qln::lowlevel::kProductKey) + qln::lowlevel::kProductInfoSubKey;
        ASSERT_EQ(reg::SetDword(reg::Root::LocalMachine, key, reg::kKeyWow64_32Key, "OEM", 2u), 0);
        ASSERT_EQ(qln::lowlevel::GetInstalledProductInfo().oemType, 2) << "the record was read before it was written";
    }
    void TearDown() override {
        plat::SetNotifyHandler(m_previousHandler);
        SetProgramFolderForTesting("");
        qlntest::EmulatorStationTest::TearDown();
    }

    // The dump as the system of brand index 2 writes it: the station PC's
    // dump, its files in the system folder's "Rawtap/Files/", packed into
    // "Rawtap.con" beside them; then the packed file as support receives
    // it, alone in a folder of its own.
    void WriteDump() {
        const std::string system = m_root.sub("System");
        fs::create_directories(system);
        qln::worker::CScannerDumpWriter::SetSystemFolderForTesting(system);
        std::string packedName, packedFolder;
        {
            qln::worker::CScannerDumpWriter writer;
            writer.m_pScanner = &m_s;
            writer.DumpAllDpiModes();
            ASSERT_TRUE(writer.m_bEmbeddedSystemMode);
            for (const auto& e : fs::directory_iterator(writer.m_txtTempSaveDir))
                if (e.path().filename().string().rfind("Oscil_", 0) == 0)
                    m_captures[e.path().filename().string()] = ReadAll(e.path());
            writer.AppendLine("Rawtap: Error Text END\n");
            EXPECT_TRUE(writer.CreateDumpFiles(&packedName, &packedFolder));
        }
        qln::worker::CScannerDumpWriter::SetSystemFolderForTesting("");
        ASSERT_EQ(packedName, "Rawtap.con");
        // A colour scanner: each resolution mode captured without and with
        // the adjustment.
        ASSERT_GE(m_s.GetDpiModeCount(), 2);
        for (int mode = 0; mode < m_s.GetDpiModeCount(); ++mode) {
            const std::string dpi = std::to_string(m_s.GetDpiOfMode(mode));
            m_expected.insert(dpi + "dpi Color Adjusted");
            m_expected.insert(dpi + "dpi Color Unadjusted");
        }
        ASSERT_EQ(m_captures.size(), m_expected.size());
        m_received = fs::path(m_root.sub("received")) / packedName;
        fs::create_directories(m_received.parent_path());
        fs::copy_file(fs::path(packedFolder) / packedName, m_received);
    }

    std::map<std::string, std::string> m_captures;  // name -> bytes, as written
    std::set<std::string> m_expected;                // their descriptions
    fs::path m_received;                             // the packed file

    std::string m_program = m_root.sub("prog") + "/";
    plat::NotifyHandler m_previousHandler = nullptr;
};

}  // namespace

TEST_F(OscDumpFolder, TheViewerBrowsesTheCapturesOfAPackedDump) {
    ASSERT_NO_FATAL_FAILURE(WriteDump());
    const std::map<std::string, std::string>& captures = m_captures;
    const std::set<std::string>& expected = m_expected;
    const fs::path received = m_received;

    ViewerRegistry registry;
    RegisterBuiltViewers(registry);
    CViewerDlg main(registry);
    Seen seen;
    COscilloscope_Dialog* osc = nullptr;
    int step = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (step == 0) {
            osc = qobject_cast<COscilloscope_Dialog*>(modal);
            if (!osc || !osc->Shown())
                return;
            seen.oscilloscope = true;
            for (const OscilloscopeFileEntry& e : osc->FileList()) {
                seen.listed.push_back(fs::path(e.path).filename().string());
                seen.descriptions.push_back(e.Describe());
            }
            seen.firstShown = osc->FilePath();
            seen.firstText = osc->descriptionText()->text().toStdString();
            seen.firstHeld = osc->HasRecording();
            step = 1;
            // "Change" runs its selection list modally: clicked from the loop,
            // not from within this handler.
            QTimer::singleShot(0, osc, [&] { osc->changeButton()->click(); });
        } else if (step == 1) {
            auto* list = qobject_cast<CSelectionListDlg*>(modal);
            if (!list)
                return;
            for (int i = 0; i < CSelectionListDlg::kButtonCount; ++i)
                if (!list->button(i)->isHidden())
                    seen.offered.push_back(list->button(i)->text().toStdString());
            step = 2;
            list->button(static_cast<int>(seen.offered.size()) - 1)->click();
        } else if (step == 2) {
            if (modal != osc)
                return;
            seen.chosenShown = osc->FilePath();
            seen.chosenText = osc->descriptionText()->text().toStdString();
            seen.chosenHeld = osc->HasRecording();
            const int pixels = osc->Recording().pixelsAllCameras;
            seen.chosenColour = osc->ShownColour();
            if (const uint8_t* p = osc->overview()->Profile())
                seen.chosenProfile.assign(p, p + pixels);
            step = 3;
            osc->exitButton()->click();
        } else if (step == 3 && !modal) {
            seen.done = true;
            poll.stop();
        }
    });
    poll.start();
    main.SetFileToLoad(received.string());
    main.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.done; }, 120000)) << "step " << step;
    poll.stop();
    EXPECT_FALSE(main.isVisible()) << "the main dialog ends after the viewer";

    // Unpacked beside the packed file, every capture as it was written.
    for (const auto& [name, bytes] : captures)
        EXPECT_EQ(ReadAll(received.parent_path() / name), bytes) << name;
    ASSERT_TRUE(seen.oscilloscope);
    // The list: every capture, in name order, with its description.
    std::vector<std::string> names;
    for (const auto& [name, bytes] : captures)
        names.push_back(name);
    EXPECT_EQ(seen.listed, names);
    EXPECT_EQ(std::set<std::string>(seen.descriptions.begin(), seen.descriptions.end()), expected);
    ASSERT_EQ(seen.descriptions.size(), names.size());
    // The first entry is shown with its description.
    EXPECT_EQ(seen.firstShown, (received.parent_path() / names.front()).string());
    EXPECT_EQ(seen.firstText, seen.descriptions.front());
    EXPECT_TRUE(seen.firstHeld);
    // "Change" offers every entry; the one chosen (the last) is shown.
    EXPECT_EQ(seen.offered, seen.descriptions);
    EXPECT_EQ(seen.chosenShown, (received.parent_path() / names.back()).string());
    EXPECT_EQ(seen.chosenText, seen.descriptions.back());
    EXPECT_TRUE(seen.chosenHeld);
    // The overview shows the chosen capture's line in the colour shown.
    const OscilloscopeLoad load = ReadOscilloscopeFile((received.parent_path() / names.back()).string());
    ASSERT_EQ(load.outcome, OscilloscopeLoad::Outcome::Shown);
    ASSERT_FALSE(seen.chosenProfile.empty());
    const uint8_t* line = load.recording.LineOf(seen.chosenColour, 0);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(std::equal(seen.chosenProfile.begin(), seen.chosenProfile.end(), line));
}

// Scopel6 started on the packed dump as a user starts it, on the same
// installed system of brand index 2: it unpacks the dump beside itself,
// browses the folder (its log lists every capture with its description)
// and shows the first capture, and ends when it is closed.
TEST_F(OscDumpFolder, ScopelStartedOnThePackedDumpBrowsesItsCaptures) {
    ASSERT_NO_FATAL_FAILURE(WriteDump());
    const fs::path folder = m_received.parent_path();
    const std::string first = (folder / m_captures.begin()->first).string();
    // The child shares this test's root, so it reads the same installed system.
    viewerprogram::Program program(qlntest::LibraryTestRoot::root(), {m_received.string()});
    std::string log;
    ASSERT_TRUE(viewerprogram::WaitFor([&] {
        const fs::path file = viewerprogram::LogFile(qlntest::LibraryTestRoot::root());
        log = file.empty() ? std::string() : viewerprogram::Read(file);
        const size_t read = log.find("bool COscilloscope_Dialog::ReadFile()");
        return read != std::string::npos && log.find(first, read) != std::string::npos;
    })) << viewerprogram::LogFile(qlntest::LibraryTestRoot::root()) << "\n" << log;
    EXPECT_TRUE(program.Running()) << program.Output();
    EXPECT_EQ(program.Close(), 0) << program.Output();
    EXPECT_NE(log.find("COscilloscope_Dialog::OnInitDialog() m_bUseDunmarDirectory==true"), std::string::npos) << log;
    for (const auto& [name, bytes] : m_captures)
        EXPECT_EQ(ReadAll(folder / name), bytes) << name;
    // Every capture listed with its description, in name order.
    size_t at = log.find("COscilloscope_Dialog::ListFolderFiles() " + std::to_string(m_captures.size()) + " in " +
                         folder.string() + "/");
    ASSERT_NE(at, std::string::npos) << log;
    std::set<std::string> described;
    for (const auto& [name, bytes] : m_captures) {
        const std::string tail = ": " + (folder / name).string();
        const size_t end = log.find(tail, at);
        ASSERT_NE(end, std::string::npos) << name << log;
        const size_t begin = log.rfind('\n', end) + 1;  // the line's start
        described.insert(log.substr(begin, end - begin));
        at = end + tail.size();
    }
    EXPECT_EQ(described, m_expected);
}
