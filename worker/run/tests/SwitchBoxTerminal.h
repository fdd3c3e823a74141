// The power switch box of the worker's tests: the master side of a
// pseudo-terminal pair whose other side the serial port list names as COM7,
// so that what the worker sends to the box can be read back.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/serial_ports.h"

namespace qln::worker::switchbox {

// Opens the pair into `master`. Fatal failures end the caller
// (ASSERT_NO_FATAL_FAILURE).
inline void OpenTerminal(int& master) {
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
}

// The port as the list names it.
inline plat::serial::SerialPortInfo Port(int master) { return {"Switch Box (COM7)", 7, ::ptsname(master)}; }

// Everything the box has received so far.
inline std::string Received(int master) {
  std::string text;
  char buffer[256];
  pollfd p{master, POLLIN, 0};
  while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0)
      break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// A fixture with the switch box as the only serial port, over any fixture.
template <class Fixture>
class WithSwitchBox : public Fixture {
 protected:
  class Source final : public plat::serial::ISerialPortSource {
   public:
    explicit Source(std::vector<plat::serial::SerialPortInfo> ports) : m_ports(std::move(ports)) {}
    std::vector<plat::serial::SerialPortInfo> List() override { return m_ports; }

   private:
    std::vector<plat::serial::SerialPortInfo> m_ports;
  };

  void SetUp() override {
    Fixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenTerminal(m_master));
    m_scope = std::make_unique<plat::serial::ScopedSerialPortSource>(
        std::make_shared<Source>(std::vector<plat::serial::SerialPortInfo>{Port(m_master)}));
  }
  void TearDown() override {
    m_scope.reset();
    ::close(m_master);
    Fixture::TearDown();
  }
  std::string Received() { return switchbox::Received(m_master); }

  int m_master = -1;
  std::unique_ptr<plat::serial::ScopedSerialPortSource> m_scope;
};

}  // namespace qln::worker::switchbox
