// The driver's trace file in a folder of the test's own (TMPDIR points
// there), at the level the test asks for; the level and TMPDIR are as they
// were again when it ends.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "qlnsane/DriverTrace.h"

namespace qln::sane::testing {

class TraceFolder {
 public:
  explicit TraceFolder(int level = kTraceInfo) {
    char dir[] = "/tmp/qln_sane_trace_XXXXXX";
    m_dir = ::mkdtemp(dir);
    if (const char* old = std::getenv("TMPDIR")) m_old = old, m_hadOld = true;
    ::setenv("TMPDIR", m_dir.c_str(), 1);
    DriverTrace::CloseTraceFile();
    m_level = DriverTrace::Level();
    DriverTrace::SetLevel(level);
  }
  ~TraceFolder() {
    DriverTrace::CloseTraceFile();
    DriverTrace::SetLevel(m_level);
    if (m_hadOld) ::setenv("TMPDIR", m_old.c_str(), 1);
    else ::unsetenv("TMPDIR");
    std::remove((m_dir + "/QLN_WIADRV.log").c_str());
    ::rmdir(m_dir.c_str());
  }
  TraceFolder(const TraceFolder&) = delete;
  TraceFolder& operator=(const TraceFolder&) = delete;
  // What was written since the last call.
  std::string Take() {
    DriverTrace::CloseTraceFile();
    std::ifstream in(m_dir + "/QLN_WIADRV.log");
    std::stringstream all;
    all << in.rdbuf();
    std::remove((m_dir + "/QLN_WIADRV.log").c_str());
    return all.str();
  }

 private:
  std::string m_dir, m_old;
  bool m_hadOld = false;
  int m_level = 0;
};

}  // namespace qln::sane::testing
