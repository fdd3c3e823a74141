// The backend end to end: scanimage and a client linked with libsane reach
// the scanner emulator, registered as a network scanner below a private
// root, through libsane's dll loader; a second process's open waits for the
// lock a first process holds.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "emulator/scanner_emulator.h"
#include "emulator/test_chart.h"
#include "TiffPageLines.h"

extern char** environ;

namespace {

constexpr char kSerial[] = "SANE00000002";

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output
  int in = -1;   // its standard input, when kept open
};

Child Spawn(const std::vector<std::string>& args, bool keepInput) {
  int out[2];
  int in[2];
  Child c;
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return c;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (posix_spawnp(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(in[0]);
  c.out = out[0];
  if (keepInput) {
    c.in = in[1];
  } else {
    ::close(in[1]);
  }
  return c;
}

std::string ReadLine(int fd) {
  std::string line;
  char ch = 0;
  while (::read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
  return line;
}

std::string ReadAll(int fd) {
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
  return all;
}

int Finish(Child& c) {
  if (c.in >= 0) ::close(c.in);
  if (c.out >= 0) ::close(c.out);
  int status = 0;
  if (c.pid > 0 && ::waitpid(c.pid, &status, 0) != c.pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs to the end; answers its output and puts its exit code in rc.
std::string RunChild(const std::vector<std::string>& args, int& rc, pid_t* pid = nullptr) {
  Child c = Spawn(args, false);
  if (pid) *pid = c.pid;
  std::string all = ReadAll(c.out);
  rc = Finish(c);
  return all;
}

class SaneEmulator : public ::testing::Test {
 protected:
  void SetUp() override {
    qlnemu::EmulatorSettings settings;
    settings.address = "127.0.0.1";
    settings.discovery = false;
    settings.scanners[0].hostName = "QLNEMU-SANE2";
    settings.scanners[0].serial = kSerial;
    Configure(settings.scanners[0]);
    m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
    ASSERT_EQ(m_emulator->Start(), 0);
    qlntest::WriteRemoteScannerFiles(m_root.root(), "QLNEMU-SANE2", m_emulator->CommandPort(0), kSerial);
    std::ofstream(m_root.sub("dll.conf")) << "qln\n";
    std::ofstream(m_root.sub("qln.conf")) << "# test settings\n";
    ::setenv("SANE_CONFIG_DIR", m_root.path().c_str(), 1);
    ::setenv("TMPDIR", m_root.path().c_str(), 1);
    ::setenv("QLN_TRACELEVEL", "3", 1);
    ::setenv("LD_LIBRARY_PATH", QLN_SANE_BIN, 1);
    // libsane's loader keeps what it loads past the leak check of a child.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
  virtual void Configure(qlnemu::ScannerSettings&) {}
  void TearDown() override {
    ::unsetenv("LD_PRELOAD");
    if (m_emulator) m_emulator->Stop();
  }
  std::string Trace() const {
    std::ifstream in(m_root.sub("QLN_WIADRV.log"));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The client's one device: its name and model.
  void ListOne(std::string& name, std::string& model) {
    int rc = 0;
    const std::string out = RunChild({QLN_SANE_CLIENT, "list"}, rc);
    ASSERT_EQ(rc, 0) << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, std::regex("(qln:[0-9]+)\\|Qln\\|(.+)\\|sheetfed scanner\n"))) << out;
    name = m[1];
    model = m[2];
  }

  qlntest::LibraryTestRoot m_root;
  std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
};

TEST_F(SaneEmulator, ScanimageListsTheScannerByItsDisplayName) {
  std::string name, model;
  ASSERT_NO_FATAL_FAILURE(ListOne(name, model));
  // The model text with the connection in parentheses: the host name.
  EXPECT_NE(model.find("(QLNEMU-SANE2)"), std::string::npos) << model;
  if (::access("/usr/bin/scanimage", X_OK) != 0) GTEST_SKIP() << "scanimage missing (sane-utils)";
  // scanimage itself is not instrumented: the backend's runtime comes first.
  if (std::string(QLN_SANE_RUNTIME).size() > 0) ::setenv("LD_PRELOAD", QLN_SANE_RUNTIME, 1);
  int rc = 0;
  const std::string out = RunChild({"scanimage", "-L"}, rc);
  ::unsetenv("LD_PRELOAD");
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("device `" + name + "' is a Qln " + model + " sheetfed scanner"), std::string::npos) << out;
}

TEST_F(SaneEmulator, OpenReadsTheCapabilitiesAndLocksInNestingOrder) {
  std::string name, model;
  ASSERT_NO_FATAL_FAILURE(ListOne(name, model));
  int rc = 0;
  pid_t pid = 0;
  EXPECT_EQ(RunChild({QLN_SANE_CLIENT, "open", name}, rc, &pid), "open 0\n");
  EXPECT_EQ(rc, 0);
  // Every open the libsane loader passes on by the backend's own name.
  EXPECT_EQ(RunChild({QLN_SANE_CLIENT, "open", "qln:abc"}, rc), "open 4\n");
  EXPECT_EQ(RunChild({QLN_SANE_CLIENT, "open", "qln:-1"}, rc), "open 4\n");

  const qlnemu::ScannerSettings emulated;
  const std::string trace = Trace();
  std::vector<std::string> calls;
  std::vector<std::uint32_t> resolutions;
  std::map<int, std::uint32_t> words;
  const std::regex line("^\\([^)]*\\) +([0-9]+)   (.*) \\((-?[0-9]+)\\)$");
  std::istringstream lines(trace);
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (!std::regex_match(l, m, line) || std::stoi(m[1]) != pid) continue;
    const std::string text = m[2];
    const long value = std::stol(m[3]);
    std::smatch w;
    if (std::regex_match(text, w, std::regex("sane_qln_open: capability ([0-9]+)")))
      words[std::stoi(w[1])] = static_cast<std::uint32_t>(value);
    if (text == "sane_qln_open: resolution") resolutions.push_back(static_cast<std::uint32_t>(value));
    if (text.find("CCQlnWiaDriver::LockDevice") != std::string::npos ||
        text.find("CCQlnWiaDriver::UnLockDevice") != std::string::npos)
      calls.push_back(text);
  }
  const std::vector<std::uint32_t> expected = {100, 150, 200, 300, 400, 600, 1200};
  EXPECT_EQ(resolutions, expected);
  EXPECT_EQ(words[28], emulated.windowLength);
  EXPECT_EQ(words[20], emulated.widthUnits);
  EXPECT_EQ(words[6], emulated.generation);
  EXPECT_EQ(words[43], 1200u);
  // Enter deeper than the service's lock, Leave at the same depth.
  ASSERT_EQ(calls.size(), 4u) << trace;
  EXPECT_EQ(calls[0], "   Enter: CCQlnWiaDriver::LockDevice");
  EXPECT_EQ(calls[1], "   Leave: CCQlnWiaDriver::LockDevice");
  EXPECT_EQ(calls[2], "   Enter: CCQlnWiaDriver::UnLockDevice");
  EXPECT_EQ(calls[3], "   Leave: CCQlnWiaDriver::UnLockDevice");
}

TEST_F(SaneEmulator, TheSettingsFileMayGiveADeviceItsInterfaceType) {
  std::string name, model;
  ASSERT_NO_FATAL_FAILURE(ListOne(name, model));
  int rc = 0;
  // A type the driver has no class for ends the lock: the open fails, the
  // reservation is given back (the next open gets it at once).
  std::ofstream(m_root.sub("qln.conf")) << "device " << name << " InterfaceType=parallel\n";
  EXPECT_EQ(RunChild({QLN_SANE_CLIENT, "open", name}, rc), "open 9\n");  // SANE_STATUS_IO_ERROR
  // A value that does not fit is passed over for the library's own type.
  std::ofstream(m_root.sub("qln.conf")) << "device " << name.substr(4) << " InterfaceType=" << std::string(300, 'n')
                                        << "\n";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunChild({QLN_SANE_CLIENT, "open", name}, rc), "open 0\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
}

TEST_F(SaneEmulator, ASecondProcessWaitsForTheLockThenIsBusyAndOpensOnceItIsGivenBack) {
  std::string name, model;
  ASSERT_NO_FATAL_FAILURE(ListOne(name, model));
  Child holder = Spawn({QLN_SANE_LOCK_HOLDER, name.substr(4)}, true);
  ASSERT_GT(holder.pid, 0);
  ASSERT_EQ(ReadLine(holder.out), "locked 0");
  int rc = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunChild({QLN_SANE_CLIENT, "open", name}, rc), "open 3\n");  // SANE_STATUS_DEVICE_BUSY
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(9900));
  EXPECT_EQ(Finish(holder), 0);
  EXPECT_EQ(RunChild({QLN_SANE_CLIENT, "open", name}, rc), "open 0\n");
  EXPECT_NE(Trace().find("LockDevice( ) Mutex TimeOut"), std::string::npos);
}

TEST_F(SaneEmulator, AHolderKilledDuringTheWaitLeavesTheLockToTheWaitingOpen) {
  std::string name, model;
  ASSERT_NO_FATAL_FAILURE(ListOne(name, model));
  Child holder = Spawn({QLN_SANE_LOCK_HOLDER, name.substr(4)}, true);
  ASSERT_GT(holder.pid, 0);
  ASSERT_EQ(ReadLine(holder.out), "locked 0");
  const auto start = std::chrono::steady_clock::now();
  Child client = Spawn({QLN_SANE_CLIENT, "open", name}, false);
  ASSERT_GT(client.pid, 0);
  // The client waits once its trace shows it entered the lock.
  const std::string entered = " " + std::to_string(client.pid) + "   ";
  for (int i = 0; i < 160; ++i) {
    const std::string trace = Trace();
    std::size_t at = trace.find(entered);
    bool waiting = false;
    for (; at != std::string::npos && !waiting; at = trace.find(entered, at + 1))
      waiting = trace.compare(trace.find_first_not_of(' ', at + entered.size()), 33,
                              "Enter: CCQlnWiaDriver::LockDevice") == 0;
    if (waiting) break;
    ::usleep(50 * 1000);
  }
  ::usleep(300 * 1000);
  ASSERT_EQ(::kill(holder.pid, SIGKILL), 0);
  EXPECT_EQ(Finish(holder), 128 + SIGKILL);
  EXPECT_EQ(ReadAll(client.out), "open 0\n");
  EXPECT_EQ(Finish(client), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
}

// The opcodes the emulator logged since the last call.
// The operation codes of the commands the scanner got since the last call,
// sorted: an open's first commands reach the emulator on two connections,
// whose order in its log depends on the threads.
std::vector<int> TakeCommands(qlnemu::CScannerEmulator& emulator) {
  std::vector<int> ops;
  for (const qlnemu::CommandLogEntry& e : emulator.CommandLog())
    if (e.kind == qlnemu::LogKind::Command) ops.push_back(e.cdb[0]);
  emulator.ClearCommandLog();
  std::sort(ops.begin(), ops.end());
  return ops;
}

TEST_F(SaneEmulator, TheSynchronizeButtonAnswersGoodWithoutAnyCommand) {
  std::string name, model;
  ASSERT_NO_FATAL_FAILURE(ListOne(name, model));
  m_emulator->ClearCommandLog();
  int rc = 0;
  ASSERT_EQ(RunChild({QLN_SANE_CLIENT, "open", name}, rc), "open 0\n");
  const std::vector<int> openOnly = TakeCommands(*m_emulator);
  ASSERT_FALSE(openOnly.empty());
  // The item tree as groups in its order, the command a button of the root's.
  // The root's 21 properties come before the button, the image item's 29
  // and the four geometry views after its group.
  const std::string options = RunChild({QLN_SANE_CLIENT, "synchronize", name}, rc);
  EXPECT_EQ(rc, 0);
  for (const char* expected :
       {"option 0 1 |Number of options|Read-only option that specifies how many options a specific device supports.\n",
        "\noption 1 5 |Root|\n", "\noption 2 1 horizontal-bed-size|Horizontal Bed Size|Horizontal Bed Size\n",
        "\noption 23 4 synchronize|Synchronize|Synchronize Command\n", "\noption 24 5 |Flatbed|\n",
        "\noption 25 1 resolution|Horizontal Resolution|Horizontal Resolution\n", "\noption 57 1 br-y|",
        "\nsynchronize 0\n"})
    EXPECT_NE(options.find(expected), std::string::npos) << expected << options;
  EXPECT_EQ(TakeCommands(*m_emulator), openOnly);
  EXPECT_NE(Trace().find("Enter: CCQlnWiaDriver::drvDeviceCommand"), std::string::npos);

  if (::access("/usr/bin/scanimage", X_OK) != 0) GTEST_SKIP() << "scanimage missing (sane-utils)";
  if (std::string(QLN_SANE_RUNTIME).size() > 0) ::setenv("LD_PRELOAD", QLN_SANE_RUNTIME, 1);
  const std::string out = RunChild({"scanimage", "-d", name, "--synchronize", "-n"}, rc);
  ::unsetenv("LD_PRELOAD");
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(TakeCommands(*m_emulator), openOnly);
  // scanimage pressed it too: the second command call of the trace.
  const std::string trace = Trace();
  std::size_t presses = 0;
  for (std::size_t at = trace.find("Enter: CCQlnWiaDriver::drvDeviceCommand"); at != std::string::npos;
       at = trace.find("Enter: CCQlnWiaDriver::drvDeviceCommand", at + 1))
    ++presses;
  EXPECT_EQ(presses, 2u) << trace;
}

// The options as scanimage shows them: output lines of "scanimage -A".
std::string OptionLine(const std::string& all, const std::string& name) {
  const std::size_t at = all.find("    --" + name);
  const std::size_t dash = all.find("    -" + name.substr(0, 1) + " ");
  std::size_t from = at != std::string::npos ? at : dash;
  if (name.size() == 1 && dash != std::string::npos) from = dash;
  if (from == std::string::npos) return {};
  return all.substr(from, all.find('\n', from) - from);
}

TEST_F(SaneEmulator, ScanimageShowsTheTwoGroupsWithTheScannersValues) {
  std::string name, model;
  ASSERT_NO_FATAL_FAILURE(ListOne(name, model));
  if (::access("/usr/bin/scanimage", X_OK) != 0) GTEST_SKIP() << "scanimage missing (sane-utils)";
  if (std::string(QLN_SANE_RUNTIME).size() > 0) ::setenv("LD_PRELOAD", QLN_SANE_RUNTIME, 1);
  int rc = 0;
  const std::string all = RunChild({"scanimage", "-d", name, "-A"}, rc);
  const int listRc = rc;
  const std::string set = RunChild({"scanimage", "-d", name, "--mode", "Gray", "--resolution", "150", "-x", "200",
                                    "-y", "100", "-A"}, rc);
  const int setRc = rc;
  ::unsetenv("LD_PRELOAD");
  ASSERT_EQ(listRc, 0) << all;
  ASSERT_EQ(setRc, 0) << set;
  const qlnemu::ScannerSettings emulated;
  const int width = static_cast<int>(emulated.widthUnits * 1000 / 1200);
  EXPECT_NE(all.find("  Root:\n"), std::string::npos) << all;
  EXPECT_NE(all.find("  Flatbed:\n"), std::string::npos) << all;
  EXPECT_LT(all.find("  Root:\n"), all.find("  Flatbed:\n"));
  EXPECT_NE(OptionLine(all, "horizontal-bed-size").find("[" + std::to_string(width) + "]"), std::string::npos) << all;
  EXPECT_EQ(OptionLine(all, "resolution"), "    --resolution 100|150|200|300|400|600|1200dpi [100]") << all;
  EXPECT_NE(OptionLine(all, "mode").find("Lineart|Gray|Color [Gray]"), std::string::npos) << all;
  const int extent = 100 * width / 1000;
  EXPECT_EQ(OptionLine(all, "x"), "    -x 1.." + std::to_string(extent) + "pel (in steps of 1) [" + std::to_string(extent) + "]") << all;
  EXPECT_NE(OptionLine(all, "horizontal-optical-resolution").find("[1200]"), std::string::npos) << all;
  // The set values and the ranges of 150 dpi.
  EXPECT_EQ(OptionLine(set, "resolution"), "    --resolution 100|150|200|300|400|600|1200dpi [150]") << set;
  EXPECT_NE(OptionLine(set, "mode").find("[Gray]"), std::string::npos) << set;
  const int extent150 = 150 * width / 1000;
  EXPECT_EQ(OptionLine(set, "x"), "    -x 1.." + std::to_string(extent150) + "pel (in steps of 1) [200]") << set;
  EXPECT_NE(OptionLine(set, "horizontal-extent").find("[200]"), std::string::npos) << set;
  EXPECT_NE(OptionLine(set, "pixels-per-line").find("[200]"), std::string::npos) << set;
  EXPECT_NE(OptionLine(set, "number-of-lines").find("[100]"), std::string::npos) << set;
}

TEST_F(SaneEmulator, TheClientSetsEveryWritableOptionAndGetsTheDependentValues) {
  std::string name, model;
  ASSERT_NO_FATAL_FAILURE(ListOne(name, model));
  int rc = 0;
  m_emulator->ClearCommandLog();
  ASSERT_EQ(RunChild({QLN_SANE_CLIENT, "open", name}, rc), "open 0\n");
  const std::vector<int> openOnly = TakeCommands(*m_emulator);
  const std::string out = RunChild({QLN_SANE_CLIENT, "walk", name}, rc);
  EXPECT_EQ(rc, 0) << out;
  // Validation sends nothing to the scanner: the open's commands only.
  EXPECT_EQ(TakeCommands(*m_emulator), openOnly);
  for (const char* expected : {"intent 65540 mode Lineart bits-per-pixel 1 resolution 150 y-resolution 150\n",
                               "mode Color bits-per-pixel 24 channels-per-pixel 3 bits-per-channel 8\n",
                               "mode Lineart bits-per-pixel 1 channels-per-pixel 1 bits-per-channel 1\n",
                               "media-type file pages 1 1..1\n", "walk 0\n"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << out;
}

// A scanner whose image processing runs in software (page 0xC1 byte 124).
class SaneSoftwareProcessing : public SaneEmulator {
 protected:
  void Configure(qlnemu::ScannerSettings& s) override { s.inquiryBytes.push_back({0xC1, 124, {1}}); }
};

TEST_F(SaneSoftwareProcessing, IsUnsupportedAndThenLeftOutOfTheList) {
  std::string name, model;
  ASSERT_NO_FATAL_FAILURE(ListOne(name, model));
  int rc = 0;
  // Unknown until opened: then refused, and the same backend lists it no more.
  EXPECT_EQ(RunChild({QLN_SANE_CLIENT, "open-list", name}, rc), "open 1\n");  // SANE_STATUS_UNSUPPORTED
  EXPECT_EQ(rc, 0);
  const std::string trace = Trace();
  EXPECT_NE(trace.find("sane_qln_open: image processing in software, not served"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("drvInitializeWia, bstrDeviceID"), std::string::npos);
}

}  // namespace

namespace {

// A PNM file of scanimage: its kind, size and pixels.
struct Pnm {
  char kind = 0;
  int width = 0, height = 0;
  std::string pixels;
};

bool ReadPnm(const std::string& path, Pnm& out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  if (magic.size() != 2 || magic[0] != 'P') return false;
  out.kind = magic[1];
  auto number = [&](int& v) {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    return static_cast<bool>(in >> v);
  };
  int maxval = 1;
  if (!number(out.width) || !number(out.height)) return false;
  if (out.kind != '4' && !number(maxval)) return false;
  in.get();
  std::stringstream rest;
  rest << in.rdbuf();
  out.pixels = rest.str();
  return true;
}

}  // namespace

std::string Grep(const std::string& text, const std::string& pattern) {
  std::istringstream in(text);
  std::string line, out;
  const std::regex re(pattern);
  while (std::getline(in, line))
    if (std::regex_search(line, re)) out += line + "\n";
  return out;
}

// Scans with lines carrying the scanner's own trailing bytes.
class SaneScanimageScan : public SaneEmulator {
 protected:
  void Configure(qlnemu::ScannerSettings& s) override { s.lineTrailerBytes = 4; }
  // The chart of a window from the top-left corner, as SANE bytes: RGB,
  // grey, or the grey through the threshold as lineart (1 = black).
  static std::string Chart(int dpi, int widthPixels, int lines, int mode, int threshold = 127) {
    qlnemu::ImageGeometry g;
    g.dpiX = g.dpiY = static_cast<std::uint16_t>(dpi);
    g.width = static_cast<std::uint32_t>(widthPixels * 1200 / dpi);
    g.length = static_cast<std::uint32_t>(lines * 1200 / dpi);
    g.colour = mode == 2;
    g.bitsPerSample = 8;
    std::string all;
    std::vector<std::uint8_t> line(g.BytesPerLine());
    for (int i = 0; i < lines; ++i) {
      qlnemu::RenderChartLine(g, 36 * 1200, static_cast<std::uint64_t>(i), line);
      if (mode != 0) {
        all.append(reinterpret_cast<const char*>(line.data()), static_cast<std::size_t>(widthPixels) * (mode == 2 ? 3 : 1));
        continue;
      }
      std::string packed((widthPixels + 7) / 8, '\0');
      for (int x = 0; x < widthPixels; ++x)
        if (!(line[x] > threshold)) packed[x / 8] = static_cast<char>(packed[x / 8] | (0x80 >> (x % 8)));
      all += packed;
    }
    return all;
  }
  int Scan(const std::string& device, const std::vector<std::string>& options, std::string& out) {
    std::vector<std::string> args = {"scanimage", "-d", device};
    args.insert(args.end(), options.begin(), options.end());
    if (std::string(QLN_SANE_RUNTIME).size() > 0) ::setenv("LD_PRELOAD", QLN_SANE_RUNTIME, 1);
    int rc = 0;
    out = RunChild(args, rc);
    ::unsetenv("LD_PRELOAD");
    return rc;
  }
};

TEST_F(SaneScanimageScan, PnmPagesEqualTheChartInEveryMode) {
  if (::access("/usr/bin/scanimage", X_OK) != 0) GTEST_SKIP() << "scanimage missing (sane-utils)";
  std::string name, model;
  ASSERT_NO_FATAL_FAILURE(ListOne(name, model));
  struct Case {
    const char* mode;
    int dpi;
    int kind;  // 0 lineart, 1 grey, 2 colour
    char pnm;
  };
  const Case cases[] = {{"Color", 150, 2, '6'}, {"Gray", 300, 1, '5'}, {"Lineart", 200, 0, '4'}};
  // Threshold 0 of -1000..1000 is the scanner's 127.
  for (const Case& c : cases) {
    const int w = 4 * c.dpi, h = 2 * c.dpi;
    const std::string file = m_root.sub(std::string("page-") + c.mode + ".pnm");
    std::string out;
    const int rc = Scan(name, {"--mode", c.mode, "--resolution", std::to_string(c.dpi), "--y-resolution", std::to_string(c.dpi), "-x", std::to_string(w),
                               "-y", std::to_string(h), "--threshold", "0", "--format=pnm", "-o", file},
                        out);
    ASSERT_EQ(rc, 0) << c.mode << "\n" << out << Trace().substr(Trace().size() > 3000 ? Trace().size() - 3000 : 0);
    Pnm pnm;
    ASSERT_TRUE(ReadPnm(file, pnm)) << c.mode;
    EXPECT_EQ(pnm.kind, c.pnm);
    EXPECT_EQ(pnm.width, w);
    EXPECT_EQ(pnm.height, h);
    const std::string chart = Chart(c.dpi, w, h, c.kind);
    ASSERT_EQ(pnm.pixels.size(), chart.size()) << c.mode;
    std::size_t diff = 0;
    while (diff < chart.size() && pnm.pixels[diff] == chart[diff]) ++diff;
    EXPECT_EQ(diff, chart.size()) << c.mode << " first difference at " << diff << ": "
                                  << int(static_cast<unsigned char>(pnm.pixels[diff])) << " for "
                                  << int(static_cast<unsigned char>(chart[diff])) << Grep(Trace(), "bytes read|allocated|Scan 2|Pages|sense|Sense");
  }
}


TEST_F(SaneScanimageScan, TiffPagesEqualTheChartAndTheBackendTestPasses) {
  if (::access("/usr/bin/scanimage", X_OK) != 0) GTEST_SKIP() << "scanimage missing (sane-utils)";
  std::string name, model;
  ASSERT_NO_FATAL_FAILURE(ListOne(name, model));
  struct Case {
    const char* mode;
    int dpi;
    int kind;
  };
  const Case cases[] = {{"Color", 150, 2}, {"Gray", 300, 1}, {"Lineart", 200, 0}};
  for (const Case& c : cases) {
    const int w = 4 * c.dpi, h = 2 * c.dpi;
    const std::string file = m_root.sub(std::string("page-") + c.mode + ".tif");
    std::string out;
    ASSERT_EQ(Scan(name, {"--mode", c.mode, "--resolution", std::to_string(c.dpi), "--y-resolution",
                          std::to_string(c.dpi), "-x", std::to_string(w), "-y", std::to_string(h), "--threshold", "0",
                          "--format=tiff", "-o", file},
                   out),
              0)
        << c.mode << out;
    TiffLines lines;
    int photometric = -1;
    ASSERT_TRUE(ReadTiffPage(file, lines, &photometric)) << c.mode;
    EXPECT_EQ(lines.width, w);
    EXPECT_EQ(lines.height, h);
    std::string chart = Chart(c.dpi, w, h, c.kind);
    if (c.kind == 0) {
      // Stored min-is-white as SANE's lineart; the reader hands over 1 = white.
      EXPECT_EQ(photometric, 0);
      for (char& b : chart) b = static_cast<char>(~b);
    }
    ASSERT_EQ(lines.image.size(), chart.size()) << c.mode;
    std::size_t diff = 0;
    while (diff < chart.size() && lines.image[diff] == chart[diff]) ++diff;
    EXPECT_EQ(diff, chart.size()) << c.mode;
  }
  std::string out;
  EXPECT_EQ(Scan(name, {"-T", "--resolution", "100", "-x", "200", "-y", "100"}, out), 0) << out;
}

TEST_F(SaneScanimageScan, CtrlCEndsTheScanStopsTheScannerAndGivesTheScannerBack) {
  if (::access("/usr/bin/scanimage", X_OK) != 0) GTEST_SKIP() << "scanimage missing (sane-utils)";
  std::string name, model;
  ASSERT_NO_FATAL_FAILURE(ListOne(name, model));
  // A large page, read slowly by a pipe nobody empties until the signal.
  if (std::string(QLN_SANE_RUNTIME).size() > 0) ::setenv("LD_PRELOAD", QLN_SANE_RUNTIME, 1);
  Child c = Spawn({"scanimage", "-d", name, "--mode", "Color", "--resolution", "300", "--y-resolution", "300",
                   "--format=pnm"},
                  false);
  ::unsetenv("LD_PRELOAD");
  ASSERT_GT(c.pid, 0);
  // Wait until the page is being read: some bytes came out.
  char first[4096];
  ASSERT_GT(::read(c.out, first, sizeof first), 0);
  ::kill(c.pid, SIGINT);
  std::string rest = ReadAll(c.out);
  const int rc = Finish(c);
  EXPECT_NE(rc, 128 + SIGKILL);
  // The one-byte stop went to the scanner: SEND 0x80/1 of one byte, 0.
  bool stopped = false;
  for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
    if (e.cdb[0] == 0x2A && e.cdb[2] == 0x80 && (e.cdb[4] << 8 | e.cdb[5]) == 1 &&
        (e.cdb[6] << 16 | e.cdb[7] << 8 | e.cdb[8]) == 1 && e.dataOut == 1)
      stopped = true;
  EXPECT_TRUE(stopped);
  // The reservation was given back: a second scan opens at once.
  const auto start = std::chrono::steady_clock::now();
  const std::string file = m_root.sub("after.pnm");
  std::string out;
  EXPECT_EQ(Scan(name, {"--resolution", "100", "-x", "100", "-y", "50", "-o", file}, out), 0) << out;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(SaneScanimageScan, AFlatbedBatchScansEachPageAsANewCall) {
  if (::access("/usr/bin/scanimage", X_OK) != 0) GTEST_SKIP() << "scanimage missing (sane-utils)";
  std::string name, model;
  ASSERT_NO_FATAL_FAILURE(ListOne(name, model));
  std::string out;
  ASSERT_EQ(Scan(name, {"--mode", "Gray", "--resolution", "100", "--y-resolution", "100", "-x", "200", "-y", "100",
                        "--batch=" + m_root.sub("page%d.pnm"), "--batch-count=2"},
                 out),
            0)
      << out;
  const std::string chart = Chart(100, 200, 100, 1);
  for (int page = 1; page <= 2; ++page) {
    Pnm pnm;
    ASSERT_TRUE(ReadPnm(m_root.sub("page" + std::to_string(page) + ".pnm"), pnm)) << page;
    EXPECT_TRUE(pnm.pixels == chart) << page;
  }
  std::size_t scans = 0, stops = 0;
  for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog()) {
    if (e.kind != qlnemu::LogKind::Command) continue;
    if (e.cdb[0] == 0x1B) ++scans;
    if (e.cdb[0] == 0x2A && e.cdb[2] == 0x80) ++stops;
  }
  EXPECT_EQ(scans, 2u);
  EXPECT_EQ(stops, 2u);
}

// A feeder run through the libsane client: three sheets in the emulator's
// feeder, "document-handling-select" set to the feeder (refused, the feeder
// mode staying), frames started until the feeder is empty. A call scans one
// page ("pages" is at most 1), and after a feeder page the next call answers
// "paper empty" at once: each page is followed by SANE_STATUS_NO_DOCS, and
// after the third the feeder has no paper.
class SaneFeederScan : public SaneScanimageScan {
 protected:
  void Configure(qlnemu::ScannerSettings& s) override {
    SaneScanimageScan::Configure(s);
    s.feederSheets = 3;
  }
};

TEST_F(SaneFeederScan, TheClientScansTheThreeSheetsEachEqualToTheChart) {
  std::string name, model;
  ASSERT_NO_FATAL_FAILURE(ListOne(name, model));
  int rc = 0;
  const std::string prefix = m_root.sub("sheet");
  const std::string out = RunChild({QLN_SANE_CLIENT, "feed", name, prefix, "8"}, rc);
  EXPECT_EQ(rc, 0) << out;
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "select 4") << out;  // SANE_STATUS_INVAL
  std::string starts;
  int pages = 0;
  for (; std::getline(lines, line);) {
    if (line.rfind("start ", 0) == 0) starts += line.substr(6) + " ";
    int k = 0, w = 0, h = 0;
    long bytes = 0;
    if (std::sscanf(line.c_str(), "page %d %d %d %ld", &k, &w, &h, &bytes) != 4) continue;
    ++pages;
    ASSERT_EQ(bytes, static_cast<long>(w) * h) << line;
    std::ifstream in(prefix + std::to_string(k), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_TRUE(ss.str() == Chart(100, w, h, 1)) << "sheet " << k;
  }
  // 0 good, 7 no documents: a batch's sheets one after the other, and no
  // documents only once the feeder is empty (as scanimage --batch needs it).
  EXPECT_EQ(starts, "0 0 0 7 7 7 7 7 ") << out;
  EXPECT_EQ(pages, 3);
}

// The client's plain colour frame through libsane's dll loader: the same
// bytes as scanimage's page of that window.
TEST_F(SaneScanimageScan, TheClientsColourFrameEqualsTheChart) {
  std::string name, model;
  ASSERT_NO_FATAL_FAILURE(ListOne(name, model));
  int rc = 0;
  const std::string prefix = m_root.sub("colour");
  const std::string out = RunChild({QLN_SANE_CLIENT, "scan", name, prefix}, rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("start 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("page 1 600 300 540000\n"), std::string::npos) << out;
  std::ifstream in(prefix + "1", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_TRUE(ss.str() == Chart(150, 600, 300, 2));
}

// A scanner that ends the page before the lines it announced, with the end
// of page or the end of medium: the lines it delivered, then the rest of the
// announced page white (the driver's filling), then the frame's end; the
// parameters keep the announced lines.
class SaneEarlyEndScan : public SaneScanimageScan, public ::testing::WithParamInterface<std::uint16_t> {
 protected:
  void Configure(qlnemu::ScannerSettings& s) override {
    SaneScanimageScan::Configure(s);
    s.endOfPageAfterLines = kDelivered;
    s.endOfPageSense = GetParam();
  }
  static constexpr int kDelivered = 40;
};

TEST_P(SaneEarlyEndScan, TheDeliveredLinesThenWhiteUpToTheAnnouncedLines) {
  if (::access("/usr/bin/scanimage", X_OK) != 0) GTEST_SKIP() << "scanimage missing (sane-utils)";
  std::string name, model;
  ASSERT_NO_FATAL_FAILURE(ListOne(name, model));
  struct Case {
    const char* mode;
    int kind;
    char white;  // a white SANE byte: grey 0xFF, lineart 0 (1 = black)
  };
  const Case cases[] = {{"Gray", 1, '\xFF'}, {"Lineart", 0, '\0'}};
  const int dpi = 100, w = 100, h = 100;
  for (const Case& c : cases) {
    m_emulator->ClearCommandLog();
    const std::string file = m_root.sub(std::string("early-") + c.mode + ".pnm");
    std::string out;
    const int rc = Scan(name, {"--mode", c.mode, "--resolution", std::to_string(dpi), "--y-resolution", std::to_string(dpi),
                               "-x", std::to_string(w), "-y", std::to_string(h), "--threshold", "0", "--format=pnm", "-o",
                               file},
                        out);
    ASSERT_EQ(rc, 0) << c.mode << "\n" << out;
    Pnm pnm;
    ASSERT_TRUE(ReadPnm(file, pnm)) << c.mode;
    EXPECT_EQ(pnm.width, w) << c.mode;
    EXPECT_EQ(pnm.height, h) << c.mode;
    const std::size_t lineBytes = c.kind == 1 ? static_cast<std::size_t>(w) : static_cast<std::size_t>((w + 7) / 8);
    ASSERT_EQ(pnm.pixels.size(), lineBytes * h) << c.mode;
    EXPECT_TRUE(pnm.pixels.substr(0, lineBytes * kDelivered) == Chart(dpi, w, kDelivered, c.kind)) << c.mode;
    EXPECT_TRUE(pnm.pixels.substr(lineBytes * kDelivered) == std::string(lineBytes * (h - kDelivered), c.white))
        << c.mode;
    // The scanner ended the page, and the driver still stopped it.
    bool ended = false, stopped = false;
    for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog()) {
      if (e.cdb[0] == 0x28 && e.sense == GetParam()) ended = true;
      if (ended && e.cdb[0] == 0x2A && e.cdb[2] == 0x80) stopped = true;
    }
    EXPECT_TRUE(ended) << c.mode;
    EXPECT_TRUE(stopped) << c.mode;
  }
}

INSTANTIATE_TEST_SUITE_P(EndOfPageAndOfMedium, SaneEarlyEndScan,
                         ::testing::Values(std::uint16_t{0x3B09}, std::uint16_t{0x3B0A}));


// A second process's scan while a first one scans: the scanner's reservation
// is held for the first scan's call, so the second waits out the lock's 10 s
// and scanimage reports the device busy.
TEST_F(SaneScanimageScan, ASecondScanWhileTheFirstScansIsBusyAfterTenSeconds) {
  if (::access("/usr/bin/scanimage", X_OK) != 0) GTEST_SKIP() << "scanimage missing (sane-utils)";
  std::string name, model;
  ASSERT_NO_FATAL_FAILURE(ListOne(name, model));
  if (std::string(QLN_SANE_RUNTIME).size() > 0) ::setenv("LD_PRELOAD", QLN_SANE_RUNTIME, 1);
  // A large page whose output nobody reads meanwhile: the scan stays in its call.
  Child first = Spawn({"scanimage", "-d", name, "--mode", "Color", "--resolution", "300", "--y-resolution", "300",
                       "--format=pnm"},
                      false);
  ::unsetenv("LD_PRELOAD");
  ASSERT_GT(first.pid, 0);
  char some[4096];
  ASSERT_GT(::read(first.out, some, sizeof some), 0);
  const auto start = std::chrono::steady_clock::now();
  std::string out;
  const int rc = Scan(name, {"--resolution", "100", "-x", "100", "-y", "50", "-o", m_root.sub("second.pnm")}, out);
  const auto waited = std::chrono::steady_clock::now() - start;
  ::kill(first.pid, SIGINT);
  ReadAll(first.out);
  Finish(first);
  EXPECT_NE(rc, 0) << out;
  EXPECT_GE(waited, std::chrono::milliseconds(9500));
  EXPECT_LT(waited, std::chrono::seconds(60));
  EXPECT_NE(Trace().find("LockDevice( ) Mutex TimeOut"), std::string::npos) << Grep(Trace(), "ock|busy|Busy");
}
