// The backend end to end on a USB scanner: the USB scanner service runs in
// this process on the fake USB scanner (which answers from the emulator's
// scanner model) below a private root; scanimage and the libsane client in
// child processes reach it through the scanner library's USB-service
// transport, and the driver through its USB access class.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "ScannerTestFiles.h"
#include "TiffPageLines.h"
#include "binding/ScanFwd.h"
#include "emulator/test_chart.h"
#include "qlnsane/DriverTrace.h"
#include "qlnsane/UsbWIAScanner.h"
#include "fake_usb_scanner.h"
#include "spanlar_service.h"

// Children are started with this process's environment, so what the tests set with setenv just
// before a start reaches the child.
extern char** environ;

namespace {

// Started with its standard output on a pipe and its errors in a file.
pid_t SpawnScan(const std::vector<std::string>& args, const std::string& errors, int& out) {
  int fds[2];
  // On any failure the caller gets -1 for both the process and the descriptor, and has nothing to
  // close.
  out = -1;
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends are close-on-exec, but the copy made on descriptor 1 is not, so the child keeps
  // its standard output and no other end of the pipe.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  // The pointers refer into args, which outlives the spawn call. The list must end with a null
  // pointer.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) child = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The parent's write end is closed by now; left open, it would keep the reader from ever seeing
  // the end of the output.
  if (child <= 0) {
    ::close(fds[0]);
    return -1;
  }
  // The caller now owns both: it has to close the descriptor and wait for the process.
  out = fds[0];
  return child;
}

// Runs to the end; answers its standard output and puts its exit code in rc.
std::string RunChild(const std::vector<std::string>& args, int& rc, pid_t* pid = nullptr) {
  int out[2];
  // rc stays -1 when the pipe or the start fails, which no exit code of a finished child can be.
  rc = -1;
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  // The program is searched for in PATH, so a plain name such as scanimage works. Standard error
  // isn't redirected and stays that of the test.
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) child = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string all;
  char buf[4096];
  // The output is read to its end before waiting. Waiting first could hang, because a child that
  // fills the pipe blocks until somebody reads.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  if (pid != nullptr) *pid = child;
  int status = 0;
  // A child ended by a signal gives 128 plus the signal's number, for example 139 for signal 11.
  if (child > 0 && ::waitpid(child, &status, 0) == child) rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return all;
}

// The service and the fake device live in the test process, so a test can stop the service at a
// chosen moment while a child is scanning. Logs, settings and traces all go below m_root.
class SaneUsbService : public ::testing::Test {
 protected:
  void SetUp() override {
    qlnemu::ScannerSettings scanner;
    scanner.displayName = "Emulated USB Scanner";
    scanner.serial = "EMUUSB000007";
    m_core = std::make_shared<usbservice::testing::FakeScannerCore>(scanner);
    m_core->controllerThread = true;
    m_backend = std::make_unique<usbservice::testing::FakeUsbBackend>(m_core);
    usbservice::ServiceEnvironment env;
    env.group = ::getegid();
    // The environment takes a plain pointer, so m_backend must outlive the service.
    env.backend = m_backend.get();
    env.logPath = m_root.sub("Spanlar Service.log");
    env.backupPath = m_root.sub("Spanlar Service.bck");
    m_service = std::make_unique<usbservice::CSpanlarservice>(env);
    ASSERT_TRUE(m_service->OnStart({"Spanlar Service", "-t:0"}));
    // Children started before the service is serving might not find the scanner, so each test
    // begins after this wait.
    ASSERT_TRUE(m_service->WaitServing(20000));
    // SANE's dll backend loads the backends named in dll.conf, and SANE_CONFIG_DIR points it at
    // this directory.
    std::ofstream(m_root.sub("dll.conf")) << "qln\n";
    std::ofstream(m_root.sub("qln.conf")) << "# test settings\n";
    ::setenv("SANE_CONFIG_DIR", m_root.path().c_str(), 1);
    ::setenv("TMPDIR", m_root.path().c_str(), 1);
    ::setenv("QLN_TRACELEVEL", "3", 1);
    ::setenv("LD_LIBRARY_PATH", QLN_SANE_BIN, 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
  void TearDown() override {
    ::unsetenv("LD_PRELOAD");
    // A test that stops the service itself also resets the pointer, which keeps it from being
    // stopped twice.
    if (m_service) m_service->OnStop();
  }
  // Every traced process writes to this one log, the children as well as the test itself, so a
  // reader who needs one process must filter by its id.
  std::string Trace() const {
    std::ifstream in(m_root.sub("QLN_WIADRV.log"));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Members are destroyed in reverse order: the service first, then the backend and the core, and
  // the directory holding their files last.
  qlntest::LibraryTestRoot m_root;
  std::shared_ptr<usbservice::testing::FakeScannerCore> m_core;
  std::unique_ptr<usbservice::testing::FakeUsbBackend> m_backend;
  std::unique_ptr<usbservice::CSpanlarservice> m_service;
};

TEST_F(SaneUsbService, TheUsbScannerIsListedOpenedAndItsCapabilitiesRead) {
  int rc = 0;
  const std::string listed = RunChild({QLN_SANE_CLIENT, "list"}, rc);
  ASSERT_EQ(rc, 0) << listed;
  std::smatch m;
  // The first group is the device name, qln: with a number, and the second is the model text,
  // which must contain (USB) with or without a number. Both are reused below.
  ASSERT_TRUE(std::regex_search(listed, m, std::regex("(qln:[0-9]+)\\|Qln\\|([^|\n]*\\(USB[0-9]*\\)[^|\n]*)\\|sheetfed scanner")))
      << listed;
  const std::string name = m[1];
  const std::string model = m[2];

  pid_t pid = 0;
  EXPECT_EQ(RunChild({QLN_SANE_CLIENT, "open", name}, rc, &pid), "open 0\n");
  const std::string trace = Trace();
  EXPECT_NE(trace.find("creating USB scanner"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Enter: UsbWIAScanner::scanInquiryPage()"), std::string::npos);
  std::map<int, std::uint32_t> words;
  std::size_t resolutions = 0;
  // A trace line is a bracketed prefix, the process id, three spaces, the text and a value in
  // brackets; the groups take the id, the text and the value.
  const std::regex line("^\\([^)]*\\) +([0-9]+)   (.*) \\((-?[0-9]+)\\)$");
  std::istringstream lines(trace);
  for (std::string l; std::getline(lines, l);) {
    std::smatch t;
    // The earlier list run wrote to the same log, so lines of other processes are passed over.
    if (!std::regex_match(l, t, line) || std::stoi(t[1]) != pid) continue;
    const std::string text = t[2];
    // Values are printed signed and turned back into 32-bit words: a printed -1 becomes
    // 0xFFFFFFFF.
    std::smatch w;
    if (std::regex_match(text, w, std::regex("sane_qln_open: capability ([0-9]+)")))
      words[std::stoi(w[1])] = static_cast<std::uint32_t>(std::stol(t[3]));
    if (text == "sane_qln_open: resolution") ++resolutions;
  }
  // Not the all-zero table of an access object that reads nothing.
  const qlnemu::ScannerSettings emulated;
  // A capability missing from the trace reads as 0 here, because the map creates the entry on
  // access.
  EXPECT_EQ(words[20], emulated.widthUnits);
  EXPECT_EQ(words[28], emulated.windowLength);
  EXPECT_GT(words[43], 0u);
  EXPECT_GT(resolutions, 0u);

  // The checks above have already run at this point; a machine without scanimage skips only the
  // rest.
  if (::access("/usr/bin/scanimage", X_OK) != 0) GTEST_SKIP() << "scanimage missing (sane-utils)";
  // The preload is set for this one child and removed right after, so the other children start
  // without it. An empty setting means that none is needed.
  if (std::string(QLN_SANE_RUNTIME).size() > 0) ::setenv("LD_PRELOAD", QLN_SANE_RUNTIME, 1);
  const std::string out = RunChild({"scanimage", "-L"}, rc);
  ::unsetenv("LD_PRELOAD");
  EXPECT_EQ(rc, 0) << out;
  // Name and model come from the client's listing, so scanimage must report the same device under
  // the same words.
  EXPECT_NE(out.find("device `" + name + "' is a Qln " + model + " sheetfed scanner"), std::string::npos) << out;
  if (std::string(QLN_SANE_RUNTIME).size() > 0) ::setenv("LD_PRELOAD", QLN_SANE_RUNTIME, 1);
  const std::string options = RunChild({"scanimage", "-A", "-d", name}, rc);
  ::unsetenv("LD_PRELOAD");
  EXPECT_EQ(rc, 0) << options;
  EXPECT_NE(options.find("--synchronize"), std::string::npos) << options;
}

// The USB access class over the library in this process: the colour window
// scanned through the service is the model's chart; with the service stopped
// during the read, the data phase fails and the read answers its error.
TEST_F(SaneUsbService, TheUsbClassScansTheChartAndAStoppedServiceFailsTheDataPhase) {
  using namespace qln::sane;
  // This handle is never closed, so the library stays mapped until the process ends, whatever
  // ScanFwd_CloseLib releases.
  static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
  ASSERT_NE(keepLoaded, nullptr);
  ASSERT_EQ(ScanFwd_OpenLib(), 0);
  int handle = 0;
  int open = 0;
  int walked = 0;
  bool found = false;
  // The last argument is 1 for the first scanner and 0 for each next one. The walk gives up after
  // 100 entries, so a list that never ends can't hang the test, and on a match handle keeps the
  // scanner found.
  for (int r = ScanFwd_GetNextScanner(&handle, &open, 1); r == 0 && walked < 100;
       r = ScanFwd_GetNextScanner(&handle, &open, 0), ++walked)
    if (ScanFwd_GetHardwareType(handle) == 5) {
      found = true;
      break;
    }
  ASSERT_TRUE(found);
  ASSERT_EQ(ScanFwd_OpenScanner(handle), 0);
  DriverTrace::SetLevel(kTraceCalls);
  {
    // The inner block makes sure that the exchange and the scanner are gone before the handle they
    // use is closed.
    LibraryUsbExchange exchange(handle);
    UsbWIAScanner scanner(exchange, handle);
    ASSERT_EQ(scanner.Initialize(), 0);
    scanner.SetReady(true);
    ASSERT_EQ(scanner.SetXYResolution(150, 150), 0);
    ASSERT_EQ(scanner.SetDataType(WIA_DATA_COLOR), 0);
    ASSERT_EQ(scanner.SetSelectionArea(0, 0, 300, 150), 0);
    scanner.StartScan();
    // StartScan's outcome is read from LastError, here and for the second scan.
    ASSERT_EQ(scanner.LastError().code, 0);
    const std::uint32_t lineBytes = scanner.LineSize();
    // 300 pixels of three bytes make 900. A line may be longer, so LineSize() is used as the step
    // from line to line and just the first 900 bytes are compared.
    ASSERT_GE(lineBytes, 900u);
    const std::size_t total = 150 * static_cast<std::size_t>(lineBytes);
    std::vector<std::uint8_t> page(total);
    for (std::size_t at = 0; at < total;) {
      std::uint32_t count = 0;
      // Each read asks for no more than the transfer buffer holds or the page still lacks, and may
      // deliver less. A count of 0 fails the test, since the loop would otherwise not advance.
      const auto want = static_cast<std::int32_t>(std::min<std::size_t>(scanner.TransferBufferSize(), total - at));
      ASSERT_EQ(scanner.ReadImageData(page.data() + at, want, &count), 0) << at;
      ASSERT_GT(count, 0u);
      at += count;
    }
    EXPECT_EQ(scanner.StopScan(), 0);
    qlnemu::ImageGeometry g;
    g.dpiX = g.dpiY = 150;
    // Width and length are in 1/1200 inch: 300 pixels at 150 dpi are 2 inches, 2400 units, and 150
    // lines are 1 inch, 1200 units.
    g.width = 2400;
    g.length = 1200;
    g.colour = true;
    g.bitsPerSample = 8;
    std::vector<std::uint8_t> line(900);
    for (std::size_t i = 0; i < 150; ++i) {
      qlnemu::RenderChartLine(g, 36 * 1200, i, line);
      ASSERT_TRUE(std::equal(line.begin(), line.end(), page.data() + i * lineBytes)) << "line " << i;
    }

    // The service stops in the middle of the next scan.
    scanner.StartScan();
    ASSERT_EQ(scanner.LastError().code, 0);
    std::uint32_t count = 0;
    // One line is read successfully first, which proves that the scan was running when the service
    // stops.
    ASSERT_EQ(scanner.ReadImageData(page.data(), static_cast<std::int32_t>(lineBytes), &count), 0);
    m_service->OnStop();
    m_service.reset();
    // Set to 7 so that the 0 expected below shows the failed read writes the count.
    count = 7;
    EXPECT_NE(scanner.ReadImageData(page.data(), static_cast<std::int32_t>(lineBytes), &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(scanner.LastError().code, 0);
  }
  DriverTrace::SetLevel(0);
  // The trace file is closed before Trace() reads it further down, so the lines of this process
  // are in it.
  DriverTrace::CloseTraceFile();
  ScanFwd_CloseScanner(handle);
  ScanFwd_CloseLib();
  EXPECT_NE(Trace().find("UsbWIAScanner data phase failed"), std::string::npos);
}

// scanimage through the USB access class: a colour page at 150 dpi is the
// model's chart for its window, and SANE's own backend test passes.
TEST_F(SaneUsbService, ScanimageWritesTheChartAsTiffAndTheBackendTestPasses) {
  if (::access("/usr/bin/scanimage", X_OK) != 0) GTEST_SKIP() << "scanimage missing (sane-utils)";
  int rc = 0;
  const std::string listed = RunChild({QLN_SANE_CLIENT, "list"}, rc);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(listed, m, std::regex("(qln:[0-9]+)\\|Qln\\|[^|\n]*\\(USB[0-9]*\\)"))) << listed;
  const std::string name = m[1];
  // 600 by 300 pixels at 150 dpi, a window of 4 by 2 inches.
  const int dpi = 150, w = 4 * dpi, h = 2 * dpi;
  const std::string file = m_root.sub("usb-page.tif");
  if (std::string(QLN_SANE_RUNTIME).size() > 0) ::setenv("LD_PRELOAD", QLN_SANE_RUNTIME, 1);
  const std::string out = RunChild({"scanimage", "-d", name, "--mode", "Color", "--resolution", "150", "--y-resolution",
                                    "150", "-x", std::to_string(w), "-y", std::to_string(h), "--format=tiff", "-o", file},
                                   rc);
  ::unsetenv("LD_PRELOAD");
  ASSERT_EQ(rc, 0) << out;
  TiffLines lines;
  ASSERT_TRUE(ReadTiffPage(file, lines));
  EXPECT_EQ(lines.width, w);
  EXPECT_EQ(lines.height, h);
  qlnemu::ImageGeometry g;
  g.dpiX = g.dpiY = dpi;
  // Pixels are converted to 1/1200 inch: 600 * 1200 / 150 = 4800 and 300 * 1200 / 150 = 2400.
  g.width = static_cast<std::uint32_t>(w * 1200 / dpi);
  g.length = static_cast<std::uint32_t>(h * 1200 / dpi);
  g.colour = true;
  g.bitsPerSample = 8;
  std::string chart;
  std::vector<std::uint8_t> line(g.BytesPerLine());
  for (int i = 0; i < h; ++i) {
    qlnemu::RenderChartLine(g, 36 * 1200, static_cast<std::uint64_t>(i), line);
    // Only the 600 * 3 = 1800 bytes of pixels are kept from each line, whatever BytesPerLine()
    // adds to them.
    chart.append(reinterpret_cast<const char*>(line.data()), static_cast<std::size_t>(w) * 3);
  }
  // The sizes must agree first, because the comparison below walks the second image by the length
  // of the first.
  ASSERT_EQ(lines.image.size(), chart.size());
  // This is the offset of the first differing byte, or the full size when the images are equal.
  // Divided by 1800 it gives the line.
  const auto diff = std::mismatch(chart.begin(), chart.end(), lines.image.begin()).first - chart.begin();
  EXPECT_EQ(static_cast<std::size_t>(diff), chart.size()) << "first difference at byte " << diff;
  EXPECT_NE(Trace().find("Enter: UsbWIAScanner::scanRead()"), std::string::npos);

  if (std::string(QLN_SANE_RUNTIME).size() > 0) ::setenv("LD_PRELOAD", QLN_SANE_RUNTIME, 1);
  const std::string tested = RunChild({"scanimage", "-d", name, "-T", "--resolution", "100", "-x", "200", "-y", "100"}, rc);
  ::unsetenv("LD_PRELOAD");
  EXPECT_EQ(rc, 0) << tested;
}

// The service stops while scanimage reads a page: the data phase fails and
// scanimage's read ends with SANE_STATUS_IO_ERROR.
TEST_F(SaneUsbService, TheServiceStoppedDuringAScanimageScanEndsTheReadWithAnIoError) {
  if (::access("/usr/bin/scanimage", X_OK) != 0) GTEST_SKIP() << "scanimage missing (sane-utils)";
  int rc = 0;
  const std::string listed = RunChild({QLN_SANE_CLIENT, "list"}, rc);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(listed, m, std::regex("(qln:[0-9]+)\\|Qln\\|[^|\n]*\\(USB[0-9]*\\)"))) << listed;
  const std::string name = m[1];
  const std::string errors = m_root.sub("scanimage.err");
  int out = -1;
  if (std::string(QLN_SANE_RUNTIME).size() > 0) ::setenv("LD_PRELOAD", QLN_SANE_RUNTIME, 1);
  // A page far larger than the pipe and the backend's queue, so the scan is
  // still running when the service goes.
  const pid_t pid = SpawnScan({"scanimage", "-d", name, "--mode", "Color", "--resolution", "300", "--y-resolution", "300",
                               "--format=pnm"},
                              errors, out);
  ::unsetenv("LD_PRELOAD");
  ASSERT_GT(pid, 0);
  char buf[65536];
  // This blocks until scanimage has written its first bytes, so the stop that follows falls into a
  // scan already under way.
  ASSERT_GT(::read(out, buf, sizeof buf), 0);
  m_service->OnStop();
  m_service.reset();
  // The pipe is drained to its end, as scanimage could otherwise block on a full pipe and never
  // exit, leaving waitpid to hang.
  while (::read(out, buf, sizeof buf) > 0) {
  }
  ::close(out);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // scanimage has to exit by itself with an error code; being ended by a signal doesn't count.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  std::ifstream in(errors);
  std::stringstream ss;
  ss << in.rdbuf();
  // SANE's text of SANE_STATUS_IO_ERROR.
  EXPECT_NE(ss.str().find("Error during device I/O"), std::string::npos) << ss.str();
  EXPECT_NE(Trace().find("UsbWIAScanner data phase failed"), std::string::npos);
}

}  // namespace
