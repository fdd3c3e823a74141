// The benches that time other programs: a child run to its end, and one
// timed run that must leave a page of at least the expected size.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace qlnbench {

// Runs to the end with its standard output in `out` (or to /dev/null);
// answers the exit code, -1 when it could not start.
inline int Run(const std::vector<std::string>& args, std::string* out) {
  int fds[2] = {-1, -1};
  if (out != nullptr && ::pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out != nullptr) {
    ::close(fds[1]);
    char buf[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0;) out->append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
  }
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// One timed run in seconds; negative when it failed or wrote no page of the
// expected size.
inline double Timed(const std::vector<std::string>& args, const std::string& file, off_t atLeast) {
  ::unlink(file.c_str());
  const auto start = std::chrono::steady_clock::now();
  const int rc = Run(args, nullptr);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct stat st {};
  if (rc != 0 || ::stat(file.c_str(), &st) != 0 || st.st_size < atLeast) {
    std::fprintf(stderr, "%s: exit %d, page of %lld bytes\n", args[0].c_str(), rc, static_cast<long long>(st.st_size));
    return -1;
  }
  return s;
}

}  // namespace qlnbench
