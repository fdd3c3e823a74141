#include "run/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/clock.h"
#include "platform/poll_wait.h"
#include "platform/serial_ports.h"

namespace qln::worker {
namespace {

constexpr int kCharacterWaitMs = 1000;
constexpr int kReplyWaitMs = 2000;
constexpr size_t kReplyMax = 1024;

bool BaudConstant(int baud, speed_t& out) {
  static const struct {
    int baud;
    speed_t constant;
  } kRates[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},
                {19200, B19200}, {38400, B38400}, {57600, B57600},   {115200, B115200}};
  for (const auto& rate : kRates) {
    if (rate.baud == baud) {
      out = rate.constant;
      return true;
    }
  }
  return false;
}

// One byte within the wait; false when it could not be written.
bool WriteByte(int fd, char c) {
  for (;;) {
    const ssize_t n = ::write(fd, &c, 1);
    if (n == 1)
      return true;
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN)
      return false;
    pollfd p{fd, POLLOUT, 0};
    const int ready = plat::PollWithin(&p, 1, kCharacterWaitMs);
    if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
      return false;
  }
}

}  // namespace

int FindComPortNumber(const std::string& prefix) {
  for (const plat::serial::SerialPortInfo& port : plat::serial::ListSerialPorts()) {
    const std::string& name = port.friendlyName;
    if (name.size() < prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
      continue;
    // The number after the last "(COM", up to the ")" that follows it.
    const size_t open = name.rfind("(COM");
    if (open == std::string::npos)
      continue;
    const size_t start = open + 4;
    const size_t close = name.find(')', start);
    const std::string digits = name.substr(start, close == std::string::npos ? std::string::npos : close - start);
    int number = 0;
    for (char c : digits) {
      if (c < '0' || c > '9' || number > 99999)
        break;
      number = number * 10 + (c - '0');
    }
    return number;
  }
  return 0;
}

CSerialPort::~CSerialPort() { Close(); }

bool CSerialPort::Open(int port, int baud) {
  if (m_open)
    return true;
  std::filesystem::path device;
  speed_t speed = 0;
  if (!plat::serial::FindSerialPortDevice(port, device) || !BaudConstant(baud, speed))
    return false;
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  termios tio{};
  // TIOCEXCL keeps further opens out; the lock also stops those of a user who
  // may pass TIOCEXCL (root) and those who opened the port before us.
  bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::ioctl(fd, TIOCEXCL) == 0 && ::tcgetattr(fd, &tio) == 0;
  if (ok) {
    // Raw bytes; only the rate and the byte size change, parity and stop bits
    // stay as the port has them.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | INLCR | IGNCR | ICRNL | IXON | IXOFF | ISTRIP);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ok = ::cfsetispeed(&tio, speed) == 0 && ::cfsetospeed(&tio, speed) == 0 && ::tcsetattr(fd, TCSANOW, &tio) == 0;
  }
  if (!ok) {
    ::close(fd);
    return false;
  }
  m_fd = fd;
  m_open = true;
  return true;
}

bool CSerialPort::WriteCommandAndReply(const std::string& command, int pauseMs) {
  if (!m_open)
    return command.empty();
  for (char c : command) {
    // A character the switch did not get means the switching did not happen.
    if (!WriteByte(m_fd, c))
      return false;
    if (pauseMs > 0)
      plat::SleepMs(static_cast<uint32_t>(pauseMs));
  }
  int pending = 0;
  if (::ioctl(m_fd, FIONREAD, &pending) == 0 && pending > 0) {
    char reply[kReplyMax];
    pollfd p{m_fd, POLLIN, 0};
    if (plat::PollWithin(&p, 1, kReplyWaitMs) > 0)
      (void)!::read(m_fd, reply, sizeof reply);
  }
  return true;
}

void CSerialPort::Close() {
  if (m_open && m_fd >= 0)
    ::close(m_fd);
  m_fd = -1;
  m_open = false;
}

}  // namespace qln::worker
