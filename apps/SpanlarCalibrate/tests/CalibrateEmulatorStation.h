// The calibration station of the calibration tests: the network scanner
// emulator's CIS preset on loopback, registered as the one remote scanner of
// the test root, with no sheet in it and its control channel open, so the
// operator's hand (a test's, or the driver loaded into the program) puts the
// sheet in when the program asks for it. Also the reading of what a run left:
// the worker's result file and the scanner's calibration against the optical
// model.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EmulatorControl.h"
#include "ScannerTestFiles.h"
#include "binding/ScanFwd.h"
#include "calreport/CalibrationReport.h"
#include "emulator/control_channel.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"

namespace calibratetest {

namespace fs = std::filesystem;

inline constexpr char kSerial[] = "CALDLG000001";
inline constexpr char kHostName[] = "QLNEMU-CALDLG";
inline constexpr char kPreset[] = "cis-level";  // family 13, model folder Vrb44
inline constexpr std::uint64_t kSeed = 3;
inline constexpr unsigned kNetworkHardware = 4;

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// The value of `key` in `[section]` of an ini text; empty when missing.
inline std::string IniValue(const std::string& text, const std::string& section, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inSection = line == "[" + section + "]";
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inSection || eq == std::string::npos)
            continue;
        // The result file pads names and values with blanks.
        if (Trimmed(line.substr(0, eq)) == key)
            return Trimmed(line.substr(eq + 1));
    }
    return {};
}

// The newest result file of a run below `root` (the worker writes it into
// the log folder below the calibration data folder); empty when none.
inline std::string NewestResultText(const fs::path& root) {
    std::error_code ec;
    fs::path newest;
    fs::file_time_type newestTime{};
    for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
        if (!e.is_regular_file() || e.path().extension() != ".ini")
            continue;
        const std::string text = ReadText(e.path());
        if (text.find("[InitializeScanner]") == std::string::npos || text.find("QlnResult") == std::string::npos)
            continue;
        if (newest.empty() || e.last_write_time() > newestTime) {
            newest = e.path();
            newestTime = e.last_write_time();
        }
    }
    return newest.empty() ? std::string() : ReadText(newest);
}

// The full calibration's result: every task passed, and each camera's page
// range (with its joins' stitch shares, at the calibration's resolution)
// is the optical model's.
inline void ExpectTheFullCalibrationOfTheModel(const std::string& result, const qlnemu::optics::COpticalModel& model) {
    ASSERT_FALSE(result.empty()) << "no result file";
    for (const char* section :
         {"InitializeScanner", "ReadBarCode", "CalibrateBasic", "CalibrateAlignment", "CalibrationColor",
          "BackupCalibration"})
        EXPECT_EQ(IniValue(result, section, "QlnResult"), "0") << section << "\n" << result;
    const int dpi = model.Config().opticalDpi;
    const int cameras = model.Config().cameras;
    ASSERT_EQ(IniValue(result, "CalibrateBasic", "UseMode0"), std::to_string(dpi)) << result;
    std::vector<int> stitch(static_cast<std::size_t>(cameras), 0);
    for (int j = 0; j + 1 < cameras; ++j) {
        const std::string join = std::string(1, static_cast<char>('A' + j)) + static_cast<char>('A' + j + 1);
        const std::string value =
            IniValue(result, "CalibrateAlignment", std::to_string(dpi) + "DPI_StitchingCorrection_" + join);
        ASSERT_FALSE(value.empty()) << join << "\n" << result;
        stitch[static_cast<std::size_t>(j)] = static_cast<int>(std::lround(std::stod(value)));
    }
    for (int camera = 0; camera < cameras; ++camera) {
        SCOPED_TRACE(camera);
        const std::string stem = "Resolution" + std::to_string(dpi) + "_Camera" + std::to_string(camera);
        const auto truth = model.PageStartStop(camera, dpi);
        const int before =
            camera > 0 ? qln::calreport::StitchStartShare(stitch[static_cast<std::size_t>(camera - 1)]) : 0;
        const int after =
            camera + 1 < cameras ? qln::calreport::StitchEndShare(stitch[static_cast<std::size_t>(camera)]) : 0;
        const std::string start = IniValue(result, "CalibrateBasic", stem + "_Start");
        const std::string stop = IniValue(result, "CalibrateBasic", stem + "_Stop_");
        ASSERT_FALSE(start.empty() || stop.empty()) << result;
        EXPECT_NEAR(std::stoi(start) + before, truth.first, 1.0);
        EXPECT_NEAR(std::stoi(stop) - after, truth.second, 1.0);
    }
}

// The station's scanner in the open scanner library's list: the one network
// scanner (the number the scanning application hands the program).
inline void FindTheStationsScanner(int& handle) {
    int open = 0, walked = 0;
    for (int rc = ScanFwd_GetNextScanner(&handle, &open, 1); rc == 0 && walked < 100;
         rc = ScanFwd_GetNextScanner(&handle, &open, 0), ++walked)
        if (static_cast<unsigned>(ScanFwd_GetHardwareType(handle)) == kNetworkHardware)
            break;
    ASSERT_EQ(static_cast<unsigned>(ScanFwd_GetHardwareType(handle)), kNetworkHardware);
}

class CalibrationStation {
public:
    ~CalibrationStation() { Stop(); }

    // Starts the emulator and its control channel below the test's folder;
    // `labelIt8Name`, when given, is the chart reference the sheet's label
    // names. Fatal failures end the caller (ASSERT_NO_FATAL_FAILURE).
    void Start(const qlntest::LibraryTestRoot& root, const std::string& labelIt8Name = "") {
        qlnemu::EmulatorSettings settings;
        settings.address = "127.0.0.1";
        settings.discovery = false;
        settings.reservationHoldMs = UINT32_MAX;
        qlnemu::ScannerSettings& s = settings.scanners[0];
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset(kPreset, s));
        s.optics.seed = kSeed;
        if (!labelIt8Name.empty())
            s.optics.label.it8Name = labelIt8Name;
        s.hostName = kHostName;
        s.serial = kSerial;
        m_flash = root.sub("flash.bin");
        s.specialFlashFile = m_flash;
        s.status.warmUpSeconds = 0;
        s.status.warmRebootStates = {};
        s.status.coldRebootStates = {};
        // The scanner's own moves take a moment (the worker waits on the
        // system's clock).
        s.carriageCalibrationMs = 200;
        s.paperSetUpMs = 200;
        // The scanner starts empty: the operator puts the sheet in when asked.
        s.optics.sheet = qlnemu::optics::SheetKind::None;
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        qlntest::WriteRemoteScannerFiles(root.root(), kHostName, m_emulator->CommandPort(0), kSerial);

        qlnemu::CControlChannel::Handlers handlers;
        handlers.loadSheet = [this](qlnemu::optics::SheetKind kind) {
            m_emulator->SetSheet(0, kind);
            m_emulator->SetSheetInserted(0, kind != qlnemu::optics::SheetKind::None);
            return std::string();
        };
        m_control = std::make_unique<qlnemu::CControlChannel>(handlers);
        m_controlPath = root.sub("emulator.control");
        ASSERT_EQ(m_control->Open(m_controlPath), 0);
    }

    void Stop() {
        if (m_control)
            m_control->Stop();
        if (m_emulator)
            m_emulator->Stop();
        ::unsetenv("QLN_LOWLEVEL_INI");
    }

    // Whether the basic calibration has written its light currents (WRITE
    // BUFFER 24) since the command log was last cleared: the halfway point
    // where a test takes the scanner away.
    bool WroteLightCurrents() const {
        constexpr std::uint8_t kWriteBuffer = 0x3B;
        constexpr std::uint8_t kLightCurrentBuffer = 24;
        for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
            if (e.opcode() == kWriteBuffer && e.cdb[2] == kLightCurrentBuffer)
                return true;
        return false;
    }

    // The scanner committed a calibration to its special flash.
    bool StoredACalibration() const { return fs::exists(m_flash + ".profiles"); }

    qlnemu::CScannerEmulator& Emulator() { return *m_emulator; }
    const std::string& ControlPath() const { return m_controlPath; }

private:
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::unique_ptr<qlnemu::CControlChannel> m_control;
    std::string m_controlPath;
    std::string m_flash;
};

}  // namespace calibratetest
