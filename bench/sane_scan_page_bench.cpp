// The whole scan through the SANE backend against the library's own client:
// scanimage (libsane's dll loader, the backend, its acquisition thread and
// sink) and qln-scan-page each scan the same 24 x 12 inch colour page at
// 300 dpi from the scanner emulator on loopback, in one run, each best of
// three. Prints both times and the ratio (goal: the backend within 1.25
// times the client's time); exits 1 when the goal is missed or a scan fails.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "child_run.h"
#include "emulator/scanner_emulator.h"

namespace {

constexpr char kSerial[] = "SANEBENCH001";
constexpr int kDpi = 300, kWidthInches = 24, kLengthInches = 12;

// The best of three runs in seconds; negative when a run failed or wrote no
// page of the expected size.
double Best(const std::vector<std::string>& args, const std::string& file, off_t atLeast) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const double s = qlnbench::Timed(args, file, atLeast);
    if (s < 0) return -1;
    best = std::min(best, s);
  }
  return best;
}

}  // namespace

int main() {
  if (::access("/usr/bin/scanimage", X_OK) != 0) {
    std::printf("scanimage missing (sane-utils): skipped\n");
    return 0;
  }
  qlntest::LibraryTestRoot root;
  qlnemu::EmulatorSettings settings;
  settings.address = "127.0.0.1";
  settings.discovery = false;
  settings.scanners[0].hostName = "QLNEMU-SANEB";
  settings.scanners[0].serial = kSerial;
  qlnemu::CScannerEmulator emulator(settings);
  if (emulator.Start() != 0) {
    std::fprintf(stderr, "the emulator did not start\n");
    return 1;
  }
  qlntest::WriteRemoteScannerFiles(root.root(), "QLNEMU-SANEB", emulator.CommandPort(0), kSerial);
  std::ofstream(root.sub("dll.conf")) << "qln\n";
  std::ofstream(root.sub("qln.conf")) << "# bench settings\n";
  ::setenv("SANE_CONFIG_DIR", root.path().c_str(), 1);
  ::setenv("TMPDIR", root.path().c_str(), 1);
  ::setenv("QLN_TRACELEVEL", "0", 1);
  ::setenv("LD_LIBRARY_PATH", QLN_SANE_BIN, 1);
  ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  if (std::string(QLN_SANE_RUNTIME).size() > 0) ::setenv("LD_PRELOAD", QLN_SANE_RUNTIME, 1);
  std::string listed;
  qlnbench::Run({"scanimage", "-f", "%d%n"}, &listed);
  std::smatch m;
  if (!std::regex_search(listed, m, std::regex("qln:[0-9]+"))) {
    std::fprintf(stderr, "scanimage lists no qln scanner: %s\n", listed.c_str());
    return 1;
  }
  const std::string device = m[0];
  const int w = kDpi * kWidthInches, h = kDpi * kLengthInches;
  const off_t bytes = static_cast<off_t>(w) * h * 3;
  const std::string sanePage = root.sub("sane.pnm");
  const double sane = Best({"scanimage", "-d", device, "--mode", "Color", "--resolution", std::to_string(kDpi),
                            "--y-resolution", std::to_string(kDpi), "-x", std::to_string(w), "-y", std::to_string(h),
                            "--format=pnm", "-o", sanePage},
                           sanePage, bytes);
  ::unsetenv("LD_PRELOAD");
  const std::string clientPage = root.sub("client.pnm");
  const double client = Best({QLN_SCAN_PAGE, "-c", "-r", std::to_string(kDpi), "-w", std::to_string(kWidthInches), "-l",
                              std::to_string(kLengthInches), clientPage},
                             clientPage, bytes);
  emulator.Stop();
  if (sane < 0 || client < 0) return 1;
  const double ratio = sane / client;
  std::printf("whole scan %d x %d inch colour at %d dpi: scanimage %.3f s, qln-scan-page %.3f s, ratio %.3f (goal 1.25)\n",
              kWidthInches, kLengthInches, kDpi, sane, client, ratio);
  return ratio <= 1.25 ? 0 : 1;
}
