/*
 * Runs the power switching against a pseudo-terminal: the code under test opens the slave side as
 * COM7, and the test reads what arrives at the master. The port list comes from a source installed
 * for the scope of a test, so no real hardware is looked up. Pauses go through a manual clock in
 * the tests that send commands, which makes the timing exact without waiting. Further tests cover
 * the port object alone and the search for a port number in device names.
 */
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "platform/clock.h"
#include "platform/serial_ports.h"
#include "SwitchBoxTerminal.h"
#include "qln_test_root.h"
#include "run/PowerCycling.h"
#include "run/SerialPort.h"

namespace qln::worker {
namespace {

using plat::serial::SerialPortInfo;

// A source that counts how often the port list is read: every open looks
// its port up once.
class CountingSource final : public plat::serial::ISerialPortSource {
 public:
  explicit CountingSource(std::vector<SerialPortInfo> ports) : m_ports(std::move(ports)) {}
  std::vector<SerialPortInfo> List() override {
    ++lists;
    return m_ports;
  }
  std::atomic<int> lists{0};

 private:
  std::vector<SerialPortInfo> m_ports;
};

// The switch box: the master side of a pseudo-terminal pair whose other side
// is listed as COM7.
class SwitchBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure inside a helper leaves only the helper. The macro makes it end SetUp as
    // well, before ptsname is asked about a bad descriptor.
    ASSERT_NO_FATAL_FAILURE(switchbox::OpenTerminal(m_master));
    m_slave = ::ptsname(m_master);
    m_source = std::make_shared<CountingSource>(std::vector<SerialPortInfo>{switchbox::Port(m_master)});
    m_scope = std::make_unique<plat::serial::ScopedSerialPortSource>(m_source);
    m_log = m_root.sub("switch.log");
    SetLogFile(m_log);
  }
  void TearDown() override {
    SetLogFile("");
    // The port source is taken out before its terminal closes. The descriptor may already be -1,
    // either after a failed SetUp or because a test's clock closed it.
    m_scope.reset();
    if (m_master >= 0)
      ::close(m_master);
  }

  // Everything the box has received so far.
  std::string Received() { return switchbox::Received(m_master); }

  std::string LogText() {
    TheLog().Flush();
    std::ifstream in(m_log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // On sends two characters and off sends one, so the bytes received tell the two apart. The pause
  // of 50 applies after each character.
  PowerSwitchRecord Record(CLogger* logger) {
    PowerSwitchRecord record;
    record.commandOn = "AB";
    record.commandOff = "C";
    record.port = 7;
    record.characterPause = 50;
    record.logger = logger;
    return record;
  }

  plat::testing::TempRoot m_root;
  int m_master = -1;
  std::string m_slave;
  std::string m_log;
  std::shared_ptr<CountingSource> m_source;
  std::unique_ptr<plat::serial::ScopedSerialPortSource> m_scope;
};

TEST_F(SwitchBoxTest, WakeUpThenCommandOneCharacterAtATime) {
  plat::ScopedManualClock clock;
  const uint64_t start = clock.clock().NowMs();
  const PowerSwitchRecord record = Record(&TheLog());
  EXPECT_EQ(CPowerCycling::RunSwitchPower(record, true), 0);
  // Three characters are sent, the wake-up ' and then A and B, each followed by a pause of 50 ms:
  // 3 * 50 = 150.
  EXPECT_EQ(clock.clock().NowMs() - start, 150u);
  EXPECT_EQ(Received(), "'AB");
  const std::string log = LogText();
  for (const char* line : {"CPowerCycling::InitiateComPort. m_serial.Open\tnPort=7\tnBaud=9600",
                           "CPowerCycling::InitiateComPort. m_serial.WriteCommandAndReply\tcmd='",
                           "CPowerCycling::SwitchPower. m_serial.WriteCommandAndReply\tcmd=AB"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_EQ(log.find("FAILED"), std::string::npos);
}

TEST_F(SwitchBoxTest, WithoutALoggerNothingIsLoggedAndResultsStay) {
  plat::ScopedManualClock clock;
  const PowerSwitchRecord record = Record(nullptr);
  EXPECT_EQ(CPowerCycling::RunSwitchPower(record, false), 0);
  EXPECT_EQ(Received(), "'C");
  PowerSwitchRecord missing = record;
  // The fixture lists only COM7, so 8 finds no device; the result has to be the same with no
  // logger to report to.
  missing.port = 8;
  EXPECT_EQ(CPowerCycling::RunSwitchPower(missing, true), kPowerSwitchNoDevice);
  EXPECT_EQ(LogText(), "");
}

TEST_F(SwitchBoxTest, OffThenOnOpensAndClosesThePortTwice) {
  plat::ScopedManualClock clock;
  // Each call opens the port, wakes the box, sends its command and closes again. The list count
  // therefore goes from 1 to 2, and the box sees two wake-up characters: 'C and then 'AB.
  const PowerSwitchRecord record = Record(nullptr);
  EXPECT_EQ(CPowerCycling::RunSwitchPower(record, false), 0);
  EXPECT_EQ(m_source->lists.load(), 1);
  EXPECT_EQ(CPowerCycling::RunSwitchPower(record, true), 0);
  EXPECT_EQ(m_source->lists.load(), 2);
  EXPECT_EQ(Received(), "'C'AB");
  // Closed again: anybody may take the port.
  const int fd = ::open(m_slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The lock is granted only if no other open of the slave still holds one, which shows that the
  // port was released.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
}

TEST_F(SwitchBoxTest, MissingPortGives1118) {
  plat::ScopedManualClock clock;
  PowerSwitchRecord record = Record(&TheLog());
  record.port = 8;
  EXPECT_EQ(CPowerCycling::RunSwitchPower(record, true), kPowerSwitchNoDevice);
  const std::string log = LogText();
  // The failure is logged twice, by the step that opens the port and by the caller that gives up
  // on it.
  EXPECT_NE(log.find("CPowerCycling::InitiateComPort. m_serial.Open FAILED"), std::string::npos);
  EXPECT_NE(log.find("CPowerCycling::RunSwitchPower. powerCycling.InitiateComPort FAILED"), std::string::npos);
}

TEST_F(SwitchBoxTest, PortHeldByAnotherUserGives1118) {
  plat::ScopedManualClock clock;
  const int holder = ::open(m_slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // An flock lock belongs to the open file, not to the process, so this one also shuts out a
  // second open made by the same process.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(CPowerCycling::RunSwitchPower(Record(nullptr), true), kPowerSwitchNoDevice);
  // Not even the wake-up character may reach a box that somebody else is using.
  EXPECT_EQ(Received(), "");
  ::close(holder);
}

// A clock that lets the switch box go away during the pause after the
// second character.
class VanishingBoxClock final : public plat::ManualClock {
 public:
  explicit VanishingBoxClock(int& master) : m_master(master) {}
  void SleepMs(uint32_t ms) override {
    // The first pause follows the wake-up character and the second follows A, so the box is gone
    // when B is due.
    if (++m_sleeps == 2 && m_master >= 0) {
      ::close(m_master);
      // This is the fixture's own descriptor, held by reference. Setting it to -1 keeps TearDown
      // from closing the number a second time.
      m_master = -1;
    }
    Advance(ms);
  }

 private:
  int& m_master;
  int m_sleeps = 0;
};

TEST_F(SwitchBoxTest, BoxGoingAwayInTheMiddleOfACommandGives22) {
  VanishingBoxClock clock(m_master);
  plat::Clock* previous = plat::SetClock(&clock);
  EXPECT_EQ(CPowerCycling::RunSwitchPower(Record(&TheLog()), true), kPowerSwitchBadCommand);
  // The clock lives on this test's stack, so the previous one must be back before the test
  // returns.
  plat::SetClock(previous);
  EXPECT_NE(LogText().find("--CPowerCycling::SwitchPower. m_serial.WriteCommandAndReply FAILED"), std::string::npos);
}

TEST_F(SwitchBoxTest, OpenOnAnOpenPortAnswersTrueWithoutTouchingIt) {
  CSerialPort port;
  ASSERT_TRUE(port.Open(7, 9600));
  EXPECT_TRUE(port.Open(7, 9600));
  // The count stays at 1: the second Open answered before looking the port up again.
  EXPECT_EQ(m_source->lists.load(), 1);
  // Exclusive: a second port object cannot take it.
  CSerialPort second;
  EXPECT_FALSE(second.Open(7, 9600));
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

// With no port open there is nowhere to send a character, but an empty command has none to send
// and so succeeds.
TEST(SerialPort, ClosedPortWritesOnlyTheEmptyCommand) {
  CSerialPort port;
  EXPECT_TRUE(port.WriteCommandAndReply("", 50));
  EXPECT_FALSE(port.WriteCommandAndReply("A", 50));
}

TEST(SerialPort, UnknownBaudRateDoesNotOpen) {
  CSerialPort port;
  // Port 1 is in the list, so the refusal does not come from a failed lookup.
  plat::serial::ScopedSerialPortSource scope(
      std::make_shared<plat::serial::CFixedSerialPortSource>(std::vector<SerialPortInfo>{{"X (COM1)", 1, "/dev/null"}}));
  EXPECT_FALSE(port.Open(1, 12345));
}

// A number of 0 means that no port was found.
struct FindCase {
  std::vector<std::string> names;
  std::string prefix;
  int number;
};

class FindComPortTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindComPortTest, Number) {
  std::vector<SerialPortInfo> ports;
  // Each port is listed with number 0, so an expected 7 can come only from the "(COM7)" in its
  // name.
  for (const auto& name : GetParam().names)
    ports.push_back({name, 0, "/dev/null"});
  plat::serial::ScopedSerialPortSource scope(std::make_shared<plat::serial::CFixedSerialPortSource>(ports));
  EXPECT_EQ(FindComPortNumber(GetParam().prefix), GetParam().number);
}

// The prefix is matched with regard to case, and the first device that has both the prefix and a
// number wins: "Power A (COM3)" comes before "Power B (COM4)". In "(COM(COM6)" no digit follows
// the first "(COM", so the second one supplies the 6. The closing bracket may be missing.
INSTANTIATE_TEST_SUITE_P(
    Names, FindComPortTest,
    ::testing::Values(FindCase{{"Power Switch (COM7)"}, "Power Switch", 7},
                      FindCase{{"Power Switch (COM12)"}, "Power", 12},
                      FindCase{{"Pow", "Power Switch (COM3)"}, "Power", 3},
                      FindCase{{"Power A (COM3)", "Power B (COM4)"}, "Power", 3},
                      FindCase{{"power A (COM3)"}, "Power", 0}, FindCase{{"Modem (COM5)"}, "Power", 0},
                      FindCase{{"Power Switch"}, "Power", 0}, FindCase{{}, "Power", 0},
                      FindCase{{"Power (COM9"}, "Power", 9},
                      // The port's number, whatever follows the bracket.
                      FindCase{{"Power Switch (COM3) Mk2"}, "Power", 3},
                      FindCase{{"Power Switch (COM(COM6)"}, "Power", 6},
                      // A device of the prefix without a port number is no switch port.
                      FindCase{{"Power Meter", "Power Switch (COM4)"}, "Power", 4}));

}  // namespace
}  // namespace qln::worker
