// The program Spanlar as a user starts it (offscreen), over the real scanner
// library, against the network scanner emulator program on the loopback of a
// network namespace of the test's own: a key
// pressed on the scanner starts the application the user chose for its
// event, and the poll cycle keeps the scanner's minute clock in step with
// the computer; "Add..." runs the add-scanner wizard over three scanners
// that answer discovery. The test acts only where a person would: at the
// scanner (the emulator's control socket), in the settings the program reads
// and through the test host's drivers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "free_port.h"
#include "emulator_program.h"
#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/registry_layout.h"
#include "lowlevel/settings/settings_ini.h"
#include "platform/registry.h"
#include "program_run_support.h"
#include "settings_test_support.h"

namespace {

namespace fs = std::filesystem;
using programtest::End;
using programtest::ReadFile;
using programtest::Start;
// The program's steps here wait on the emulator's scans and clocks.
bool Eventually(const std::function<bool()>& done, int ms = 60000) { return programtest::Eventually(done, ms); }
namespace reg = plat::registry;

constexpr char kSerial[] = "SPL000000220";
constexpr char kHost[] = "QLNEMU-PROGRAM";

// One request line to the emulator's control socket, its answer line.
std::string Control(const std::string& socketPath, const std::string& line) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "no socket";
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socketPath.c_str());
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string request = line + "\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char c = 0;
            while (::recv(fd, &c, 1, 0) == 1 && c != '\n')
                answer += c;
        }
    } else {
        answer = "no connection";
    }
    ::close(fd);
    return answer;
}

// The computer's minute of the week now (Monday 00:00 is 0), local time.
int PcMinuteOfWeek() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return ((t.tm_wday + 6) % 7) * 1440 + t.tm_hour * 60 + t.tm_min;
}

// Within a minute either side (the check and the reading may straddle a minute).
bool NearPcMinute(int minutes) {
    const int d = std::abs(minutes - PcMinuteOfWeek());
    return d <= 1 || d >= 7 * 1440 - 1;
}

class ProgramEmulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program searches every network adapter for its installed
        // network scanners: the test, the program and the emulator live in a
        // network namespace of the test's own with only its loopback.
        if (::unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "no network namespace of the test's own: " << std::strerror(errno);
        if (std::system("ip link set lo up") != 0)
            GTEST_SKIP() << "the loopback of the test's namespace cannot be brought up";
        settings_test::SetProduct(0, "Spanlar");
        socketPath = root.path("emulator.sock").string();
        ::setenv("XDG_RUNTIME_DIR", root.path("run").c_str(), 1);
        fs::create_directories(root.path("run"));
        fs::permissions(root.path("run"), fs::perms::owner_all);
        appFolder = root.path("opt/apps");
        records = root.path("records");
        fs::create_directories(appFolder);
        fs::create_directories(records);
        ::setenv("QLN_COMPANION_RECORDS", records.c_str(), 1);
        // Quick polls and clock checks every 10 s (the shortest the program takes).
        const std::string user = "Software\\Qln\\Spanlar\\";
        reg::CreateKey(reg::Root::CurrentUser, user);
        reg::SetDword(reg::Root::CurrentUser, user, 0, "StatusPollingInterval", 1000);
        reg::SetDword(reg::Root::CurrentUser, user, 0, "ScannerTimePollingEnabled", 1);
        reg::SetDword(reg::Root::CurrentUser, user, 0, "ScannerTimePollingInterval", 10000);
    }
    void TearDown() override {
        if (program > 0)
            End(program);
        if (emulator > 0)
            End(emulator);
        if (const int pid = StandInPid(); pid > 0)
            ::kill(pid, SIGKILL);
    }
    // The emulator program with one network scanner; the library's files and
    // Settings.ini name it, as an installed network scanner is named.
    void StartEmulator(const std::vector<std::string>& extra) {
        std::vector<std::string> args{QLN_SCANNER_EMULATOR, "--address", "127.0.0.1", "--no-discovery",
                                      "--serial", kSerial, "--host-name", kHost, "--generation", "7",
                                      "--control-socket", socketPath, "--log-file",
                                      root.path("emulator.log").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        emulator = Start(args, root.path("emulator.out"));
        int port = 0;
        ASSERT_TRUE(Eventually([&] {
            std::istringstream out(ReadFile(root.path("emulator.out")));
            for (std::string l; std::getline(out, l);)
                if (l.rfind("command port 0 ", 0) == 0)
                    port = std::atoi(l.c_str() + 15);
            return port > 0 && ReadFile(root.path("emulator.out")).find("ready") != std::string::npos;
        })) << ReadFile(root.path("emulator.out"));
        const std::string r = root.root().path();
        std::ofstream(r + "/QlnLowLevel64.INI") << "[IP]\nAutoIP=none\n[LOG]\nTRACELEVEL=0\n";
        ::setenv("QLN_LOWLEVEL_INI", (r + "/QlnLowLevel64.INI").c_str(), 1);
        // Where the library of this product reads it.
        std::ofstream(qln::lowlevel::GetSettingsIniPath())
            << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=" << kHost << "\nPort=" << port
            << "\nSerial=" << kSerial << "\n";
    }
    void StartProgram(const char* program_ = QLN_SPANLAR_PROGRAM) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        program = Start({program_, "/Iconic"}, root.path("program.out"));
    }
    // The companion programs found beside the scanning application, as the
    // core's records look for them.
    void InstallCompanions(const std::vector<std::string>& names) {
        reg::SetString(settings_test::kHklm, settings_test::kTestAppKey, settings_test::kView32, "",
                       (appFolder / "Spanlar").string());
        std::ofstream(appFolder / "Spanlar") << "x";
        for (const std::string& name : names) {
            fs::copy_file(QLN_COMPANION_STANDIN, appFolder / name, fs::copy_options::overwrite_existing);
            std::ofstream(records / (name + ".ms")) << 300;
        }
    }
    std::vector<std::string> ArgsOf(const std::string& name) {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(records / (name + ".args")));
        for (std::string l; std::getline(in, l);)
            if (l.rfind("pid ", 0) != 0)
                lines.push_back(l);
        return lines;
    }
    int ClockMinutes() {
        const std::string a = Control(socketPath, "clock-minutes 0");
        return a.rfind("minutes ", 0) == 0 ? std::atoi(a.c_str() + 8) : -1;
    }
    std::string StandInArgs() { return ReadFile(records / "OneTouchApp.args"); }
    int StandInPid() {
        const std::string a = StandInArgs();
        return a.rfind("pid ", 0) == 0 ? std::atoi(a.c_str() + 4) : -1;
    }

    settings_test::FreshRoot root;
    std::string socketPath;
    fs::path appFolder, records;
    pid_t emulator = -1, program = -1;
};

TEST_F(ProgramEmulatorTest, AKeyPressedOnTheScannerStartsTheApplicationChosenForItsEvent) {
    // The application, registered as one-touch applications are, and the
    // user's choice for the scan event as the One-Touch page keeps it.
    // It has a window: it answers on the instance socket the program's start
    // looks for (named as the one-touch records name their programs); it
    // runs until the test ends it.
    fs::copy_file(QLN_COMPANION_STANDIN, appFolder / "OneTouchApp", fs::copy_options::overwrite_existing);
    std::ofstream(records / "OneTouchApp.ms") << 30000;
    std::ofstream(records / "OneTouchApp.answers") << "OneTouchApp.EXE\n";
    const std::string sub = std::string(qln::lowlevel::kAppsKey) + "studio";
    reg::CreateKey(settings_test::kHklm, sub);
    reg::SetString(settings_test::kHklm, sub, settings_test::kView32, "fullpath", (appFolder / "OneTouchApp").string());
    reg::SetDword(settings_test::kHklm, sub, settings_test::kView32, "msgid", 0);
    reg::SetString(settings_test::kHklm, sub, settings_test::kView32, "title", "Scan Studio");
    reg::SetString(settings_test::kHklm, sub, settings_test::kView32, "ScanCommand", "-scan \"to file\"");
    qln::lowlevel::ButtonEventCommands choice = qln::lowlevel::ReadButtonEventCommands();
    choice.scanEvent = "Scan Studio";
    qln::lowlevel::WriteButtonEventCommands(choice);
    // Key 1 of the panel sends code 33, which the scanners' status reports
    // for the scan key (page 0xC8 byte 18; the key mask's bit 0x08).
    ASSERT_NO_FATAL_FAILURE(StartEmulator({"--inquiry", "0xC8:18:33", "--inquiry", "0xC8:21:0,0,0,8"}));
    StartProgram();
    // The key stays pressed until a status read of the program takes it.
    ASSERT_EQ(Control(socketPath, "press-one-touch-key 0 0"), "ok");
    ASSERT_TRUE(Eventually([&] { return fs::exists(records / "OneTouchApp.args"); }))
        << ReadFile(root.path("program.out")) << ReadFile(root.path("emulator.log")).substr(0, 4000);
    std::vector<std::string> args;
    std::istringstream in(StandInArgs());
    for (std::string l; std::getline(in, l);)
        if (l.rfind("pid ", 0) != 0)
            args.push_back(l);
    ASSERT_EQ(args.size(), 3u) << StandInArgs();
    // (The program then waits for the application's window, up to 25 s, as
    // its start of a one-touch application does: the stand-in answers.)
    EXPECT_EQ(args[0].rfind("/SPANLAR:", 0), 0u) << args[0];
    EXPECT_EQ(args[1], "-scan");
    EXPECT_EQ(args[2], "to file");
    // It was brought forward once its window was there.
    EXPECT_TRUE(Eventually([&] { return fs::exists(records / "OneTouchApp.activations"); }))
        << ReadFile(root.path("program.out"));
}

TEST_F(ProgramEmulatorTest, ThePollCycleSetsAScannerClockThatWasMovedFiveMinutes) {
    // Sleep timer and automatic power-down (page 0xC1 byte 114): a scanner
    // with the timer clock. Its clock starts an hour off.
    const int start = (PcMinuteOfWeek() + 60) % (7 * 1440);
    ASSERT_NO_FATAL_FAILURE(StartEmulator({"--inquiry", "0xC1:114:3", "--clock-minutes", std::to_string(start)}));
    StartProgram();
    // The first list read puts the clock right.
    ASSERT_TRUE(Eventually([&] { return NearPcMinute(ClockMinutes()); })) << ReadFile(root.path("program.out"));
    // The scanner's clock moves by 5 minutes; the next clock check of the
    // poll cycle (10 s) sets it again.
    const int moved = (PcMinuteOfWeek() + 5) % (7 * 1440);
    ASSERT_EQ(Control(socketPath, "clock-minutes 0 " + std::to_string(moved)), "minutes " + std::to_string(moved));
    ASSERT_FALSE(NearPcMinute(ClockMinutes()));
    EXPECT_TRUE(Eventually([&] { return NearPcMinute(ClockMinutes()); }, 40000))
        << "clock " << ClockMinutes() << " PC " << PcMinuteOfWeek() << "\n"
        << ReadFile(root.path("program.out"));
}

TEST_F(ProgramEmulatorTest, ExportServicePackageRunsTheRawDumpThenTheSupportPackageIntoTheChosenFolder) {
    InstallCompanions({"Rawtap", "Pellam"});
    const fs::path out = root.path("my export");
    fs::create_directories(out);
    ASSERT_NO_FATAL_FAILURE(StartEmulator({}));
    // The program with the menu command's driver: "Export Service
    // Package..." once the scanner is selected, the folder as picked.
    ::setenv("QLN_WINDOWS_TESTHOST_COMMAND", "export", 1);
    ::setenv("QLN_WINDOWS_TESTHOST_FOLDER", out.c_str(), 1);
    StartProgram(QLN_WINDOWS_TESTHOST);
    ::unsetenv("QLN_WINDOWS_TESTHOST_COMMAND");
    ::unsetenv("QLN_WINDOWS_TESTHOST_FOLDER");
    ASSERT_TRUE(Eventually([&] { return ReadFile(root.path("program.out")).find("testhost: export ended") !=
                                        std::string::npos; }))
        << ReadFile(root.path("program.out"));
    const std::vector<std::string> raw = ArgsOf("Rawtap");
    ASSERT_EQ(raw.size(), 4u) << ReadFile(records / "Rawtap.args");
    EXPECT_FALSE(raw[0].empty());
    EXPECT_EQ(raw[0].find_first_not_of("0123456789"), std::string::npos) << raw[0];
    EXPECT_EQ(raw[1], "/EXPORT");
    EXPECT_EQ(raw[2], "/SAVEPATH");
    EXPECT_EQ(raw[3], out.string());
    EXPECT_EQ(ArgsOf("Pellam"), (std::vector<std::string>{(appFolder / "Pellam.xml").string(),
                                                          (out / "Support.zip").string()}));
    // The program went on polling the scanner after the export.
    const std::size_t before = ReadFile(root.path("emulator.log")).size();
    EXPECT_TRUE(Eventually([&] { return ReadFile(root.path("emulator.log")).size() > before; }, 10000));
}

TEST_F(ProgramEmulatorTest, TheInfoPageShowsTheEnergyRecordAndResetWithYesResetsTheLampCounter) {
    // A scanner with a consumable lamp (page 0xC1 byte 109 bit 2), its
    // counters and its energy record's service id.
    ASSERT_NO_FATAL_FAILURE(StartEmulator({"--inquiry", "0xC1:109:4", "--usage", "iNumberOfScans=4321", "--usage",
                                           "iTotalLengthOfScannedDocuments_Inch=100", "--usage",
                                           "iTotalTime_LightOn_Sec=9000", "--service-id", "SV042"}));
    ::setenv("QLN_WINDOWS_TESTHOST_COMMAND", "info-reset", 1);
    StartProgram(QLN_WINDOWS_TESTHOST);
    ::unsetenv("QLN_WINDOWS_TESTHOST_COMMAND");
    ASSERT_TRUE(Eventually([&] { return ReadFile(root.path("program.out")).find("testhost: lamp reset") !=
                                        std::string::npos; }))
        << ReadFile(root.path("program.out"));
    const std::string out = ReadFile(root.path("program.out"));
    EXPECT_NE(out.find("testhost: row Service ID=SV042\n"), std::string::npos) << out;
    EXPECT_NE(out.find("testhost: row Number of scans=4321\n"), std::string::npos) << out;
    EXPECT_NE(out.find("testhost: row Light on timer=2 hours\n"), std::string::npos) << out;
    EXPECT_NE(out.find("testhost: lamp reset 0 hours\n"), std::string::npos) << out;
    // The scanner was sent the reset (SEND data type 241).
    EXPECT_NE(ReadFile(root.path("emulator.log")).find("lamp counter reset"), std::string::npos);
}

// A 32-bit entry of the block's hex text (big-endian, as the scanner keeps it).
uint32_t EntryOf(const std::string& hex, int index) {
    const std::size_t at = static_cast<std::size_t>(2 + 4 * index) * 2;
    return hex.size() >= at + 8 ? static_cast<uint32_t>(std::stoul(hex.substr(at, 8), nullptr, 16)) : 0;
}

TEST_F(ProgramEmulatorTest, TheTimerPageLinksMondayToFridayAndApplyWritesTheBlockAndTheClock) {
    const int start = (PcMinuteOfWeek() + 60) % (7 * 1440);
    ASSERT_NO_FATAL_FAILURE(StartEmulator({"--inquiry", "0xC1:114:3", "--clock-minutes", std::to_string(start)}));
    ::setenv("QLN_WINDOWS_TESTHOST_COMMAND", "timer-apply", 1);
    StartProgram(QLN_WINDOWS_TESTHOST);
    ::unsetenv("QLN_WINDOWS_TESTHOST_COMMAND");
    ASSERT_TRUE(Eventually([&] { return ReadFile(root.path("program.out")).find("testhost: timer applied") !=
                                        std::string::npos; }))
        << ReadFile(root.path("program.out"));
    const std::string out = ReadFile(root.path("program.out"));
    EXPECT_NE(out.find("testhost: timer shown weekly 1\n"), std::string::npos) << out;
    ASSERT_NE(out.find("testhost: timer applied 1\n"), std::string::npos) << out;
    const std::string answer = Control(socketPath, "sent-timer-block 0");
    ASSERT_EQ(answer.rfind("block ", 0), 0u) << answer;
    const std::string hex = answer.substr(6);
    ASSERT_EQ(hex.size(), 2u * 59) << hex;
    EXPECT_EQ(hex.substr(0, 2), "3b");     // byte 0: 59
    EXPECT_EQ(hex.substr(116, 2), "0f");   // byte 58: 15
    EXPECT_EQ(hex.substr(2, 2), "03");     // both timers on
    constexpr uint32_t kInUse = 0x80000000u;
    // Monday to Friday 07:30-18:00, each day 1440 minutes after the one before.
    for (int d = 0; d < 5; ++d) {
        EXPECT_EQ(EntryOf(hex, 2 * d), kInUse | static_cast<uint32_t>(d * 1440 + 450)) << "day " << d;
        EXPECT_EQ(EntryOf(hex, 2 * d + 1), kInUse | static_cast<uint32_t>(d * 1440 + 1080)) << "day " << d;
    }
    // The weekend as the scanner had it: unused.
    for (int i = 10; i < 14; ++i)
        EXPECT_EQ(EntryOf(hex, i) & kInUse, 0u) << i;
    // Apply set the scanner's clock to the computer's minute of the week.
    EXPECT_TRUE(NearPcMinute(ClockMinutes())) << ClockMinutes() << " PC " << PcMinuteOfWeek();
}

// The lines of the test host's output that begin with `prefix`, without it.
std::vector<std::string> Said(const std::string& out, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(prefix, 0) == 0)
            lines.push_back(l.substr(prefix.size()));
    return lines;
}

// As a user adds a network scanner: three scanners answer discovery (one of
// them installed already), "Add..." on the Network page runs the wizard, the
// one chosen is stored in Settings.ini and found through the library, and
// the window's selector lists it after the wizard.
TEST_F(ProgramEmulatorTest, AddRunsTheWizardOverThreeAnsweringScannersAndTheChosenOneIsStoredFoundAndListed) {
    const uint16_t detection = qlntest::FreeUdpPort();
    const auto emulator = [&](const char* address, const char* host, const char* serial, const char* name) {
        return std::make_unique<qlntest::EmulatorProgram>(
            host, serial,
            std::vector<std::string>{"--address", address, "--discovery-port", std::to_string(detection),
                                     "--generation", "9", "--name", name},
            root.path(std::string(host) + ".log").string(), true);
    };
    const auto installed = emulator("127.0.0.2", "QLNEMU-OLD", "EMU000000001", "Old Scanner");
    const auto added = emulator("127.0.0.3", "QLNEMU-NEW", "EMU000000002", "New Scanner");
    const auto other = emulator("127.0.0.4", "QLNEMU-OTHER", "EMU000000004", "Other Scanner");
    ASSERT_NE(installed->Port(), 0u);
    ASSERT_NE(added->Port(), 0u);
    ASSERT_NE(other->Port(), 0u);
    const std::string r = root.root().path();
    std::ofstream(r + "/QlnLowLevel64.INI") << "[IP]\nAutoIP=none\n[LOG]\nTRACELEVEL=0\n";
    ::setenv("QLN_LOWLEVEL_INI", (r + "/QlnLowLevel64.INI").c_str(), 1);
    std::ofstream(qln::lowlevel::GetSettingsIniPath())
        << "[SharedScanner]\nDetectionPort=" << detection << "\n[RemoteScanners]\nUse=1,\n[Scanner1]\nIP=127.0.0.2\nPort="
        << installed->Port() << "\nHostName=QLNEMU-OLD\nModel=Model\nSerial=EMU000000001\nName=Old Scanner\n";
    // The computer's adapters pass loopback over: the host gives the
    // program's search the namespace's loopback as its one adapter, with the
    // request sent to the three scanners' addresses.
    ::setenv("QLN_WINDOWS_TESTHOST_COMMAND", "add-scanner", 1);
    ::setenv("QLN_WINDOWS_TESTHOST_ADAPTER", "127.0.0.1/255.0.0.0", 1);
    ::setenv("QLN_WINDOWS_TESTHOST_DISCOVERY", "127.0.0.2,127.0.0.3,127.0.0.4", 1);
    ::setenv("QLN_WINDOWS_TESTHOST_LISTED", "127.0.0.2,127.0.0.3,127.0.0.4", 1);
    ::setenv("QLN_WINDOWS_TESTHOST_CHOOSE", "127.0.0.3", 1);
    StartProgram(QLN_WINDOWS_TESTHOST);
    for (const char* name : {"QLN_WINDOWS_TESTHOST_COMMAND", "QLN_WINDOWS_TESTHOST_ADAPTER",
                             "QLN_WINDOWS_TESTHOST_DISCOVERY", "QLN_WINDOWS_TESTHOST_LISTED",
                             "QLN_WINDOWS_TESTHOST_CHOOSE"})
        ::unsetenv(name);
    const auto out = [&] { return ReadFile(root.path("program.out")); };
    const auto rebuilt = [&] {
        for (const std::string& s : Said(out(), "testhost: selector "))
            if (s.find("QLNEMU-NEW") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(Eventually([&] { return out().find("testhost: wizard ended") != std::string::npos && rebuilt(); },
                           30000))
        << out();
    const std::string said = out();
    EXPECT_EQ(Said(said, "testhost: page "),
              (std::vector<std::string>{"welcome", "connection", "selection", "completion"}))
        << said;
    // Every answer listed once; the installed one greyed.
    std::vector<std::string> listed = Said(said, "testhost: listed ");
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"127.0.0.2 QLNEMU-OLD 0", "127.0.0.3 QLNEMU-NEW 1",
                                                "127.0.0.4 QLNEMU-OTHER 1"}))
        << said;
    EXPECT_EQ(Said(said, "testhost: found "), (std::vector<std::string>{"EMU000000002"})) << said;
    // The library's list went through the installed scanner to the chosen one.
    const std::vector<std::string> report = Said(said, "testhost: report ");
    ASSERT_EQ(report.size(), 2u) << said;
    EXPECT_EQ(report[0], "ScannerList:");
    EXPECT_NE(report[1].find("'Old Scanner (QLNEMU-OLD)' - '127.0.0.2' , serial EMU000000001"), std::string::npos)
        << report[1];
    const std::vector<std::string> completion = Said(said, "testhost: completion ");
    ASSERT_EQ(completion.size(), 1u) << said;
    EXPECT_NE(completion[0].find("has been installed successfully."), std::string::npos) << completion[0];
    EXPECT_TRUE(Said(said, "testhost: box: ").empty()) << said;
    qln::lowlevel::CSettingsIni reread;
    ASSERT_EQ(reread.GetRemoteScannerCount(), 2) << "the scanner chosen, not every one that answered";
    EXPECT_EQ(reread.GetRemoteScannerIp(2), "127.0.0.3");
    EXPECT_EQ(reread.GetRemoteScannerSerial(2), "EMU000000002");
    EXPECT_EQ(reread.GetRemoteScannerHostName(2), "QLNEMU-NEW");
    // The selector before the wizard had the installed scanner; the last one
    // has both, the "< Add... >" line and not the scanner left out.
    const std::vector<std::string> selectors = Said(said, "testhost: selector ");
    ASSERT_GE(selectors.size(), 2u) << said;
    EXPECT_NE(selectors.front().find("QLNEMU-OLD"), std::string::npos) << selectors.front();
    EXPECT_EQ(selectors.front().find("QLNEMU-NEW"), std::string::npos) << selectors.front();
    const std::string last = selectors.back();
    EXPECT_NE(last.find("QLNEMU-NEW"), std::string::npos) << last;
    EXPECT_NE(last.find("QLNEMU-OLD"), std::string::npos) << last;
    EXPECT_NE(last.find("< Add... >"), std::string::npos) << last;
    EXPECT_EQ(last.find("QLNEMU-OTHER"), std::string::npos) << last;
}

}  // namespace
