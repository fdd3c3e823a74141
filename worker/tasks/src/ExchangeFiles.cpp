// The exchange files of the call-program and finalize tasks.
#include "tasks/ExchangeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "environment/FileHelpers.h"
#include "environment/SuiteTempFolder.h"
#include "platform/folders.h"

namespace qln::worker {
namespace {

constexpr char kExchangeFolderName[] = "_Fidello";
// A result file holds one short line; anything behind this is not read.
constexpr std::size_t kResultFileLimit = 4096;

bool IsPlainName(const std::string& name) {
  // Keeps a name from leading out of the exchange folder. The NUL test is needed because c_str()
  // would end the path there and open a different file.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// An empty result means that there is no usable path; the readers and writers below stop on it
// before opening anything.
std::string ExchangePath(const std::string& folder, const std::string& name) {
  if (!IsPlainName(name) || folder.empty())
    return {};
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A real folder (no link) of ours that nobody else may enter.
bool IsPrivateFolderOfOurs(const std::string& folder) {
  // lstat looks at the link itself, where stat would report its target. The mask 077 covers all
  // group and other permission bits, so 0700 passes and 0750 does not.
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// "_Fidello/" itself, made when missing.
std::string SharedExchangeFolder() {
  const std::string base = environment::GetSuiteTempFolder();
  if (base.empty())
    return {};
  // Joined without a separator, so the base has to end in a slash.
  const std::string folder = base + kExchangeFolderName;
  if (!plat::CreateFolderChain(folder, nullptr, plat::kPrivateFolderMode))
    return {};
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return {};
  // Too wide a mode on our own folder is tightened here, whereas a folder named by the environment
  // is refused for it.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), plat::kPrivateFolderMode) != 0)
    return {};
  return folder + "/";
}

// A regular file of ours opened without following a link (and without
// blocking on a pipe someone left in its place).
int OpenRegular(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0)
    return -1;
  // Asks the open descriptor, not the path, so the answer holds for the very file that will be
  // read or written.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    // A write may take only part of the text, hence the loop. Zero counts as failure, or the loop
    // could spin without progress.
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Up to `limit` bytes of the file; false when it cannot be opened.
bool ReadUpTo(const std::string& path, std::size_t limit, std::string& out) {
  out.clear();
  if (path.empty())
    return false;
  const int fd = OpenRegular(path, O_RDONLY);
  if (fd < 0)
    return false;
  char chunk[512];
  while (out.size() < limit) {
    const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, limit - out.size()));
    if (n < 0 && errno == EINTR)
      continue;
    // End of file and a read error both end the loop; what was read so far is kept.
    if (n <= 0)
      break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

std::string ExchangeFolder() {
  const char* named = std::getenv(kExchangeFolderVariable);
  if (named == nullptr || *named == '\0')
    return SharedExchangeFolder();
  std::string folder = named;
  // lstat would follow a link whose path ends in a slash. A lone "/" is kept.
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  // A named folder that fails a test gives an empty path; there is no return to the shared folder.
  if (folder.front() != '/' || folder.size() >= PATH_MAX || !IsPrivateFolderOfOurs(folder))
    return {};
  return folder + "/";
}

std::string MakeCallExchangeFolder() {
  const std::string shared = SharedExchangeFolder();
  if (shared.empty())
    return {};
  // mkdtemp replaces the six X in place, so afterwards the string holds the real folder name.
  std::string pattern = shared + "call-XXXXXX";
  // mkdtemp makes the folder exclusively and with 0700.
  if (::mkdtemp(pattern.data()) == nullptr)
    return {};
  return pattern + "/";
}

bool RemoveCallExchangeFolder(const std::string& folder) {
  // The whole tree by descriptor: links are removed, never followed.
  return folder.empty() || environment::DeleteFolderTree(folder);
}

void WriteExchangeResult(int32_t code) { WriteExchangeResult(ExchangeFolder(), code); }

void WriteExchangeResult(const std::string& folder, int32_t code) {
  char text[48];
  // Code -5 is written behind the key as "-5 (0Xfffffffb)".
  std::snprintf(text, sizeof text, "%s%d (0X%x)", kExchangeResultKey, code, static_cast<uint32_t>(code));
  WriteExchangeText(folder, kExchangeResultFile, text);
}

bool ParseExchangeResult(const std::string& contents, int32_t& code) {
  const std::size_t keyLength = std::strlen(kExchangeResultKey);
  if (contents.compare(0, keyLength, kExchangeResultKey) != 0)
    return false;
  std::size_t at = keyLength;
  const bool negative = at < contents.size() && contents[at] == '-';
  if (negative)
    ++at;
  int64_t value = 0;
  std::size_t digits = 0;
  // Reading stops at the first character that is no digit, so the hexadecimal part behind the
  // number is ignored.
  for (; at < contents.size() && contents[at] >= '0' && contents[at] <= '9'; ++at, ++digits) {
    value = value * 10 + (contents[at] - '0');
    // One above the maximum is let through for -2147483648; the range test below refuses it
    // without the minus. Stopping here also keeps the 64 bit value from overflowing on long digit
    // runs.
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1)
      return false;
  }
  if (digits == 0)
    return false;
  if (negative)
    value = -value;
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
    return false;
  code = static_cast<int32_t>(value);
  return true;
}

bool ReadExchangeResult(int32_t& code, bool& hasResult) { return ReadExchangeResult(ExchangeFolder(), code, hasResult); }

bool ReadExchangeResult(const std::string& folder, int32_t& code, bool& hasResult) {
  // False means no file could be opened; true with hasResult false means a file without a valid
  // result. The caller's code changes only on success.
  hasResult = false;
  std::string contents;
  if (!ReadUpTo(ExchangePath(folder, kExchangeResultFile), kResultFileLimit, contents))
    return false;
  int32_t parsed = 0;
  hasResult = ParseExchangeResult(contents, parsed);
  if (hasResult)
    code = parsed;
  return true;
}

void WriteExchangeText(const std::string& name, const std::string& text) {
  WriteExchangeText(ExchangeFolder(), name, text);
}

void WriteExchangeText(const std::string& folder, const std::string& name, const std::string& text) {
  const std::string path = ExchangePath(folder, name);
  if (path.empty())
    return;
  // Replaces any earlier contents. Failures are not reported to the caller.
  const int fd = OpenRegular(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0)
    return;
  WriteAll(fd, text);
  ::close(fd);
}

bool ReadExchangeText(const std::string& name, char* buffer, std::size_t size) {
  return ReadExchangeText(ExchangeFolder(), name, buffer, size);
}

bool ReadExchangeText(const std::string& folder, const std::string& name, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0)
    return false;
  // Emptied first, so the caller has a valid string even when the file is missing. The limit of
  // size - 1 leaves room for the terminator; longer contents are cut and still return true.
  buffer[0] = '\0';
  std::string contents;
  if (!ReadUpTo(ExchangePath(folder, name), size - 1, contents))
    return false;
  std::memcpy(buffer, contents.data(), contents.size());
  buffer[contents.size()] = '\0';
  return true;
}

}  // namespace qln::worker
