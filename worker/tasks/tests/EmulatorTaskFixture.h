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

#include "EmulatorStationTest.h"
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

class EmulatorTaskTest : public qlntest::EmulatorStationTest {
 protected:
  static constexpr uint8_t kWriteBuffer = 0x3B;
  static constexpr char kSerial[] = "ABC12345";

  // The emulated scanner before SetUp starts it.
  virtual void Configure(qlnemu::ScannerSettings& scanner) { (void)scanner; }

  void SetUp() override {
    CCancel::Reset();
    ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-TASKS", kSerial, [&](qlnemu::ScannerSettings& s) {
      s.status.warmRebootStates = {{10, 0, 2000}};
      s.status.coldRebootStates = {{7, 0, 4000}};
      Configure(s);
    }));
    ASSERT_NO_FATAL_FAILURE(HookLibrary("task.log"));

    const int id = NetworkScannerId(m_s);
    ASSERT_GE(id, 100);
    ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    ASSERT_EQ(m_s.ReserveScanner(true), 0);
    ASSERT_EQ(m_s.Diagnostics().EnterTestMode(), 0);
    m_results.Load(m_root.sub("result.ini"));
  }

  void TearDown() override {
    if (!m_emulator)
      return;
    StopStation();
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

  CIni m_results;
};

}  // namespace qln::worker::testing
