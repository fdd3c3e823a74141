// Fuzz target of the scanner checks' reading and judging steps over the
// scripted stand-in library: the motor stall test's status records, the
// temperature byte, the usage record, the self test's reply and diagnostic
// error list, and the Ethernet loopback's results, each of arbitrary bytes
// and lengths. Every task must end (each wait is bounded on the manual
// clock) with one of its results and read nothing outside the answers.
//
// Input: byte 0 the task (0 motor stall, 1 temperature, 2 temperature
// areas, 3 self test, 4 loopback); byte 1 a parameter (limits, cameras,
// threshold, timeout); then answers of one code byte, one length byte and
// that many bytes each.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ScriptedScanner.h"
#include "Sharedstate/RunFlags.h"
#include "checks/TaskCheckScannerSelfTest.h"
#include "checks/TaskEthernetLoopbackTest.h"
#include "checks/TaskMotorStallTest.h"
#include "checks/TaskTemperatureChecks.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"

namespace {

qlntest::ScriptedScanner g_scanner;

int Code(uint8_t selector) {
  switch (selector % 8) {
    case 1: return 2;
    case 2: return 0x3A00;
    case 3: return 0x1234;
    default: return 0;
  }
}

qlntest::Answer Next(qlntest::FuzzReader& in) {
  const int code = Code(in.Byte());
  const uint8_t length = in.Byte();
  return {code, in.Take(length)};
}

qlntest::Bytes Ready() {
  qlntest::Bytes r(21, 0);
  r[0] = 4;
  r[1] = 0x30;
  return r;
}

int Entry(int number) { return static_cast<int>(ToQlnResult(number)); }

void Quiet(plat::NotifyKind, const std::string&, const std::string&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallFakeScanner(&g_scanner);
  plat::SetNotifyHandler(&Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qlntest::FuzzReader in{data, size};
  const uint8_t which = in.Byte() % 5;
  const uint8_t parameter = in.Byte();
  g_scanner.commands.clear();
  g_scanner.diagnostics.clear();
  g_scanner.reads.clear();
  g_scanner.lastRead.clear();
  g_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
  for (int page : {0xC0, 0xC1, 0xC3})
    g_scanner.pages[page] = qlntest::MakePage(page, 255);
  g_scanner.pages[0xC1][19] = static_cast<uint8_t>(parameter % 12);
  for (int i = 0; i < 4; ++i)
    g_scanner.pages[0xC0][static_cast<size_t>(191 + i)] = 0;
  g_scanner.lastRead[0x80 << 16] = {0, Ready()};

  plat::ScopedManualClock clock;
  CCancel::Reset();
  CScanner scanner;
  scanner.AttachHandle(100);
  CIni store;
  int result = 0;
  switch (which) {
    case 0: {
      auto& queue = g_scanner.reads[0x80 << 16];
      for (int i = 0; i < 64 && in.at < in.size; ++i)
        queue.push_back(Next(in));
      qln::worker::CTaskMotorStallTest task(&scanner);
      task.SetResultStore(true, &store);
      task.m_strSection = "MotorStallTest";
      task.m_dTestLengthInch = parameter & 0x80 ? 0 : 12;
      task.m_iPaperMoveTimeoutSec = parameter % 3;
      task.m_dPositionDiffLimitInch = 0.05;
      task.m_dMeasuredSpeedLimitIps = 16;
      result = task.DoTaskUnsafe();
      task.SaveResultSpecial();
      break;
    }
    case 1: {
      g_scanner.lastRead[0x87 << 16 | 4] = Next(in);
      qln::worker::CTaskCheckActualSensorTemperature task(&scanner);
      task.SetResultStore(true, &store);
      task.m_strSection = "CheckActualSensorTemperature";
      task.m_Check.m_iMinimum = parameter % 50;
      task.m_Check.m_iMaximum = parameter;
      result = task.DoTaskUnsafe();
      task.SaveResultSpecial();
      const int t = task.m_Check.m_iActualTemperature;
      if (t < -10 || t > 255)
        __builtin_trap();
      break;
    }
    case 2: {
      g_scanner.lastRead[0x82 << 16] = {Code(in.Byte()), in.Take(200)};
      qln::worker::CTaskTempSensor task(&scanner);
      task.SetResultStore(true, &store);
      task.m_strSection = "TempSensor";
      for (int i = 0; i < qln::worker::kTemperatureAreaCount; ++i)
        task.m_Required[static_cast<size_t>(i)] = (parameter >> (i % 8) & 1) != 0 && i < 4;
      task.m_iThreshold = static_cast<int8_t>(parameter);
      result = task.DoTaskUnsafe();
      if (result != 0 && result != Entry(1030) && result != Entry(1040))
        __builtin_trap();
      break;
    }
    case 3: {
      g_scanner.diagnostics.push_back(Next(in));
      g_scanner.diagnostics.push_back(Next(in));
      g_scanner.lastRead[0x83 << 16 | 0x10] = Next(in);
      qln::worker::CTaskCheckScannerSelfTest task(&scanner);
      task.SetResultStore(true, &store);
      task.m_strSection = "CheckScannerSelfTest";
      task.m_iLimitLightTest = parameter % 64;
      result = task.DoTaskUnsafe();
      task.SaveResultSpecial();
      if (task.m_LightTest.size() > 8)
        __builtin_trap();
      break;
    }
    default: {
      for (int i = 0; i < 300 && in.at < in.size; ++i)
        g_scanner.diagnostics.push_back(Next(in));
      if (g_scanner.diagnostics.empty())
        g_scanner.diagnostics.push_back({0, {}});
      qln::worker::CTaskEthernetLoopbackTest task(&scanner);
      task.SetResultStore(true, &store);
      task.m_strSection = "EthernetLoopbackTest";
      const uint64_t start = clock.clock().NowMs();
      result = task.DoTaskUnsafe();
      // Two exchanges of at most 120 polls a second apart.
      if (clock.clock().NowMs() - start > 2 * 120 * 1000)
        __builtin_trap();
      break;
    }
  }
  (void)result;
  CCancel::Reset();
  return 0;
}
