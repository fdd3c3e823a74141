// A scanner wrapper over the scanner library and one network scanner
// emulator on loopback, opened, reserved and in test mode; every wait on a
// manual clock (Calport's reboots too). Tests of the worker's tasks derive
// from it and may change the emulated scanner's settings before SetUp.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "calport/CalportClock.h"
#include "emulator/scanner_emulator.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace qln::worker::testing {

inline int Code(int entry) { return static_cast<int>(ToQlnResult(entry)); }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

class EmulatorTaskTest : public ::testing::Test {
 protected:
  static constexpr int kNetworkHardware = 4;
  static constexpr uint8_t kWriteBuffer = 0x3B;

  // The emulated scanner before SetUp starts it.
  virtual void Configure(qlnemu::ScannerSettings& scanner) { (void)scanner; }

  void SetUp() override {
    CCancel::Reset();
    qlnemu::EmulatorSettings settings;
    settings.address = "127.0.0.1";
    settings.discovery = false;
    auto& s = settings.scanners[0];
    s.hostName = "QLNEMU-TASKS";
    s.serial = "ABC12345";
    s.status.warmRebootStates = {{10, 0, 2000}};
    s.status.coldRebootStates = {{7, 0, 4000}};
    Configure(s);
    m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
    ASSERT_EQ(m_emulator->Start(), 0);
    qlntest::WriteRemoteScannerFiles(m_root.root(), "QLNEMU-TASKS", m_emulator->CommandPort(0), s.serial);
    SetLogFile(m_root.sub("task.log"));
    m_previousClock = Calport_SetClock(&m_clock.clock());
    static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
    ASSERT_NE(keepLoaded, nullptr);

    ASSERT_EQ(m_s.RegisterAllScanners(), 0);
    int id = 0;
    for (const auto& r : m_s.RegisteredScanners())
      if (r.hardwareType == kNetworkHardware)
        id = r.id;
    ASSERT_GE(id, 100);
    ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    ASSERT_EQ(m_s.ReserveScanner(true), 0);
    ASSERT_EQ(m_s.Diagnostics().EnterTestMode(), 0);
    m_results.Load(m_root.sub("result.ini"));
  }

  void TearDown() override {
    if (!m_emulator)
      return;
    if (CScanner::IsScannerReserved())
      m_s.ReleaseScanner(true);
    m_s.CloseScanner(true);
    Calport_SetClock(m_previousClock);
    SetLogFile("");
    m_emulator->Stop();
    ::unsetenv("QLN_LOWLEVEL_INI");
    CCancel::Reset();
  }

  template <class Task>
  std::unique_ptr<Task> MakeTask(const std::string& section) {
    auto task = std::make_unique<Task>(&m_s);
    task->m_strSection = section;
    task->SetResultStore(true, &m_results);
    return task;
  }

  std::string Result(const std::string& section, const std::string& key) {
    CIni ini;
    ini.Load(m_root.sub("result.ini"));
    return ini.GetString(section, key, "<none>");
  }
  bool Logged(const std::string& line) const {
    TheLog().Flush();
    return ReadFile(m_root.sub("task.log")).find(line) != std::string::npos;
  }
  // The buffers the scanner was written since the log was cleared, in order.
  std::vector<int> WrittenBuffers() const {
    std::vector<int> buffers;
    for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
      if (e.kind == qlnemu::LogKind::Command && e.opcode() == kWriteBuffer && e.status == 0)
        buffers.push_back(e.cdb[2]);
    return buffers;
  }
  void ClearSerialNumber() {
    uint8_t zeros[12] = {};
    ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), zeros, 1, 41, 0, 12), 0);
    ASSERT_EQ(m_s.GetSerialNumber(), "");
  }

  // The library reads its files below one root for the whole process.
  qlntest::LibraryTestRoot m_root;
  plat::ScopedManualClock m_clock;
  plat::Clock* m_previousClock = nullptr;
  std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
  CScanner m_s;
  CIni m_results;
};

}  // namespace qln::worker::testing
