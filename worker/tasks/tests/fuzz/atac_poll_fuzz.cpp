// Fuzz target of the ATAC calibration task's lid check and poll over the
// scripted stand-in library: arbitrary status records and receive answers.
// The task must end (the poll is bounded on the manual clock), with one of
// its results, and read nothing outside the records it was given.
//
// Input: byte 0 run count (low 2 bits), factory limits (bit 2), cancel at
// a poll (bit 3), the start refused (bit 4); byte 1 the pause in seconds;
// byte 2 the status record's length; then that many record bytes; then
// receive answers of one code byte and 66 answer bytes each.
#include <cstddef>
#include <cstdint>

#include "ScriptedScanner.h"
#include "Sharedstate/RunFlags.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "tasks/TaskCalibrateATAC.h"

namespace {

qlntest::ScriptedScanner g_scanner;

int Code(uint8_t selector) {
  switch (selector % 8) {
    case 1: return 0x2616;
    case 2: return 0x52616;
    case 3: return 2;
    case 4: return 0x3A00;
    default: return 0;
  }
}

bool Known(int result) {
  for (const int entry : {120, 958, 1048})
    if (result == static_cast<int>(ToQlnResult(entry)))
      return true;
  return result == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallFakeScanner(&g_scanner);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qlntest::FuzzReader in{data, size};
  const uint8_t flags = in.Byte();
  const uint8_t pause = in.Byte();
  const uint8_t length = in.Byte();
  g_scanner.commands.clear();
  g_scanner.diagnostics.clear();
  g_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
  for (int page : {0xC0, 0xC1, 0xC3})
    g_scanner.pages[page] = qlntest::MakePage(page, 255);
  g_scanner.lastRead[0x80 << 16] = {0, in.Take(length)};
  const bool refuse = (flags & 0x10) != 0;
  g_scanner.onCommand = [refuse](const qlntest::Command& c) {
    g_scanner.sendDiagnosticResult =
        refuse && c.op == "senddiag" && c.data.size() >= 2 && c.data[1] == 0x20 ? 0x3A00 : 0;
  };
  int polls = 0;
  while (in.at < in.size && polls < 64) {
    const int code = Code(in.Byte());
    g_scanner.diagnostics.push_back({code, in.Take(66)});
    ++polls;
  }

  plat::ScopedManualClock clock;
  CCancel::Reset();
  if ((flags & 8) != 0)
    CCancel::RequestCancel();
  CScanner scanner;
  scanner.AttachHandle(100);
  CIni store;
  {
    qln::worker::CTaskCalibrateATAC task(&scanner);
    task.m_nRunCount = flags & 3;
    task.m_nPauseSeconds = pause % 30;
    task.m_bFactoryLimits = (flags & 4) != 0;
    task.SetResultStore(true, &store);
    task.m_strSection = "CalibrateATAC";
    int result = task.PreTask();
    if (result == 0)
      result = task.DoTaskUnsafe();
    if (!Known(result))
      __builtin_trap();
    task.SaveResultSpecial();
    if (store.GetValues("CalibrateATAC", "ATAC_Calibration_Up").size() != 11)
      __builtin_trap();
  }
  CCancel::Reset();
  g_scanner.onCommand = nullptr;
  return 0;
}
