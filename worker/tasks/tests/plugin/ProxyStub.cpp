// Stand-in plug-ins of the proxy task tests. Every item tells the test
// program what happens to it (made, named, run with what, deleted) through
// the function QlnProxyStubEvent that the test program exports; a run's
// result is that function's answer, and a run may throw when it throws.
// QLN_STUB_SET compiles the items of one plug-in: 1 three items of the three
// kinds, 2 the one item of "Task.dll", 3 the items of Wearloop, 4 to 11 the
// items of the catalogue's plug-ins under their titles (Panelprobe,
// Checkbench, Sidetrim, Optotune, Kestro, Guidecheck, Primetune, Basecheck).
#include <dlfcn.h>

#include <memory>
#include <string>

#include "plugins/BaseTestItem.h"

namespace {

using EventFunction = int (*)(const char* event, const void* host, const void* data, int handle);

int Tell(const std::string& event, const void* host = nullptr, const void* data = nullptr, int handle = -1) {
  const auto tell = reinterpret_cast<EventFunction>(dlsym(RTLD_DEFAULT, "QlnProxyStubEvent"));
  return tell ? tell(event.c_str(), host, data, handle) : 0;
}

std::string Flag(bool value) { return value ? "1" : "0"; }

class Plain : public BaseTestItem {
 public:
  explicit Plain(std::string name) : m_name(std::move(name)) { Tell("new " + m_name); }
  ~Plain() override { Tell("delete " + m_name); }
  std::string* GetName() override {
    Tell("name " + m_name);
    return new std::string(m_name);
  }
  QlnResult Run(int handle) override { return static_cast<QlnResult>(Tell("run " + m_name, nullptr, nullptr, handle)); }
  QlnResult RunDirect(int handle) override {
    return static_cast<QlnResult>(Tell("direct " + m_name, nullptr, nullptr, handle));
  }

 private:
  std::string m_name;
};

class Host : public BaseTestItem3 {
 public:
  explicit Host(std::string name) : m_name(std::move(name)) { Tell("new " + m_name); }
  ~Host() override { Tell("delete " + m_name); }
  std::string* GetName() override {
    Tell("name " + m_name);
    return new std::string(m_name);
  }
  QlnResult Run(int handle) override {
    return static_cast<QlnResult>(Tell("run " + m_name, m_pHostObject, m_pHostData, handle));
  }

 private:
  std::string m_name;
};

class Panel : public BaseTestItem2 {
 public:
  explicit Panel(std::string name) : m_name(std::move(name)) { Tell("new " + m_name); }
  ~Panel() override { Tell("delete " + m_name); }
  std::string* GetName() override {
    Tell("name " + m_name);
    return new std::string(m_name);
  }
  QlnResult RunDirect(int handle) override {
    return static_cast<QlnResult>(Tell("direct " + m_name, m_pSettings, m_pResults, handle));
  }
  QlnResult Run(int handle) override {
    return static_cast<QlnResult>(Tell("run " + m_name + " start=" + Flag(m_bAutoStart) + " close=" +
                                           Flag(m_bAutoClose),
                                       m_pSettings, m_pResults, handle));
  }

 private:
  std::string m_name;
};

}  // namespace

extern "C" CTestItemList* MakeInstanceOfDerrivedClass() {
  auto* list = new CTestItemList;
#if QLN_STUB_SET == 1
  list->AddTail(std::make_unique<Plain>("1. Plain"));
  list->AddTail(std::make_unique<Host>("2. Host"));
  list->AddTail(std::make_unique<Panel>("3. Panel"));
#elif QLN_STUB_SET == 2
  list->AddTail(std::make_unique<Host>("Set MAC Address"));
#elif QLN_STUB_SET == 3
  list->AddTail(std::make_unique<Host>("F30. Open/Close Test"));
  list->AddTail(std::make_unique<Host>("F32. Open/Close ATAC Test"));
  list->AddTail(std::make_unique<Host>("F31. Paper Wear Test"));
  list->AddTail(std::make_unique<Host>("F29. Power Cycling"));
#elif QLN_STUB_SET == 4
  for (const char* title : {"47. Interactive LED Test", "45. Interactive Key Test", "46. Interactive Sensor Test",
                            "55. Fan Speed Test"})
    list->AddTail(std::make_unique<Panel>(title));
#elif QLN_STUB_SET == 5
  for (const char* title : {"52. Clean Scanner", "64. Check Visually", "65. Check Sound", "68. Check USB 3",
                            "70. Check User Confirm", "72. A2 CIS Jig Test", "51. CIS Focus Jig Test",
                            "69. CIS Element", "66. Measure Wavelength", "56. Check QR Code", "53. CIS Match Test",
                            "54. IT8 Match Test", "62. Visual image Quality", "63. Set Model"})
    list->AddTail(std::make_unique<Host>(title));
#elif QLN_STUB_SET == 6
  // Sidetrim offers neither the scan-line positioning nor the mirror
  // carriage adjustment.
  list->AddTail(std::make_unique<Host>("61. A2 Light Path Adjustment"));
  list->AddTail(std::make_unique<Host>("60. A2 Camera Adjustment Collection"));
#elif QLN_STUB_SET == 7
  list->AddTail(std::make_unique<Host>("9. Camera Adjustment"));
#elif QLN_STUB_SET == 8
  list->AddTail(std::make_unique<Plain>("Camera Adjustment Tool"));
#elif QLN_STUB_SET == 9
  list->AddTail(std::make_unique<Panel>("28. Original Guide Sensor Test"));
  list->AddTail(std::make_unique<Panel>("74. OTAC Adjustment Wizard"));
#elif QLN_STUB_SET == 10
  list->AddTail(std::make_unique<Host>("F35. Measure Calibration Sheet"));
#elif QLN_STUB_SET == 11
  list->AddTail(std::make_unique<Plain>("Q6. Test Basic Calibration"));
#endif
  return list;
}
