// The driver object over a scripted scanner library and a scripted device:
// the device lock and its wait on the manual clock, the environment's
// switches, the still-image answers and the compatibility answer; the item
// tree, the value lists and the commands of the image acquisition side.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>

#include "ScriptedStillImageDevice.h"
#include "ScriptedUsbExchange.h"
#include "platform/clock.h"
#include "qlnsane/DriverTrace.h"
#include "qlnsane/WiaDriver.h"

namespace qln::sane {
namespace {

using testing::ScriptedReply;
using testing::ScriptedStillImageDevice;

// In an HRESULT of the form 0x8007nnnn the low word carries a Win32 error code: 0x9E is 158, 0x15
// is 21 and 0x21 is 33. The cast is needed because the literals do not fit a signed 32-bit value.
constexpr HRESULT kNotLocked = static_cast<HRESULT>(0x8007009Eu);
constexpr HRESULT kNotReady = static_cast<HRESULT>(0x80070015u);
constexpr HRESULT kLockViolation = static_cast<HRESULT>(0x80070021u);

// Counts the calls the driver makes and answers them from fields a test sets beforehand. The
// fields may be changed while a driver is alive, which is how the tests turn a free scanner into a
// busy one halfway through.
class ScriptedLibrary : public ScannerLibraryPort {
 public:
  int OpenScanner(int scanner) override {
    ++opens;
    lastOpened = scanner;
    return openResult;
  }
  // The comma operator counts the call first and then answers 0, so closing succeeds.
  int CloseScanner(int) override { return ++closes, 0; }
  void ApplyDataProcessing(int on) override { processing = on; }
  // With no script the unit is free and 0 is returned. Otherwise the front answer is given and
  // then dropped, except that the last one stays while keepLastAnswer is set: {34} answers 34 for
  // as long as it is asked, which is what a time-out test needs.
  int ReserveUnit(int) override {
    ++reserves;
    if (reserveAnswers.empty()) return 0;
    const int rc = reserveAnswers.front();
    if (reserveAnswers.size() > 1 || !keepLastAnswer) reserveAnswers.pop_front();
    return rc;
  }
  int ReleaseUnit(int) override { return ++releases, releaseResult; }
  // Ownership of the scripted device leaves the library here and next becomes null. A test that
  // wants to look at the device later has to take the raw pointer first, and one that locks a
  // second driver over the same library has to fill next again.
  std::unique_ptr<IStillImageDevice> MakeDevice(int) override { return std::move(next); }
  std::unique_ptr<IUsbExchange> MakeUsbExchange(int) override {
    ++usbExchanges;
    return std::make_unique<ScriptedUsbExchange>();
  }
  int usbExchanges = 0;

  int openResult = 0;
  // lastOpened and processing start at -1, a value the tests do not expect from a call, so a 0 in
  // processing proves that the driver really switched it off.
  int opens = 0, closes = 0, reserves = 0, releases = 0, lastOpened = -1, processing = -1;
  int releaseResult = 0;
  std::deque<int> reserveAnswers;
  bool keepLastAnswer = true;
  std::unique_ptr<ScriptedStillImageDevice> next = std::make_unique<ScriptedStillImageDevice>();
};

// Describes scanner 101 on port qln:101. An empty type leaves deviceData without its entries, so
// the driver finds no interface type at all, which is a different case from finding one it does
// not know.
DeviceControl Control(std::string type = "scsi") {
  DeviceControl c;
  c.portName = "qln:101";
  c.scanner = 101;
  if (!type.empty()) c.deviceData = {{"Model", "x"}, {"interfacetype", type}};
  return c;
}

// Shared ground of the driver tests: a clock moved by hand, so a ten-second wait costs no real
// time and can be compared exactly, and a library script that starts fresh with each test.
class SaneDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("QLN_SYNCRO");
    // Constructing a driver can change the process-wide trace level from QLN_TRACELEVEL, so the
    // level is saved here and put back in TearDown. Otherwise one test's level would carry over
    // into the next.
    m_level = DriverTrace::Level();
  }
  void TearDown() override {
    ::unsetenv("QLN_SYNCRO");
    ::unsetenv("QLN_TRACELEVEL");
    DriverTrace::SetLevel(m_level);
  }
  int m_level = 0;
  plat::ScopedManualClock m_clock;
  ScriptedLibrary lib;
};

TEST_F(SaneDriver, InitializeOpensThePortAndSwitchesTheLibrarysProcessingOff) {
  const DeviceControl control = Control();
  {
    // The block ends the driver's life before closes is read: the port is closed by the
    // destructor, not by a call of the test.
    CCQlnWiaDriver driver(lib);
    // A refused null argument leaves the driver usable; the same object is initialized
    // successfully on the next line.
    EXPECT_EQ(driver.Initialize(nullptr, 0), E_INVALIDARG);
    ASSERT_EQ(driver.Initialize(&control, 0), S_OK);
    EXPECT_EQ(lib.lastOpened, 101);
    EXPECT_EQ(lib.processing, 0);
    EXPECT_STREQ(driver.InterfaceType(), "scsi");
    EXPECT_EQ(driver.PortName(), "qln:101");
    EXPECT_EQ(driver.StiLockTimeout(), 100u);
  }
  EXPECT_EQ(lib.closes, 1);

  // The library's result is the port's Win32 error.
  lib.openResult = -151;
  CCQlnWiaDriver refused(lib);
  // The low 16 bits of the library's result are put under 0x8007: -151 is 0xFFFFFF69, its low word
  // is 0xFF69, and the result is 0x8007FF69. GetLastError below still gives the full 32-bit value.
  EXPECT_EQ(refused.Initialize(&control, 0), static_cast<HRESULT>(0x8007FF69u));
  std::uint32_t error = 0;
  EXPECT_EQ(refused.GetLastError(&error), S_OK);
  EXPECT_EQ(error, static_cast<std::uint32_t>(-151));
  // openResult is still -151 here, so an answer taken from the port would be 0x8007FF69. E_FAIL
  // and E_INVALIDARG therefore show that missing device data, an empty port name and one of 10000
  // characters are told apart from a failed open.
  DeviceControl noKey = Control();
  noKey.hasDeviceData = false;
  EXPECT_EQ(CCQlnWiaDriver(lib).Initialize(&noKey, 0), E_FAIL);
  DeviceControl noPort = Control();
  noPort.portName.clear();
  EXPECT_EQ(CCQlnWiaDriver(lib).Initialize(&noPort, 0), E_INVALIDARG);
  noPort.portName.assign(10000, 'q');
  EXPECT_EQ(CCQlnWiaDriver(lib).Initialize(&noPort, 0), E_INVALIDARG);
}

TEST_F(SaneDriver, AnInterfaceTypeThatDoesNotFitIsPassedOverForTheNextOfThatName) {
  DeviceControl control = Control();
  // The oversized value goes in front of the good entry, and the two keys differ in case alone. A
  // lookup that stopped at the first match would end with 300 characters it cannot hold and would
  // not reach "scsi".
  control.deviceData.insert(control.deviceData.begin(), {"InterfaceType", std::string(300, 's')});
  CCQlnWiaDriver driver(lib);
  ASSERT_EQ(driver.Initialize(&control, 0), S_OK);
  EXPECT_STREQ(driver.InterfaceType(), "scsi");
}

TEST_F(SaneDriver, ASecondLockFailsAndKeepsTheFirst) {
  const DeviceControl control = Control();
  CCQlnWiaDriver driver(lib);
  ASSERT_EQ(driver.Initialize(&control, 0), S_OK);
  // Unlocking without a lock is an error of its own and does not reach the library; the release
  // count of 1 further down depends on that.
  EXPECT_EQ(driver.UnLockDevice(), kNotLocked);
  ASSERT_EQ(driver.LockDevice(), S_OK);
  ASSERT_NE(driver.Scanner(), nullptr);
  EXPECT_EQ(driver.Scanner()->InterfaceKind(), kInterfaceScsi);
  EXPECT_EQ(driver.LockDevice(), kLockViolation);
  EXPECT_TRUE(driver.Locked());
  // The refused second lock did not ask the library again. The driver decides from its own state,
  // so one UnLockDevice is enough to give the unit back.
  EXPECT_EQ(lib.reserves, 1);
  EXPECT_EQ(driver.UnLockDevice(), S_OK);
  EXPECT_FALSE(driver.Locked());
  EXPECT_EQ(lib.releases, 1);
  // A failed release keeps the lock and still answers S_OK.
  ASSERT_EQ(driver.LockDevice(), S_OK);
  lib.releaseResult = 34;
  // The caller cannot see the failed release from the result, since S_OK is returned either way;
  // Locked() is what shows that the reservation is still held.
  EXPECT_EQ(driver.UnLockDevice(), S_OK);
  EXPECT_TRUE(driver.Locked());
}

TEST_F(SaneDriver, QlnSyncroSwitchesTheReservation) {
  // A number other than 0 switches the reservation on and so does an unset variable. "x" counts as
  // 0 and switches it off, so a mistyped value does not fall back to the default.
  const struct {
    const char* value;
    int sync;
  } cases[] = {{"0", 0}, {"x", 0}, {"2", 1}, {nullptr, 1}};
  for (const auto& c : cases) {
    if (c.value) ::setenv("QLN_SYNCRO", c.value, 1); else ::unsetenv("QLN_SYNCRO");
    // This library hides nothing of the fixture's but starts its counters at zero in each round,
    // and it brings a device that no earlier lock has taken.
    ScriptedLibrary library;
    const DeviceControl control = Control();
    CCQlnWiaDriver driver(library);
    // The flag is already settled before Initialize, which is why the variable has to be set
    // before the driver is constructed.
    EXPECT_EQ(driver.SyncFlag(), c.sync) << (c.value ? c.value : "unset");
    ASSERT_EQ(driver.Initialize(&control, 0), S_OK);
    EXPECT_EQ(driver.LockDevice(), S_OK);
    EXPECT_EQ(driver.UnLockDevice(), S_OK);
    // With the flag at 0 both calls still answer S_OK, yet the library sees no reserve and no
    // release. The lock then exists inside the driver object alone.
    EXPECT_EQ(library.reserves, c.sync);
    EXPECT_EQ(library.releases, c.sync);
  }
}

TEST_F(SaneDriver, QlnTraceLevelIsClamped) {
  // The level is held to the range 0 to 3: 7 becomes 3, -2 becomes 0, and 2 is taken as it is.
  const std::pair<const char*, int> cases[] = {{"7", 3}, {"-2", 0}, {"2", 2}};
  for (const auto& [value, level] : cases) {
    ::setenv("QLN_TRACELEVEL", value, 1);
    // Construction by itself applies the variable; no Initialize is needed. The level read on the
    // next line is static and shared by the whole process.
    CCQlnWiaDriver driver(lib);
    EXPECT_EQ(DriverTrace::Level(), level) << value;
  }
}

TEST_F(SaneDriver, AnUnknownInterfaceTypeEndsTheLockAndGivesTheReservationBack) {
  // The empty type stands for a missing entry, "usbx" rules out a match on the first letters, and
  // "parallel" is simply not known to the driver.
  for (const std::string type : {"", "usbx", "parallel"}) {
    ScriptedLibrary library;
    const DeviceControl control = Control(type);
    CCQlnWiaDriver driver(library);
    // Initialize accepts a type it cannot serve. The refusal comes with LockDevice, after the unit
    // was reserved, so the error path has to release it or the scanner would stay blocked for
    // others.
    ASSERT_EQ(driver.Initialize(&control, 0), S_OK) << type;
    EXPECT_EQ(driver.LockDevice(), E_FAIL) << type;
    EXPECT_FALSE(driver.Locked());
    EXPECT_EQ(driver.Scanner(), nullptr);
    EXPECT_EQ(library.reserves, 1) << type;
    EXPECT_EQ(library.releases, library.reserves) << type;
  }
}

TEST_F(SaneDriver, UsbScannersGetTheUsbClassThroughTheReservation) {
  // The three spellings show that the interface type is compared without regard to case.
  for (const std::string type : {"usb", "USB", "Usb"}) {
    ScriptedLibrary library;
    const DeviceControl control = Control(type);
    CCQlnWiaDriver driver(library);
    ASSERT_EQ(driver.Initialize(&control, 0), S_OK) << type;
    ASSERT_EQ(driver.LockDevice(), S_OK) << type;
    ASSERT_NE(driver.Scanner(), nullptr);
    // The kind number alone would not prove which class was made, so the dynamic type is checked
    // as well.
    EXPECT_NE(dynamic_cast<UsbWIAScanner*>(driver.Scanner()), nullptr) << type;
    EXPECT_EQ(driver.Scanner()->InterfaceKind(), kInterfaceUsb);
    // One exchange object is made for the lock, and the reservation goes through the library just
    // as it does for a SCSI scanner.
    EXPECT_EQ(library.usbExchanges, 1);
    EXPECT_EQ(library.reserves, 1) << type;
    EXPECT_EQ(driver.UnLockDevice(), S_OK);
    EXPECT_EQ(library.releases, 1) << type;
  }
}

TEST_F(SaneDriver, NetworkScannersGetTheScsiClassOfKindFour) {
  const DeviceControl control = Control("Network");
  CCQlnWiaDriver driver(lib);
  ASSERT_EQ(driver.Initialize(&control, 0), S_OK);
  ASSERT_EQ(driver.LockDevice(), S_OK);
  ASSERT_NE(driver.Scanner(), nullptr);
  // The network scanner differs from the SCSI one by its kind. Its handle is the scanner number
  // 101 out of the control data.
  EXPECT_EQ(driver.Scanner()->InterfaceKind(), kInterfaceNetwork);
  EXPECT_EQ(driver.Scanner()->DeviceHandle(), 101);
}

TEST_F(SaneDriver, AReservationHeldElsewhereForTheWholeWaitTimesOutAfterTenSeconds) {
  const DeviceControl control = Control();
  CCQlnWiaDriver driver(lib);
  ASSERT_EQ(driver.Initialize(&control, 0), S_OK);
  // A single 34 with keepLastAnswer set repeats without end, so the unit stays busy for the whole
  // wait.
  lib.reserveAnswers = {34};
  std::uint64_t start = plat::TickCount64();
  EXPECT_EQ(driver.LockDevice(), kNotReady);
  // The asks fall at 0, 100, 200 and so on up to 10000 ms, which makes 10000 / 100 + 1 = 101
  // reservations and 100 pauses.
  EXPECT_EQ(plat::TickCount64() - start, 10000u);
  EXPECT_EQ(lib.reserves, 101);  // every 100 ms, the first at once
  EXPECT_EQ(driver.Scanner(), nullptr);
  EXPECT_FALSE(driver.Locked());

  // An empty script makes the library answer 0 again. This one successful lock leaves an access
  // object behind, and that changes the result of the next time-out.
  lib.reserveAnswers.clear();
  ASSERT_EQ(driver.LockDevice(), S_OK);
  ASSERT_EQ(driver.UnLockDevice(), S_OK);
  lib.reserveAnswers = {34};
  start = plat::TickCount64();
  // The same ten-second time-out now gives kNotLocked instead of kNotReady, because this driver
  // has been locked once before. A caller that tests for a busy scanner has to expect both codes.
  EXPECT_EQ(driver.LockDevice(), kNotLocked);
  EXPECT_EQ(plat::TickCount64() - start, 10000u);
  EXPECT_FALSE(driver.Locked());
}

TEST_F(SaneDriver, AHolderThatEndsDuringTheWaitGivesTheLock) {
  // The library hands a dead holder's reservation over at the next ask.
  const DeviceControl control = Control();
  CCQlnWiaDriver driver(lib);
  ASSERT_EQ(driver.Initialize(&control, 0), S_OK);
  lib.reserveAnswers = {34, 34, 34, 0};
  lib.keepLastAnswer = false;
  const std::uint64_t start = plat::TickCount64();
  EXPECT_EQ(driver.LockDevice(), S_OK);
  // Refused at 0, 100 and 200 ms and granted at 300 ms: three pauses, and the lock comes with the
  // first ask that succeeds rather than at the end of the wait.
  EXPECT_EQ(plat::TickCount64() - start, 300u);
  EXPECT_TRUE(driver.Locked());
}

TEST_F(SaneDriver, AnyOtherLibraryAnswerFailsTheWaitAtOnce) {
  const DeviceControl control = Control();
  CCQlnWiaDriver driver(lib);
  ASSERT_EQ(driver.Initialize(&control, 0), S_OK);
  // 34 is the answer that makes the driver wait. Another non-zero result such as -151 is final:
  // one ask, no time passed, and the same kNotReady that a first time-out gives.
  lib.reserveAnswers = {-151};
  const std::uint64_t start = plat::TickCount64();
  EXPECT_EQ(driver.LockDevice(), kNotReady);
  EXPECT_EQ(plat::TickCount64(), start);
  EXPECT_EQ(lib.reserves, 1);
}

TEST_F(SaneDriver, DestructionGivesBackAHeldReservation) {
  const DeviceControl control = Control();
  {
    // The driver goes out of scope while locked. Its destructor has to release the unit as well as
    // close the port, or the scanner would stay reserved with no one left to free it.
    CCQlnWiaDriver driver(lib);
    ASSERT_EQ(driver.Initialize(&control, 0), S_OK);
    ASSERT_EQ(driver.LockDevice(), S_OK);
  }
  EXPECT_EQ(lib.releases, 1);
  EXPECT_EQ(lib.closes, 1);
}

TEST_F(SaneDriver, StillImageAnswers) {
  const DeviceControl control = Control();
  CCQlnWiaDriver driver(lib);
  ASSERT_EQ(driver.Initialize(&control, 0), S_OK);
  EXPECT_EQ(driver.GetCapabilities(nullptr), E_INVALIDARG);
  // Both fields start at 7 so that the 2 and the 0 below are known to have been written by the
  // call.
  StiUsdCaps caps{7, 7};
  EXPECT_EQ(driver.GetCapabilities(&caps), S_OK);
  EXPECT_EQ(caps.version, 2u);
  EXPECT_EQ(caps.genericCaps, 0u);
  EXPECT_EQ(driver.DeviceReset(), S_OK);

  // Before the first lock there is no access object to ask.
  StiDeviceStatus status;
  StiDiag diag;
  std::uint8_t buffer[8] = {};
  std::uint32_t count = sizeof buffer;
  EXPECT_EQ(driver.GetStatus(&status), kNotReady);
  EXPECT_EQ(driver.Diagnostic(&diag), kNotReady);
  // The argument check comes before the readiness check: a null pointer is E_INVALIDARG even
  // though a valid one would give kNotReady here. The raw read and write calls below keep the same
  // order.
  EXPECT_EQ(driver.Diagnostic(nullptr), E_INVALIDARG);
  EXPECT_EQ(driver.Escape(1, nullptr, 0, buffer, sizeof buffer, &count), kNotReady);
  EXPECT_EQ(driver.RawReadData(buffer, &count, nullptr), kNotReady);
  EXPECT_EQ(driver.RawReadData(nullptr, &count, nullptr), E_INVALIDARG);
  EXPECT_EQ(driver.RawReadCommand(buffer, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(driver.RawWriteData(buffer, 1, nullptr), kNotReady);
  EXPECT_EQ(driver.RawWriteCommand(nullptr, 1, nullptr), E_INVALIDARG);

  StiNotify notify;
  EXPECT_EQ(driver.GetNotificationData(nullptr), E_INVALIDARG);
  // Asked twice on purpose: the first request uses nothing up, and the second gets the same
  // answer.
  EXPECT_EQ(driver.GetNotificationData(&notify), static_cast<HRESULT>(0x80070103u));
  EXPECT_EQ(driver.GetNotificationData(&notify), static_cast<HRESULT>(0x80070103u));
  EXPECT_EQ(driver.SetNotificationHandle(3), E_NOTIMPL);
  std::uint32_t error = 0;
  EXPECT_EQ(driver.GetLastError(nullptr), E_INVALIDARG);
  EXPECT_EQ(driver.GetLastError(&error), S_OK);
  // The calls refused above leave this value behind, and GetLastErrorInfo reports the same one as
  // genericError.
  EXPECT_EQ(error, 0x4001u);
  StiErrorInfo info;
  // Values are set beforehand to show what GetLastErrorInfo writes: the text is emptied at its
  // first character, while vendorError keeps its 9.
  info.extendedErrorText[0] = 'x';
  info.vendorError = 9;
  EXPECT_EQ(driver.GetLastErrorInfo(nullptr), E_INVALIDARG);
  EXPECT_EQ(driver.GetLastErrorInfo(&info), S_OK);
  EXPECT_EQ(info.genericError, 0x4001u);
  EXPECT_EQ(info.vendorError, 9u);
  EXPECT_EQ(info.extendedErrorText[0], 0);
}

// Builds an inquiry page as the scanner would send it: 255 zero bytes with the page code in byte 1
// and the page length in byte 3. The tests fill in what the driver is to find further back.
std::vector<std::uint8_t> DriverPage(std::uint8_t code, std::uint8_t length) {
  std::vector<std::uint8_t> p(255, 0);
  p[1] = code;
  p[3] = length;
  return p;
}

ScriptedReply DriverReply(std::vector<std::uint8_t> data) {
  ScriptedReply r;
  r.data = std::move(data);
  return r;
}

// The compatibility answer's gates: the firmware date (page 0xC0's length
// and generation), the host program's internal name and its version number.
TEST_F(SaneDriver, TheCompatibilityAnswerComesOnlyThroughAllItsGates) {
  // Each refused row differs from the first row in one field, so a refusal can be traced to its
  // gate. The limits lie between neighbouring values: page length 0x88 and 0x89, generation 5 and
  // 6, date part 39 and 3A, version 1302 and 1303. The second row shows that the name is matched
  // without regard to case.
  const struct {
    const char* what;
    std::uint8_t pageLength;
    std::uint32_t generation;
    const char* date;
    const char* name;
    const char* version;
    bool answered;
  } cases[] = {
      {"all gates", 0x89, 6, "FW01-3A-0000", "Ambrel", "Build 1302", true},
      {"name in capitals, 2004", 0xFB, 7, "FW01-41-0000", "AMBREL", "Build 1", true},
      {"version 1303", 0x89, 6, "FW01-3A-0000", "Ambrel", "Build 1303", false},
      {"other program", 0x89, 6, "FW01-3A-0000", "scanimage", "Build 1302", false},
      {"no version", 0x89, 6, "FW01-3A-0000", "Ambrel", "", false},
      {"September 2003", 0x89, 6, "FW01-39-0000", "Ambrel", "Build 1302", false},
      {"short page", 0x88, 6, "FW01-3A-0000", "Ambrel", "Build 1302", false},
      {"generation 5", 0x89, 5, "FW01-3A-0000", "Ambrel", "Build 1302", false},
  };
  for (const auto& c : cases) {
    ScriptedLibrary library;
    // The protocol level probe comes with the first command.
    library.next->QueueProbe(3);
    // The plain inquiry answer has 36 bytes. Byte 4 tells how many follow it, 36 - 5 = 31. The
    // replies are queued in the order in which the driver sends its questions.
    library.next->Queue(DriverReply([] {
      std::vector<std::uint8_t> d(36, 0);
      d[4] = 31;
      return d;
    }()));
    // Page 0 is the list of pages the scanner has: two entries, 0 and 0xC0. It has to name 0xC0
    // for the page queued next to count as supported.
    std::vector<std::uint8_t> list = DriverPage(0, 2);
    list[4] = 0;
    list[5] = 0xC0;
    library.next->Queue(DriverReply(list));
    std::vector<std::uint8_t> c0 = DriverPage(0xC0, c.pageLength);
    c0[63] = static_cast<std::uint8_t>(c.generation);
    // The date text is 12 characters copied without a terminator to bytes 129 to 140. A page
    // length of 0x89 = 137 plus the 4 header bytes gives 141, just enough to cover it; 0x88 ends
    // one byte short, which is the "short page" row.
    std::memcpy(c0.data() + 129, c.date, 12);
    library.next->Queue(DriverReply(c0));
    // The scanner's own answer, when it is asked.
    ScriptedReply own;
    own.status = SRB_STATUS_SUCCESS;
    library.next->Queue(own);
    HostProgramIdentity host{c.name, c.version};
    const DeviceControl control = Control();
    // The host identity is handed in as a function, so the name and version gates can be tested
    // without depending on the program that runs the test. The lambda holds its own copy of host.
    CCQlnWiaDriver driver(library, [host] { return host; });
    ASSERT_EQ(driver.Initialize(&control, 0), S_OK);
    ASSERT_EQ(driver.LockDevice(), S_OK);
    // The scanner must have taken in the queued pages by now. Without this check a row could be
    // refused because the inquiry failed and still look like a working gate.
    ASSERT_TRUE(driver.Scanner()->Ready()) << c.what;
    StiDiag diag;
    // 77 has to survive the answer and 5 has to be overwritten with 21, which separates the fields
    // the answer writes from those it leaves.
    diag.vendorDiagCode = 77;
    diag.genericError = 5;
    const HRESULT hr = driver.Diagnostic(&diag);
    if (c.answered) {
      EXPECT_EQ(hr, S_OK) << c.what;
      EXPECT_EQ(diag.basicDiagCode, 1u) << c.what;
      EXPECT_EQ(diag.genericError, 21u) << c.what;
      EXPECT_EQ(diag.statusMask, 0u) << c.what;
      EXPECT_EQ(diag.vendorDiagCode, 77u) << c.what;
    } else {
      // A refused row passes the question on, so the result is up to the scanner's reply. What is
      // checked is that the special value 21 does not appear.
      EXPECT_NE(diag.genericError, 21u) << c.what;
    }
  }
}

TEST_F(SaneDriver, TheRunningProgramHasNoFileVersionSoTheAnswerNeverFiresHere) {
  const HostProgramIdentity self = RunningProgramIdentity();
  // The name is that of the test program itself, so renaming the test target breaks this line. The
  // empty version puts the program in the same position as the "no version" row above.
  EXPECT_EQ(self.internalName, "sane_core_tests");
  EXPECT_TRUE(self.fileVersion.empty());
  // Two hardware numbers, 1 and 5, lead to "usb", and 0 gives an empty type, the case in which a
  // driver can be initialized but not locked.
  EXPECT_EQ(InterfaceTypeOfHardware(2), "scsi");
  EXPECT_EQ(InterfaceTypeOfHardware(3), "1394");
  EXPECT_EQ(InterfaceTypeOfHardware(1), "usb");
  EXPECT_EQ(InterfaceTypeOfHardware(5), "usb");
  EXPECT_EQ(InterfaceTypeOfHardware(4), "network");
  EXPECT_EQ(InterfaceTypeOfHardware(0), "");
}


// The trace of one test at level 3 in a folder of its own.
class TraceCapture {
 public:
  TraceCapture() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/qln_sane_wia_XXXXXX";
    m_dir = ::mkdtemp(dir);
    // The old value is copied before setenv runs, because the pointer from getenv need not stay
    // valid afterwards. The comma keeps both assignments under the one condition.
    if (const char* old = std::getenv("TMPDIR")) m_old = old, m_hadOld = true;
    ::setenv("TMPDIR", m_dir.c_str(), 1);
    // A trace file left open from earlier would go on receiving the lines. Closing it makes the
    // next line open a file under the new TMPDIR.
    DriverTrace::CloseTraceFile();
    DriverTrace::SetLevel(kTraceCalls);
  }
  // Closes the log before deleting it and deletes it before rmdir, which removes empty folders
  // alone. The trace level is not put back here; the fixture's TearDown does that.
  ~TraceCapture() {
    DriverTrace::CloseTraceFile();
    if (m_hadOld) ::setenv("TMPDIR", m_old.c_str(), 1);
    else ::unsetenv("TMPDIR");
    std::remove((m_dir + "/QLN_WIADRV.log").c_str());
    ::rmdir(m_dir.c_str());
  }
  // What was written since the last call.
  std::string Take() {
    // Closing writes out what is still buffered. The file is deleted after reading, so the next
    // call returns newer lines alone, and if nothing was traced the file does not exist and the
    // result is an empty string.
    DriverTrace::CloseTraceFile();
    std::ifstream in(m_dir + "/QLN_WIADRV.log");
    std::stringstream all;
    all << in.rdbuf();
    std::remove((m_dir + "/QLN_WIADRV.log").c_str());
    return all.str();
  }

 private:
  std::string m_dir;
  std::string m_old;
  bool m_hadOld = false;
};

// Fails the n-th allocation (1 the first), or none with 0.
class FailingAllocator : public ListAllocator {
 public:
  explicit FailingAllocator(int failAt) : m_failAt(failAt) {}
  void* Allocate(std::size_t bytes) override {
    // The counter runs on after the failure, so exactly one allocation fails and later ones
    // succeed. The failed call is not added to live, since there is no block to free for it.
    if (++m_calls == m_failAt) return nullptr;
    ++live;
    return ListAllocator::Allocate(bytes);
  }
  void Free(void* block) override {
    // Freeing null is allowed and must not be counted, or live would drop below the number of
    // blocks really held and hide a leak.
    if (block != nullptr) --live;
    ListAllocator::Free(block);
  }
  int live = 0;

 private:
  int m_failAt;
  int m_calls = 0;
};

// Adds what the item tree calls need: a driver that was locked once and unlocked again, so its
// access object exists, plus the service's device object and the store that holds the items.
class SaneWiaDriver : public SaneDriver {
 protected:
  void SetUp() override {
    SaneDriver::SetUp();
    // Taken before the lock moves the device out of the library; afterwards lib.next is null.
    device = lib.next.get();
    driver = std::make_unique<CCQlnWiaDriver>(lib);
    ASSERT_EQ(driver->Initialize(&control, 0), S_OK);
    ASSERT_EQ(driver->LockDevice(), S_OK);
    // The scripted scanner answers no inquiry: it stays not ready, so the
    // tests may set its capabilities.
    ASSERT_NE(driver->Scanner(), nullptr);
    // The access object outlives the unlock, so tests can set capabilities and resolutions through
    // Scanner(). This round also means that lib.reserves is already 1 when a test begins.
    ASSERT_EQ(driver->UnLockDevice(), S_OK);
    sti = std::make_unique<StiDevice>(*driver);
  }
  void TearDown() override {
    driver.reset();
    SaneDriver::TearDown();
  }
  // Runs drvInitializeWia with the fixture's store. root and error are reset first, so a null root
  // or an error of 0 afterwards comes from this call and not from an earlier connection.
  HRESULT Connect(std::string fullName = "qln:101") {
    m_fullName = std::move(fullName);
    root = nullptr;
    error = -1;
    return driver->drvInitializeWia(&store, 0, &m_id, &m_fullName, sti.get(), nullptr, &root, nullptr, &error);
  }
  // A list that is not built has a null items pointer and comes out as an empty vector, so the
  // comparison below works for it too.
  std::vector<std::int32_t> List(const ValueList<std::int32_t>& list) const {
    return list.items ? std::vector<std::int32_t>(list.items, list.items + list.count) : std::vector<std::int32_t>{};
  }

  DeviceControl control = Control();
  ScriptedStillImageDevice* device = nullptr;
  std::unique_ptr<CCQlnWiaDriver> driver;
  std::unique_ptr<StiDevice> sti;
  WiaPropertyStore store;
  WiaDrvItem* root = nullptr;
  std::int32_t error = -1;
  std::string m_id = "101";
  std::string m_fullName;
};

TEST_F(SaneWiaDriver, TheTreeIsARootFolderWithItsFlatbed) {
  ASSERT_EQ(Connect(), S_OK);
  EXPECT_EQ(error, 0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root, store.Root());
  EXPECT_EQ(root->Name(), "Root");
  EXPECT_EQ(root->FullName(), "qln:101");
  EXPECT_EQ(root->DeviceSpecificContextSize(), 32u);
  EXPECT_EQ(root->Minidriver(), driver.get());
  std::int32_t flags = 0;
  ASSERT_EQ(store.wiasGetDrvItem(root, &flags), S_OK);
  // In the WIA item flags 0x4C is 0x40 + 0x08 + 0x04: device, root and folder. The child's 0x43 is
  // 0x40 + 0x02 + 0x01: device, file and image.
  EXPECT_EQ(flags, 0x4C);
  ASSERT_EQ(root->Children().size(), 1u);
  WiaDrvItem* child = root->Children()[0];
  EXPECT_EQ(child->Name(), "Flatbed");
  EXPECT_EQ(child->FullName(), "qln:101\\Flatbed");
  ASSERT_EQ(store.wiasGetItemType(child, &flags), S_OK);
  EXPECT_EQ(flags, 0x43);
  WiaDrvItem* top = nullptr;
  ASSERT_EQ(store.wiasGetRootItem(child, &top), S_OK);
  EXPECT_EQ(top, root);
  EXPECT_EQ(store.TreeInOrder(), (std::vector<WiaDrvItem*>{root, child}));
  EXPECT_EQ(driver->ConnectedClients(), 1);
  EXPECT_EQ(driver->StiDeviceOfService(), sti.get());
  // A foreign item is not the store's; an item is placed once.
  WiaDrvItem foreign;
  EXPECT_EQ(store.wiasGetDrvItem(&foreign, &flags), E_INVALIDARG);
  // The child already hangs under the root, so it cannot be placed again. The next line would hang
  // the root below its own child.
  EXPECT_EQ(child->AddItemToFolder(root), E_INVALIDARG);
  EXPECT_EQ(root->AddItemToFolder(child), E_INVALIDARG);
}

TEST_F(SaneWiaDriver, TheFullNameIsCutAtItsLimitOnAWholeCharacter) {
  struct Case {
    std::string root;
    std::size_t size;
  };
  // The limit is 260 bytes and "\\Flatbed" adds 8: 252 + 8 = 260 fits, 253 + 8 = 261 loses a byte.
  // In the last row the two-byte character fills bytes 259 and 260, so a cut at 260 would split it
  // and the name ends at 259.
  const Case cases[] = {
      {std::string(252, 'a'), 260},                 // "\\Flatbed" just fits
      {std::string(253, 'a'), 260},                 // one byte over: cut
      {std::string(400, 'a'), 260},
      {std::string(259, 'a') + "\xc3\xa9", 259},    // a two-byte character across the limit
  };
  for (const Case& c : cases) {
    // The store keeps its first root, so the old tree has to go before another connection can set
    // up a new one.
    store.DestroyTree();
    ASSERT_EQ(Connect(c.root), S_OK);
    const std::string& full = root->Children()[0]->FullName();
    EXPECT_EQ(full.size(), c.size) << c.root.size();
    EXPECT_EQ(full.substr(0, std::min<std::size_t>(c.root.size(), c.size)), c.root.substr(0, std::min(c.root.size(), c.size)));
  }
}

TEST_F(SaneWiaDriver, ColourDecidesTheDataTypesAndIntents) {
  ASSERT_EQ(Connect(), S_OK);
  // Without capability 13 the colour entries are missing. Setting it adds 3 to the data types and
  // 1 to the intents, as the second half shows.
  EXPECT_EQ(List(driver->SupportedDataTypes()), (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(List(driver->SupportedIntents()), (std::vector<std::int32_t>{0, 2, 4, 0x10000, 0x20000}));
  EXPECT_EQ(List(driver->SupportedTYMED()), (std::vector<std::int32_t>{2, 128, 512}));
  EXPECT_EQ(List(driver->SupportedCompressions()), (std::vector<std::int32_t>{0}));
  EXPECT_EQ(List(driver->SupportedPreviewModes()), (std::vector<std::int32_t>{0, 1}));
  ASSERT_EQ(driver->InitialFormats().count, 1);
  EXPECT_EQ(driver->InitialFormats().items[0], WiaImgFmt_MEMORYBMP);
  EXPECT_EQ(List(driver->SupportedResolutions()), (std::vector<std::int32_t>{}));

  // The handed-over lists are built again at the next connection; the
  // intents stay with the driver object.
  driver->ReleaseHandedOverLists();
  EXPECT_FALSE(driver->SupportedDataTypes().Built());
  EXPECT_TRUE(driver->SupportedIntents().Built());
  EXPECT_TRUE(driver->Capabilities().Built());
  driver->Scanner()->SetCapability(13, 1);
  store.DestroyTree();
  ASSERT_EQ(Connect(), S_OK);
  EXPECT_EQ(List(driver->SupportedDataTypes()), (std::vector<std::int32_t>{0, 2, 3}));
  // Still five entries although the scanner is now a colour one: the intents were built at the
  // first connection and are not built again for this driver object.
  EXPECT_EQ(driver->SupportedIntents().count, 5);

  CCQlnWiaDriver colour(lib);
  // The fixture's lock took the first device, so a second driver over the same library needs a new
  // one before it is locked.
  lib.next = std::make_unique<ScriptedStillImageDevice>();
  ASSERT_EQ(colour.Initialize(&control, 0), S_OK);
  ASSERT_EQ(colour.LockDevice(), S_OK);
  // Set before this driver's first connection, since later would be too late for the intents.
  colour.Scanner()->SetCapability(13, 1);
  WiaPropertyStore other;
  StiDevice otherSti(colour);
  ASSERT_EQ(colour.drvInitializeWia(&other, 0, &m_id, &m_id, &otherSti, nullptr, &root, nullptr, &error), S_OK);
  EXPECT_EQ(List(colour.SupportedDataTypes()), (std::vector<std::int32_t>{0, 2, 3}));
  EXPECT_EQ(List(colour.SupportedIntents()), (std::vector<std::int32_t>{0, 1, 2, 4, 0x10000, 0x20000}));
}

TEST_F(SaneWiaDriver, ResolutionsEndAtTheFirstZero) {
  // Zero ends the list, so the 600 behind it is not offered even though the scanner object holds
  // it.
  for (std::uint32_t r : {75u, 150u, 300u, 0u, 600u}) driver->Scanner()->AppendResolution(r);
  ASSERT_EQ(Connect(), S_OK);
  EXPECT_EQ(List(driver->SupportedResolutions()), (std::vector<std::int32_t>{75, 150, 300}));
}

TEST_F(SaneWiaDriver, ASoftwareProcessingScannerIsRefusedWithoutAnItem) {
  driver->Scanner()->SetCapability(41, 1);
  // The refusal comes before anything is built: no item, no counted client and no capability list,
  // so there is nothing for the service to undo.
  EXPECT_EQ(Connect(), static_cast<HRESULT>(0x80030001u));
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(store.Root(), nullptr);
  EXPECT_EQ(driver->ConnectedClients(), 0);
  EXPECT_FALSE(driver->Capabilities().Built());
}

TEST_F(SaneWiaDriver, FormatsAnswerBeforeAnyConnection) {
  // The pointer does not lead to an item at all. The call has to get by with a non-null check and
  // must not read through it.
  WiaDrvItem* item = reinterpret_cast<WiaDrvItem*>(&store);  // any reference the service passes
  std::int32_t count = 0;
  WiaFormatInfo* formats = nullptr;
  ASSERT_EQ(driver->drvGetWiaFormatInfo(item, 0, &count, &formats, &error), S_OK);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(formats[0].guidFormatID, WiaImgFmt_MEMORYBMP);
  EXPECT_EQ(formats[0].lTymed, 128);
  EXPECT_EQ(formats[1].guidFormatID, WiaImgFmt_BMP);
  EXPECT_EQ(formats[1].lTymed, 2);
  EXPECT_EQ(driver->drvGetWiaFormatInfo(item, 0, &count, nullptr, &error), E_INVALIDARG);
}

TEST_F(SaneWiaDriver, CapabilitiesByTheirFlags) {
  TraceCapture trace;
  struct Case {
    std::int32_t flags;
    HRESULT result;
    std::int32_t count;
    bool synchronize;
    const char* line;
  };
  // Bit 1 asks for commands and bit 2 for events. There are no events, so 2 succeeds with a count
  // of 0 and 3 gives the same single command as 1. With neither bit the call is refused and count
  // keeps its -1.
  const Case cases[] = {
      {1, S_OK, 1, true, "drvGetCapabilities, (WIA_DEVICE_COMMANDS) (0)"},
      {2, S_OK, 0, false, "drvGetCapabilities, (WIA_DEVICE_EVENTS) (0)"},
      {3, S_OK, 1, true, "drvGetCapabilities, (WIA_DEVICE_COMMANDS|WIA_DEVICE_EVENTS) (0)"},
      {4, E_INVALIDARG, -1, false, "drvGetCapabilities, invalid flags (0)"},
      {0, E_INVALIDARG, -1, false, "drvGetCapabilities, invalid flags (0)"},
  };
  for (const Case& c : cases) {
    std::int32_t count = -1;
    WiaDevCap* caps = nullptr;
    EXPECT_EQ(driver->drvGetCapabilities(nullptr, c.flags, &count, &caps, &error), c.result) << c.flags;
    EXPECT_EQ(count, c.count) << c.flags;
    if (c.synchronize) {
      EXPECT_EQ(caps[0].guid, WIA_CMD_SYNCHRONIZE);
      EXPECT_EQ(caps[0].ulFlags, 0u);
      EXPECT_STREQ(caps[0].wszName, "Synchronize");
      EXPECT_STREQ(caps[0].wszDescription, "Synchronize Command");
      EXPECT_STREQ(caps[0].wszIcon, "sti.dll,-2000");
    }
    const std::string log = trace.Take();
    EXPECT_NE(log.find("Enter: CCQlnWiaDriver::drvGetCapabilites"), std::string::npos) << log;
    // The list is built even for refused flags, so this line appears in each round. The search
    // texts have to match the trace letter for letter, spelling included.
    EXPECT_NE(log.find("BuildCapabilities (0)"), std::string::npos) << log;
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
  std::int32_t count = 0;
  WiaDevCap* caps = nullptr;
  EXPECT_EQ(driver->drvGetCapabilities(nullptr, 1, nullptr, &caps, &error), E_INVALIDARG);
  EXPECT_EQ(driver->drvGetCapabilities(nullptr, 1, &count, nullptr, &error), E_INVALIDARG);
  EXPECT_EQ(driver->drvGetCapabilities(nullptr, 1, &count, &caps, nullptr), E_INVALIDARG);
}

TEST_F(SaneWiaDriver, SynchronizeTouchesNoScanner) {
  ASSERT_EQ(Connect(), S_OK);
  // The commands sent and the reservations made are noted beforehand; both must be unchanged after
  // the command. made starts as root to show that the call sets it to null.
  const std::size_t before = device->sent_.size();
  const int reserves = lib.reserves;
  WiaDrvItem* made = root;
  EXPECT_EQ(driver->drvDeviceCommand(root, 0, &WIA_CMD_SYNCHRONIZE, &made, &error), S_OK);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(device->sent_.size(), before);
  EXPECT_EQ(lib.reserves, reserves);

  TraceCapture trace;
  const Guid other{1, 2, 3, {4}};
  EXPECT_EQ(driver->drvDeviceCommand(root, 0, &other, &made, &error), E_NOTIMPL);
  EXPECT_NE(trace.Take().find("drvDeviceCommand, unknown command sent to this device"), std::string::npos);
  EXPECT_EQ(driver->drvDeviceCommand(root, 0, nullptr, &made, &error), E_INVALIDARG);
  EXPECT_EQ(driver->drvDeviceCommand(nullptr, 0, &WIA_CMD_SYNCHRONIZE, &made, &error), E_INVALIDARG);
  EXPECT_EQ(driver->drvDeviceCommand(root, 0, &WIA_CMD_SYNCHRONIZE, &made, nullptr), E_INVALIDARG);
}

TEST_F(SaneWiaDriver, TheSmallCallsAroundAConnection) {
  ASSERT_EQ(Connect(), S_OK);
  struct Case {
    const char* name;
    std::function<HRESULT(WiaDrvItem*, std::int32_t*)> call;
    HRESULT result;
  };
  // The order of the rows matters: lock comes before unlock, which would otherwise find nothing to
  // release. The last two rows report failure as their result and still set the error value to 0.
  const Case cases[] = {
      {"lock", [&](WiaDrvItem* i, std::int32_t* e) { return driver->drvLockWiaDevice(i, 0, e); }, S_OK},
      {"unlock", [&](WiaDrvItem* i, std::int32_t* e) { return driver->drvUnLockWiaDevice(i, 0, e); }, S_OK},
      {"analyze", [&](WiaDrvItem* i, std::int32_t* e) { return driver->drvAnalyzeItem(i, 0, e); }, E_NOTIMPL},
      {"delete", [&](WiaDrvItem* i, std::int32_t* e) { return driver->drvDeleteItem(i, 0, e); },
       static_cast<HRESULT>(0x80030005u)},
  };
  for (const Case& c : cases) {
    std::int32_t e = -1;
    EXPECT_EQ(c.call(root, &e), c.result) << c.name;
    EXPECT_EQ(e, 0) << c.name;
    // Both null checks have to come before the work. A lock taken with a null item would raise the
    // reservation count checked after the loop to more than 2.
    EXPECT_EQ(c.call(nullptr, &e), E_INVALIDARG) << c.name;
    EXPECT_EQ(c.call(root, nullptr), E_INVALIDARG) << c.name;
  }
  EXPECT_EQ(lib.reserves, 2);  // the set-up's lock and drvLockWiaDevice's

  // Preset to a text so that the null afterwards is known to come from the call: it succeeds but
  // has no description to offer.
  const char* text = "x";
  EXPECT_EQ(driver->drvGetDeviceErrorStr(0, 5, &text, &error), S_OK);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(driver->drvGetDeviceErrorStr(0, 5, nullptr, &error), E_INVALIDARG);

  TraceCapture trace;
  std::uint8_t context[32] = {};
  EXPECT_EQ(driver->drvFreeDrvItemContext(0, context, &error), S_OK);
  EXPECT_NE(trace.Take().find("drvFreeDrvItemContext, Freeing my allocated context members"), std::string::npos);
  EXPECT_EQ(driver->drvFreeDrvItemContext(0, context, nullptr), E_INVALIDARG);

  const std::string id = "101";
  EXPECT_EQ(driver->drvNotifyPnpEvent(&WIA_CMD_SYNCHRONIZE, &id, 0), S_OK);
  EXPECT_NE(trace.Take().find("Enter: CCQlnWiaDriver::DrvNotifyPnpEvent"), std::string::npos);
  EXPECT_EQ(driver->drvNotifyPnpEvent(nullptr, &id, 0), E_INVALIDARG);
  EXPECT_EQ(driver->drvNotifyPnpEvent(&WIA_CMD_SYNCHRONIZE, nullptr, 0), E_INVALIDARG);
}

TEST_F(SaneWiaDriver, TheClientCountNeverGoesBelowZero) {
  ASSERT_EQ(Connect(), S_OK);
  store.DestroyTree();
  ASSERT_EQ(Connect(), S_OK);
  EXPECT_EQ(driver->ConnectedClients(), 2);
  // Two connections and four disconnections: the surplus ones answer S_OK and leave the count at
  // 0. If it went down to -2, the connection below would give -1 instead of 1.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(driver->drvUnInitializeWia(root), S_OK);
  EXPECT_EQ(driver->ConnectedClients(), 0);
  TraceCapture trace;
  EXPECT_EQ(driver->drvUnInitializeWia(nullptr), E_INVALIDARG);
  // A null item is turned away before the entry line is traced, so the log stays empty even at the
  // highest level.
  EXPECT_EQ(trace.Take(), "");
  ASSERT_EQ(Connect(), S_OK);
  EXPECT_EQ(driver->ConnectedClients(), 1);
}

TEST_F(SaneWiaDriver, InitializeTracesItsArgumentsAndEveryBuild) {
  TraceCapture trace;
  ASSERT_EQ(Connect(), S_OK);
  const std::string log = trace.Take();
  for (const char* line :
       {"drvInitializeWia, bstrDeviceID         = 101", "drvInitializeWia, bstrRootFullItemName = qln:101",
        "drvInitializeWia, lFlags               =  (0)", "m_pStiDevice (0)", "BuildCapabilities (0)",
        "Enter: CCQlnWiaDriver::BuildSupportedFormats", "Leave: CCQlnWiaDriver::BuildSupportedResolutions"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // A second connection keeps the service's device: no second line.
  store.DestroyTree();
  ASSERT_EQ(Connect(), S_OK);
  // The earlier Take emptied the log, so this search sees the second connection alone.
  EXPECT_EQ(trace.Take().find("m_pStiDevice"), std::string::npos);
  EXPECT_EQ(driver->drvInitializeWia(nullptr, 0, &m_id, &m_id, sti.get(), nullptr, &root, nullptr, &error),
            E_INVALIDARG);
  EXPECT_EQ(driver->drvInitializeWia(&store, 0, &m_id, &m_id, sti.get(), nullptr, &root, nullptr, nullptr),
            E_INVALIDARG);
}

TEST_F(SaneWiaDriver, AFailedAllocationStopsInitializeWithItsBuildsLine) {
  struct Case {
    int failAt;
    const char* line;
  };
  // BuildCapabilities makes three allocations, the list and two texts, and the eight later builds
  // make one each: 3 + 8 = 11. The resolutions take theirs although this scanner has none. A new
  // allocation or another build order shifts the numbers.
  const Case cases[] = {
      {1, "drvInitializeWia, BuildCapabilities failed"},
      {2, "drvInitializeWia, BuildCapabilities failed"},  // the command's name
      {3, "drvInitializeWia, BuildCapabilities failed"},  // its description
      {4, "drvInitializeWia, BuildSupportedFormats failed"},
      {5, "drvInitializeWia, BuildSupportedDataTypes failed"},
      {6, "drvInitializeWia, BuildSupportedIntents failed"},
      {7, "drvInitializeWia, BuildSuportedTYMED failed"},
      {8, "drvInitializeWia, BuildSupportedCompressions"},
      {9, "drvInitializeWia, BuildSupportedPreviewModes"},
      {10, "drvInitializeWia, BuildInitialFormats failed"},
      {11, "drvInitializeWia, BuildSupportedResolutions failed"},
  };
  for (const Case& c : cases) {
    // Declared outside the block because the driver gives its lists back through the allocator
    // when it is destroyed, and live is read after that.
    FailingAllocator allocator(c.failAt);
    {
      lib.next = std::make_unique<ScriptedStillImageDevice>();
      CCQlnWiaDriver d(lib);
      // Has to be set before the first connection, so that each block is taken from and returned
      // to the same allocator.
      d.SetListAllocator(allocator);
      ASSERT_EQ(d.Initialize(&control, 0), S_OK);
      ASSERT_EQ(d.LockDevice(), S_OK);
      StiDevice s(d);
      WiaPropertyStore st;
      TraceCapture trace;
      EXPECT_EQ(d.drvInitializeWia(&st, 0, &m_id, &m_id, &s, nullptr, &root, nullptr, &error), E_OUTOFMEMORY)
          << c.failAt;
      // A failed build leaves no half-made tree and no counted client, so the service may simply
      // try again.
      EXPECT_EQ(st.Root(), nullptr);
      EXPECT_EQ(d.ConnectedClients(), 0);
      const std::string log = trace.Take();
      // The trace prints the result as a signed decimal: E_OUTOFMEMORY is 0x8007000E, which reads
      // as -2147024882.
      EXPECT_NE(log.find(std::string(c.line) + " (-2147024882)"), std::string::npos) << c.failAt << "\n" << log;
      // The builds after the failed one did not run.
      if (c.failAt < 11) EXPECT_EQ(log.find("BuildSupportedResolutions"), std::string::npos) << c.failAt;
    }
    EXPECT_EQ(allocator.live, 0) << c.failAt;  // nothing kept or lost
  }
}

// The store by itself, without a driver: the items are created with a null minidriver.
TEST(SaneWiaPropertyStore, ItemsAreCheckedAndTheTreeHasNoLoops) {
  WiaPropertyStore store;
  WiaDrvItem* item = nullptr;
  std::uint8_t* context = nullptr;
  // Three refusals: an empty name, no place for the item, and a context one byte over the limit.
  // None of them may leave a root behind.
  EXPECT_EQ(store.wiasCreateDrvItem(kRootItemFlags, "", "x", nullptr, 32, &context, &item), E_INVALIDARG);
  EXPECT_EQ(store.wiasCreateDrvItem(kRootItemFlags, "Root", "x", nullptr, 32, &context, nullptr), E_INVALIDARG);
  EXPECT_EQ(store.wiasCreateDrvItem(kRootItemFlags, "Root", "x", nullptr, WiaPropertyStore::kMaxContextSize + 1,
                                    &context, &item),
            E_INVALIDARG);
  EXPECT_EQ(store.Root(), nullptr);

  WiaDrvItem* root = nullptr;
  WiaDrvItem* a = nullptr;
  WiaDrvItem* b = nullptr;
  WiaDrvItem* image = nullptr;
  ASSERT_EQ(store.wiasCreateDrvItem(kRootItemFlags, "Root", "r", nullptr, 32, &context, &root), S_OK);
  ASSERT_NE(context, nullptr);
  // A new context is zero-filled, so a driver can tell fields it has not set yet. A size of 0 with
  // no context pointer is accepted as well, as the folders below show.
  EXPECT_TRUE(std::all_of(context, context + 32, [](std::uint8_t v) { return v == 0; }));
  ASSERT_EQ(store.wiasCreateDrvItem(WiaItemTypeFolder, "A", "r\\A", nullptr, 0, nullptr, &a), S_OK);
  ASSERT_EQ(store.wiasCreateDrvItem(WiaItemTypeFolder, "B", "r\\A\\B", nullptr, 0, nullptr, &b), S_OK);
  ASSERT_EQ(store.wiasCreateDrvItem(kImageItemFlags, "Flatbed", "r\\F", nullptr, 32, nullptr, &image), S_OK);
  EXPECT_EQ(store.Root(), root);  // the first root stays the tree's
  // Creating an item does not place it. The tree grows from here as a chain: A under the root, B
  // under A, and the image under B.
  ASSERT_EQ(a->AddItemToFolder(root), S_OK);
  ASSERT_EQ(b->AddItemToFolder(a), S_OK);
  EXPECT_EQ(a->AddItemToFolder(b), E_INVALIDARG);     // placed already
  EXPECT_EQ(root->AddItemToFolder(b), E_INVALIDARG);  // would close a loop
  EXPECT_EQ(root->AddItemToFolder(root), E_INVALIDARG);
  EXPECT_EQ(image->AddItemToFolder(image), E_INVALIDARG);  // not a folder
  ASSERT_EQ(image->AddItemToFolder(b), S_OK);
  EXPECT_EQ(store.TreeInOrder(), (std::vector<WiaDrvItem*>{root, a, b, image}));
  WiaDrvItem* top = nullptr;
  // The root is found by climbing from the image through B and A, so the result depends on the
  // placements made above.
  ASSERT_EQ(store.wiasGetRootItem(image, &top), S_OK);
  EXPECT_EQ(top, root);
  EXPECT_EQ(store.wiasGetRootItem(nullptr, &top), E_INVALIDARG);
  store.DestroyTree();
  EXPECT_EQ(store.Root(), nullptr);
  EXPECT_TRUE(store.TreeInOrder().empty());
}

}  // namespace
}  // namespace qln::sane
