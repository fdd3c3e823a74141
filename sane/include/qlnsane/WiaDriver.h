// The driver object: one per open SANE handle. It opens the scanner through
// the scanner library, locks it across processes with the library's
// reservation of the unit, creates the scanner access object at its first
// lock and forwards the still-image device work to it.
//
// There is no COM here: the service's interfaces are plain methods, the
// device control and its "DeviceData" key a record the SANE layer fills,
// the cross-process mutex the library's reservation (shared by the group
// "scanner" through the library's storage, not by everyone).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qlnsane/ScannerAccess.h"
#include "qlnsane/StillImageDevice.h"
#include "qlnsane/hresult.h"

namespace qln::sane {

inline constexpr std::uint32_t kOpenModeStatus = 1;
inline constexpr std::uint32_t kOpenModeData = 2;
inline constexpr std::uint32_t kOpenModeBoth = 3;
inline constexpr int kInterfaceNetwork = 4;
inline constexpr std::size_t kInterfaceTypeSize = 256;
inline constexpr std::uint32_t kStiLockTimeout = 100;
inline constexpr std::uint64_t kDeviceLockWaitMs = 10000;
inline constexpr std::uint32_t kReservationPollMs = 100;
// The library's answer while another process or host holds the unit.
inline constexpr int kUnitReservedElsewhere = 34;
inline constexpr std::uint32_t kNotificationNotSupported = 0x4001;

// The device control of one device: its port (the SANE device name and the
// library's scanner number), the open mode and the values of its
// "DeviceData" key in their order.
struct DeviceControl {
  std::string portName;
  int scanner = kDeviceNotOpen;
  std::uint32_t openMode = kOpenModeBoth;
  bool hasDeviceData = true;
  std::vector<std::pair<std::string, std::string>> deviceData;
  // The service's error log; here a line of the trace at level 2.
  void WriteToErrorLog(const char* text) const;
};

// The "InterfaceType" of a library hardware type: 2 "scsi", 3 "1394", 1 and
// 5 "usb", 4 "network"; empty for any other.
std::string InterfaceTypeOfHardware(int hardwareType);

// The program the driver runs in, for the compatibility answer.
struct HostProgramIdentity {
  std::string internalName;
  std::string fileVersion;
};
// The running program's file name and no file version.
HostProgramIdentity RunningProgramIdentity();

// What the driver asks of the scanner library; the production form forwards
// to the binding, tests script it.
class ScannerLibraryPort {
 public:
  virtual ~ScannerLibraryPort() = default;
  virtual int OpenScanner(int scanner);
  virtual int CloseScanner(int scanner);
  virtual void ApplyDataProcessing(int on);
  virtual int ReserveUnit(int scanner);
  virtual int ReleaseUnit(int scanner);
  // The still-image device the access object sends its commands through.
  virtual std::unique_ptr<IStillImageDevice> MakeDevice(int scanner);
};
ScannerLibraryPort& BindingLibrary();

struct StiUsdCaps {
  std::uint32_t version = 0;
  std::uint32_t genericCaps = 0;
};

struct StiNotify {
  std::uint32_t size = 0;
  std::uint8_t guid[16] = {};
};

struct StiErrorInfo {
  std::uint32_t size = sizeof(StiErrorInfo);
  std::uint32_t genericError = 0;
  std::uint32_t vendorError = 0;
  char extendedErrorText[255] = {};
};

class CCQlnWiaDriver {
 public:
  explicit CCQlnWiaDriver(ScannerLibraryPort& library = BindingLibrary(),
                          std::function<HostProgramIdentity()> host = RunningProgramIdentity);
  ~CCQlnWiaDriver();
  CCQlnWiaDriver(const CCQlnWiaDriver&) = delete;
  CCQlnWiaDriver& operator=(const CCQlnWiaDriver&) = delete;

  // control outlives the object.
  HRESULT Initialize(const DeviceControl* control, std::uint32_t stiVersion);
  HRESULT GetCapabilities(StiUsdCaps* caps);
  HRESULT GetStatus(StiDeviceStatus* status);
  HRESULT DeviceReset();
  HRESULT Diagnostic(StiDiag* diag);
  HRESULT Escape(std::uint32_t code, const void* in, std::uint32_t inSize, void* out, std::uint32_t outSize,
                 std::uint32_t* actual);
  HRESULT GetLastError(std::uint32_t* error);
  HRESULT LockDevice();
  HRESULT UnLockDevice();
  HRESULT RawReadData(std::uint8_t* buffer, std::uint32_t* count, void* overlapped);
  HRESULT RawWriteData(const std::uint8_t* buffer, std::uint32_t count, void* overlapped);
  HRESULT RawReadCommand(std::uint8_t* buffer, std::uint32_t* count, void* overlapped);
  HRESULT RawWriteCommand(const std::uint8_t* buffer, std::uint32_t count, void* overlapped);
  HRESULT SetNotificationHandle(int event);
  HRESULT GetNotificationData(StiNotify* notify);
  HRESULT GetLastErrorInfo(StiErrorInfo* info);

  int SyncFlag() const { return m_syncFlag; }
  bool Locked() const { return m_locked != 0; }
  int DeviceHandle() const { return m_deviceHandle; }
  const char* InterfaceType() const { return m_interfaceType; }
  const std::string& PortName() const { return m_portName; }
  std::uint32_t StiLockTimeout() const { return m_stiLockTimeout; }
  // Null until the first lock.
  GenericScanner* Scanner() { return m_scanner.get(); }

 private:
  // Waits for the library's reservation; 0 taken, else the lock's HRESULT.
  HRESULT WaitForReservation();
  bool Guarded() const;
  bool ThisIsAmbrelBefore1303() const;

  ScannerLibraryPort& m_library;
  std::function<HostProgramIdentity()> m_host;
  int m_syncFlag = 1;
  int m_deviceHandle = kDeviceNotOpen;
  char m_interfaceType[kInterfaceTypeSize] = {};
  const DeviceControl* m_deviceControl = nullptr;
  std::string m_portName;
  std::unique_ptr<IStillImageDevice> m_device;
  std::unique_ptr<GenericScanner> m_scanner;
  std::uint32_t m_lastDeviceError = 0;
  int m_locked = 0;
  std::uint32_t m_stiLockTimeout = kStiLockTimeout;
  std::uint8_t m_pendingEvent[16] = {};
  // The imaging state of the item tree and the acquisition.
  [[maybe_unused]] int m_connectedClients = 0;
  [[maybe_unused]] int m_feederCapable = 1;
  [[maybe_unused]] int m_feederMode = 0;
};

// The service's device object of an open handle: its lock passes the STI
// lock time-out and takes the driver's lock.
class StiDevice {
 public:
  explicit StiDevice(CCQlnWiaDriver& driver) : m_driver(driver) {}
  HRESULT LockDevice(std::uint32_t timeout);
  HRESULT UnLockDevice();

 private:
  CCQlnWiaDriver& m_driver;
};

}  // namespace qln::sane
