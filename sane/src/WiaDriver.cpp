#include "qlnsane/WiaDriver.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "binding/ScanFwd.h"
#include "platform/clock.h"
#include "qlnsane/DriverTrace.h"
#include "qlnsane/LibraryStillImageDevice.h"
#include "qlnsane/ScsiWIAScanner.h"

namespace qln::sane {
namespace {

constexpr std::size_t kPortNameChars = 260;

bool Is(const char* a, const char* b) { return ::strcasecmp(a, b) == 0; }

// The Win32 form of a library result: its low 16 bits in the Win32 facility.
HRESULT FromLibraryResult(int rc) {
  return static_cast<HRESULT>(0x80070000u | (static_cast<std::uint32_t>(rc) & 0xFFFFu));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c >= 'a' && c <= 'z' ? c - 32 : c) - 55;
}

}  // namespace

void DeviceControl::WriteToErrorLog(const char* text) const { DriverTrace::Trace(text, 0, kTraceInfo); }

std::string InterfaceTypeOfHardware(int hardwareType) {
  switch (hardwareType) {
    case 1:
    case 5: return "usb";
    case 2: return "scsi";
    case 3: return "1394";
    case 4: return "network";
    default: return {};
  }
}

HostProgramIdentity RunningProgramIdentity() {
  char path[PATH_MAX] = {};
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  HostProgramIdentity id;
  if (n > 0) {
    const std::string full(path, static_cast<std::size_t>(n));
    id.internalName = full.substr(full.find_last_of('/') + 1);
  }
  return id;
}

int ScannerLibraryPort::OpenScanner(int scanner) { return ScanFwd_OpenScanner(scanner); }
int ScannerLibraryPort::CloseScanner(int scanner) { return ScanFwd_CloseScanner(scanner); }
void ScannerLibraryPort::ApplyDataProcessing(int on) { ScanFwd_ApplyDataProcessing(on); }
int ScannerLibraryPort::ReserveUnit(int scanner) { return ScanFwd_ReserveUnit(scanner); }
int ScannerLibraryPort::ReleaseUnit(int scanner) { return ScanFwd_ReleaseUnit(scanner); }
std::unique_ptr<IStillImageDevice> ScannerLibraryPort::MakeDevice(int scanner) {
  return std::make_unique<LibraryStillImageDevice>(scanner);
}

std::unique_ptr<IUsbExchange> ScannerLibraryPort::MakeUsbExchange(int scanner) {
  return std::make_unique<LibraryUsbExchange>(scanner);
}

ScannerLibraryPort& BindingLibrary() {
  static ScannerLibraryPort binding;
  return binding;
}

CCQlnWiaDriver::CCQlnWiaDriver(ScannerLibraryPort& library, std::function<HostProgramIdentity()> host)
    : m_library(library), m_host(std::move(host)) {
  DriverTrace::LevelFromEnvironment();
  if (const char* sync = std::getenv("QLN_SYNCRO")) m_syncFlag = std::atoi(sync) != 0 ? 1 : 0;
  DriverTrace::Trace("UsdQlnDevice::UsdQlnDevice()", m_syncFlag, kTraceInfo);
  // The reservation lives in the library's storage: nothing to create here.
}

CCQlnWiaDriver::~CCQlnWiaDriver() {
  {
    CallTrace trace("CCQlnWiaDriver::~CCQlnWiaDriver");
    if (m_syncFlag == 1 && m_locked == 1) {
      const int rc = m_library.ReleaseUnit(m_deviceHandle);
      if (rc == 0)
        DriverTrace::Trace("UnLockDevice( ) ReleaseMutex() succeeded", 0, kTraceInfo);
      else
        DriverTrace::Trace("UnLockDevice( ) ReleaseMutex() failed ", rc, kTraceErrors);
    }
    FreeAllLists();
    m_scanner.reset();
    m_device.reset();
    m_usbExchange.reset();
    if (m_deviceHandle != kDeviceNotOpen) m_library.CloseScanner(m_deviceHandle);
  }
  DriverTrace::CloseTraceFile();
}

HRESULT CCQlnWiaDriver::Initialize(const DeviceControl* control, std::uint32_t /*stiVersion*/) {
  CallTrace trace("CCQlnWiaDriver::Initialize");
  if (control == nullptr) {
    DriverTrace::Trace("CCQlnWiaDriver::Initialize, invalid device control interface", 0, kTraceErrors);
    return E_INVALIDARG;
  }
  if (!control->hasDeviceData) {
    DriverTrace::Trace("CCQlnWiaDriver::Initialize, couldn't open DeviceData KEY", 0, kTraceErrors);
    return E_FAIL;
  }
  // The first value of that name whose data fit the buffer with its zero.
  for (const auto& [name, data] : control->deviceData)
    if (name.size() < kInterfaceTypeSize && Is(name.c_str(), "InterfaceType") && data.size() < kInterfaceTypeSize) {
      std::memcpy(m_interfaceType, data.c_str(), data.size() + 1);
      break;
    }
  m_deviceControl = control;
  if (control->portName.empty() || control->portName.size() >= kPortNameChars) return E_INVALIDARG;
  m_portName = control->portName;
  DriverTrace::TraceWide("%s", m_portName.c_str(), kTraceInfo);
  switch (control->openMode) {
    case kOpenModeBoth: DriverTrace::Trace("STI_DEVICE_CREATE_BOTH", 3, kTraceInfo); break;
    case kOpenModeData: DriverTrace::Trace("STI_DEVICE_CREATE_DATA", 2, kTraceInfo); break;
    case kOpenModeStatus: DriverTrace::Trace("STI_DEVICE_CREATE_STATUS", 1, kTraceInfo); break;
    default: break;
  }
  const int rc = m_library.OpenScanner(control->scanner);
  m_lastDeviceError = rc == 0 ? 0 : static_cast<std::uint32_t>(rc);
  DriverTrace::Trace("initialize() created device ", static_cast<std::int32_t>(m_lastDeviceError), kTraceInfo);
  if (rc != 0) return FromLibraryResult(rc);
  m_deviceHandle = control->scanner;
  // The driver sees the scanner's own data, as the remote scan server's sessions do.
  m_library.ApplyDataProcessing(0);
  control->WriteToErrorLog("Qln USB USD::StiUsd initialized");
  DriverTrace::Trace("Initialize() ending ", 0, kTraceCalls);
  return S_OK;
}

HRESULT CCQlnWiaDriver::GetCapabilities(StiUsdCaps* caps) {
  CallTrace trace("CCQlnWiaDriver::GetCapabilities");
  if (caps == nullptr) {
    DriverTrace::Trace("CCQlnWiaDriver::GetCapabilities, NULL parameter", 0, kTraceErrors);
    return E_INVALIDARG;
  }
  caps->version = 2;
  caps->genericCaps = 0;
  return S_OK;
}

HRESULT CCQlnWiaDriver::GetStatus(StiDeviceStatus* status) {
  CallTrace trace("CCQlnWiaDriver::GetStatus");
  if (status == nullptr) return E_INVALIDARG;
  if (!m_scanner) return HR_NOT_READY;
  return m_scanner->GetStatus(*status);
}

HRESULT CCQlnWiaDriver::DeviceReset() {
  CallTrace trace("CCQlnWiaDriver::DeviceReset");
  return S_OK;
}

bool CCQlnWiaDriver::ThisIsAmbrelBefore1303() const {
  const char* date = m_scanner->FirmwareDate();
  if (date[0] == 0) return false;
  const int year = 2000 + HexDigit(date[5]);
  const int month = HexDigit(date[6]);
  if (!(year > 2003 || (year == 2003 && month >= 10))) return false;
  const HostProgramIdentity host = m_host ? m_host() : HostProgramIdentity{};
  if (!Is(host.internalName.c_str(), "Ambrel")) return false;
  // A word, then a decimal number.
  char word[256] = {};
  int number = 0;
  if (std::sscanf(host.fileVersion.c_str(), "%255s %d", word, &number) != 2) return false;
  return number < 1303;
}

HRESULT CCQlnWiaDriver::Diagnostic(StiDiag* diag) {
  CallTrace trace("CCQlnWiaDriver::Diagnostic");
  if (diag == nullptr) return E_INVALIDARG;
  if (!m_scanner) return HR_NOT_READY;
  if (ThisIsAmbrelBefore1303()) {
    // Older builds of that program take newer firmware for absent hardware
    // unless they are told it is there.
    diag->basicDiagCode = 1;
    diag->statusMask = 0;
    diag->genericError = ERROR_NOT_READY;
    diag->vendorError = 0;
    std::memset(diag->extendedErrorText, 0, sizeof diag->extendedErrorText);
    return S_OK;
  }
  return m_scanner->Diagnostic(*diag);
}

HRESULT CCQlnWiaDriver::Escape(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                               std::uint32_t outSize, std::uint32_t* actual) {
  CallTrace trace("CCQlnWiaDriver::Escape");
  if (!m_scanner) return HR_NOT_READY;
  return m_scanner->Escape(code, in, inSize, out, outSize, actual);
}

HRESULT CCQlnWiaDriver::GetLastError(std::uint32_t* error) {
  CallTrace trace("CCQlnWiaDriver::GetLastError");
  if (error == nullptr) return E_INVALIDARG;
  *error = m_lastDeviceError;
  return S_OK;
}

// USB scanners too: several programs reach one USB scanner through the library.
bool CCQlnWiaDriver::Guarded() const { return m_syncFlag == 1; }

HRESULT CCQlnWiaDriver::WaitForReservation() {
  const std::uint64_t start = plat::TickCount64();
  for (;;) {
    const int rc = m_library.ReserveUnit(m_deviceHandle);
    if (rc == 0) return S_OK;
    if (rc != kUnitReservedElsewhere) {
      DriverTrace::Trace("LockDevice( ) wait failed ", rc, kTraceErrors);
      return HresultFromWin32(ERROR_NOT_LOCKED);
    }
    if (plat::TickCount64() - start >= kDeviceLockWaitMs) {
      DriverTrace::Trace("LockDevice( ) Mutex TimeOut", rc, kTraceErrors);
      return HresultFromWin32(ERROR_NOT_LOCKED);
    }
    plat::SleepMs(kReservationPollMs);
  }
}

HRESULT CCQlnWiaDriver::LockDevice() {
  CallTrace trace("CCQlnWiaDriver::LockDevice");
  if (m_locked == 1) {
    DriverTrace::Trace("LockDevice( ) Device already locked!", 0, kTraceErrors);
    return HresultFromWin32(ERROR_LOCK_VIOLATION);
  }
  HRESULT hr = S_OK;
  if (Guarded()) {
    // A reservation whose holder process ended is handed over by the
    // library, which does not say so: it is taken as a plain acquisition.
    hr = WaitForReservation();
    if (hr == S_OK) {
      DriverTrace::Trace("LockDevice( ) Mutex acquired", 0, kTraceInfo);
      m_locked = 1;
    }
  } else {
    m_locked = 1;
  }
  if (!m_scanner) {
    if (Failed(hr)) {
      DriverTrace::Trace("Failed to lock scanner - no initialize", hr, kTraceErrors);
      return HR_NOT_READY;
    }
    int kind = 0;
    if (Is(m_interfaceType, "usb")) {
      DriverTrace::Trace("creating USB scanner", 0, kTraceInfo);
      kind = kInterfaceUsb;
    } else if (Is(m_interfaceType, "scsi")) {
      DriverTrace::Trace("creating SCSIscanner", 0, kTraceInfo);
      kind = kInterfaceScsi;
    } else if (Is(m_interfaceType, "1394")) {
      DriverTrace::Trace("creating 1394 scanner", 0, kTraceInfo);
      kind = kInterface1394;
    } else if (Is(m_interfaceType, "network")) {
      DriverTrace::Trace("creating network scanner", 0, kTraceInfo);
      kind = kInterfaceNetwork;
    } else {
      // An unknown type gives the reservation back rather than keep it for nothing.
      if (Guarded() && m_locked == 1) m_library.ReleaseUnit(m_deviceHandle);
      m_locked = 0;
      return E_FAIL;
    }
    if (kind == kInterfaceUsb) {
      m_usbExchange = m_library.MakeUsbExchange(m_deviceHandle);
      m_scanner = std::make_unique<UsbWIAScanner>(*m_usbExchange, m_deviceHandle);
    } else {
      m_device = m_library.MakeDevice(m_deviceHandle);
      m_scanner = std::make_unique<ScsiWIAScanner>(*m_device, kind, m_deviceHandle);
    }
    // A failure only leaves the object not ready.
    if (m_scanner->Initialize() == 0) m_scanner->SetReady(true);
    DriverTrace::Trace("Initialized scanner interface object", 0, kTraceInfo);
  }
  return hr;
}

HRESULT CCQlnWiaDriver::UnLockDevice() {
  CallTrace trace("CCQlnWiaDriver::UnLockDevice");
  if (m_locked != 1) {
    DriverTrace::Trace("Not locked!", 0, kTraceErrors);
    return HresultFromWin32(ERROR_NOT_LOCKED);
  }
  if (Guarded()) {
    const int rc = m_library.ReleaseUnit(m_deviceHandle);
    if (rc == 0) {
      m_locked = 0;
      DriverTrace::Trace("UnLockDevice( ) Mutex() Released", 0, kTraceInfo);
    } else {
      DriverTrace::Trace("UnLockDevice( ) ReleaseMutex() failed ", rc, kTraceErrors);
    }
    return S_OK;
  }
  m_locked = 0;
  return S_OK;
}

HRESULT CCQlnWiaDriver::RawReadData(std::uint8_t* buffer, std::uint32_t* count, void* /*overlapped*/) {
  CallTrace trace("CCQlnWiaDriver::RawReadData");
  if (buffer == nullptr || count == nullptr) return E_INVALIDARG;
  if (!m_scanner) return HR_NOT_READY;
  return m_scanner->RawReadData(buffer, count);
}

HRESULT CCQlnWiaDriver::RawWriteData(const std::uint8_t* buffer, std::uint32_t count, void* /*overlapped*/) {
  CallTrace trace("CCQlnWiaDriver::RawWriteData");
  if (buffer == nullptr) return E_INVALIDARG;
  if (!m_scanner) return HR_NOT_READY;
  return m_scanner->RawWriteData(buffer, count);
}

HRESULT CCQlnWiaDriver::RawReadCommand(std::uint8_t* buffer, std::uint32_t* count, void* /*overlapped*/) {
  CallTrace trace("CCQlnWiaDriver::RawReadCommand");
  if (buffer == nullptr || count == nullptr) return E_INVALIDARG;
  if (!m_scanner) return HR_NOT_READY;
  return m_scanner->RawReadCommand(buffer, count);
}

HRESULT CCQlnWiaDriver::RawWriteCommand(const std::uint8_t* buffer, std::uint32_t count, void* /*overlapped*/) {
  CallTrace trace("CCQlnWiaDriver::RawWriteCommand");
  if (buffer == nullptr) return E_INVALIDARG;
  if (!m_scanner) return HR_NOT_READY;
  return m_scanner->RawWriteCommand(buffer, count);
}

HRESULT CCQlnWiaDriver::SetNotificationHandle(int /*event*/) {
  CallTrace trace("CCQlnWiaDriver::SetNotificationHandle");
  m_lastDeviceError = kNotificationNotSupported;
  return E_NOTIMPL;
}

HRESULT CCQlnWiaDriver::GetNotificationData(StiNotify* notify) {
  CallTrace trace("CCQlnWiaDriver::GetNotificationData");
  if (notify == nullptr) return E_INVALIDARG;
  DriverTrace::Trace("GetNotificationdata() called", 0, kTraceInfo);
  const std::uint8_t none[16] = {};
  if (std::memcmp(m_pendingEvent, none, sizeof none) != 0) {
    notify->size = 84;
    std::memcpy(notify->guid, m_pendingEvent, sizeof m_pendingEvent);
    std::memset(m_pendingEvent, 0, sizeof m_pendingEvent);
    DriverTrace::Trace("event found", 0, kTraceCalls);
    return S_OK;
  }
  DriverTrace::Trace("no event found", 0, kTraceCalls);
  return HresultFromWin32(ERROR_NO_MORE_ITEMS);
}

HRESULT CCQlnWiaDriver::GetLastErrorInfo(StiErrorInfo* info) {
  CallTrace trace("CCQlnWiaDriver::GetLastErrorInfo");
  if (info == nullptr) return E_INVALIDARG;
  info->genericError = m_lastDeviceError;
  info->extendedErrorText[0] = 0;
  return S_OK;
}

HRESULT StiDevice::LockDevice(std::uint32_t timeout) {
  CallTrace trace("StiDevice::LockDevice");
  DriverTrace::Trace("StiDevice::LockDevice timeout ", static_cast<std::int32_t>(timeout), kTraceCalls);
  return m_driver.LockDevice();
}

HRESULT StiDevice::UnLockDevice() {
  CallTrace trace("StiDevice::UnLockDevice");
  return m_driver.UnLockDevice();
}

}  // namespace qln::sane
