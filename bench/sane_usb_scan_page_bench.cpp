// The whole scan through the SANE backend against the library's own client on
// a USB scanner: the USB scanner service runs in this process on the fake USB
// scanner (answering from the emulator's scanner model) below a private root;
// scanimage (libsane's dll loader, the backend and its USB access class) and
// qln-scan-page, in child processes, each scan the same 24 x 12 inch colour
// page at 300 dpi through the service, in one run, alternating, each best of
// three. Prints both times and the ratio (goal: the backend within 1.25 times
// the client's time); exits 1 when the goal is missed or a scan fails.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "child_run.h"
#include "fake_usb_scanner.h"
#include "spanlar_service.h"

namespace {

constexpr int kDpi = 300, kWidthInches = 24, kLengthInches = 12;

}  // namespace

int main() {
  if (::access("/usr/bin/scanimage", X_OK) != 0) {
    std::printf("scanimage missing (sane-utils): skipped\n");
    return 0;
  }
  qlntest::LibraryTestRoot root;
  qlnemu::ScannerSettings scanner;
  scanner.displayName = "Bench USB Scanner";
  scanner.serial = "SANEUSBB0001";
  auto core = std::make_shared<usbservice::testing::FakeScannerCore>(scanner);
  // The device completes its transfers on a thread of its own, as a host
  // controller does.
  core->controllerThread = true;
  usbservice::testing::FakeUsbBackend backend(core);
  usbservice::ServiceEnvironment env;
  env.group = ::getegid();
  env.backend = &backend;
  env.logPath = root.sub("Spanlar Service.log");
  env.backupPath = root.sub("Spanlar Service.bck");
  usbservice::CSpanlarservice service(env);
  if (!service.OnStart({"Spanlar Service", "-t:0"}) || !service.WaitServing(20000)) {
    std::fprintf(stderr, "the USB scanner service did not start\n");
    return 1;
  }
  // No network search: the service's scanner is the only one.
  const std::string ini = root.sub("QlnLowLevel64.INI");
  std::ofstream(ini) << "[IP]\nAutoIP=none\n[LOG]\nTRACELEVEL=0\n";
  ::setenv("QLN_LOWLEVEL_INI", ini.c_str(), 1);
  std::ofstream(root.sub("dll.conf")) << "qln\n";
  std::ofstream(root.sub("qln.conf")) << "# bench settings\n";
  ::setenv("SANE_CONFIG_DIR", root.path().c_str(), 1);
  ::setenv("TMPDIR", root.path().c_str(), 1);
  ::setenv("QLN_TRACELEVEL", "0", 1);
  ::setenv("LD_LIBRARY_PATH", QLN_SANE_BIN, 1);
  ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  const std::string runtime = QLN_SANE_RUNTIME;
  auto saneEnvironment = [&](bool on) {
    if (on && !runtime.empty()) ::setenv("LD_PRELOAD", runtime.c_str(), 1);
    else ::unsetenv("LD_PRELOAD");
  };
  std::string listed;
  saneEnvironment(true);
  qlnbench::Run({"scanimage", "-f", "%d|%m%n"}, &listed);
  saneEnvironment(false);
  std::smatch m;
  if (!std::regex_search(listed, m, std::regex("(qln:[0-9]+)\\|[^\n]*\\(USB[0-9]*\\)"))) {
    std::fprintf(stderr, "scanimage lists no qln USB scanner: %s\n", listed.c_str());
    service.OnStop();
    return 1;
  }
  const std::string device = m[1];
  const int w = kDpi * kWidthInches, h = kDpi * kLengthInches;
  const off_t bytes = static_cast<off_t>(w) * h * 3;
  const std::string sanePage = root.sub("sane.pnm");
  const std::string clientPage = root.sub("client.pnm");
  const std::vector<std::string> saneScan = {"scanimage", "-d", device, "--mode", "Color", "--resolution",
                                             std::to_string(kDpi), "--y-resolution", std::to_string(kDpi), "-x",
                                             std::to_string(w), "-y", std::to_string(h), "--format=pnm", "-o", sanePage};
  const std::vector<std::string> clientScan = {QLN_SCAN_PAGE, "-c", "-r", std::to_string(kDpi), "-w",
                                               std::to_string(kWidthInches), "-l", std::to_string(kLengthInches),
                                               clientPage};
  // Alternating, so both see the same state of the machine.
  double sane = 1e30, client = 1e30;
  bool failed = false;
  for (int i = 0; i < 3 && !failed; ++i) {
    saneEnvironment(true);
    const double s = qlnbench::Timed(saneScan, sanePage, bytes);
    saneEnvironment(false);
    const double c = qlnbench::Timed(clientScan, clientPage, bytes);
    failed = s < 0 || c < 0;
    sane = std::min(sane, s);
    client = std::min(client, c);
  }
  service.OnStop();
  if (failed) return 1;
  const double ratio = sane / client;
  std::printf("whole USB scan %d x %d inch colour at %d dpi through the USB scanner service: scanimage %.3f s, "
              "qln-scan-page %.3f s, ratio %.3f (goal 1.25)\n",
              kWidthInches, kLengthInches, kDpi, sane, client, ratio);
  return ratio <= 1.25 ? 0 : 1;
}
