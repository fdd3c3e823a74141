// The set-up the scanner-wrapper benchmarks share: one network scanner
// emulator on the scanner's processors, found by the library through
// Settings.ini below a private QLN_ROOT that the run removes, a clock that
// lets the wrapper's mechanical pauses pass at once (and counts them), and
// the scanner wrapper with the emulated scanner opened.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "calport/CalportClock.h"
#include "emulator/scanner_emulator.h"
#include "plain_peers.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace qlnbench {

// Real time, but a sleep lets its time pass at once (and is counted).
class SkipSleepClock : public plat::Clock {
public:
    uint64_t NowMs() override
    {
        const auto real = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(real).count()) +
               m_skipped.load();
    }
    void SleepMs(uint32_t ms) override { m_skipped += ms; }
    uint64_t Skipped() const { return m_skipped.load(); }

private:
    std::atomic<uint64_t> m_skipped{0};
};

// Takes --rounds=N out of the arguments (default 9).
inline int TakeRounds(int& argc, char** argv)
{
    int rounds = 9;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--rounds=", 0) == 0)
            rounds = std::atoi(a.c_str() + 9);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return rounds;
}

// Takes --scanner-cpus=LIST and --rounds=N out of the arguments and prints
// where the two sides run; false (after a message) on an option it cannot
// use.
inline bool TakeStationOptions(int& argc, char** argv, Placement& placement, int& rounds)
{
    if (!TakePlacement(argc, argv, placement)) {
        std::fprintf(stderr, "--scanner-cpus: a list such as 2-3 or 2,3,6 is expected\n");
        return false;
    }
    rounds = TakeRounds(argc, argv);
    if (rounds < 1) {
        std::fprintf(stderr, "--rounds: at least 1\n");
        return false;
    }
    std::printf("client on processors %s, scanner on %s\n", placement.clientText.c_str(),
                placement.scannerText.c_str());
    return true;
}

// Everything is undone in reverse order when the station goes: the scanner
// closed, the clocks given back, the emulator stopped, the root removed.
class EmulatedStation {
public:
    // `configure` (may be empty) changes the scanner's settings before the
    // emulator starts (an optical preset, for example).
    EmulatedStation(const Placement& placement, const char* rootPattern, const std::string& hostName,
                    const std::string& serial,
                    const std::function<void(qlnemu::ScannerSettings&)>& configure = {})
        : m_root(MakeLibraryRoot(rootPattern))
    {
        if (m_root.empty()) {
            std::fprintf(stderr, "no private library folder\n");
            return;
        }
        qlnemu::EmulatorSettings settings;
        settings.address = "127.0.0.1";
        settings.discovery = false;
        settings.scanners[0].hostName = hostName;
        settings.scanners[0].serial = serial;
        if (configure)
            configure(settings.scanners[0]);
        m_started = OnScannerCpus(placement, [&] {
            m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
            return m_emulator->Start() == 0;
        });
        m_previous = plat::SetClock(&m_clock);
        m_clockSet = true;
        if (!m_started) {
            std::fprintf(stderr, "the emulator did not start\n");
            return;
        }
        m_previousCalport = Calport_SetClock(&m_clock);
        std::filesystem::create_directories(m_root + "/common/Qln");
        std::ofstream(m_root + "/common/Qln/Settings.ini")
            << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=" << hostName
            << "\nPort=" << m_emulator->CommandPort(0) << "\nSerial=" << serial << "\n";
        m_scanner = std::make_unique<CScanner>();
        int id = 0;
        if (m_scanner->RegisterAllScanners() == 0)
            for (const auto& r : m_scanner->RegisteredScanners())
                if (r.hardwareType == kNetworkHardware)
                    id = r.id;
        m_opened = id != 0 && m_scanner->OpenScanner(id, false) == 0;
        if (!m_opened)
            std::fprintf(stderr, "the scanner wrapper could not open the emulated scanner\n");
    }

    ~EmulatedStation()
    {
        if (m_opened)
            m_scanner->CloseScanner(true);
        m_scanner.reset();
        if (m_started)
            Calport_SetClock(m_previousCalport);
        if (m_clockSet)
            plat::SetClock(m_previous);
        if (m_emulator)
            m_emulator->Stop();
        if (!m_root.empty())
            std::filesystem::remove_all(m_root);
    }
    EmulatedStation(const EmulatedStation&) = delete;
    EmulatedStation& operator=(const EmulatedStation&) = delete;

    // The emulated scanner opened in the wrapper (the reason was printed when not).
    bool Opened() const { return m_opened; }
    CScanner& Scanner() { return *m_scanner; }
    SkipSleepClock& Clock() { return m_clock; }

private:
    static constexpr int kNetworkHardware = 4;

    std::string m_root;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    bool m_started = false;
    SkipSleepClock m_clock;
    bool m_clockSet = false;
    plat::Clock* m_previous = nullptr;
    plat::Clock* m_previousCalport = nullptr;
    std::unique_ptr<CScanner> m_scanner;
    bool m_opened = false;
};

}  // namespace qlnbench
