// A host of the worker's exports for tests: records every callback, answers
// the questions as told, and runs a test's runner body on the runner thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "run/FidelloWorkerSharedResource.h"
#include "seams/StartParams.h"

namespace qln::worker::testhost {

struct Host {
  std::mutex lock;
  std::vector<int32_t> results;
  std::vector<std::pair<uint64_t, int32_t>> progress;  // (clock ms, value)
  std::vector<int32_t> questions;
  std::vector<std::string> texts;
  bool answer = true;
  const char* textAnswer = nullptr;

  std::vector<int32_t> Results() {
    std::lock_guard<std::mutex> g(lock);
    return results;
  }
  std::vector<int32_t> ProgressValues() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<int32_t> out;
    for (const auto& p : progress)
      out.push_back(p.second);
    return out;
  }
  std::size_t ProgressCount() {
    std::lock_guard<std::mutex> g(lock);
    return progress.size();
  }
};

inline void OnResult(void* user, int32_t code) {
  auto* host = static_cast<Host*>(user);
  std::lock_guard<std::mutex> g(host->lock);
  host->results.push_back(code);
}
inline void OnProgress(void* user, int32_t value) {
  auto* host = static_cast<Host*>(user);
  std::lock_guard<std::mutex> g(host->lock);
  host->progress.emplace_back(plat::CurrentClock().NowMs(), value);
}
inline bool OnQuestion(void* user, int32_t id) {
  auto* host = static_cast<Host*>(user);
  std::lock_guard<std::mutex> g(host->lock);
  host->questions.push_back(id);
  return host->answer;
}
inline const char* OnText(void* user, const char* text) {
  auto* host = static_cast<Host*>(user);
  std::lock_guard<std::mutex> g(host->lock);
  host->texts.emplace_back(text);
  return host->textAnswer;
}

inline void Connect(StartParams& block, Host& host) {
  block.onResult = OnResult;
  block.onProgress = OnProgress;
  block.onQuestion = OnQuestion;
  block.onText = OnText;
  block.user = &host;
}

// The runner body of the test; the installed body calls it.
inline std::function<void(CFidelloWorkerSharedResource&)>& Body() {
  static std::function<void(CFidelloWorkerSharedResource&)> body;
  return body;
}
inline std::atomic<int>& BodyRuns() {
  static std::atomic<int> runs{0};
  return runs;
}
inline void RunBody(CFidelloWorkerSharedResource& shared) {
  ++BodyRuns();
  if (Body())
    Body()(shared);
}

// Waits in real time, without moving the platform clock, until the condition
// holds; the worker thread's passes run on the manual clock meanwhile.
inline void AwaitTrue(const std::function<bool()>& condition) {
  while (!condition())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace qln::worker::testhost
