// A forked child that runs some set-up, tells the parent it is ready and then
// waits to be killed or told to exit.
#pragma once

#include <csignal>
#include <functional>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class ChildProcess {
public:
  // body runs in the child; its result is written to the parent as one int.
  // With waitForResult the constructor returns once the body has run.
  explicit ChildProcess(const std::function<int()>& body, bool waitForResult = true) {
    int up[2];
    int down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(up[0]);
      ::close(down[1]);
      int rc = body();
      (void)!::write(up[1], &rc, sizeof rc);
      char c;
      (void)!::read(down[0], &c, 1);  // until told to go, or killed
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    m_up = up[0];
    m_down = down[1];
    if (waitForResult) WaitResult();
  }
  int WaitResult() {
    if (!m_haveResult) {
      if (::read(m_up, &m_result, sizeof m_result) != sizeof m_result) m_result = -1;
      m_haveResult = true;
    }
    return m_result;
  }
  ~ChildProcess() {
    if (m_pid > 0 && !m_reaped) Kill();
    if (m_up >= 0) ::close(m_up);
    if (m_down >= 0) ::close(m_down);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return m_pid; }
  int result() const { return m_result; }

  void Kill() {
    if (m_pid <= 0 || m_reaped) return;
    ::kill(m_pid, SIGKILL);
    Reap();
  }
  void LetExit() {
    if (m_pid <= 0 || m_reaped) return;
    char c = 1;
    (void)!::write(m_down, &c, 1);
    Reap();
  }

private:
  void Reap() {
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_reaped = true;
  }
  pid_t m_pid = -1;
  int m_up = -1;
  int m_down = -1;
  int m_result = -1;
  bool m_reaped = false;
  bool m_haveResult = false;
};
