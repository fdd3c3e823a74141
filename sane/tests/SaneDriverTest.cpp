// The driver object over a scripted scanner library and a scripted device:
// the device lock and its wait on the manual clock, the environment's
// switches, the still-image answers and the compatibility answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

#include "ScriptedStillImageDevice.h"
#include "platform/clock.h"
#include "qlnsane/DriverTrace.h"
#include "qlnsane/WiaDriver.h"

namespace qln::sane {
namespace {

using testing::ScriptedReply;
using testing::ScriptedStillImageDevice;

constexpr HRESULT kNotLocked = static_cast<HRESULT>(0x8007009Eu);
constexpr HRESULT kNotReady = static_cast<HRESULT>(0x80070015u);
constexpr HRESULT kLockViolation = static_cast<HRESULT>(0x80070021u);

class ScriptedLibrary : public ScannerLibraryPort {
 public:
  int OpenScanner(int scanner) override {
    ++opens;
    lastOpened = scanner;
    return openResult;
  }
  int CloseScanner(int) override { return ++closes, 0; }
  void ApplyDataProcessing(int on) override { processing = on; }
  int ReserveUnit(int) override {
    ++reserves;
    if (reserveAnswers.empty()) return 0;
    const int rc = reserveAnswers.front();
    if (reserveAnswers.size() > 1 || !keepLastAnswer) reserveAnswers.pop_front();
    return rc;
  }
  int ReleaseUnit(int) override { return ++releases, releaseResult; }
  std::unique_ptr<IStillImageDevice> MakeDevice(int) override { return std::move(next); }

  int openResult = 0;
  int opens = 0, closes = 0, reserves = 0, releases = 0, lastOpened = -1, processing = -1;
  int releaseResult = 0;
  std::deque<int> reserveAnswers;
  bool keepLastAnswer = true;
  std::unique_ptr<ScriptedStillImageDevice> next = std::make_unique<ScriptedStillImageDevice>();
};

DeviceControl Control(std::string type = "scsi") {
  DeviceControl c;
  c.portName = "qln:101";
  c.scanner = 101;
  if (!type.empty()) c.deviceData = {{"Model", "x"}, {"interfacetype", type}};
  return c;
}

class SaneDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("QLN_SYNCRO");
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
    CCQlnWiaDriver driver(lib);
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
  EXPECT_EQ(refused.Initialize(&control, 0), static_cast<HRESULT>(0x8007FF69u));
  std::uint32_t error = 0;
  EXPECT_EQ(refused.GetLastError(&error), S_OK);
  EXPECT_EQ(error, static_cast<std::uint32_t>(-151));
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
  control.deviceData.insert(control.deviceData.begin(), {"InterfaceType", std::string(300, 's')});
  CCQlnWiaDriver driver(lib);
  ASSERT_EQ(driver.Initialize(&control, 0), S_OK);
  EXPECT_STREQ(driver.InterfaceType(), "scsi");
}

TEST_F(SaneDriver, ASecondLockFailsAndKeepsTheFirst) {
  const DeviceControl control = Control();
  CCQlnWiaDriver driver(lib);
  ASSERT_EQ(driver.Initialize(&control, 0), S_OK);
  EXPECT_EQ(driver.UnLockDevice(), kNotLocked);
  ASSERT_EQ(driver.LockDevice(), S_OK);
  ASSERT_NE(driver.Scanner(), nullptr);
  EXPECT_EQ(driver.Scanner()->InterfaceKind(), kInterfaceScsi);
  EXPECT_EQ(driver.LockDevice(), kLockViolation);
  EXPECT_TRUE(driver.Locked());
  EXPECT_EQ(lib.reserves, 1);
  EXPECT_EQ(driver.UnLockDevice(), S_OK);
  EXPECT_FALSE(driver.Locked());
  EXPECT_EQ(lib.releases, 1);
  // A failed release keeps the lock and still answers S_OK.
  ASSERT_EQ(driver.LockDevice(), S_OK);
  lib.releaseResult = 34;
  EXPECT_EQ(driver.UnLockDevice(), S_OK);
  EXPECT_TRUE(driver.Locked());
}

TEST_F(SaneDriver, QlnSyncroSwitchesTheReservation) {
  const struct {
    const char* value;
    int sync;
  } cases[] = {{"0", 0}, {"x", 0}, {"2", 1}, {nullptr, 1}};
  for (const auto& c : cases) {
    if (c.value) ::setenv("QLN_SYNCRO", c.value, 1); else ::unsetenv("QLN_SYNCRO");
    ScriptedLibrary library;
    const DeviceControl control = Control();
    CCQlnWiaDriver driver(library);
    EXPECT_EQ(driver.SyncFlag(), c.sync) << (c.value ? c.value : "unset");
    ASSERT_EQ(driver.Initialize(&control, 0), S_OK);
    EXPECT_EQ(driver.LockDevice(), S_OK);
    EXPECT_EQ(driver.UnLockDevice(), S_OK);
    EXPECT_EQ(library.reserves, c.sync);
    EXPECT_EQ(library.releases, c.sync);
  }
}

TEST_F(SaneDriver, QlnTraceLevelIsClamped) {
  const std::pair<const char*, int> cases[] = {{"7", 3}, {"-2", 0}, {"2", 2}};
  for (const auto& [value, level] : cases) {
    ::setenv("QLN_TRACELEVEL", value, 1);
    CCQlnWiaDriver driver(lib);
    EXPECT_EQ(DriverTrace::Level(), level) << value;
  }
}

TEST_F(SaneDriver, AnUnknownInterfaceTypeEndsTheLockAndGivesTheReservationBack) {
  for (const std::string type : {"", "usb", "parallel"}) {
    ScriptedLibrary library;
    const DeviceControl control = Control(type);
    CCQlnWiaDriver driver(library);
    ASSERT_EQ(driver.Initialize(&control, 0), S_OK) << type;
    EXPECT_EQ(driver.LockDevice(), E_FAIL) << type;
    EXPECT_FALSE(driver.Locked());
    EXPECT_EQ(driver.Scanner(), nullptr);
    // USB takes no reservation (its class comes later); the others give it back.
    EXPECT_EQ(library.reserves, type == "usb" ? 0 : 1) << type;
    EXPECT_EQ(library.releases, library.reserves) << type;
  }
}

TEST_F(SaneDriver, NetworkScannersGetTheScsiClassOfKindFour) {
  const DeviceControl control = Control("Network");
  CCQlnWiaDriver driver(lib);
  ASSERT_EQ(driver.Initialize(&control, 0), S_OK);
  ASSERT_EQ(driver.LockDevice(), S_OK);
  ASSERT_NE(driver.Scanner(), nullptr);
  EXPECT_EQ(driver.Scanner()->InterfaceKind(), kInterfaceNetwork);
  EXPECT_EQ(driver.Scanner()->DeviceHandle(), 101);
}

TEST_F(SaneDriver, AReservationHeldElsewhereForTheWholeWaitTimesOutAfterTenSeconds) {
  const DeviceControl control = Control();
  CCQlnWiaDriver driver(lib);
  ASSERT_EQ(driver.Initialize(&control, 0), S_OK);
  lib.reserveAnswers = {34};
  std::uint64_t start = plat::TickCount64();
  EXPECT_EQ(driver.LockDevice(), kNotReady);
  EXPECT_EQ(plat::TickCount64() - start, 10000u);
  EXPECT_EQ(lib.reserves, 101);  // every 100 ms, the first at once
  EXPECT_EQ(driver.Scanner(), nullptr);
  EXPECT_FALSE(driver.Locked());

  lib.reserveAnswers.clear();
  ASSERT_EQ(driver.LockDevice(), S_OK);
  ASSERT_EQ(driver.UnLockDevice(), S_OK);
  lib.reserveAnswers = {34};
  start = plat::TickCount64();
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
  EXPECT_EQ(plat::TickCount64() - start, 300u);
  EXPECT_TRUE(driver.Locked());
}

TEST_F(SaneDriver, AnyOtherLibraryAnswerFailsTheWaitAtOnce) {
  const DeviceControl control = Control();
  CCQlnWiaDriver driver(lib);
  ASSERT_EQ(driver.Initialize(&control, 0), S_OK);
  lib.reserveAnswers = {-151};
  const std::uint64_t start = plat::TickCount64();
  EXPECT_EQ(driver.LockDevice(), kNotReady);
  EXPECT_EQ(plat::TickCount64(), start);
  EXPECT_EQ(lib.reserves, 1);
}

TEST_F(SaneDriver, DestructionGivesBackAHeldReservation) {
  const DeviceControl control = Control();
  {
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
  EXPECT_EQ(driver.Diagnostic(nullptr), E_INVALIDARG);
  EXPECT_EQ(driver.Escape(1, nullptr, 0, buffer, sizeof buffer, &count), kNotReady);
  EXPECT_EQ(driver.RawReadData(buffer, &count, nullptr), kNotReady);
  EXPECT_EQ(driver.RawReadData(nullptr, &count, nullptr), E_INVALIDARG);
  EXPECT_EQ(driver.RawReadCommand(buffer, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(driver.RawWriteData(buffer, 1, nullptr), kNotReady);
  EXPECT_EQ(driver.RawWriteCommand(nullptr, 1, nullptr), E_INVALIDARG);

  StiNotify notify;
  EXPECT_EQ(driver.GetNotificationData(nullptr), E_INVALIDARG);
  EXPECT_EQ(driver.GetNotificationData(&notify), static_cast<HRESULT>(0x80070103u));
  EXPECT_EQ(driver.GetNotificationData(&notify), static_cast<HRESULT>(0x80070103u));
  EXPECT_EQ(driver.SetNotificationHandle(3), E_NOTIMPL);
  std::uint32_t error = 0;
  EXPECT_EQ(driver.GetLastError(nullptr), E_INVALIDARG);
  EXPECT_EQ(driver.GetLastError(&error), S_OK);
  EXPECT_EQ(error, 0x4001u);
  StiErrorInfo info;
  info.extendedErrorText[0] = 'x';
  info.vendorError = 9;
  EXPECT_EQ(driver.GetLastErrorInfo(nullptr), E_INVALIDARG);
  EXPECT_EQ(driver.GetLastErrorInfo(&info), S_OK);
  EXPECT_EQ(info.genericError, 0x4001u);
  EXPECT_EQ(info.vendorError, 9u);
  EXPECT_EQ(info.extendedErrorText[0], 0);
}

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
    library.next->Queue(DriverReply([] {
      std::vector<std::uint8_t> d(36, 0);
      d[4] = 31;
      return d;
    }()));
    std::vector<std::uint8_t> list = DriverPage(0, 2);
    list[4] = 0;
    list[5] = 0xC0;
    library.next->Queue(DriverReply(list));
    std::vector<std::uint8_t> c0 = DriverPage(0xC0, c.pageLength);
    c0[63] = static_cast<std::uint8_t>(c.generation);
    std::memcpy(c0.data() + 129, c.date, 12);
    library.next->Queue(DriverReply(c0));
    // The scanner's own answer, when it is asked.
    ScriptedReply own;
    own.status = SRB_STATUS_SUCCESS;
    library.next->Queue(own);
    HostProgramIdentity host{c.name, c.version};
    const DeviceControl control = Control();
    CCQlnWiaDriver driver(library, [host] { return host; });
    ASSERT_EQ(driver.Initialize(&control, 0), S_OK);
    ASSERT_EQ(driver.LockDevice(), S_OK);
    ASSERT_TRUE(driver.Scanner()->Ready()) << c.what;
    StiDiag diag;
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
      EXPECT_NE(diag.genericError, 21u) << c.what;
    }
  }
}

TEST_F(SaneDriver, TheRunningProgramHasNoFileVersionSoTheAnswerNeverFiresHere) {
  const HostProgramIdentity self = RunningProgramIdentity();
  EXPECT_EQ(self.internalName, "sane_core_tests");
  EXPECT_TRUE(self.fileVersion.empty());
  EXPECT_EQ(InterfaceTypeOfHardware(2), "scsi");
  EXPECT_EQ(InterfaceTypeOfHardware(3), "1394");
  EXPECT_EQ(InterfaceTypeOfHardware(1), "usb");
  EXPECT_EQ(InterfaceTypeOfHardware(5), "usb");
  EXPECT_EQ(InterfaceTypeOfHardware(4), "network");
  EXPECT_EQ(InterfaceTypeOfHardware(0), "");
}

}  // namespace
}  // namespace qln::sane
