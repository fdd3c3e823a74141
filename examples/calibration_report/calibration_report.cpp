// qln-calibration-report: measures a scanner's calibrated page against the
// optical model's truth before and after a calibration, and compares.
//
//   measure: scans the calibration sheet, the check sheet's ruler and the
//            IT8 sheet (inserted through the emulator's control socket) and
//            writes DIR/<label>.ini, DIR/<label>.png and each camera's chart
//            as DIR/<label>-it8-<camera>.tif;
//   compare: prints the table of DIR/before.ini and DIR/after.ini against
//            the truth and writes DIR/before-after.png and the report page
//            DIR/report.png and DIR/report.pdf.
//
// Exit status 0 when the goals are met (compare; measure when it measured),
// 1 when not, 2 on an error.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "calreport/CalibrationReport.h"
#include "calreport/ReportPage.h"
#include "cmdline/cmdline.h"
#include "scanner/CScanner.h"

namespace {

using namespace qln::calreport;

constexpr int kExitMet = 0, kExitMissed = 1, kExitError = 2;
// How long the emulator may take to answer one control request.
constexpr int kControlAnswerMs = 30000;

// These values index kOptions, given and values alike, so their order must match the table's rows;
// a new option goes into both at the same position, before kOptionCount, which sizes main's
// arrays.
enum Option { kScannerName, kControl, kOptics, kSeed, kOut, kLabel, kResult, kDpi, kNoIt8, kOptionCount };

// Main takes what qln_cmdline_next returns for an option as a row of this table, and need() looks
// up an option's name here by its enum value. The row with a null value name is a plain flag.
const qln_cmdline_option kOptions[] = {
    {"scanner-name", 0, "NAME", "the registered scanner to measure (measure)"},
    {"control", 0, "PATH", "the emulator's control socket that inserts the sheets (measure)"},
    {"optics", 0, "PRESET", "the emulator's optical preset: the truth (measure)"},
    {"optics-seed", 0, "N", "the emulator's optical seed (measure)"},
    {"out", 0, "DIR", "the folder of the measurements and pictures"},
    {"label", 0, "LABEL", "before or after (measure)"},
    {"result", 0, "FILE", "the run's result file, named in the table (compare)"},
    {"dpi", 0, "DPI", "the resolution of the scans (measure; default: the scanner's resolution mode)"},
    {"no-it8", 0, nullptr, "leave the IT8 sheet out (measure)"},
};

const qln_cmdline_program kProgram = {
    "qln-calibration-report",
    "measure --scanner-name NAME --control PATH --optics PRESET --optics-seed N --out DIR --label before|after\n"
    "compare --out DIR [--result FILE]",
    "Measures how close a scanner's calibrated page comes to the emulator's optical truth: white and black levels,\n"
    "flatness, page ranges and stitches, and the IT8 chart's CIEDE2000 per camera; compares before and after.",
    nullptr,
    "Exit status: 0 the goals are met, 1 they are not, 2 an error.",
    kOptions,
    static_cast<int>(sizeof kOptions / sizeof kOptions[0]),
};

// One request line to the control socket and its answer line.
bool ControlRequest(const std::string& path, const std::string& request, std::string& answer, std::string& error) {
  // The zeroed address supplies the terminating null, since the memcpy below copies only the
  // characters of the path. That is why a path exactly as long as sun_path is refused too: it
  // would leave no room for the null.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "the control socket path is empty or too long";
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("no socket: ") + std::strerror(errno);
    return false;
  }
  // Closes the socket on each return below, so every request uses a connection of its own and
  // nothing carries over to the next one.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = "cannot reach the emulator's control socket " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string line = request + "\n";
  // A stream socket may take only part of the line, so the rest is sent from where the last call
  // stopped. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
  // end the program.
  for (std::size_t sent = 0; sent < line.size();) {
    const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR)
        continue;
      error = std::string("the control socket closed: ") + std::strerror(errno);
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  answer.clear();
  // The answer may arrive in pieces, so they are gathered until a line end shows up. An
  // interrupted wait starts again with the full timeout.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kControlAnswerMs);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0) {
      error = "the emulator did not answer \"" + request + "\"";
      return false;
    }
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      error = "the emulator closed the control socket without an answer";
      return false;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
    const auto end = answer.find('\n');
    if (end != std::string::npos) {
      // Keeps only the first line, without its line end: "ok\r\n" becomes "ok", which the caller
      // compares exactly. Bytes after the line end are dropped.
      answer.resize(end);
      if (!answer.empty() && answer.back() == '\r')
        answer.pop_back();
      return true;
    }
    // Bounds the memory a peer can use up by sending without a line end. The test comes after the
    // search, so a line completed by the latest piece is still accepted.
    if (answer.size() > 4096) {
      error = "the emulator's answer has no line end";
      return false;
    }
  }
}

// Reads a whole decimal number from 0 to max; value is left alone on failure. The first character
// must be a digit because strtoull would skip blanks and accept a sign, turning "-1" into a huge
// number.
bool ParseNumber(const char* text, unsigned long long max, unsigned long long& value) {
  if (text == nullptr || *text < '0' || *text > '9')
    return false;
  // strtoull reports overflow only through errno and does not clear it on success, so an older
  // error would otherwise look like one of this call.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v > max)
    return false;
  value = v;
  return true;
}

// Returns the id of the named scanner, or 0 with the reason in error; 0 therefore cannot serve as
// a scanner's id here.
int FindScanner(const std::string& name, std::string& error) {
  CScanner probe;
  if (const int rc = probe.RegisterAllScanners(); rc != 0) {
    error = "registering the scanners failed with error " + std::to_string(rc);
    return 0;
  }
  // An exact name wins wherever it stands in the list. A part of a name counts only when it fits a
  // single scanner: with "Desk A" and "Desk B" registered, "B" finds the second, while "Desk" fits
  // both and is refused with the list of names.
  int found = 0, partial = 0, partials = 0;
  for (const auto& r : probe.RegisteredScanners()) {
    if (r.name == name)
      found = r.id;
    else if (r.name.find(name) != std::string::npos) {
      partial = r.id;
      ++partials;
    }
  }
  if (found == 0 && partials == 1)
    found = partial;
  if (found == 0) {
    error = "no registered scanner is named \"" + name + "\" (" +
            std::to_string(probe.RegisteredScanners().size()) + " registered)";
    for (const auto& r : probe.RegisteredScanners())
      error += "\n  " + r.name;
  }
  probe.CloseScanner(true);
  return found;
}

int Fail(const std::string& error) {
  std::cerr << "qln-calibration-report: " << error << "\n";
  return kExitError;
}

// Checks what it can before scanning, then measures, writes the files and judges the goals. Missed
// goals change only the exit status; the measurement is on disk by then.
int Measure(const std::string& scannerName, const std::string& control, const std::string& preset,
            unsigned long long seed, const std::string& out, const std::string& label, int dpi, bool it8) {
  std::string error;
  MeasureOptions options;
  options.preset = preset;
  options.seed = seed;
  options.dpi = dpi;
  options.label = label;
  options.it8 = it8;
  // Each camera's chart as a TIFF picture beside the measurement, for an
  // outside measurement (scanin with charts/qln-it8.cht and qln-it8.cie).
  options.it8TiffStem = out + "/" + label + "-it8";
  // An unknown preset is refused before anything is scanned.
  Truth early;
  // Only success matters here and the truth built is thrown away, so the 300 has no bearing on the
  // results. The truth used for the goals is built further down, once the measurement has told the
  // resolution of its page ranges.
  if (!TruthOf(preset, seed, 300, early, error))
    return Fail(error);
  if (it8 && !It8ChartsOf(preset, seed, options.it8Charts, error))
    return Fail(error);
  options.scannerId = FindScanner(scannerName, error);
  if (options.scannerId == 0)
    return Fail(error);
  // MeasureScanner calls this whenever it needs another sheet. "ok" is the one answer that counts
  // as success; "error no such sheet" passes on "no such sheet", and anything else is quoted whole
  // in the reason.
  const LoadSheet load = [&](const std::string& kind, std::string& why) {
    std::string answer;
    if (!ControlRequest(control, "sheet " + kind, answer, why))
      return false;
    if (answer == "ok")
      return true;
    why = answer.rfind("error ", 0) == 0 ? answer.substr(6) : "the emulator answered \"" + answer + "\"";
    return false;
  };
  Measurement m;
  Picture picture;
  const int rc = MeasureScanner(options, load, m, picture, error);
  // Stands before the test of rc so that a failed measurement closes the scanner as well.
  CScanner().CloseScanner(true);
  if (rc != 0)
    return Fail("measuring \"" + label + "\" stopped: " + error);
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  const std::string ini = out + "/" + label + ".ini";
  const std::string png = out + "/" + label + ".png";
  // The ini is written first, and the picture only if that worked; a failure at the picture leaves
  // the new ini in place.
  if (!WriteMeasurement(ini, m, error) || !WritePng(picture, png, error))
    return Fail(error);
  Truth truth;
  // Positions are compared in pixels, so the truth has to be at the resolution of the scanner's
  // page ranges, which may differ from the resolution of the scans.
  if (!TruthOf(preset, seed, m.rangeDpi, truth, error))
    return Fail(error);
  const GoalCheck goals = CheckGoals(m, truth, Goals{});
  std::cout << "measured \"" << label << "\" of " << m.scanner << ": " << ini << ", " << png << " ("
            << (goals.Met() ? "every goal met" : std::to_string(goals.misses.size()) + " goals missed") << ")\n";
  return goals.Met() ? kExitMet : kExitMissed;
}

int Compare(const std::string& out, const std::string& result) {
  std::string error;
  Measurement before, after;
  if (!ReadMeasurement(out + "/before.ini", before, error) || !ReadMeasurement(out + "/after.ini", after, error))
    return Fail(error);
  // One truth serves both measurements, which holds only if preset, seed and range resolution
  // agree. The resolution of the scans is not compared.
  if (before.preset != after.preset || before.seed != after.seed || before.rangeDpi != after.rangeDpi)
    return Fail("before.ini and after.ini measured different stations");
  Truth truth;
  if (!TruthOf(after.preset, after.seed, after.rangeDpi, truth, error))
    return Fail(error);
  const Goals goals;
  std::cout << FormatTable(&before, &after, truth, goals);
  // The result file is only named in the output; it is not opened here.
  if (!result.empty())
    std::cout << "the run's result file: " << result << "\n";
  Picture left, right;
  const std::string png = out + "/before-after.png";
  if (!ReadPng(out + "/before.png", left, error) || !ReadPng(out + "/after.png", right, error) ||
      !WriteSideBySide(left, right, png, error))
    return Fail(error);
  std::cout << "the calibration sheet before (left) and after (right): " << png << "\n";
  // The page at a glance: the same measurements drawn, the date of the
  // comparison in its title.
  ReportPageInput page;
  // The page keeps pointers to the two measurements, so both must stay alive and unchanged until
  // WriteReportPage has returned.
  page.before = &before;
  page.after = &after;
  page.truth = truth;
  page.goals = goals;
  if (!It8ChartsOf(after.preset, after.seed, page.charts, error))
    return Fail(error);
  const std::time_t now = std::time(nullptr);
  // Stays an empty string when the local time cannot be had, and the page is still written, with
  // an empty date.
  char date[32] = "";
  std::tm local{};
  if (::localtime_r(&now, &local) != nullptr)
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
  page.date = date;
  const std::string pagePng = out + "/report.png", pagePdf = out + "/report.pdf";
  // A steady clock keeps the duration right even if the system time is set while the page is being
  // written.
  const auto start = std::chrono::steady_clock::now();
  if (!WriteReportPage(page, pagePng, pagePdf, nullptr, error))
    return Fail(error);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char took[32];
  std::snprintf(took, sizeof took, "%.2f", seconds);
  std::cout << "the report page: " << pagePng << ", " << pagePdf << " (written in " << took << " s)\n";
  // The status depends on the after measurement alone: goals missed before the calibration show in
  // the table but do not fail the comparison.
  return CheckGoals(after, truth, goals).Met() ? kExitMet : kExitMissed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    qln_cmdline_usage(&kProgram, stderr);
    return kExitError;
  }
  qln_cmdline cl;
  qln_cmdline_begin(&cl, &kProgram, argc, argv);
  std::string command, values[kOptionCount];
  bool given[kOptionCount] = {};
  for (;;) {
    const int next = qln_cmdline_next(&cl);
    if (next == QLN_CMDLINE_END)
      break;
    if (next == QLN_CMDLINE_EXIT)
      return cl.exit_status;
    if (next == QLN_CMDLINE_OPERAND) {
      if (!command.empty())
        return qln_cmdline_fault(&kProgram, "one command only: \"%s\" after \"%s\"", cl.value, command.c_str());
      command = cl.value;
      continue;
    }
    // The special results are dealt with above, so next is an option's index here. A repeated
    // option keeps its last value, and given is what tells a flag without a value from one left
    // out.
    given[next] = true;
    values[next] = cl.value ? cl.value : "";
  }
  // Returns 0 when all the listed options are there, else the status of the fault it reported. An
  // empty value, as in --out "", counts as missing.
  auto need = [&](std::initializer_list<Option> options) {
    for (const Option o : options)
      if (!given[o] || values[o].empty())
        return qln_cmdline_fault(&kProgram, "%s needs --%s", command.c_str(), kOptions[o].name);
    return 0;
  };
  if (command == "measure") {
    if (const int rc = need({kScannerName, kControl, kOptics, kSeed, kOut, kLabel}); rc != 0)
      return rc;
    // The label becomes the file name, and compare reads exactly before.ini and after.ini with
    // their pictures.
    if (values[kLabel] != "before" && values[kLabel] != "after")
      return qln_cmdline_fault(&kProgram, "--label is before or after, not \"%s\"", values[kLabel].c_str());
    unsigned long long seed = 0, dpi = 0;
    if (!ParseNumber(values[kSeed].c_str(), UINT64_MAX, seed))
      return qln_cmdline_fault(&kProgram, "--optics-seed takes a number, not \"%s\"", values[kSeed].c_str());
    // Without --dpi the value stays 0, which MeasureScanner takes as the scanner's resolution
    // mode; an explicit 0 is refused by the lower limit.
    if (given[kDpi] && (!ParseNumber(values[kDpi].c_str(), 1200, dpi) || dpi < 50))
      return qln_cmdline_fault(&kProgram, "--dpi takes 50 to 1200, not \"%s\"", values[kDpi].c_str());
    return Measure(values[kScannerName], values[kControl], values[kOptics], seed, values[kOut], values[kLabel],
                   static_cast<int>(dpi), !given[kNoIt8]);
  }
  if (command == "compare") {
    if (const int rc = need({kOut}); rc != 0)
      return rc;
    return Compare(values[kOut], values[kResult]);
  }
  if (command.empty())
    return qln_cmdline_fault(&kProgram, "no command: measure or compare");
  return qln_cmdline_fault(&kProgram, "unknown command \"%s\": measure or compare", command.c_str());
}
