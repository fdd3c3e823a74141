// Packing a dump folder of about 100 MB into one "[Rawtap]" data file
// (CScannerDumpWriter::CreateDumpFiles) against copying the same files into
// one file with a plain read/write loop through a 1 MiB buffer, alternating
// which goes first; prints the median of the paired ratios (plain / ours,
// 1.0 = as fast), once against the plain loop and once against the plain loop
// with the one fsync the data file gets, and the peak memory the packing
// added. The folder is not the writer's own (no marker), so packing deletes
// nothing and every round packs the same files.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "measure/ScannerDumpWriter.h"
#include "paired_timing.h"

namespace {

namespace fs = std::filesystem;

long MaxRssKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

bool WriteFileOf(const std::string& path, std::size_t size, std::vector<char>& buffer) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  std::size_t left = size;
  while (left > 0) {
    const std::size_t n = std::min(left, buffer.size());
    if (::write(fd, buffer.data(), n) != static_cast<ssize_t>(n)) {
      ::close(fd);
      return false;
    }
    left -= n;
  }
  ::close(fd);
  return true;
}

// The reference: every file of the folder appended to one file.
bool PlainCopy(const std::vector<std::string>& files, const std::string& target, bool sync) {
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0)
    return false;
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (const std::string& file : files) {
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
      return false;
    for (;;) {
      const ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n <= 0)
        break;
      ok = ok && ::write(out, buffer.data(), static_cast<std::size_t>(n)) == n;
    }
    ::close(in);
  }
  if (sync)
    ok = ok && ::fsync(out) == 0;
  ::close(out);
  return ok;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  std::string root = (fs::temp_directory_path() / "qln_dump_pack.XXXXXX").string();
  if (::mkdtemp(root.data()) == nullptr)
    return 1;
  ::setenv("QLN_ROOT", root.c_str(), 1);
  const std::string dump = root + "/dump/";
  const std::string out = root + "/out";
  fs::create_directories(dump);
  fs::create_directories(out);

  // Captures of several sizes, statistics and logs: 40 files, about 100 MB.
  std::vector<char> pattern(1 << 20);
  for (std::size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = static_cast<char>(i * 131 + 7);
  std::vector<std::string> files;
  std::size_t total = 0;
  std::size_t largest = 0;
  for (int i = 0; i < 40; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Oscil_%02d.con", i);
    const std::size_t size = 1500000 + static_cast<std::size_t>(i) * 50000 + static_cast<std::size_t>(i % 3) * 777;
    if (!WriteFileOf(dump + name, size, pattern))
      return 1;
    files.push_back(dump + name);
    total += size;
    largest = std::max(largest, size);
  }
  std::sort(files.begin(), files.end());
  pattern.clear();
  pattern.shrink_to_fit();

  const long rssBefore = MaxRssKb();
  std::vector<double> ratios;
  std::vector<double> syncedRatios;
  const int rounds = 9;
  for (int round = 0; round < rounds; ++round) {
    qln::worker::CScannerDumpWriter writer;
    writer.SetPathOut(out.c_str());
    writer.SetDumpFolder(dump);
    bool packed = false;
    bool copied = false;
    const auto [ours, plain] = qlnbench::TimePair(
        round, [&] { packed = writer.CreateDumpFiles(nullptr, nullptr); },
        [&] { copied = PlainCopy(files, root + "/plain.bin", false); });
    if (!packed || !copied)
      return 2;
    fs::remove_all(out);
    fs::create_directories(out);
    const auto [ours2, synced] = qlnbench::TimePair(
        round + 1, [&] { packed = writer.CreateDumpFiles(nullptr, nullptr); },
        [&] { copied = PlainCopy(files, root + "/plain.bin", true); });
    if (!packed || !copied)
      return 2;
    fs::remove_all(out);
    fs::create_directories(out);
    ratios.push_back(plain / ours);
    syncedRatios.push_back(synced / ours2);
  }
  const long rssAfter = MaxRssKb();
  std::printf("dump folder: %zu files, %.1f MB\n", files.size(), static_cast<double>(total) / 1e6);
  std::printf("packing vs plain read/write copy: median ratio %.2f (plain time / packing time, %d rounds)\n",
              Median(ratios), rounds);
  std::printf("packing vs plain copy with one fsync: median ratio %.2f\n", Median(syncedRatios));
  std::printf("peak memory added while packing: %ld KiB (largest file %.1f MB)\n", rssAfter - rssBefore,
              static_cast<double>(largest) / 1e6);
  fs::remove_all(root);
  return 0;
}
