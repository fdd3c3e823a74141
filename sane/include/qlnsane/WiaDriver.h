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

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qlnsane/ScannerAccess.h"
#include "qlnsane/StillImageDevice.h"
#include "qlnsane/WiaPropertyIds.h"
#include "qlnsane/UsbWIAScanner.h"
#include "qlnsane/WiaPropertyStore.h"
#include "qlnsane/WiaTransfer.h"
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
  // The three-phase exchange a USB access object runs its commands over.
  virtual std::unique_ptr<IUsbExchange> MakeUsbExchange(int scanner);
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

class StiDevice;

// Transfer media, preview modes, capability flags and intents.
inline constexpr std::int32_t TYMED_FILE = 2;
inline constexpr std::int32_t TYMED_CALLBACK = 128;
inline constexpr std::int32_t TYMED_MULTIPAGE_CALLBACK = 512;
inline constexpr std::int32_t WIA_COMPRESSION_NONE = 0;
inline constexpr std::int32_t WIA_FINAL_SCAN = 0;
inline constexpr std::int32_t WIA_PREVIEW_SCAN = 1;
inline constexpr std::int32_t WIA_INTENT_NONE = 0;
inline constexpr std::int32_t WIA_INTENT_IMAGE_TYPE_COLOR = 1;
inline constexpr std::int32_t WIA_INTENT_IMAGE_TYPE_GRAYSCALE = 2;
inline constexpr std::int32_t WIA_INTENT_IMAGE_TYPE_TEXT = 4;
inline constexpr std::int32_t WIA_INTENT_MINIMIZE_SIZE = 0x10000;
inline constexpr std::int32_t WIA_INTENT_MAXIMIZE_QUALITY = 0x20000;
inline constexpr std::int32_t WIA_DEVICE_COMMANDS = 1;
inline constexpr std::int32_t WIA_DEVICE_EVENTS = 2;
inline constexpr std::int32_t kRootItemFlags = WiaItemTypeFolder | WiaItemTypeRoot | WiaItemTypeDevice;  // 0x4C
inline constexpr std::int32_t kImageItemFlags = WiaItemTypeImage | WiaItemTypeFile | WiaItemTypeDevice;  // 0x43
inline constexpr std::size_t kItemContextSize = 32;
// The child's full name holds at most this many bytes (whole characters).
inline constexpr std::size_t kMaxFullItemName = 260;
inline constexpr const char* kImageItemName = "Flatbed";
inline constexpr const char* kRootItemName = "Root";

// The driver's string resources.
inline constexpr int IDS_SYNCHRONIZE_NAME = 101;
inline constexpr int IDS_SYNCHRONIZE_DESC = 102;
inline constexpr const char* kSynchronizeIcon = "sti.dll,-2000";
// The text of a string resource; null for an unknown id.
const char* LoadStringResource(int id);
// A capability text's block: 255 wide characters.
inline constexpr std::size_t kCapabilityTextBytes = 510;

// One device capability: an event or a command. The texts are blocks of the
// list allocator (UTF-8 here); the icon is a constant.
struct WiaDevCap {
  Guid guid;
  std::uint32_t ulFlags = 0;
  char* wszName = nullptr;
  char* wszDescription = nullptr;
  const char* wszIcon = nullptr;
};

// Where the value lists and capability texts come from (the task memory of
// the service); tests make it fail.
class ListAllocator {
 public:
  virtual ~ListAllocator() = default;
  // Null when out of memory.
  virtual void* Allocate(std::size_t bytes);
  virtual void Free(void* block);
};
ListAllocator& TaskMemory();

// A count and an array from the list allocator.
template <class T>
struct ValueList {
  std::int32_t count = 0;
  T* items = nullptr;
  bool Built() const { return items != nullptr; }
};

// A property table: names, ids, initial values and their access and valid
// values, one entry per property (the PROPSPEC is the id).
struct WiaPropertyTable {
  std::vector<const char*> pszPropNames;
  std::vector<std::uint32_t> piPropIDs;
  std::vector<PropVariant> pvPropVars;
  std::vector<WiaPropertyInfo> pPropInfos;
  std::size_t Count() const { return piPropIDs.size(); }
  bool Empty() const { return piPropIDs.empty(); }
};

inline constexpr std::size_t kRootPropertyCount = 21;
inline constexpr std::size_t kChildPropertyCount = 29;
// The resolution of the tables when the scanner lists none and states no
// optical resolution.
inline constexpr std::int32_t kFallbackResolution = 300;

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

  // The image acquisition side (the minidriver's operations outside the
  // property tables and the transfer). service is the handle's item store.
  HRESULT drvInitializeWia(WiaPropertyStore* service, std::int32_t flags, const std::string* deviceId,
                           const std::string* rootFullItemName, StiDevice* stiDevice, void* outer,
                           WiaDrvItem** rootItem, void** inner, std::int32_t* deviceError);
  HRESULT drvLockWiaDevice(WiaDrvItem* item, std::int32_t flags, std::int32_t* deviceError);
  HRESULT drvUnLockWiaDevice(WiaDrvItem* item, std::int32_t flags, std::int32_t* deviceError);
  HRESULT drvAnalyzeItem(WiaDrvItem* item, std::int32_t flags, std::int32_t* deviceError);
  HRESULT drvGetDeviceErrorStr(std::int32_t flags, std::int32_t error, const char** text, std::int32_t* deviceError);
  HRESULT drvDeviceCommand(WiaDrvItem* item, std::int32_t flags, const Guid* command, WiaDrvItem** newItem,
                           std::int32_t* deviceError);
  HRESULT drvGetCapabilities(WiaDrvItem* item, std::int32_t flags, std::int32_t* count, WiaDevCap** capabilities,
                             std::int32_t* deviceError);
  HRESULT drvDeleteItem(WiaDrvItem* item, std::int32_t flags, std::int32_t* deviceError);
  HRESULT drvFreeDrvItemContext(std::int32_t flags, std::uint8_t* context, std::int32_t* deviceError);
  HRESULT drvGetWiaFormatInfo(WiaDrvItem* item, std::int32_t flags, std::int32_t* count, WiaFormatInfo** formats,
                              std::int32_t* deviceError);
  HRESULT drvNotifyPnpEvent(const Guid* event, const std::string* deviceId, std::uint32_t reserved);
  HRESULT drvUnInitializeWia(WiaDrvItem* item);

  // The property tables and their validation; service is the item store of
  // the connection the item belongs to.
  HRESULT drvInitItemProperties(WiaPropertyStore* service, WiaDrvItem* item, std::int32_t flags,
                                std::int32_t* deviceError);
  HRESULT drvValidateItemProperties(WiaPropertyStore* service, WiaDrvItem* item, std::int32_t flags,
                                    std::size_t count, const std::uint32_t* propSpecs, std::int32_t* deviceError);
  HRESULT drvWriteItemProperties(WiaPropertyStore* service, WiaDrvItem* item, std::int32_t flags,
                                 void* transferContext, std::int32_t* deviceError);
  HRESULT drvReadItemProperties(WiaPropertyStore* service, WiaDrvItem* item, std::int32_t flags,
                                std::size_t count, const std::uint32_t* propSpecs, std::int32_t* deviceError);
  // The image of the item, page by page, to the record's medium. Every
  // page that was started is stopped, also on an early failure.
  HRESULT drvAcquireItemData(WiaPropertyStore* service, WiaDrvItem* item, std::int32_t flags,
                             MINIDRV_TRANSFER_CONTEXT* transfer, std::int32_t* deviceError);
  bool IsPreviewScan(WiaPropertyStore& service, WiaDrvItem* item);
  std::int32_t GetPageCount(WiaPropertyStore& service, WiaDrvItem* item);
  // The conversions of one block, in place (public: the benchmark and the
  // fuzz target run them alone).
  static void SwapBuffer24(std::uint8_t* buffer, std::int32_t count);
  static std::int32_t AlignInPlace(std::uint8_t* buffer, std::int32_t count, std::int32_t packed, std::int32_t stride);
  static void AdjustColorBalance(std::uint8_t* buffer, std::int32_t count, std::int32_t contrast,
                                 std::int32_t intensity);
  static std::int32_t TrimLines(std::uint8_t* buffer, std::int32_t count, std::int32_t lineSize, std::int32_t keep);
  static std::int32_t ThresholdPack(std::uint8_t* buffer, std::int32_t count, std::int32_t width,
                                    std::int32_t threshold, std::int32_t intensity);
  // The process-wide byte: a feeder page ended and the next call answers
  // the feeder empty.
  static bool PaperEmptyPending();
  static void SetPaperEmptyPending(bool pending);
  HRESULT BuildRootItemProperties();
  HRESULT BuildChildItemProperties();
  void DeleteRootItemProperties();
  void DeleteChildItemProperties();
  HRESULT SetItemSize(WiaPropertyStore* service, WiaDrvItem* item);
  const WiaPropertyTable& RootItemInitInfo() const { return m_RootItemInitInfo; }
  const WiaPropertyTable& ChildItemInitInfo() const { return m_ChildItemInitInfo; }
  bool FeederMode() const { return m_feederMode != 0; }
  bool FeederCapable() const { return m_feederCapable != 0; }
  bool ColourCapable() const { return ScannerCapability(13) != 0; }

  // The lists the property tables take; each is built when missing.
  HRESULT BuildCapabilities();
  HRESULT BuildSupportedFormats();
  HRESULT BuildSupportedDataTypes();
  HRESULT BuildSupportedIntents();
  HRESULT BuildSupportedTYMED();
  HRESULT BuildSupportedCompressions();
  HRESULT BuildSupportedPreviewModes();
  HRESULT BuildInitialFormats();
  HRESULT BuildSupportedResolutions();
  // Once the property tables were handed to the service: every list but the
  // capabilities and the intents, built again when next needed.
  void ReleaseHandedOverLists();

  const ValueList<std::int32_t>& SupportedDataTypes() const { return m_dataTypes; }
  const ValueList<std::int32_t>& SupportedIntents() const { return m_intents; }
  const ValueList<std::int32_t>& SupportedTYMED() const { return m_tymed; }
  const ValueList<std::int32_t>& SupportedCompressions() const { return m_compressions; }
  const ValueList<std::int32_t>& SupportedPreviewModes() const { return m_previewModes; }
  const ValueList<Guid>& InitialFormats() const { return m_initialFormats; }
  const ValueList<std::int32_t>& SupportedResolutions() const { return m_resolutions; }
  const ValueList<WiaFormatInfo>& SupportedFormats() const { return m_formats; }
  const ValueList<WiaDevCap>& Capabilities() const { return m_capabilities; }
  std::int32_t ConnectedClients() const { return m_connectedClients.load(); }
  StiDevice* StiDeviceOfService() const { return m_pStiDevice; }
  // Tests: the allocator of the lists (not owned; it outlives the driver).
  void SetListAllocator(ListAllocator& allocator) { m_allocator = &allocator; }

 private:
  // Waits for the library's reservation; 0 taken, else the lock's HRESULT.
  HRESULT WaitForReservation();
  bool Guarded() const;
  bool ThisIsAmbrelBefore1303() const;
  std::uint32_t ScannerCapability(int word) const;
  template <class T>
  HRESULT BuildList(ValueList<T>& list, const T* values, std::size_t count);
  template <class T>
  void FreeList(ValueList<T>& list);
  void FreeCapabilities();
  // What the root's and the child's tables took.
  void ReleaseRootLists();
  void ReleaseChildLists();
  // The driver object's end: every list.
  void FreeAllLists();

  ScannerLibraryPort& m_library;
  std::function<HostProgramIdentity()> m_host;
  int m_syncFlag = 1;
  int m_deviceHandle = kDeviceNotOpen;
  char m_interfaceType[kInterfaceTypeSize] = {};
  const DeviceControl* m_deviceControl = nullptr;
  std::string m_portName;
  std::unique_ptr<IStillImageDevice> m_device;
  std::unique_ptr<IUsbExchange> m_usbExchange;
  std::unique_ptr<GenericScanner> m_scanner;
  std::uint32_t m_lastDeviceError = 0;
  int m_locked = 0;
  std::uint32_t m_stiLockTimeout = kStiLockTimeout;
  std::uint8_t m_pendingEvent[16] = {};
  // The imaging state of the item tree and the acquisition.
  ListAllocator* m_allocator = &TaskMemory();
  StiDevice* m_pStiDevice = nullptr;
  std::atomic<std::int32_t> m_connectedClients{0};
  ValueList<WiaDevCap> m_capabilities;
  std::int32_t m_commandCount = 0;
  std::int32_t m_eventCount = 0;
  ValueList<WiaFormatInfo> m_formats;
  ValueList<std::int32_t> m_dataTypes;
  ValueList<std::int32_t> m_intents;
  ValueList<std::int32_t> m_tymed;
  ValueList<std::int32_t> m_compressions;
  ValueList<std::int32_t> m_previewModes;
  ValueList<Guid> m_initialFormats;
  ValueList<std::int32_t> m_resolutions;
  int m_feederCapable = 1;
  int m_feederMode = 0;
  WiaPropertyTable m_RootItemInitInfo;
  WiaPropertyTable m_ChildItemInitInfo;
  HRESULT AcquirePage(WiaPropertyStore& service, WiaDrvItem* item, MINIDRV_TRANSFER_CONTEXT& transfer,
                      bool& driverBuffer, bool& early, std::int32_t& done);
  HRESULT HandOver(WiaPropertyStore& service, MINIDRV_TRANSFER_CONTEXT& transfer, std::int32_t block,
                   std::int32_t percent, std::int32_t& done);
  HRESULT RewriteBitmapHeader(WiaPropertyStore& service, WiaDrvItem* item, MINIDRV_TRANSFER_CONTEXT& transfer,
                              std::int32_t done);
  HRESULT CheckADFStatus(WiaPropertyStore& service, WiaDrvItem* item);
  HRESULT CheckPreview(WiaPropertyStore& service, WiaDrvItem* item);
  HRESULT CheckIntent(WiaPropertyStore& service, WiaDrvItem* item, WiaPropContext& context);
  HRESULT CheckDataType(WiaPropertyStore& service, WiaDrvItem* item, WiaPropContext& context);
  HRESULT UpdateValidDepth(std::int32_t dataType, std::int32_t* depth);
  HRESULT CheckPreferredFormat(WiaPropertyStore& service, WiaDrvItem* item);
  HRESULT UpdateValidPages(WiaPropertyStore& service, WiaDrvItem* item);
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
