// What the stand-in plug-ins of tests/plugin/ProxyStub.cpp tell the test
// program: each event in order, with the caption and the command count of
// the emulated scanner at a run, and the answer their runs give.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qln::worker::testing {

struct StubEvent {
  std::string text;
  const void* host = nullptr;
  const void* data = nullptr;
  int handle = -1;
  std::string caption;  // the process's caption during a run
};

struct StubEvents {
  std::vector<StubEvent> events;
  // Called at every run (events beginning with "run " or "direct "); its
  // answer is the run's result. It may throw.
  std::function<int(const StubEvent&)> onRun;

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const StubEvent& e : events)
      texts.push_back(e.text);
    return texts;
  }
  // The run events only.
  std::vector<StubEvent> Runs() const {
    std::vector<StubEvent> runs;
    for (const StubEvent& e : events)
      if (e.text.rfind("run ", 0) == 0 || e.text.rfind("direct ", 0) == 0)
        runs.push_back(e);
    return runs;
  }
  void Clear() {
    events.clear();
    onRun = nullptr;
  }
};

StubEvents& Stub();

// A run answer that keeps the run's text and a copy of the record the item
// was handed as its host object; 1 when it was handed none.
template <class Record>
std::function<int(const StubEvent&)> KeepHostRecord(std::string& run, Record& seen) {
  return [&run, &seen](const StubEvent& e) {
    run = e.text;
    const auto* record = static_cast<const Record*>(e.host);
    if (record == nullptr)
      return 1;
    seen = *record;
    return 0;
  };
}

}  // namespace qln::worker::testing
