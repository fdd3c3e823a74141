// The first calibration of a CIS scanner as a technician runs it: the
// calibration program of the model folder against the network scanner
// emulator's optical model. The operator's part is the emulator's control
// channel: the host answers the sheet question by putting the calibration
// sheet in through it.
//
// The whole calibration runs through the worker's exports in this process,
// on a manual clock (the scanner's adjustments are waited for in seconds of
// that clock), and is measured before and after by the calibration report.
// The runs that end early (the sheet withheld, the scanner gone halfway) go
// through the host service library and the worker library as the host
// program loads them, on the system's clock.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ScannerTestFiles.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "emulator/control_channel.h"
#include "emulator/optics_preset.h"
#include "emulator/spectral_colour.h"
#include "emulator/scanner_emulator.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "platform/power.h"
#include "scanner/CScanner.h"
#include "calport/CalportClock.h"
#include "calport/CWorkingCalibration.h"
#include "calreport/CalibrationReport.h"
#include "platform/clock.h"
#include "run/FidelloWorkerHost.h"
#include "run/WorkerExports.h"
#include "run/WorkerThread.h"
#include "seams/StartParams.h"
#include "service/FidelloService.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSerial[] = "FCAL00000001";
constexpr char kHostName[] = "QLNEMU-FIRSTCAL";
constexpr char kPreset[] = "cis-level";
constexpr std::uint64_t kSeed = 3;
constexpr int kNetworkHardware = 4;
constexpr char kModelFolder[] = "Vrb44";  // the family of the light level CIS preset (13)
constexpr char kProgramButton[] = "First Calibration";
// The longest a run may take before the test gives up on it (the safety net
// of a run that hangs, not a measured time).
constexpr auto kRunBound = std::chrono::minutes(8);

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// What the host callbacks saw.
struct Host {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<int> errors;
    int progressZeros = 0;
    std::string controlPath;
    bool withholdSheet = false;
    bool withholdStitchingSheet = false;  // the second sheet only
    std::function<void()> onSheetLoaded;
    std::function<uint64_t()> now;                 // the run's clock, when the test has one
    std::vector<std::pair<uint64_t, int>> progress;  // (time, time left) as the host heard it
};
Host g_host;

void Note(const std::string& event) {
    std::lock_guard<std::mutex> l(g_host.lock);
    g_host.events.push_back(event);
    g_host.changed.notify_all();
}

void OnError(int code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    std::lock_guard<std::mutex> l(g_host.lock);
    g_host.errors.push_back(code);
    g_host.events.push_back(std::string("ErrorOccurred(") + text + ")");
}

void OnProgress(int value) {
    std::lock_guard<std::mutex> l(g_host.lock);
    if (g_host.now) g_host.progress.emplace_back(g_host.now(), value);
    if (value != 0) return;
    ++g_host.progressZeros;
    g_host.events.push_back("Progress(0)");
    g_host.changed.notify_all();
}

// One request line to the control socket; the answer's first line.
std::string Control(const std::string& path, const std::string& request) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    std::string answer = "<no connection>";
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        const std::string line = request + "\n";
        answer.clear();
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
            pollfd p{fd, POLLIN, 0};
            char c = 0;
            while (::poll(&p, 1, 30000) > 0 && ::recv(fd, &c, 1, 0) == 1 && c != '\n') answer += c;
        }
    }
    ::close(fd);
    return answer;
}

// The sheet question, answered as qln-fidello-host answers it: the sheet is
// put in through the control channel, or withheld.
bool OnChangeSheet(int id) {
    Note("ChangeSheet(" + std::to_string(id) + ")");
    if (g_host.withholdSheet || (id == 6 && g_host.withholdStitchingSheet)) return false;
    // The program asks for the calibration sheet (1), the stitching (live
    // alignment) sheet (6) and the colour sheet (5), whose IT8 chart the
    // emulator's "it8" sheet carries.
    const char* sheet = id == 1 ? "calibration" : id == 6 ? "stitching" : id == 5 ? "it8" : nullptr;
    if (sheet == nullptr) return false;
    const bool loaded = Control(g_host.controlPath, std::string("sheet ") + sheet) == "ok";
    if (loaded && g_host.onSheetLoaded) g_host.onSheetLoaded();
    return loaded;
}

class CountingInhibitorBus final : public plat::power::ISleepInhibitorBus {
public:
    int Inhibit(const std::string&, const std::string&, const std::string&, const std::string&,
                std::string&) override {
        return ::dup(0);
    }
};

class FirstCalibration : public ::testing::Test {
protected:
    void SetUp() override {
        CCancel::Reset();
        CCamera::ResetGlobalCameraFailed();
        CScanner::ResetWindowCounter();
        // The scanner library keeps the root of its first use for the
        // process; every test is a fresh station below it: the data folders
        // a test before left (its result files and backups) are gone.
        std::error_code ec;
        for (const char* folder : {"user", "local", "common/Quillon", "common/Qln/AutoBackup"})
            fs::remove_all(fs::path(m_root.root()) / folder, ec);
        {
            std::lock_guard<std::mutex> l(g_host.lock);
            g_host.events.clear();
            g_host.errors.clear();
            g_host.progressZeros = 0;
            g_host.withholdSheet = false;
            g_host.withholdStitchingSheet = false;
            g_host.onSheetLoaded = nullptr;
            g_host.now = nullptr;
            g_host.progress.clear();
        }
        m_flash = m_root.sub("flash.bin");
        qlnemu::EmulatorSettings settings;
        settings.address = "127.0.0.1";
        settings.discovery = false;
        settings.reservationHoldMs = UINT32_MAX;
        qlnemu::ScannerSettings& s = settings.scanners[0];
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset(kPreset, s));
        s.optics.seed = kSeed;
        s.hostName = kHostName;
        s.serial = kSerial;
        s.specialFlashFile = m_flash;
        s.status.warmUpSeconds = 0;
        // The worker library keeps its own clock (the system's): the scanner
        // is ready again at once after a reboot.
        s.status.warmRebootStates = {};
        s.status.coldRebootStates = {};
        // The scanner starts empty: the operator puts the sheet in when asked.
        s.optics.sheet = qlnemu::optics::SheetKind::None;
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        qlntest::WriteRemoteScannerFiles(m_root.root(), kHostName, m_emulator->CommandPort(0), kSerial);

        qlnemu::CControlChannel::Handlers handlers;
        handlers.loadSheet = [this](qlnemu::optics::SheetKind kind) {
            m_emulator->SetSheet(0, kind);
            m_emulator->SetSheetInserted(0, kind != qlnemu::optics::SheetKind::None);
            return std::string();
        };
        m_control = std::make_unique<qlnemu::CControlChannel>(handlers);
        g_host.controlPath = m_root.sub("emulator.control");
        ASSERT_EQ(m_control->Open(g_host.controlPath), 0);

        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        ASSERT_NE(keepLoaded, nullptr);

        // The program folder: the worker library and the model folder as the
        // package installs them.
        m_program = m_root.sub("program") + "/";
        fs::create_directories(m_program + kModelFolder);
        fs::create_symlink(QLN_FIDELLOWORKER_LIBRARY, m_program + "libFidelloWorker.so");
        for (const auto& e : fs::directory_iterator(std::string(QLN_CALIBRATION_PROGRAMS) + "/" + kModelFolder))
            fs::copy_file(e.path(), m_program + kModelFolder + "/" + e.path().filename().string());
        // The charts' references of the colour calibration.
        fs::copy(std::string(QLN_CALIBRATION_PROGRAMS) + "/IT8", m_program + "IT8");
        CFidelloService::SetProgramFolderForTesting(m_program);
        CFidelloService::SetSleepInhibitorBusForTesting(&m_bus);
        m_service = std::make_unique<CFidelloService>();
        m_service->WorkerBinding().SetErrorOccurred(OnError);
        m_service->WorkerBinding().SetProgress(OnProgress);
        m_service->WorkerBinding().SetChangeSheet(OnChangeSheet);

        CScanner probe;
        ASSERT_EQ(probe.RegisterAllScanners(), 0);
        for (const RegisteredScanner& r : probe.RegisteredScanners())
            if (r.hardwareType == kNetworkHardware) m_id = r.id;
        probe.CloseLibrary();
        ASSERT_GE(m_id, 100);
    }

    void TearDown() override {
        m_service.reset();
        CFidelloService::SetProgramFolderForTesting("");
        CFidelloService::SetSleepInhibitorBusForTesting(nullptr);
        if (m_control) m_control->Stop();
        if (m_emulator) m_emulator->Stop();
        CCancel::Reset();
        CCamera::ResetGlobalCameraFailed();
    }

    // The program's button in the layout, as the host finds it.
    int ProgramIndex() {
        const int needed = m_service->GetTabLayoutXml(m_id, 0, nullptr, 0);
        std::string layout(static_cast<std::size_t>(needed), '\0');
        m_service->GetTabLayoutXml(m_id, 0, layout.data(), needed);
        const std::size_t name = layout.find(std::string("name='") + kProgramButton + "'");
        const std::size_t id = layout.rfind("<Button id='", name);
        if (name == std::string::npos || id == std::string::npos) {
            CScanner probe;
            probe.OpenScanner(m_id, true);
            ADD_FAILURE() << layout << " family " << probe.GetScannerFamily() << " id " << m_id;
            probe.CloseScanner(false);
            return -1;
        }
        return std::atoi(layout.c_str() + id + 12);
    }

    // Runs the program and waits for its end; false when it did not end.
    bool RunProgram() {
        const int index = ProgramIndex();
        EXPECT_GE(index, 0) << "no button " << kProgramButton;
        if (index < 0) return false;
        m_service->RunTest(m_id, 0, index);
        std::unique_lock<std::mutex> l(g_host.lock);
        return g_host.changed.wait_for(l, kRunBound, [] { return g_host.progressZeros > 0; });
    }

    // The run's result file (the program's results, below the user's data folder).
    std::string ResultFile() const {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(m_root.root(), ec))
            if (e.is_regular_file() && e.path().extension() == ".ini" &&
                e.path().string().find("/Log/") != std::string::npos)
                return e.path().string();
        return {};
    }

    std::string FlashLabel() {
        CScanner scanner;
        EXPECT_EQ(scanner.OpenScanner(m_id, false), 0);
        char label[32] = {};
        EXPECT_EQ(scanner.ReadFlashLabel(label), 0);
        scanner.CloseScanner(false);
        return std::string(label, strnlen(label, sizeof label));
    }

    qlntest::LibraryTestRoot m_root;
    CountingInhibitorBus m_bus;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::unique_ptr<qlnemu::CControlChannel> m_control;
    std::unique_ptr<CFidelloService> m_service;
    std::string m_program;
    std::string m_flash;
    int m_id = 0;
};


// The manual clock of a run through the worker's exports: the worker's
// service loop (its question and progress passes) sleeps a millisecond of
// real time without moving it; every other wait moves it at once.
class RunClock final : public plat::ManualClock {
public:
    void SleepMs(uint32_t ms) override {
        if (std::this_thread::get_id() == m_serviceThread.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        Advance(ms);
    }
    void MarkServiceThread() { m_serviceThread = std::this_thread::get_id(); }

private:
    std::atomic<std::thread::id> m_serviceThread{};
};
RunClock* g_clock = nullptr;

class FirstCalibrationRun : public FirstCalibration {
public:
    void RunProgramThroughTheWorkersExports() { RunThroughTheWorkersExports(); }
    qln::calreport::Measurement MeasureNow(const std::string& label, bool it8 = false, int dpi = 0) {
        return Measure(label, it8, dpi);
    }
    std::string LatestResultFile() const { return ResultFile(); }
    // The result file a run wrote last (the folder's order is the file
    // system's, not the runs').
    std::string NewestResultFile() const {
        std::string newest;
        fs::file_time_type when{};
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(m_root.root(), ec))
            if (e.is_regular_file() && e.path().extension() == ".ini" &&
                e.path().string().find("/Log/") != std::string::npos && (newest.empty() || e.last_write_time() >= when)) {
                newest = e.path().string();
                when = e.last_write_time();
            }
        return newest;
    }

protected:
    void SetUp() override {
        FirstCalibration::SetUp();
        if (HasFatalFailure()) return;
        g_clock = &m_clock;
        m_previousClock = plat::SetClock(&m_clock);
        m_previousCalportClock = Calport_SetClock(&m_clock);
    }
    void TearDown() override {
        if (g_clock != nullptr) {
            Calport_SetClock(m_previousCalportClock);
            plat::SetClock(m_previousClock);
            g_clock = nullptr;
        }
        FirstCalibration::TearDown();
    }

    // The run as the host service library starts it (a section of the model
    // folder's program), through the worker's exports; the callbacks are the
    // host's.
    void RunThroughTheWorkersExports() {
        StartParams block;
        block.program = m_program + kModelFolder + "/Fidello.ini";
        block.section = "FirstCalibration";
        block.scannerId = m_id;
        block.kind = kStartSection;
        block.reserveScanner = 1;
        block.keepLogFolder = 1;
        block.onResult = [](void*, int32_t code) {
            if (code != 0) OnError(code);
        };
        block.onProgress = [](void*, int32_t value) {
            g_clock->MarkServiceThread();
            OnProgress(value);
        };
        block.onQuestion = [](void*, int32_t id) {
            g_clock->MarkServiceThread();
            return OnChangeSheet(id);
        };
        Start(&block);
        qln::worker::JoinWorkerThreads();
    }

    // The report's measurement of the scanner as it is now (with the IT8
    // chart's delta E when asked).
    qln::calreport::Measurement Measure(const std::string& label, bool it8, int dpi = 0) {
        qln::calreport::MeasureOptions options;
        options.dpi = dpi;
        options.scannerId = m_id;
        options.preset = kPreset;
        options.seed = kSeed;
        options.label = label;
        options.it8 = it8;
        if (it8) options.it8TiffStem = m_root.sub("it8-" + label);
        std::string chartError;
        if (it8) EXPECT_TRUE(qln::calreport::It8ChartsOf(kPreset, kSeed, options.it8Charts, chartError)) << chartError;
        qln::calreport::Measurement m;
        qln::calreport::Picture picture;
        std::string error;
        const auto load = [](const std::string& kind, std::string& why) {
            const std::string answer = Control(g_host.controlPath, "sheet " + kind);
            why = answer;
            return answer == "ok";
        };
        EXPECT_EQ(qln::calreport::MeasureScanner(options, load, m, picture, error), 0) << error;
        return m;
    }

    RunClock m_clock;
    plat::Clock* m_previousClock = nullptr;
    plat::Clock* m_previousCalportClock = nullptr;
};

// Argyll's scanin on a chart picture with the chart's recognition file and
// reference (kept beside the report): the patches' RGB (0-255) by sample id,
// from the .ti3 it writes beside the picture. False when it did not run or
// recognised no chart.
bool Scanin(const std::string& tif, std::map<std::string, std::array<double, 3>>& patches, std::string& why) {
    const std::string cht = QLN_CHART_FILES "/qln-it8.cht", cie = QLN_CHART_FILES "/qln-it8.cie";
    const std::string ti3 = tif.substr(0, tif.size() - 4) + ".ti3";
    std::filesystem::remove(ti3);
    const char* argv[] = {"scanin", tif.c_str(), cht.c_str(), cie.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "scanin", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        why = "scanin does not start (argyll, installed by tools/setup-debian.sh)";
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = "scanin recognised no chart in " + tif;
        return false;
    }
    std::ifstream in(ti3);
    std::string line;
    std::vector<std::string> fields;
    bool data = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (w.empty()) continue;
        if (w[0] == "BEGIN_DATA_FORMAT") {
            fields.clear();
            while (std::getline(in, line) && line.find("END_DATA_FORMAT") == std::string::npos) {
                std::istringstream f(line);
                for (std::string x; f >> x;) fields.push_back(x);
            }
            continue;
        }
        if (w[0] == "BEGIN_DATA") { data = true; continue; }
        if (w[0] == "END_DATA") break;
        if (!data || w.size() != fields.size()) continue;
        std::map<std::string, std::string> row;
        for (std::size_t k = 0; k < w.size(); ++k) row[fields[k]] = w[k];
        patches[row["SAMPLE_ID"]] = {std::stod(row["RGB_R"]) * 2.55, std::stod(row["RGB_G"]) * 2.55,
                                     std::stod(row["RGB_B"]) * 2.55};
    }
    if (patches.size() != 288) {
        why = "scanin's " + ti3 + " holds " + std::to_string(patches.size()) + " patches";
        return false;
    }
    return true;
}

struct Calibrated {
    qln::calreport::Measurement before, after;
    qln::calreport::Truth truth;
    std::string table;
    std::string resultFile;
};

// The report measures the scanner, the operator takes the sheet out, the
// program runs (and asks for the sheet), the report measures again (the
// calibrated scanner with the IT8 chart when asked).
void CalibrateAndMeasure(FirstCalibrationRun& t, Calibrated& out, bool it8After = false) {
    out.before = t.MeasureNow("before");
    ASSERT_EQ(Control(g_host.controlPath, "sheet none"), "ok");
    t.RunProgramThroughTheWorkersExports();
    out.after = t.MeasureNow("after", it8After);
    std::string error;
    ASSERT_TRUE(qln::calreport::TruthOf(kPreset, kSeed, out.after.dpi, out.truth, error)) << error;
    out.table = qln::calreport::FormatTable(&out.before, &out.after, out.truth, qln::calreport::Goals{});
    out.resultFile = t.LatestResultFile();
}

TEST_F(FirstCalibrationRun, TheProgramCalibratesStoresAndBacksUp) {
    const std::string labelBefore = FlashLabel();
    EXPECT_EQ(labelBefore.find('_'), std::string::npos) << "an uncalibrated start: " << labelBefore;
    Calibrated c;
    ASSERT_NO_FATAL_FAILURE(CalibrateAndMeasure(*this, c));
    {
        std::lock_guard<std::mutex> l(g_host.lock);
        EXPECT_TRUE(g_host.errors.empty()) << ::testing::PrintToString(g_host.events);
        EXPECT_EQ(std::count(g_host.events.begin(), g_host.events.end(), "ChangeSheet(1)"), 1)
            << ::testing::PrintToString(g_host.events);
        EXPECT_EQ(std::count(g_host.events.begin(), g_host.events.end(), "ChangeSheet(6)"), 1)
            << ::testing::PrintToString(g_host.events);
        EXPECT_EQ(g_host.progressZeros, 1);
    }
    // The uncalibrated scanner misses the goals; the calibrated one meets
    // those of the white level and the flatness in every camera and colour
    // (the positions and the IT8 chart are the next test's).
    const qln::calreport::GoalCheck before = qln::calreport::CheckGoals(c.before, c.truth, qln::calreport::Goals{});
    const qln::calreport::GoalCheck after = qln::calreport::CheckGoals(c.after, c.truth, qln::calreport::Goals{});
    auto levelMisses = [](const qln::calreport::GoalCheck& check) {
        std::vector<std::string> misses;
        for (const qln::calreport::GoalMiss& miss : check.misses)
            if (miss.what.rfind("white level", 0) == 0 || miss.what.rfind("flatness", 0) == 0)
                misses.push_back(miss.what);
        return misses;
    };
    EXPECT_FALSE(levelMisses(before).empty()) << c.table;
    EXPECT_TRUE(levelMisses(after).empty()) << ::testing::PrintToString(levelMisses(after)) << "\n" << c.table;
    EXPECT_EQ(c.after.levels.size(), 4u * qln::calreport::kColours);

    ASSERT_FALSE(c.resultFile.empty());
    CIni result;
    result.Load(c.resultFile);
    for (const char* section :
         {"InitializeScanner", "ReadBarCode", "CalibrateBasic", "CalibrateAlignment", "BackupCalibration"})
        EXPECT_EQ(result.GetString(section, "QlnResult    ", "<none>"), "0") << section << "\n" << ReadText(c.resultFile);
    // Stored in the special flash (the emulator keeps it in its file), and
    // backed up in the suite's automatic backup folder.
    EXPECT_NE(FlashLabel().find('_'), std::string::npos);
    EXPECT_TRUE(fs::exists(m_flash));
    bool backedUp = false;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(m_root.root(), ec))
        backedUp = backedUp || (e.path().filename() == "info.dat" &&
                                e.path().parent_path().filename() == kSerial &&
                                e.path().parent_path().parent_path().filename() == "AutoBackup");
    EXPECT_TRUE(backedUp);

    // Every file the run's tasks and the calibration objects they drive
    // wrote is in the run's folder: the scanner's result folder with one
    // folder per task (time stamp and task key).
    const fs::path runFolder = fs::path(c.resultFile).parent_path();
    std::vector<std::string> outside;
    std::vector<std::string> kept;
    for (const auto& e : fs::recursive_directory_iterator(m_root.root(), ec)) {
        if (!e.is_regular_file()) continue;
        const std::string path = e.path().string();
        const fs::path relative = e.path().lexically_relative(runFolder);
        if (!relative.empty() && *relative.begin() != "..") {
            kept.push_back(relative.string());
            continue;
        }
        const std::string name = e.path().filename().string();
        for (const char* produced : {".csv", ".con", ".ago", ".tif"})
            if (name.size() > std::strlen(produced) && name.rfind(produced) == name.size() - std::strlen(produced))
                outside.push_back(path);
    }
    EXPECT_TRUE(outside.empty()) << ::testing::PrintToString(outside);
    std::sort(kept.begin(), kept.end());
    auto keeps = [&](const std::string& task, const std::string& name) {
        return std::any_of(kept.begin(), kept.end(), [&](const std::string& k) {
            const std::size_t slash = k.find('/');
            return slash != std::string::npos && k.compare(slash + 1, std::string::npos, name) == 0 &&
                   k.substr(0, slash).size() > task.size() &&
                   k.compare(slash - task.size(), task.size(), task) == 0;
        });
    };
    const int dpi = m_emulator->OpticalModel(0)->Config().opticalDpi;
    const std::string d = std::to_string(dpi);
    for (const std::string& name :
         {std::string("Primetune.ago"), "Offset_RED_" + d + "dpi.csv", "Offset_GREEN_" + d + "dpi.csv",
          "Offset_BLUE_" + d + "dpi.csv", "Level_RED_" + d + "dpi.csv", "Level_GREEN_" + d + "dpi.csv",
          "Level_BLUE_" + d + "dpi.csv", "CISStartStop_" + d + "_Red.con", "CISStartStop_" + d + "_Green.con",
          "CISStartStop_" + d + "_Blue.con"})
        EXPECT_TRUE(keeps("CalibrateBasic", name)) << name << "\n" << ::testing::PrintToString(kept);
    std::printf("The run's folder %s keeps:\n", runFolder.string().c_str());
    for (const std::string& k : kept) std::printf("  %s\n", k.c_str());
}

// The scanner goes away while the basic calibration sends its light
// profiles. The loss is the library's lost connection, with its text, and
// the run hears of it within the library's own time-out for a network
// scanner that stops answering (60 s, the I/O time-out of its commands; a
// closed connection is seen at once): no wait of the calibration goes on
// asking a scanner that is gone. From the loss on, the progress shows no
// step that was not finished.
TEST_F(FirstCalibrationRun, AScannerLostDuringTheProfileUploadIsReportedWithinTheLibrarysTimeOut) {
    constexpr std::uint8_t kWriteBuffer = 0x3B;
    constexpr std::uint8_t kProfileBuffer = 58;
    constexpr std::uint64_t kLibraryTimeOutMs = 60000;
    {
        std::lock_guard<std::mutex> l(g_host.lock);
        g_host.now = [] { return g_clock->NowMs(); };
    }
    std::atomic<bool> done{false};
    std::atomic<bool> stopped{false};
    std::atomic<std::uint64_t> lostAt{0};
    std::atomic<int> timeLeftAtLoss{-1};
    ASSERT_EQ(Control(g_host.controlPath, "sheet none"), "ok");
    m_emulator->ClearCommandLog();
    std::thread watcher([&] {
        std::uint64_t seen = 0;
        while (!done) {
            for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLogSince(seen)) {
                seen = e.sequence;
                if (e.kind == qlnemu::LogKind::Command && e.opcode() == kWriteBuffer && e.cdb[2] == kProfileBuffer) {
                    {
                        std::lock_guard<std::mutex> l(g_host.lock);
                        lostAt = g_clock->NowMs();
                        timeLeftAtLoss = g_host.progress.empty() ? -1 : g_host.progress.back().second;
                    }
                    m_emulator->Stop();
                    stopped = true;
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    RunProgramThroughTheWorkersExports();
    done = true;
    watcher.join();
    ASSERT_TRUE(stopped) << "the calibration never sent a light profile";
    std::lock_guard<std::mutex> l(g_host.lock);
    ASSERT_EQ(g_host.errors.size(), 1u) << ::testing::PrintToString(g_host.events);
    const QlnResult error = static_cast<QlnResult>(g_host.errors.front());
    const std::string text = ComposeErrorMessage(error, false);
    EXPECT_NE(text.find("The connection to the scanner has been lost"), std::string::npos)
        << std::hex << error << ": " << text;
    ASSERT_FALSE(g_host.progress.empty());
    const std::uint64_t endedAt = g_host.progress.back().first;
    EXPECT_EQ(g_host.progress.back().second, 0);
    EXPECT_LT(endedAt - lostAt, kLibraryTimeOutMs) << "lost at " << lostAt << ", ended at " << endedAt;
    // The time left never shrinks after the loss but for the end of the run.
    int lowest = timeLeftAtLoss.load();
    for (const auto& [at, left] : g_host.progress)
        if (at > lostAt + 1000 && left != 0 && lowest > 0) EXPECT_GE(left, lowest - 1) << "at " << at;
}

// The program's sheet description puts the black patch at a negative
// height: the area is named in the log with its values, the offset profiles
// the black scan gives are clipped on nearly every pixel, and the light
// profile step fails with its error before it sends a profile, instead of
// passing a broken calibration.
TEST_F(FirstCalibrationRun, ABlackPatchOfNegativeHeightFailsTheLightProfileStepAndSendsNoProfile) {
    const std::string program = m_program + kModelFolder + "/Fidello.ini";
    std::string text = ReadText(program);
    const std::string good = "BlackPatch=inch 0.0000 32.0000 11.0000 5.0000";
    const std::size_t at = text.find(good);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, good.size(), "BlackPatch=inch 0.0000 32.0000 11.0000 -5.0000");
    std::ofstream(program, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(Control(g_host.controlPath, "sheet none"), "ok");
    m_emulator->ClearCommandLog();
    RunProgramThroughTheWorkersExports();
    constexpr std::uint8_t kWriteBuffer = 0x3B;
    constexpr std::uint8_t kProfileBuffer = 58;
    for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
        if (e.kind == qlnemu::LogKind::Command && e.opcode() == kWriteBuffer)
            EXPECT_NE(e.cdb[2], kProfileBuffer) << "a light profile was sent";
    const std::string path = LatestResultFile();
    ASSERT_FALSE(path.empty());
    CIni result;
    result.Load(path);
    const std::string code = result.GetString("CalibrateBasic", "QlnResult    ", "<none>");
    EXPECT_NE(code, "0") << ReadText(path);
    EXPECT_NE(code, "<none>") << ReadText(path);
    std::lock_guard<std::mutex> l(g_host.lock);
    ASSERT_EQ(g_host.errors.size(), 1u) << ::testing::PrintToString(g_host.events);
    EXPECT_EQ(static_cast<QlnResult>(g_host.errors.front()), ToQlnResult(305));
    const std::string log = ReadText(path.substr(0, path.size() - 4) + ".log");
    EXPECT_NE(log.find("CSheetInfo: sheet area of negative size [SheetCalibration] BlackPatch = left 0.0000 width "
                       "32.0000 top 11.0000 height -5.0000"),
              std::string::npos);
    EXPECT_NE(log.find("Offset profile"), std::string::npos);
}

// The goals of a first calibration against the optical model's truth: the
// white levels (within 0.5) and the flatness (about 0.3 levels) of every
// camera, the page positions within a pixel and the IT8 chart's mean delta E
// below the check's limit. The scanner comes to its first calibration after
// the mechanical camera adjustment, which has set every camera's sideways
// offset within a quarter pixel (no step of the program could measure it);
// the program calibrates the levels, the start/stop and the stitching. The
// start/stop's edge analysis on a sheet wider than the scan width (a black
// patch, image processing inside the scanner) takes every camera's light
// from its first to its last pixel (108-2567 at 300 dpi: 2460 pixels), less
// the excess over the scanner's width at both ends: (4 x 2460 - 9600) / 8 =
// 30, start 138, end 2537, 2400 pixels for every camera alike, the truth's
// 138-2537; the scanner keeps the stop rounded down to an even pixel (2536).
// The stitching measures each join's stitch value from the image (the
// sheet the page shows twice there, as the lens distortion at the cameras'
// ends and their sideways offsets give it), which the scanner splits
// between the join's cameras (the larger half from the left camera's end):
// the joins land within a pixel, and so do the stops before them.
TEST_F(FirstCalibrationRun, AfterTheCalibrationTheScannerMeetsTheGoals) {
    Calibrated c;
    ASSERT_NO_FATAL_FAILURE(CalibrateAndMeasure(*this, c, true));
    // The uncalibrated scanner misses goals: the calibration did the work.
    EXPECT_FALSE(qln::calreport::CheckGoals(c.before, c.truth, qln::calreport::Goals{}).Met()) << c.table;
    const qln::calreport::GoalCheck after = qln::calreport::CheckGoals(c.after, c.truth, qln::calreport::Goals{});
    std::vector<std::string> misses;
    for (const qln::calreport::GoalMiss& miss : after.misses) misses.push_back(miss.what);
    EXPECT_TRUE(misses.empty()) << ::testing::PrintToString(misses) << "\n" << c.table;
    // The joins the report measures in the picture of the check sheet's
    // ruler are what the cameras' geometry gives for the page ranges held,
    // before and after; the calibration brought every join within a pixel.
    for (const qln::calreport::Measurement* m : {&c.before, &c.after}) {
        SCOPED_TRACE(m->label);
        ASSERT_EQ(m->joins.size(), 3u) << m->note << "\n" << c.table;
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(m->joins[static_cast<std::size_t>(j)], qln::calreport::JoinTruthPixels(*m, c.truth, j), 0.3)
                << "join " << j << "\n" << c.table;
    }

    // The report's IT8 figures are what an outside measurement reads from the
    // same pictures: Argyll's scanin with the chart's recognition file and
    // reference finds every patch's RGB as the report does, and their
    // CIEDE2000 through the report's conversion is the report's.
    {
        std::vector<qln::calreport::It8Chart> charts;
        std::string error;
        ASSERT_TRUE(qln::calreport::It8ChartsOf(kPreset, kSeed, charts, error)) << error;
        ASSERT_TRUE(c.after.it8Measured) << c.after.note;
        ASSERT_EQ(c.after.it8Patches.size(), 4u);
        for (int camera = 0; camera < 4; ++camera) {
            SCOPED_TRACE("camera " + qln::calreport::CameraName(camera));
            std::map<std::string, std::array<double, 3>> outside;
            ASSERT_TRUE(Scanin(m_root.sub("it8-after-" + qln::calreport::CameraName(camera) + ".tif"), outside, error))
                << error;
            std::vector<std::array<double, 3>> rgb;
            double largest = 0;
            std::string where;
            for (int i = 0; i < 288; ++i) {
                const auto& own = c.after.it8Patches[static_cast<std::size_t>(camera)][static_cast<std::size_t>(i)];
                const auto& theirs = outside.at(qln::calreport::It8PatchId(i));
                for (int k = 0; k < 3; ++k) {
                    // A channel the colour matrix takes beyond the page's
                    // 255 (the blues the print cannot reach) is noise held
                    // at the top, whose mean depends on the area sampled.
                    if (std::max(own[static_cast<std::size_t>(k)], theirs[static_cast<std::size_t>(k)]) > 250) continue;
                    const double d = std::fabs(own[static_cast<std::size_t>(k)] - theirs[static_cast<std::size_t>(k)]);
                    if (d > largest) where = qln::calreport::It8PatchId(i) + " " + qln::calreport::ColourName(k);
                    largest = std::max(largest, d);
                }
                rgb.push_back(theirs);
            }
            EXPECT_LT(largest, 1.0) << where;
            double mean = 0, maximum = 0;
            ASSERT_TRUE(qln::calreport::It8DeltaE(rgb, charts[static_cast<std::size_t>(camera)], mean, maximum, error))
                << error;
            const qln::calreport::CameraDeltaE& report = c.after.deltaE[static_cast<std::size_t>(camera)];
            EXPECT_NEAR(report.mean, mean, 0.2);
            EXPECT_NEAR(report.maximum, maximum, 0.5);
        }
    }

    // The colour: the model sees the chart through its LEDs' narrow bands,
    // which no matrix undoes; the program's colour calibration reaches on
    // every camera what the grey-keeping matrix reaches on the model (the
    // best matrix in XYZ, beside it in the report, does worse in CIEDE2000
    // on this chart of weak colours), and the matrix it stored is the
    // model's.
    ASSERT_TRUE(c.truth.spectralColour);
    for (const qln::calreport::CameraDeltaE& d : c.after.deltaE) {
        EXPECT_NEAR(d.mean, c.truth.it8CalibratedMean, 0.3) << c.table;
        EXPECT_NEAR(d.maximum, c.truth.it8CalibratedMaximum, 1.0) << c.table;
    }
    {
        CIni colour;
        colour.Load(c.resultFile);
        const auto truth = qlnemu::optics::spectral::ChartColourTruthOf(m_emulator->OpticalModel(0)->Config());
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) {
                double value = 0;
                const std::string key = "CSC_300DPI_R" + std::to_string(row + 1) + "C" + std::to_string(column + 1);
                ASSERT_TRUE(colour.TryGetDouble("CalibrationColor", key, value)) << key << "\n" << ReadText(c.resultFile);
                EXPECT_NEAR(value, truth.greyKeeping.matrix[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)],
                            0.02)
                    << key;
            }
    }

    // The page the calibration's results give (the basic calibration's
    // ranges, each join's stitch value that the stitching wrote split
    // between the join's cameras as the scanner splits it), against the
    // model's truth at the calibration's resolution.
    CIni result;
    result.Load(c.resultFile);
    const auto model = m_emulator->OpticalModel(0);
    const int dpi = model->Config().opticalDpi;
    const int cameras = model->Config().cameras;
    ASSERT_EQ(result.GetInt("CalibrateBasic", "UseMode0    ", -1), dpi) << ReadText(c.resultFile);
    std::vector<int> stitch(static_cast<std::size_t>(cameras), 0);  // join j: AB, BC, ...
    for (int j = 0; j + 1 < cameras; ++j) {
        const std::string join = std::string(1, static_cast<char>('A' + j)) + static_cast<char>('A' + j + 1);
        const std::string key = std::to_string(dpi) + "DPI_StitchingCorrection_" + join;
        double value = 0;
        ASSERT_TRUE(result.TryGetDouble("CalibrateAlignment", key, value)) << key << "\n" << ReadText(c.resultFile);
        stitch[static_cast<std::size_t>(j)] = static_cast<int>(std::lround(value));
    }
    for (int camera = 0; camera < cameras; ++camera) {
        SCOPED_TRACE(camera);
        const std::string stem = "Resolution" + std::to_string(dpi) + "_Camera" + std::to_string(camera);
        const auto truth = model->PageStartStop(camera, dpi);
        const int before =
            camera > 0 ? qln::calreport::StitchStartShare(stitch[static_cast<std::size_t>(camera - 1)]) : 0;
        const int after =
            camera + 1 < cameras ? qln::calreport::StitchEndShare(stitch[static_cast<std::size_t>(camera)]) : 0;
        EXPECT_NEAR(result.GetInt("CalibrateBasic", stem + "_Start", -1000) + before, truth.first, 1.0);
        EXPECT_NEAR(result.GetInt("CalibrateBasic", stem + "_Stop_", -1000) - after, truth.second, 1.0);
    }
}

// A second run of the program on the calibrated scanner keeps every goal
// and changes what it stores by no more than the model's noise allows: the
// page ranges and the stitch values by at most a pixel, the white levels
// by less than half a level, the joins as the picture shows them by less
// than 0.3 pixel. (The second white patch's window the first run stores
// names the patch for the second: the pages start where they did.)
TEST_F(FirstCalibrationRun, ASecondRunOnTheCalibratedScannerKeepsEveryGoalAndItsValues) {
    Calibrated first;
    ASSERT_NO_FATAL_FAILURE(CalibrateAndMeasure(*this, first));
    ASSERT_EQ(Control(g_host.controlPath, "sheet none"), "ok");
    RunProgramThroughTheWorkersExports();
    const qln::calreport::Measurement second = MeasureNow("second");
    const std::string table = qln::calreport::FormatTable(&first.after, &second, first.truth, qln::calreport::Goals{});
    std::vector<std::string> misses;
    for (const qln::calreport::GoalMiss& miss : qln::calreport::CheckGoals(second, first.truth, qln::calreport::Goals{}).misses)
        if (miss.what.rfind("IT8 not measured", 0) != 0) misses.push_back(miss.what);
    EXPECT_TRUE(misses.empty()) << ::testing::PrintToString(misses) << "\n" << table;
    ASSERT_EQ(second.ranges.size(), first.after.ranges.size());
    for (std::size_t c = 0; c < second.ranges.size(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_LE(std::abs(second.ranges[c].start - first.after.ranges[c].start), 1) << table;
        EXPECT_LE(std::abs(second.ranges[c].stop - first.after.ranges[c].stop), 1) << table;
        EXPECT_LE(std::abs(second.ranges[c].stitch - first.after.ranges[c].stitch), 1) << table;
    }
    // The page's white passes through the colour matrix, whose coefficients
    // the scanner keeps in steps of 1/256, each rounded on its own: a
    // second fit a hair apart may round one coefficient a step the other
    // way, which moves that colour's white by its camera white over 256
    // (up to about 0.9 level). The white levels agree within half a level
    // once the two stored matrices' difference is taken out.
    auto storedMatrix = [](const std::string& file) {
        CIni ini;
        ini.Load(file);
        std::array<std::array<int, 3>, 3> m{};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) {
                double v = 0;
                EXPECT_TRUE(ini.TryGetDouble("CalibrationColor",
                                             "CSC_300DPI_R" + std::to_string(row + 1) + "C" + std::to_string(column + 1), v));
                m[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = static_cast<int>(std::lround(v * 256));
            }
        return m;
    };
    const std::string secondFile = NewestResultFile();
    ASSERT_NE(secondFile, first.resultFile);
    const auto m1 = storedMatrix(first.resultFile), m2 = storedMatrix(secondFile);
    const qlnemu::optics::Lab labelWhite = qlnemu::optics::SheetLabel{}.white;
    const qlnemu::optics::Rgb camera = qlnemu::optics::LabToRgb(labelWhite, 255.0);
    ASSERT_EQ(second.levels.size(), first.after.levels.size());
    for (std::size_t i = 0; i < second.levels.size(); ++i) {
        const auto k = static_cast<std::size_t>(second.levels[i].colour);
        double moved = 0;
        for (int j = 0; j < 3; ++j) moved += (m2[k][static_cast<std::size_t>(j)] - m1[k][static_cast<std::size_t>(j)]) / 256.0 * camera[j];
        EXPECT_NEAR(second.levels[i].white - first.after.levels[i].white, moved, 0.5) << i << "\n" << table;
    }
    ASSERT_EQ(second.joins.size(), first.after.joins.size());
    for (std::size_t j = 0; j < second.joins.size(); ++j)
        EXPECT_NEAR(second.joins[j], first.after.joins[j], 0.3) << j << "\n" << table;
}

// A window below the resolution mode is scanned in the mode and reduced, so
// the mode's calibration corrects it too: after the calibration at 300 dpi,
// scans at 150 and 100 dpi meet the white level and flatness goals in every
// camera and colour, as the mode's own scans do.
TEST_F(FirstCalibrationRun, ScansBelowTheCalibratedModeGetItsCalibration) {
    ASSERT_EQ(Control(g_host.controlPath, "sheet none"), "ok");
    RunProgramThroughTheWorkersExports();
    for (const int dpi : {150, 100}) {
        SCOPED_TRACE(dpi);
        const qln::calreport::Measurement m = MeasureNow("after", false, dpi);
        ASSERT_EQ(m.dpi, dpi);
        // The page ranges are the mode's; so are the targets the levels are checked against.
        ASSERT_EQ(m.rangeDpi, m_emulator->OpticalModel(0)->Config().opticalDpi);
        qln::calreport::Truth truth;
        std::string error;
        ASSERT_TRUE(qln::calreport::TruthOf(kPreset, kSeed, m.rangeDpi, truth, error)) << error;
        std::vector<std::string> misses;
        for (const qln::calreport::GoalMiss& miss : qln::calreport::CheckGoals(m, truth, qln::calreport::Goals{}).misses)
            if (miss.what.rfind("white level", 0) == 0 || miss.what.rfind("flatness", 0) == 0)
                misses.push_back(miss.what);
        EXPECT_TRUE(misses.empty()) << ::testing::PrintToString(misses) << "\n"
                                    << qln::calreport::FormatTable(nullptr, &m, truth, qln::calreport::Goals{});
        EXPECT_EQ(m.levels.size(), 4u * qln::calreport::kColours);
    }
}

// The operator puts the calibration sheet in but answers "no sheet" to the
// stitching sheet: the run is cancelled at the stitching step, after the
// basic calibration. A cancel is no error of the run. The program stores
// its calibration once, with the last task that stores (the stitching): the
// cancelled run stores nothing, and the special flash keeps what it held.
TEST_F(FirstCalibrationRun, AWithheldStitchingSheetCancelsTheRunAtTheStitchingAndStoresNothing) {
    const std::string flashBefore = ReadText(m_flash);
    g_host.withholdStitchingSheet = true;
    ASSERT_EQ(Control(g_host.controlPath, "sheet none"), "ok");
    m_emulator->ClearCommandLog();
    RunProgramThroughTheWorkersExports();
    {
        std::lock_guard<std::mutex> l(g_host.lock);
        EXPECT_EQ(g_host.events, (std::vector<std::string>{"ChangeSheet(1)", "ChangeSheet(6)", "Progress(0)"}));
        EXPECT_TRUE(g_host.errors.empty());
    }
    const std::string path = LatestResultFile();
    ASSERT_FALSE(path.empty());
    CIni result;
    result.Load(path);
    EXPECT_EQ(result.GetString("CalibrateBasic", "QlnResult    ", "<none>"), "0") << ReadText(path);
    EXPECT_EQ(result.GetString("CalibrateAlignment", "QlnResult    ", "<none>"), "<none>") << ReadText(path);
    EXPECT_EQ(result.GetString("BackupCalibration", "QlnResult    ", "<none>"), "<none>") << ReadText(path);
    // No stitch value was written, nothing stored.
    constexpr std::uint8_t kWriteBuffer = 0x3B, kStitchBuffer = 1;
    for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
        if (e.kind == qlnemu::LogKind::Command && e.opcode() == kWriteBuffer) EXPECT_NE(e.cdb[2], kStitchBuffer);
    EXPECT_EQ(ReadText(m_flash), flashBefore);
    EXPECT_EQ(FlashLabel().find('_'), std::string::npos) << "nothing stored";
}

// The operator answers "no sheet": the run is cancelled at its first sheet
// step, the bar code's, before any task of the calibration ran. A cancel is
// no error of the run: the host hears the run's end and nothing else.
TEST_F(FirstCalibration, AWithheldSheetCancelsTheRunAtTheFirstSheetStep) {
    g_host.withholdSheet = true;
    const std::string flashBefore = ReadText(m_flash);
    m_emulator->ClearCommandLog();
    ASSERT_TRUE(RunProgram());
    {
        std::lock_guard<std::mutex> l(g_host.lock);
        EXPECT_EQ(g_host.events, (std::vector<std::string>{"ChangeSheet(1)", "Progress(0)"}));
        EXPECT_TRUE(g_host.errors.empty());
    }
    // Nothing was scanned, written or stored.
    constexpr std::uint8_t kScan = 0x1B, kWriteBuffer = 0x3B;
    for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
        if (e.kind == qlnemu::LogKind::Command) {
            EXPECT_NE(e.opcode(), kScan);
            EXPECT_NE(e.opcode(), kWriteBuffer) << "buffer " << static_cast<int>(e.cdb[2]);
        }
    EXPECT_EQ(ReadText(m_flash), flashBefore);
    EXPECT_EQ(FlashLabel().find('_'), std::string::npos) << "nothing stored";
}

TEST_F(FirstCalibration, AScannerThatGoesAwayHalfwayEndsTheRunWithTheLibrarysErrorAndKeepsTheStoredCalibration) {
    const std::string flashBefore = ReadText(m_flash);
    // The emulator goes away once the calibration writes its light currents.
    constexpr std::uint8_t kWriteBuffer = 0x3B;
    constexpr std::uint8_t kLightCurrentBuffer = 24;
    std::atomic<bool> done{false};
    std::atomic<bool> stopped{false};
    m_emulator->ClearCommandLog();
    std::thread watcher([&] {
        std::uint64_t seen = 0;
        while (!done) {
            for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLogSince(seen)) {
                seen = e.sequence;
                if (e.opcode() == kWriteBuffer && e.cdb[2] == kLightCurrentBuffer) {
                    m_emulator->Stop();
                    stopped = true;
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const bool ended = RunProgram();
    done = true;
    watcher.join();
    ASSERT_TRUE(stopped) << "the calibration never wrote its light currents";
    ASSERT_TRUE(ended) << "the run hangs";
    {
        std::lock_guard<std::mutex> l(g_host.lock);
        ASSERT_EQ(g_host.errors.size(), 1u) << ::testing::PrintToString(g_host.events);
        EXPECT_NE(g_host.errors.front(), 0);
        EXPECT_NE(g_host.errors.front(), static_cast<int>(ToQlnResult(120))) << "not a cancel";
    }
    const std::string path = ResultFile();
    ASSERT_FALSE(path.empty());
    CIni result;
    result.Load(path);
    EXPECT_EQ(result.GetString("ReadBarCode", "QlnResult    ", "<none>"), "0") << ReadText(path);
    EXPECT_NE(result.GetString("CalibrateBasic", "QlnResult    ", "0"), "0") << ReadText(path);
    EXPECT_EQ(result.GetString("BackupCalibration", "QlnResult    ", "<none>"), "<none>") << ReadText(path);
    // The stored calibration is the one before the run: the emulator writes
    // its special flash file on every change, and it is as it was.
    EXPECT_EQ(ReadText(m_flash), flashBefore);
}

// What the scanner holds, as it answers: its special flash (the emulator's
// file), every working calibration value, and the same after a cold start
// (what its flash gives its start-up: the stored drives, the profiles, the
// patch record, the label); the emulator's own sensor state besides.
struct HeldState {
    std::string flash;
    std::vector<CWorkingCalibration::Value> working;
    std::vector<CWorkingCalibration::Value> afterColdStart;
    std::vector<std::uint8_t> frontEnd;
    std::array<std::array<int, 3>, qlnemu::optics::kMaxCameras> drives{};
    std::string label;
};

std::string Describe(const std::vector<CWorkingCalibration::Value>& a, const std::vector<CWorkingCalibration::Value>& b) {
    std::string out;
    if (a.size() != b.size()) out += "counts " + std::to_string(a.size()) + " vs " + std::to_string(b.size()) + "; ";
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i].data != b[i].data || a[i].absent != b[i].absent || a[i].buffer != b[i].buffer ||
            a[i].readOffset != b[i].readOffset)
            out += CWorkingCalibration::Name(a[i]) + " differs; ";
    return out;
}

class CancelledCalibration : public FirstCalibrationRun {
protected:
    std::vector<CWorkingCalibration::Value> ReadWorking(CScanner& scanner) {
        int handle = scanner.GetHandle();
        CScannerInterface link(handle);
        std::vector<CWorkingCalibration::Value> values;
        EXPECT_TRUE(CWorkingCalibration(link).Read(scanner.WorkingCalibrationLayout(), values));
        return values;
    }

    HeldState Held() {
        // The run's cancel is the process's: it ends with the run.
        CCancel::Reset();
        HeldState h;
        h.flash = ReadText(m_flash);
        const qlnemu::optics::SensorState sensor = m_emulator->OpticalState(0);
        h.frontEnd = sensor.frontEnd;
        h.drives = sensor.drives;
        CScanner scanner;
        EXPECT_EQ(scanner.OpenScanner(m_id, false), 0);
        h.working = ReadWorking(scanner);
        char label[32] = {};
        scanner.ReadFlashLabel(label);
        h.label = label;
        EXPECT_EQ(scanner.Diagnostics().ColdReboot(), 0);
        EXPECT_EQ(scanner.WaitForScannerReadyAfterReboot(60, true), 0);
        h.afterColdStart = ReadWorking(scanner);
        scanner.CloseScanner(false);
        return h;
    }

    void ExpectSame(const HeldState& before, const HeldState& after) {
        EXPECT_TRUE(before.flash == after.flash) << "the special flash changed";
        EXPECT_EQ(Describe(before.working, after.working), "");
        EXPECT_EQ(Describe(before.afterColdStart, after.afterColdStart), "") << "after a cold start";
        EXPECT_EQ(before.frontEnd, after.frontEnd);
        EXPECT_EQ(before.drives, after.drives);
        EXPECT_EQ(before.label, after.label);
        EXPECT_FALSE(before.working.empty());
        // The linearity tables (one a DPI mode) are among the values compared.
        EXPECT_TRUE(std::any_of(before.working.begin(), before.working.end(), [](const CWorkingCalibration::Value& v) {
            return v.kind == CWorkingCalibration::Kind::Item && v.readOffset == 31;
        }));
    }

    // A new run on the same fixture: the host's record of the last one, the
    // process's cancel and the watch's flags start afresh.
    void StartAnotherRun() {
        {
            std::lock_guard<std::mutex> l(g_host.lock);
            g_host.events.clear();
            g_host.errors.clear();
            g_host.progressZeros = 0;
        }
        CCancel::Reset();
        m_done = false;
        m_cancelled = false;
    }

    // Cancels the run (as the host's CancelTest does) once the emulator has
    // served a command the predicate picks.
    void CancelWhen(std::function<bool(const qlnemu::CommandLogEntry&)> pick) {
        m_emulator->ClearCommandLog();
        m_watch = std::thread([this, pick] {
            std::uint64_t seen = 0;
            while (!m_done) {
                for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLogSince(seen)) {
                    seen = e.sequence;
                    if (e.kind == qlnemu::LogKind::Command && e.status == 0 && pick(e)) {
                        Cancel();
                        m_cancelled = true;
                        return;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void TearDown() override {
        m_done = true;
        if (m_watch.joinable()) m_watch.join();
        FirstCalibrationRun::TearDown();
    }
    void EndWatch() {
        m_done = true;
        if (m_watch.joinable()) m_watch.join();
    }

    bool TemporaryBackupLeft() const {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(m_root.root(), ec))
            if (e.path().filename() == "info.dat" && e.path().parent_path().filename() == kSerial &&
                e.path().parent_path().parent_path().filename() == "TempBackup")
                return true;
        return false;
    }

    // The newest of the runs' files of this extension (their names begin
    // with the run's time).
    std::string Newest(const char* extension) const {
        std::error_code ec;
        std::string newest;
        for (const auto& e : fs::recursive_directory_iterator(m_root.root(), ec))
            if (e.is_regular_file() && e.path().extension() == extension &&
                e.path().string().find("/Log/") != std::string::npos && e.path().string() > newest)
                newest = e.path().string();
        return newest;
    }
    std::string RunLog() const {
        const std::string newest = Newest(".log");
        return newest.empty() ? std::string() : ReadText(newest);
    }

    std::thread m_watch;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_cancelled{false};
};

constexpr std::uint8_t kScanCommand = 0x1B;
constexpr std::uint8_t kSendCommand = 0x2A;
constexpr std::uint8_t kWriteBufferCommand = 0x3B;

bool WriteTo(const qlnemu::CommandLogEntry& e, std::uint8_t buffer) {
    return e.opcode() == kWriteBufferCommand && e.cdb[2] == buffer;
}

struct CancelPoint {
    const char* name;
    std::function<bool(const qlnemu::CommandLogEntry&)> pick;
};

// A cancel at any point of "First Calibration" gives the scanner back as it
// was: its special flash, every working value (also as a cold start gives
// them) and the report's measurement alike; the run's log says it was
// cancelled and that the restore succeeded, and no backup is left behind.
TEST_F(CancelledCalibration, ACancelAnywhereLeavesTheScannerAsItWas) {
    const CancelPoint points[] = {
        {"before the first write (the bar code's scan)", [](const qlnemu::CommandLogEntry& e) { return e.opcode() == kScanCommand; }},
        {"after the light calibration (the stored drives)", [](const qlnemu::CommandLogEntry& e) { return WriteTo(e, 24); }},
        {"after the start/stop (buffer 146)", [](const qlnemu::CommandLogEntry& e) { return WriteTo(e, 146); }},
        {"during the profile upload", [](const qlnemu::CommandLogEntry& e) { return WriteTo(e, 58); }},
        {"during the flash store (the label)",
         [](const qlnemu::CommandLogEntry& e) { return e.opcode() == kSendCommand && e.cdb[2] == 0xFD && e.cdb[5] == 0x22; }},
    };
    const qln::calreport::Measurement measuredBefore = MeasureNow("before");
    const HeldState before = Held();
    for (const CancelPoint& point : points) {
        SCOPED_TRACE(point.name);
        StartAnotherRun();
        ASSERT_EQ(Control(g_host.controlPath, "sheet none"), "ok");
        CancelWhen(point.pick);
        RunProgramThroughTheWorkersExports();
        EndWatch();
        ASSERT_TRUE(m_cancelled) << "the run never came to the point";
        const std::string log = RunLog();
        EXPECT_NE(log.find("RunTaskList: the run was cancelled"), std::string::npos);
        EXPECT_NE(log.find("CStoredCalibration::Restore: Succeeded"), std::string::npos)
            << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
        EXPECT_EQ(log.find("Restore failed"), std::string::npos) << log.substr(std::min(log.find("Restore failed"), log.size()), 400);
        {
            std::lock_guard<std::mutex> l(g_host.lock);
            EXPECT_TRUE(g_host.errors.empty()) << ::testing::PrintToString(g_host.events);
        }
        EXPECT_FALSE(TemporaryBackupLeft());
        // The run's result says it was cancelled and the scanner given back.
        CIni result;
        result.Load(Newest(".ini"));
        EXPECT_EQ(result.GetString("RunResult", "Cancelled", "<none>"), "1") << ReadText(Newest(".ini"));
        EXPECT_EQ(result.GetString("RunResult", "CalibrationRestore", "<none>"), "Succeeded");
        ExpectSame(before, Held());
        const qln::calreport::Measurement measuredAfter = MeasureNow("after");
        ASSERT_EQ(measuredAfter.levels.size(), measuredBefore.levels.size());
        for (std::size_t i = 0; i < measuredBefore.levels.size(); ++i) {
            // Within the sensor's noise: the scans of the two measurements are others.
            EXPECT_NEAR(measuredAfter.levels[i].white, measuredBefore.levels[i].white, 0.02) << i;
            EXPECT_NEAR(measuredAfter.levels[i].black, measuredBefore.levels[i].black, 0.02) << i;
            EXPECT_NEAR(measuredAfter.levels[i].flatness, measuredBefore.levels[i].flatness, 0.02) << i;
        }
        ASSERT_EQ(measuredAfter.ranges.size(), measuredBefore.ranges.size());
        for (std::size_t i = 0; i < measuredBefore.ranges.size(); ++i) {
            EXPECT_EQ(measuredAfter.ranges[i].start, measuredBefore.ranges[i].start) << i;
            EXPECT_EQ(measuredAfter.ranges[i].stop, measuredBefore.ranges[i].stop) << i;
            EXPECT_EQ(measuredAfter.ranges[i].stitch, measuredBefore.ranges[i].stitch) << i;
        }
    }
}

// The restore fails (the scanner refuses the write of the gains and
// offsets): the run's result is the restore's error, the log names the
// failure and never says it succeeded, and the backup stays for the next run,
// which restores it before anything else.
TEST_F(CancelledCalibration, AFailedRestoreIsReportedAndItsBackupRestoredByTheNextRun) {
    const HeldState before = Held();
    ASSERT_EQ(Control(g_host.controlPath, "sheet none"), "ok");
    CancelWhen([](const qlnemu::CommandLogEntry& e) { return WriteTo(e, 146); });
    g_host.onSheetLoaded = nullptr;
    // From the cancel on, every write of the gains and offsets is refused.
    std::thread fault([this] {
        while (!m_cancelled && !m_done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        qlnemu::Faults f = m_emulator->GetFaults(0);
        f.senseOpcode = kWriteBufferCommand;
        f.senseBufferId = 56;
        f.senseAsc = 0x26;
        f.senseAscq = 0x00;
        m_emulator->SetFaults(0, f);
    });
    RunProgramThroughTheWorkersExports();
    EndWatch();
    fault.join();
    ASSERT_TRUE(m_cancelled);
    {
        std::lock_guard<std::mutex> l(g_host.lock);
        ASSERT_EQ(g_host.errors.size(), 1u) << ::testing::PrintToString(g_host.events);
        EXPECT_EQ(static_cast<unsigned>(g_host.errors.front()), static_cast<unsigned>(ToQlnResult(962)));
    }
    const std::string log = RunLog();
    EXPECT_EQ(log.find("CStoredCalibration::Restore: Succeeded"), std::string::npos);
    EXPECT_NE(log.find("Restore failed : the write of analogue gains and offsets failed"), std::string::npos);
    EXPECT_TRUE(TemporaryBackupLeft());
    {
        CIni result;
        result.Load(Newest(".ini"));
        EXPECT_EQ(result.GetString("RunResult", "CalibrationRestore", "<none>"), "Failed 0x823703C2");
    }

    // The scanner takes the writes again: the next run restores the backup
    // first, before it takes its own (and is then cancelled at the stitching,
    // which gives the scanner back as it was before that run: as before both).
    m_emulator->SetFaults(0, qlnemu::Faults{});
    {
        std::lock_guard<std::mutex> l(g_host.lock);
        g_host.events.clear();
        g_host.errors.clear();
        g_host.progressZeros = 0;
        g_host.withholdStitchingSheet = true;
    }
    ASSERT_EQ(Control(g_host.controlPath, "sheet none"), "ok");
    CCancel::Reset();
    RunProgramThroughTheWorkersExports();
    const std::string second = RunLog();
    EXPECT_NE(second.find("a run before this one did not end: its backup is restored first"), std::string::npos);
    EXPECT_NE(second.find("CStoredCalibration::Restore: Succeeded"), std::string::npos);
    EXPECT_FALSE(TemporaryBackupLeft());
    ExpectSame(before, Held());
}

// The kill test's child: "First Calibration" through the worker's exports,
// as the parent's runs go, in a process of its own that the parent kills
// (QLN_ROOT, the program, the scanner and the control socket come from the
// parent). Without the parent's variables it has nothing to do.
TEST(FirstCalibrationKillChild, RunsTheProgram) {
    const char* program = std::getenv("QLN_KILL_CHILD_PROGRAM");
    const char* scanner = std::getenv("QLN_KILL_CHILD_SCANNER");
    const char* control = std::getenv("QLN_KILL_CHILD_CONTROL");
    if (program == nullptr || scanner == nullptr || control == nullptr) GTEST_SKIP() << "the kill test's child only";
    static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
    ASSERT_NE(keepLoaded, nullptr);
    g_host.controlPath = control;
    RunClock clock;
    g_clock = &clock;
    plat::SetClock(&clock);
    Calport_SetClock(&clock);
    StartParams block;
    block.program = program;
    block.section = "FirstCalibration";
    block.scannerId = std::atoi(scanner);
    block.kind = kStartSection;
    block.reserveScanner = 1;
    block.keepLogFolder = 1;
    block.onProgress = [](void*, int32_t) { g_clock->MarkServiceThread(); };
    block.onQuestion = [](void*, int32_t id) {
        g_clock->MarkServiceThread();
        return OnChangeSheet(id);
    };
    Start(&block);
    qln::worker::JoinWorkerThreads();
}

// The host killed (SIGKILL) at a random instant of "First Calibration", then
// a new run: the new run finds the killed run's backup, restores it before it
// begins, and the scanner is as it was before the killed run, or, when the
// kill came after the run's end, holds its finished calibration; never a
// state between. The new run is cancelled at its first scan (its own backup
// and restore then give back what it found). 50 kills; the figures go to the
// test's output.
TEST_F(CancelledCalibration, StressKilledRunsThenANewRunLeaveTheOldStateOrAFinishedCalibration) {
    constexpr int kKills = 50;
    const std::string program = m_program + kModelFolder + "/Fidello.ini";
    const std::string output = m_root.sub("child.out");
    const auto startChild = [&] {
        ::setenv("QLN_KILL_CHILD_PROGRAM", program.c_str(), 1);
        ::setenv("QLN_KILL_CHILD_SCANNER", std::to_string(m_id).c_str(), 1);
        ::setenv("QLN_KILL_CHILD_CONTROL", g_host.controlPath.c_str(), 1);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            char self[] = "/proc/self/exe";
            char filter[] = "--gtest_filter=FirstCalibrationKillChild.RunsTheProgram";
            char* argv[] = {self, filter, nullptr};
            ::execv(self, argv);
            ::_exit(127);
        }
        ::unsetenv("QLN_KILL_CHILD_PROGRAM");
        ::unsetenv("QLN_KILL_CHILD_SCANNER");
        ::unsetenv("QLN_KILL_CHILD_CONTROL");
        return pid;
    };
    // The child's waits go by its own manual clock, the emulator's (the
    // carriage's loading, the adjustments) by this process's: while a child
    // runs, this clock goes 200 times as fast as the real one.
    std::atomic<bool> childRuns{false};
    std::atomic<bool> ending{false};
    std::thread fastForward([&] {
        while (!ending) {
            if (childRuns) m_clock.Advance(200);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    struct Join {
        std::atomic<bool>& ending;
        std::thread& thread;
        ~Join() {
            ending = true;
            thread.join();
        }
    } join{ending, fastForward};
    // A whole run in a child: how long the kills may come after its start.
    ASSERT_EQ(Control(g_host.controlPath, "sheet none"), "ok");
    childRuns = true;
    const auto started = std::chrono::steady_clock::now();
    const pid_t whole = startChild();
    ASSERT_GT(whole, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(whole, &status, 0), whole);
    childRuns = false;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(output);
    const auto wholeMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    ASSERT_NE(FlashLabel().find('_'), std::string::npos)
        << "the whole run did not calibrate\n" << ReadText(output) << "\n" << RunLog().substr(RunLog().size() > 8000 ? RunLog().size() - 8000 : 0);

    std::mt19937 random(164);
    std::uniform_int_distribution<long long> instant(0, wholeMs + wholeMs / 10);
    int old = 0, finished = 0, restoredFirst = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE(kill);
        if (kill % 5 == 0) {
            std::printf("kill %d of %d: %d old, %d finished\n", kill, kKills, old, finished);
            std::fflush(stdout);
        }
        const HeldState before = Held();
        ASSERT_EQ(Control(g_host.controlPath, "sheet none"), "ok");
        const long long at = instant(random);
        childRuns = true;
        const pid_t child = startChild();
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(at));
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        childRuns = false;
        const bool endedItself = WIFEXITED(status);

        // The new run, cancelled at its first scan.
        StartAnotherRun();
        ASSERT_EQ(Control(g_host.controlPath, "sheet none"), "ok");
        CancelWhen([](const qlnemu::CommandLogEntry& e) { return e.opcode() == kScanCommand; });
        RunProgramThroughTheWorkersExports();
        EndWatch();
        const std::string log = RunLog();
        const bool recovered = log.find("a run before this one did not end: its backup is restored first") != std::string::npos;
        restoredFirst += recovered ? 1 : 0;
        EXPECT_EQ(log.find("Restore failed"), std::string::npos)
            << "killed at " << at << " ms\n" << log.substr(std::min(log.find("Restore failed"), log.size()), 600);
        {
            std::lock_guard<std::mutex> l(g_host.lock);
            EXPECT_TRUE(g_host.errors.empty()) << ::testing::PrintToString(g_host.events);
        }
        EXPECT_FALSE(TemporaryBackupLeft());

        const HeldState after = Held();
        const bool same = before.flash == after.flash && Describe(before.working, after.working).empty() &&
                          Describe(before.afterColdStart, after.afterColdStart).empty() &&
                          before.label == after.label && before.drives == after.drives &&
                          before.frontEnd == after.frontEnd;
        if (same) {
            ++old;
            continue;
        }
        // Not the old state: a finished calibration, which the killed run
        // reached before its end (it took its backup away): nothing was to
        // be restored, the calibration is stored, and what the scanner works
        // with is what it starts with.
        ++finished;
        EXPECT_FALSE(recovered) << "killed at " << at << " ms: restored, yet not the old state: "
                                << Describe(before.working, after.working);
        EXPECT_NE(after.label.find('_'), std::string::npos) << "killed at " << at << " ms: a state between";
        EXPECT_NE(after.label, before.label) << "killed at " << at << " ms";
        EXPECT_EQ(Describe(after.working, after.afterColdStart), "") << "killed at " << at << " ms";
        (void)endedItself;
    }
    std::printf("kills %d (a whole run %lld ms, kills from 0 to %lld ms): old state %d, finished calibration %d, "
                "the killed run's backup restored by the new run %d\n",
                kKills, static_cast<long long>(wholeMs), static_cast<long long>(wholeMs + wholeMs / 10), old, finished,
                restoredFirst);
    EXPECT_EQ(old + finished, kKills);
}

}  // namespace
