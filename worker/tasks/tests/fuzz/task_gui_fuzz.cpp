// Fuzz target of the value-entry tasks' readers: any bytes as the keys of a
// task's section, read by both forms (no dialog), then checked and folded as
// if every value had been entered. Whatever was read, every position and
// index a definition or an entry holds lies inside what was read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "fuzz_scratch.h"
#include "run/ResultDbDataStructure.h"
#include "tasks/TaskGUI.h"

using namespace qln::worker;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log_InitDisable();
  return 0;
}

namespace {

template <class Task>
void Prepare(Task& task, const std::string& program, CIni& result, qln::worker::CResultDbDataStructure& record) {
  task.m_strProgramFile = program;
  task.m_strProgramSection = "TaskGUI_F";
  task.m_strSection = "TaskGUI_F";
  task.SetResultStore(true, &result);
  task.m_ptrResultDb = &record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CScanner scanner;
  const std::string program = plat::testing::FuzzScratch::File("program.ini");
  const std::string head = "[TaskGUI_F]\r\n";
  std::string text = head + std::string(reinterpret_cast<const char*>(data), size);
  plat::testing::FuzzScratch::WriteFile(program, reinterpret_cast<const uint8_t*>(text.data()), text.size());

  CIni result;
  result.Load(plat::testing::FuzzScratch::File("result.ini"));
  result.SetDelayedSave(true);
  CResultDbDataStructureCvr2 record(7);

  CTaskGUI v1(&scanner);
  Prepare(v1, program, result, record);
  if (v1.PreTask() == 0) {
    if (v1.m_values.empty() || v1.m_values.size() > 99) __builtin_trap();
    v1.PostTask();
    v1.SaveResultSpecial();
    v1.OnTaskEnd();
  } else if (!v1.m_values.empty()) {
    __builtin_trap();
  }

  CTaskGUI_v2 v2(&scanner);
  Prepare(v2, program, result, record);
  if (v2.PreTask() == 0) {
    const std::size_t count = v2.m_values.size();
    if (count > 99) __builtin_trap();
    for (const CLimitEntry& limit : v2.m_limits)
      for (std::size_t k : limit.values)
        if (k >= count) __builtin_trap();
    for (const COutputEntry& output : v2.m_outputs)
      for (std::size_t k : output.values)
        if (k >= count) __builtin_trap();
    v2.PostTask();
    v2.SaveResultSpecial();
    v2.OnTaskEnd();
  }
  return 0;
}
