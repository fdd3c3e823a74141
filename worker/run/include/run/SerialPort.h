#pragma once

#include <string>

namespace qln::worker {

// The port number of the first present serial port whose friendly name
// starts with the prefix (case-sensitive, and at least as long as it): the
// number in its "(COMn)" part. 0 when no port matches.
int FindComPortNumber(const std::string& prefix);

// A serial port for the power switch: the port at the given baud rate with 8
// data bits, parity and stop bits as the port has them, opened exclusively so
// that a second user of the same port cannot open it.
class CSerialPort {
 public:
  CSerialPort() = default;
  ~CSerialPort();
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // True when open afterwards (also when it was open before).
  bool Open(int port, int baud);
  // Sends the command one character at a time, pausing after each, then reads
  // and discards what the other side sent back. False when a character could
  // not be written (the rest is not sent) and, on a closed port, for any
  // command but the empty one.
  bool WriteCommandAndReply(const std::string& command, int pauseMs);
  void Close();
  bool IsOpen() const { return m_open; }

 private:
  int m_fd = -1;
  bool m_open = false;
};

}  // namespace qln::worker
