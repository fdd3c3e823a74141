// The scanner access classes: one object per opened device hides the
// transport and offers the scanner command set, the still-image status,
// diagnostic and escape calls and the raw command pass-through. Virtual
// operations keep the driver's slot order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qlnsane/CommandSet.h"
#include "qlnsane/ScanWindow.h"
#include "qlnsane/hresult.h"

namespace qln::sane {

inline constexpr int kInterfaceUsb = 1;
inline constexpr int kInterfaceScsi = 2;
inline constexpr int kInterface1394 = 3;
// The device handle is the scanner library's scanner number.
inline constexpr int kDeviceNotOpen = -1;

// The still-image device status record.
struct StiDeviceStatus {
  std::uint32_t size = sizeof(StiDeviceStatus);
  std::uint32_t statusMask = 0;
  std::uint32_t onlineState = 0;
  std::uint32_t hardwareStatusCode = 0;
  std::uint32_t eventHandlingState = 0;
  std::uint32_t pollingInterval = 0;
};
inline constexpr std::uint32_t STI_ONLINESTATE_OPERATIONAL = 0x01;
inline constexpr std::uint32_t STI_ONLINESTATE_OFFLINE = 0x40;
inline constexpr std::uint32_t STI_EVENTHANDLING_PENDING = 0x04;

// The still-image diagnostic record.
struct StiDiag {
  std::uint32_t size = sizeof(StiDiag);
  std::uint32_t basicDiagCode = 0;
  std::uint32_t vendorDiagCode = 0;
  std::uint32_t statusMask = 0;
  std::uint32_t genericError = 0;
  std::uint32_t vendorError = 0;
  char extendedErrorText[255] = {};
};

class BasicWIAScanner {
 public:
  BasicWIAScanner(int interfaceKind, int deviceHandle) : m_deviceHandle(deviceHandle), m_interfaceKind(interfaceKind) {}
  virtual ~BasicWIAScanner() = default;                                   // slot 0
  BasicWIAScanner(const BasicWIAScanner&) = delete;
  BasicWIAScanner& operator=(const BasicWIAScanner&) = delete;

  virtual int GetLastSenseCode() const { return m_lastSenseCode; }        // slot 1
  virtual int scanInquiry(std::uint8_t* buffer, std::uint8_t length) = 0;  // 2
  virtual int scanInquiryPage(std::uint8_t* buffer, std::uint8_t length, std::uint8_t page) = 0;
  virtual int scanScan(const std::uint8_t* windowIds, std::uint8_t count) = 0;
  virtual int scanRead(std::uint8_t* buffer, std::int32_t length, std::uint8_t type, std::uint16_t qualifier,
                       std::uint32_t* count) = 0;                         // 5
  virtual int scanSend(const std::uint8_t* buffer, std::int32_t length, std::uint8_t type,
                       std::uint16_t qualifier) = 0;
  virtual int scanSetWindow(const std::uint8_t* buffer, std::uint16_t length) = 0;
  virtual int scanObjectPosition(std::uint8_t function, std::uint32_t count) = 0;
  virtual int scanWriteBuffer(const std::uint8_t* buffer, std::uint8_t mode, std::uint8_t bufferId,
                              std::uint32_t offset, std::uint16_t length) = 0;  // 9
  virtual int scanReadBuffer(std::uint8_t* buffer, std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                             std::uint16_t length) = 0;
  virtual HRESULT RawReadData(std::uint8_t* buffer, std::uint32_t* count) = 0;   // 11
  virtual HRESULT RawReadCommand(std::uint8_t* buffer, std::uint32_t* count) = 0;
  virtual HRESULT RawWriteData(const std::uint8_t* buffer, std::uint32_t count) = 0;
  virtual HRESULT RawWriteCommand(const std::uint8_t* buffer, std::uint32_t count) = 0;  // 14
  virtual HRESULT GetStatus(StiDeviceStatus& status) = 0;
  virtual HRESULT Diagnostic(StiDiag& diag) = 0;
  virtual HRESULT Escape(std::uint32_t code, const void* in, std::uint32_t inSize, void* out, std::uint32_t outSize,
                         std::uint32_t* actual) = 0;                       // 17

  bool Ready() const { return m_ready != 0; }
  void SetReady(bool ready) { m_ready = ready ? 1 : 0; }
  int InterfaceKind() const { return m_interfaceKind; }
  int DeviceHandle() const { return m_deviceHandle; }
  std::uint32_t LastWindowsError() const { return m_lastWindowsError; }
  const std::uint8_t* SenseData() const { return m_sense; }

 protected:
  std::uint8_t m_ready = 0;
  int m_deviceHandle = kDeviceNotOpen;
  std::uint8_t m_sense[16] = {};
  std::uint16_t m_statusReplyTail = 0;
  int m_lastSenseCode = 0;
  int m_interfaceKind = 0;
  std::uint32_t m_lastWindowsError = 0;
};

inline constexpr int kCapabilityWords = 100;
// Page 0xC3's resolutions from byte 12 on, as many as a 255-byte page holds.
inline constexpr std::size_t kMaxResolutions = 60;
// The three gamma tables go in one SEND, whose length field has 24 bits (the
// library's largest data phase): a larger capability 66 sends nothing.
inline constexpr std::uint64_t kMaxGammaBytes = kMaxLength24;
// The bounds on waiting for the scanner (platform clock): a scanner that
// never answers must not hold a client and the reservation for ever.
inline constexpr std::uint64_t kBusyWaitLimitMs = 300000;
inline constexpr std::uint64_t kLineSizeWaitLimitMs = 30000;
inline constexpr std::uint32_t kBusyPollMs = 250;
inline constexpr std::uint32_t kLineSizePollMs = 1;

// WIA data types the scanner takes.
inline constexpr std::int32_t WIA_DATA_THRESHOLD = 0;
inline constexpr std::int32_t WIA_DATA_DITHER = 1;
inline constexpr std::int32_t WIA_DATA_GRAYSCALE = 2;
inline constexpr std::int32_t WIA_DATA_COLOR = 3;

// What the driver builds the root item's properties from; lengths in
// thousandths of an inch.
struct RootPropertyInfo {
  std::int32_t bedWidth = 0;                      // 1
  std::int32_t bedHeight = 0;                     // 2
  std::int32_t opticalXResolution = 0;            // 3, dpi
  std::int32_t opticalYResolution = 0;            // 4
  std::int32_t maxScanTime = 0;                   // 5, ms
  std::int32_t sheetFeedWidth = 0;                // 6
  std::int32_t minSheetFeedWidth = 0;             // 7
  std::int32_t minSheetFeedHeight = 0;            // 8
  std::int32_t sheetFeedHeight = 0;               // 9
  std::int32_t documentHandlingCapabilities = 0;  // 10
  std::int32_t documentHandlingStatus = 0;        // 11
  std::int32_t pageMaximum = 0;                   // 12
  std::int32_t sheetFeederRegistration = 0;       // 13
  std::int32_t horizontalBedRegistration = 0;     // 14
  std::int32_t verticalBedRegistration = 0;       // 15
  const char* firmwareVersion = "";
};

// One property's range.
struct PropertyRange {
  std::int32_t minimum = 0;
  std::int32_t maximum = 0;
  std::int32_t nominal = 0;
  std::int32_t step = 0;
};

// What the driver builds the image item's properties from.
struct TopPropertyInfo {
  std::int32_t useResolutionList = 0;  // 1
  PropertyRange contrast;              // 2-5
  PropertyRange brightness;            // 6-9
  PropertyRange threshold;             // 10-13
  PropertyRange xResolution;           // 14-17
  PropertyRange yResolution;           // 18-21
  std::int32_t minBufferSize = 0;      // 22, bytes
  std::int32_t lampWarmUpMs = 0;       // 23
};

// The device-independent part: the capability table and resolution list read
// once from the inquiry pages, the property setters, the window with its
// gamma and colour setup, and the scan control.
class GenericScanner : public BasicWIAScanner {
 public:
  using BasicWIAScanner::BasicWIAScanner;
  // Slot 18: 0 ready (at once when already ready), 1 failed. Reads the
  // capabilities and takes the SET WINDOW data length from capability 28.
  virtual int Initialize();

  const CommandError& LastError() const { return m_error; }

  // Words 0 to 99; any other word reads 0. Writes only while not ready.
  std::uint32_t Capability(int word) const;
  void SetCapability(int word, std::uint32_t value);
  // A position outside the list reads 0. Appends only while not ready.
  std::uint32_t Resolution(std::size_t position) const;
  std::size_t ResolutionCount() const { return m_resolutions.size(); }
  void AppendResolution(std::uint32_t value);

  CSetWindowParms& WindowParameters() { return m_window; }
  // 0 red, 1 green, 2 blue.
  CGammaTable& GammaTable(int colour) { return m_gamma[colour]; }
  void SetCentreWindow(bool centre) { m_centreWindow = centre ? 1 : 0; }
  std::int32_t ColourMode() const { return m_colourMode; }
  // The firmware date text of page 0xC0 (12 characters), empty when the
  // page is too short or the scanner's generation (word 6) is 5 or less.
  const char* FirmwareDate() const { return m_firmwareDate; }

  // The window with its colour setup and gamma tables, by the colour mode;
  // answers the SET WINDOW result.
  int SendWindow();

  // Property setters, in the order the driver calls them. Each answers 0 or
  // an HRESULT and changes nothing when it refuses.
  int SetXYResolution(std::int32_t x, std::int32_t y);
  int SetDataType(std::int32_t type);
  int SetThreshold(std::int32_t value);
  int SetIntensity(std::int32_t value);
  int SetContrast(std::int32_t value);
  // Pixels at the current resolutions to 1/1200 inch.
  int SetSelectionArea(std::int32_t xPos, std::int32_t yPos, std::int32_t xExtent, std::int32_t yExtent);

  std::int32_t Threshold() const { return m_threshold; }
  std::int32_t Intensity() const { return m_intensity; }
  std::int32_t Contrast() const { return m_contrast; }
  std::int32_t BitsPerPixel() const { return m_bitsPerPixel; }
  // The bytes per line the last StartScan learned (0 until it did).
  std::uint32_t LineSize() const { return m_lineSize; }
  // Capability 19 as the window sends it: 0 keeps the window's value, a
  // size beyond one READ is cut to it.
  std::uint32_t TransferBufferSize() const;

  int GetBedWidthAndHeight(std::int32_t* width, std::int32_t* height) const;
  int GetRootPropertyInfo(RootPropertyInfo& info) const;
  int GetTopPropertyInfo(TopPropertyInfo& info) const;

  int LoadPaper();
  // Both record their failures; the driver reads LastError() and LineSize().
  void WaitWhileBusy();
  void StartScan();
  int ReadImageData(std::uint8_t* buffer, std::int32_t length, std::uint32_t* count);
  int StopScan();
  int ReadPaperState(std::uint8_t* value);
  bool HasPaper();

 protected:
  // Every operation that issues a command calls this with its result.
  void RecordError(int result) { RecordCommandError(result, GetLastSenseCode(), m_error); }
  RootPropertyInfo RootInfo() const;
  bool ReadCapabilities();
  void TakePage(std::uint8_t code, const std::uint8_t* page);
  void SendColourSetup();
  void SendGammaTables();

  CommandError m_error;
  std::uint8_t m_centreWindow = 0;
  std::uint32_t m_lineSize = 0;
  CGammaTable m_gamma[3];
  CSetWindowParms m_window;
  std::uint32_t m_capabilities[kCapabilityWords] = {};
  std::vector<std::uint32_t> m_resolutions;
  std::int32_t m_threshold = 151;
  std::int32_t m_colourMode = 0;
  std::int32_t m_bitsPerPixel = 0;
  std::int32_t m_intensity = 0;
  std::int32_t m_contrast = 0;
  std::uint32_t m_colourBalance[6] = {255, 255, 255, 0, 0, 0};
  char m_firmwareDate[13] = {};
};

}  // namespace qln::sane
