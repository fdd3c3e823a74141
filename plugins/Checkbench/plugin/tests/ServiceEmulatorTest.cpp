// libCheckbench.so in the host service library's program folder: the
// service finds it by its entry and lists its built items (the item table's
// rows with a maker) with their whole titles,
// and RunTest of "52. Clean Scanner" on the emulated scanner, whose real
// sensors read clear, returns 0 once the button is clicked in the done state.
// RunTest of "51. CIS Focus Jig Test" on the emulator's CIS test jig, a
// timer acting as the operator, tests two modules: each leaves its log
// folder and a line in the result database, and the database program runs
// once per module.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "CheckbenchTestApp.h"
#include "ViewerRecorder.h"
#include "ScannerTestFiles.h"
#include "ServiceEmulatorRig.h"
#include "ServiceTestFolders.h"
#include "checkbench/match/CisMatchTest.h"
#include "checkbench/plugin/ItemTable.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "environment/Ini.h"
#include "environment/StandardFolders.h"
#include "platform/clock.h"
#include "plugins/BaseTestItem.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "service/FidelloService.h"
#include "service/TestEntries.h"
#include "service/TestList.h"

namespace {

using namespace servicetest;

constexpr char kSerial[] = "CBS00052";

TEST(CheckbenchInTheServiceDiscovery, TheServiceListsTheBuiltItemsByTheirWholeTitles)
{
    plat::testing::TempRoot root;
    const std::string program = root.sub("program") + "/";
    fs::create_directories(program);
    fs::create_symlink(CHECKBENCH_PLUGIN, program + "libCheckbench.so");
    EXPECT_EQ(CTestList::FindPluginFiles(program), std::vector<std::string>{program + "libCheckbench.so"});
    CTestList list;
    list.LoadDllTests(program, nullptr);
    // One entry per row of the item table that has its maker, at the item's
    // place in the plug-in's list.
    std::vector<std::string> built;
    for (const auto& row : qln::checkbench::CheckbenchItemTable())
        if (row.make != nullptr) built.push_back(qln::checkbench::RowTitle(row));
    ASSERT_FALSE(built.empty());
    ASSERT_EQ(list.Combined().size(), built.size());
    std::set<int> positions;
    for (size_t i = 0; i < built.size(); ++i) {
        const auto* entry = dynamic_cast<const CTestEntryDllStyle*>(list.GetEntry(i).get());
        ASSERT_NE(entry, nullptr) << i;
        const int at = entry->ItemPosition();
        ASSERT_GE(at, 0);
        ASSERT_LT(static_cast<size_t>(at), built.size());
        EXPECT_TRUE(positions.insert(at).second) << at;
        EXPECT_EQ(entry->GetDescription().rfind(program + "libCheckbench.so\t" + std::to_string(at) + "\t" +
                                                    built[static_cast<size_t>(at)],
                                                0),
                  0u)
            << entry->GetDescription();
        // The name is the title without its number.
        const std::string& title = built[static_cast<size_t>(at)];
        EXPECT_EQ(entry->GetName(), title.substr(title.find(". ") + 2)) << title;
    }
}

class CheckbenchInTheService : public ServiceEmulatorRig<> {
protected:
    void SetUp() override
    {
        (void)checkbenchtest::App();
        InstallPlugin(CHECKBENCH_PLUGIN, "libCheckbench.so");
    }
    void Start(const std::function<void(qlnemu::ScannerSettings&)>& adjust = {})
    {
        qlnemu::EmulatorSettings settings;
        auto& s = settings.scanners[0];
        if (adjust) adjust(s);
        s.displayName = "Emulated Checkbench Scanner";
        ASSERT_NO_FATAL_FAILURE(StartStation(settings, "QLNEMU-CBSERVICE", kSerial));
    }

    // The entry of an item by its title; -1 when the list has none.
    int Position(const std::string& title)
    {
        const TestEntryList& entries = m_service->TestList().Combined();
        const std::string plugin = m_program.path() + "libCheckbench.so\t";
        for (size_t i = 0; i < entries.size(); ++i) {
            const std::string& d = entries[i]->GetDescription();
            if (d.rfind(plugin, 0) == 0 && d.find("\t" + title) != std::string::npos) return static_cast<int>(i);
        }
        return -1;
    }
};

TEST_F(CheckbenchInTheService, RunTestOfTheCleanScannerReturnsZeroWithClearSensors)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const int needed = m_service->GetTabLayoutXml(m_id, 0, nullptr, 0);
    ASSERT_GT(needed, 0);
    const int position = Position("52. Clean Scanner");
    ASSERT_GE(position, 0);
    m_emulator->SetRealSensorScript(0, {0});
    auto click = checkbenchtest::ClickWhenOk();
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, position, owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_TRUE(click->Finished());
    EXPECT_EQ(m_emulator->RealSensorReads(0), 11u);
}

// "68. Check USB 3" through the service (no settings, no results record:
// the operator presses "Check USB3" and, when it has ended, Exit), then a
// second entry on the same run scanner: its first sensor read works under
// the handle the service holds, after which the cleaning is cancelled.
TEST_F(CheckbenchInTheService, TheUsb3CheckLeavesTheServicesScannerUsableForTheNextEntry)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
    const TestEntryList& entries = m_service->TestList().Combined();
    const std::string plugin = m_program.path() + "libCheckbench.so";
    std::optional<size_t> usb3;
    std::optional<size_t> clean;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string d = entries[i]->GetDescription();
        if (d.find("\t68. Check USB 3") != std::string::npos && d.rfind(plugin, 0) == 0) usb3 = i;
        if (d.find("\t52. Clean Scanner") != std::string::npos && d.rfind(plugin, 0) == 0) clean = i;
    }
    ASSERT_TRUE(usb3.has_value());
    ASSERT_TRUE(clean.has_value());

    bool pressed = false;
    int textLines = 0;
    checkbenchtest::WhileShownNamed operate("10514", [&](QDialog& d) {
        auto* check = d.findChild<QPushButton*>("8038");
        auto* exit = d.findChild<QPushButton*>("2");
        if (check == nullptr || exit == nullptr) return false;
        if (!pressed) {
            if (!check->isEnabled()) return false;
            check->click();
            pressed = true;
            // Exit does nothing while the check runs.
            exit->click();
            return false;
        }
        if (!exit->isEnabled()) return false;
        exit->click();
        return true;
    });
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(*usb3), owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_TRUE(operate.Finished());
    (void)textLines;
    EXPECT_EQ(m_emulator->UsbReconnects(0), 2u);
    EXPECT_EQ(m_emulator->EchoReads(0), 10u);
    EXPECT_EQ(m_emulator->UsbConnectionKind(0), 2);

    m_emulator->SetRealSensorScript(0, {0x20});
    m_emulator->ClearCommandLog();
    int polls = 0;
    checkbenchtest::WhileShownNamed cancel("1530", [&](QDialog& d) {
        // A read that never comes ends the dialog after a few seconds.
        if (m_emulator->RealSensorReads(0) < 1 && ++polls < 2500) return false;
        checkbenchtest::Button1(d)->click();
        return true;
    });
    CRunEndReport second;
    m_service->RunTest(m_id, 0, static_cast<int>(*clean), second);
    EXPECT_TRUE(cancel.Finished());
    EXPECT_EQ(m_emulator->RealSensorReads(0), 1u);
    if (m_emulator->RealSensorReads(0) != 1u)
        for (const auto& e : m_emulator->CommandLog()) std::cerr << qlnemu::FormatLogEntry(e) << "\n";
}

// "62. Visual image Quality" through the service: its RunDirect gives -1,
// so the service calls Run; the first scan (the built-in values at the
// last DPI mode) is written and handed to the viewer, and OK ends with 0.
TEST_F(CheckbenchInTheService, TheVisualImageQualityEntryShowsTheWrittenPictureAndOkPasses)
{
    ASSERT_NO_FATAL_FAILURE(Start([](qlnemu::ScannerSettings& s) {
        s.dpiModes = 0x03;
        s.dpiModeResolutions = {50, 60};
    }));
    ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
    const int position = Position("62. Visual image Quality");
    ASSERT_GE(position, 0);
    qlntest::ViewerRecorder viewer;
    checkbenchtest::WhileShownNamed operate("10506", [&](QDialog& d) {
        auto* ok = d.findChild<QPushButton*>("1");
        if (ok == nullptr || !ok->isEnabled()) return false;
        ok->click();
        return true;
    });
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, position, owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_TRUE(operate.Finished());
    ASSERT_EQ(viewer.opened.size(), 1u);
    const std::string& shown = viewer.opened.front();
    EXPECT_NE(shown.find("_VisualImageQuality/VisualImageQuality.Tif"), std::string::npos) << shown;
    EXPECT_TRUE(fs::is_regular_file(shown)) << shown;
}

// The comma-separated fields of a line.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    return fields;
}

TEST_F(CheckbenchInTheService, TheFocusJigItemTestsTwoModulesAndLeavesTheirRecords)
{
    ASSERT_NO_FATAL_FAILURE(Start([](qlnemu::ScannerSettings& s) {
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-jig", s));
        s.optics.opticalDpi = 100;
        s.dpiModeResolutions = {100};
        s.optics.cameras = 2;
        s.cameraCount = 2;
        s.widthUnits = 2 * 17 * 1200;
        s.optics.noise = false;
    }));
    // The host ini is the running program's: the station's setup, the jig's
    // keys and a database program that notes each start.
    const std::string ini = fs::read_symlink("/proc/self/exe").string() + ".ini";
    const std::string logs = m_root.sub("logs") + "/";
    const std::string db = m_root.sub("results.csv");
    const std::string calls = m_root.sub("dbcalls.txt");
    const std::string program = m_root.sub("dbprogram.sh");
    {
        std::ofstream script(program);
        script << "#!/bin/sh\necho \"$1\" >> '" << calls << "'\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    {
        std::ofstream out(ini);
        out << "[Setup]\nLogPath=" << logs << "\nSerialNumberMask_Oem0=JIG????????????\nResultDbFilePath=" << db
            << "\nResultDbProgram=" << program << "\nResultDbParameters=" << db
            << "\nTestCode=MCSCIS\nPartNumber=P100\nStation=S2\nProductionLineNo=L3\n"
               "[CISFocusJigTest]\nUseReadLabValues=1\nWhite_Lab_L=95\nWhite_Lab_a=0\nWhite_Lab_b=0\n"
               "Black_Lab_L=8\nBlack_Lab_a=0\nBlack_Lab_b=0\nTestForLowWhitePatchValue=0\nDetectDust=1\n"
               "DetectDust_RepeatScan=1\nSaveScans=1\n";
    }
    const int needed = m_service->GetTabLayoutXml(m_id, 0, nullptr, 0);
    ASSERT_GT(needed, 0);
    const int position = Position("51. CIS Focus Jig Test");
    ASSERT_GE(position, 0);

    // The operator: serial, white, focus, black; twice; then Exit.
    const char* serials[] = {"JIG000000000011", "JIG000000000012"};
    int module = 0, phase = 0;
    std::vector<std::string> folders;
    QTimer poll;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    std::vector<std::string> boxes;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // A box the run shows is noted and answered.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box != nullptr) {
            boxes.push_back(box->text().toStdString());
            box->accept();
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible() || dialog->objectName() != "10501") return;
        auto* next = dialog->findChild<QPushButton*>("8001");
        auto* exitButton = dialog->findChild<QPushButton*>("2");
        if (std::chrono::steady_clock::now() > until) {
            exitButton->click();
            return;
        }
        const std::string prompt = dialog->findChild<QLabel*>("8000")->text().toStdString();
        const bool done = dialog->findChild<QWidget*>("8011")->isVisible() || prompt.rfind("Done.", 0) == 0;
        auto* edit = dialog->findChild<QLineEdit*>("8015");
        if (phase == 0 && edit->isEnabled()) {
            QTest::keyClicks(edit, serials[module]);
            if (!next->isEnabled()) return;
            m_emulator->SetSheet(0, qlnemu::optics::SheetKind::JigWhite);
            phase = 1;
            next->click();
        } else if (phase == 1 && next->isEnabled() && prompt.rfind("Please insert Focus paper.", 0) == 0) {
            m_emulator->SetSheet(0, qlnemu::optics::SheetKindByName("jig-focus").value());
            phase = 2;
            next->click();
        } else if (phase == 2 && next->isEnabled() && prompt.rfind("Please insert Black paper.", 0) == 0) {
            m_emulator->SetSheet(0, qlnemu::optics::SheetKind::JigBlack);
            phase = 3;
            next->click();
        } else if (phase == 3 && done && edit->isEnabled()) {
            folders.push_back(dialog->findChild<QLabel*>("8020")->text().toStdString());
            if (++module == 2) {
                phase = 4;
                exitButton->click();
            } else {
                phase = 0;
            }
        }
    });
    poll.start(5);
    CRunEndReport owed;
    const int result = m_service->RunTest(m_id, 0, position, owed);
    poll.stop();
    fs::remove(ini);
    ASSERT_EQ(module, 2) << "phase " << phase << " " << ::testing::PrintToString(boxes);
    EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);

    // Each module's log folder: the result ini (read by Python's own ini
    // reader), the table and, with SaveScans, the focus pictures.
    ASSERT_EQ(folders.size(), 2u);
    for (int m = 0; m < 2; ++m) {
        ASSERT_EQ(folders[m].rfind("Log to: ", 0), 0u) << folders[m];
        const std::string folder = folders[m].substr(8);
        // The serial's characters under the sub-serial mask's X group the folders.
        EXPECT_EQ(folder, logs + std::string(serials[m]).substr(3, 4) + "/" + serials[m] + "/");
        int inis = 0, tables = 0, pictures = 0;
        std::string resultIni;
        for (const auto& e : fs::directory_iterator(folder)) {
            if (e.path().extension() == ".ini") ++inis, resultIni = e.path().string();
            tables += e.path().extension() == ".xls";
            pictures += e.path().extension() == ".tif";
        }
        EXPECT_EQ(inis, 1);
        EXPECT_EQ(tables, 1);
        EXPECT_GE(pictures, 3);
        const std::string check = "python3 -c \"import configparser,sys; c=configparser.RawConfigParser(); "
                                  "c.optionxform=str; c.read(sys.argv[1]); s=c['CISFocusJigTest']; "
                                  "sys.exit(0 if s['Serial No.']==sys.argv[2] and 'DustMax' in s and "
                                  "'MTF_Min((Green))' in s and 'MTF_Min_B((Green))' in s else 1)\" '" +
                                  resultIni + "' " + serials[m];
        EXPECT_EQ(std::system(check.c_str()), 0) << resultIni;
        // The database line's jig end: the pass field, camera A's MTF in
        // percent, the largest dust, as the module's result ini has it.
        CIni record;
        record.Load(resultIni);
        std::ifstream lines(db);
        std::string line;
        for (int i = 0; i <= m; ++i) ASSERT_TRUE(std::getline(lines, line)) << m;
        const std::vector<std::string> f = Fields(line);
        ASSERT_GE(f.size(), 12u) << line;
        EXPECT_EQ(f[1], serials[m]);
        EXPECT_EQ(f[2], "MCSCIS");
        const std::string dust = record.GetString("CISFocusJigTest", "DustMax", "");
        ASSERT_FALSE(dust.empty());
        EXPECT_NEAR(std::stod(f[11]), std::stod(dust), 0.05) << line << " / " << dust;
        const bool dustOk = dust.find("OK") != std::string::npos;
        if (!dustOk) EXPECT_EQ(f[9], "F") << line;
        if (m == 1) EXPECT_EQ(f[9], result == 0 && dustOk ? "P" : "F") << line << " result " << result;
        const int mtf = std::stoi(f[10]);
        EXPECT_GE(mtf, -100);
        EXPECT_LE(mtf, 100);
    }
    // The database program was started once per module with its parameters.
    std::vector<std::string> started;
    for (int wait = 0; wait < 500 && started.size() < 2; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        started.clear();
        std::ifstream in(calls);
        for (std::string l; std::getline(in, l);) started.push_back(l);
    }
    EXPECT_EQ(started, (std::vector<std::string>{db, db}));
}

// "81. Check Linearity" through the service: the dialog shows the
// station's table and OK ends the entry with 0; nothing moves the paper.
TEST_F(CheckbenchInTheService, TheLinearityEntryShowsTheScannersTableAndReturnsZero)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
    const TestEntryList& entries = m_service->TestList().Combined();
    const std::string plugin = m_program.path() + "libCheckbench.so";
    std::optional<size_t> linearity;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string d = entries[i]->GetDescription();
        if (d.find("\t81. Check Linearity") != std::string::npos && d.rfind(plugin, 0) == 0) linearity = i;
    }
    ASSERT_TRUE(linearity.has_value());
    std::string status;
    checkbenchtest::WhileShownNamed operate("10517", [&](QDialog& d) {
        auto* label = d.findChild<QLabel*>("8062");
        if (label == nullptr) return false;
        status = label->text().toStdString();
        checkbenchtest::Button1(d)->click();
        return true;
    });
    m_emulator->ClearCommandLog();
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(*linearity), owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_TRUE(operate.Finished());
    EXPECT_EQ(status, "Linearity data NOT found");
    bool read = false;
    for (const auto& e : m_emulator->CommandLog())
        read = read || (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x3C && e.cdb[2] == 0xEB);
    EXPECT_TRUE(read);
}

// "53. CIS Match Test" through the service on the emulator's ramp sheet:
// the operator presses Do Test, then Cancel; the entry ends with the scan's
// 0 and the saved scan shows both lines under every camera.
TEST_F(CheckbenchInTheService, TheCisMatchEntryScansTheRampSheetAndReturnsTheScansCode)
{
    ASSERT_NO_FATAL_FAILURE(Start([](qlnemu::ScannerSettings& s) {
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-current", s));
        s.optics.sheet = qlnemu::optics::SheetKind::CisMatch;
    }));
    m_emulator->SetSheetInserted(0, true);
    ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
    const int position = Position("53. CIS Match Test");
    ASSERT_GE(position, 0);
    bool tested = false;
    checkbenchtest::WhileShownNamed operate("10503", [&](QDialog& d) {
        auto* doTest = d.findChild<QPushButton*>("1");
        if (!tested) {
            tested = true;
            doTest->click();
            return false;
        }
        if (!doTest->isEnabled()) return false;
        d.findChild<QPushButton*>("2")->click();
        return true;
    });
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, position, owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_TRUE(operate.Finished());
    qln::checkbench::CCIS_Match_Test test;
    const std::string scan = (qln::environment::GetProgramDataFolder() / qln::checkbench::kCisMatchScanName).string();
    ASSERT_EQ(test.m_Picture.ReadTiff(scan.c_str()), 0);
    test.Analyse(test.m_Picture.GetCameraCount());
    ASSERT_EQ(test.m_Picture.GetCameraCount(), 4);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(test.m_bFound[c], 1) << c;
}

// A scan the scanner refuses: the CIS match entry ends with the scan's code
// (the sense the wrapper reads for the CHECK CONDITION), nothing analysed.
TEST_F(CheckbenchInTheService, ARefusedScanIsTheCisMatchEntrysResult)
{
    ASSERT_NO_FATAL_FAILURE(Start([](qlnemu::ScannerSettings& s) {
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-current", s));
        s.optics.sheet = qlnemu::optics::SheetKind::CisMatch;
    }));
    m_emulator->SetSheetInserted(0, true);
    ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
    const int position = Position("53. CIS Match Test");
    ASSERT_GE(position, 0);
    qlnemu::Faults faults;
    faults.senseOpcode = 0x1B;
    faults.senseAsc = 0x2C;
    faults.senseAscq = 0x00;
    m_emulator->SetFaults(0, faults);
    bool tested = false;
    checkbenchtest::WhileShownNamed operate("10503", [&](QDialog& d) {
        auto* doTest = d.findChild<QPushButton*>("1");
        if (!tested) {
            tested = true;
            doTest->click();
            return false;
        }
        if (!doTest->isEnabled()) return false;
        d.findChild<QPushButton*>("2")->click();
        return true;
    });
    CRunEndReport owed;
    const int result = m_service->RunTest(m_id, 0, position, owed);
    EXPECT_TRUE(operate.Finished());
    EXPECT_NE(result, 0);
    m_emulator->SetFaults(0, qlnemu::Faults{});
}

}  // namespace
