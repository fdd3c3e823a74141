// One scanner as the scanning application sees it: opened only while it is
// worked with, every library call under the device lock, the last error, and
// the inquiry data turned into named number and text properties that the
// windows read by name.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "errors/QlnResult.h"
#include "spanlar/PasswordBlock.h"
#include "spanlar/ScannerSettingsCommands.h"

namespace qln::spanlar {

// A property name: a text and the id that indexes the device's arrays. Two
// keys are the same property when their ids are: the name only labels it.
class CXStringEnum {
public:
    static constexpr char kNilName[] = "[Nil]";
    CXStringEnum() = default;
    CXStringEnum(const CXStringEnum& other) = default;
    CXStringEnum(int id, const char* text) : m_id(id), m_text(text ? text : "") {}
    ~CXStringEnum() = default;
    CXStringEnum& operator=(const CXStringEnum& other) = default;
    bool operator==(const CXStringEnum& other) const { return m_id == other.m_id; }
    bool operator!=(const CXStringEnum& other) const { return m_id != other.m_id; }
    operator int() const { return m_id; }
    operator const std::string&() const { return m_text; }
    const std::string& Text() const { return m_text; }
    int Id() const { return m_id; }

private:
    int m_id = -1;
    std::string m_text = kNilName;
};

// Numbers.
inline const CXStringEnum naNumberOfCameras{4, "naNumberOfCameras"};
inline const CXStringEnum naHwSUBoardIdentifier{5, "naHwSUBoardIdentifier"};
inline const CXStringEnum naGeneration{9, "naGeneration"};
inline const CXStringEnum naType{10, "naType"};
inline const CXStringEnum naBufferSize{13, "naBufferSize"};
inline const CXStringEnum naFirmwareChecksum{15, "naFirmwareChecksum"};
inline const CXStringEnum naColorSupport{16, "naColorSupport"};
inline const CXStringEnum naScannerWidth{17, "naScannerWidth"};
inline const CXStringEnum naSpeedBW{18, "naSpeedBW"};
inline const CXStringEnum naSpeedIndex{19, "naSpeedIndex"};
inline const CXStringEnum naSpeedColor{20, "naSpeedColor"};
inline const CXStringEnum naMaxDpi{21, "naMaxDpi"};
inline const CXStringEnum naVedEruruMac1{23, "naVedEruruMac1"};
inline const CXStringEnum naVedEruruMac2{24, "naVedEruruMac2"};
inline const CXStringEnum naMaxDataRate{27, "naMaxDataRate"};
inline const CXStringEnum naConsumableGlassPlateSupport{33, "naConsumableGlassPlateSupport"};
inline const CXStringEnum naConsumableOriginalSupport{34, "naConsumableOriginalSupport"};
inline const CXStringEnum naConsumableLampSupport{35, "naConsumableLampSupport"};
inline const CXStringEnum naConsumableFilterSupport{36, "naConsumableFilterSupport"};
inline const CXStringEnum naConnectionType{37, "naConnectionType"};
inline const CXStringEnum naEnergiSaverTimer{38, "naEnergiSaverTimer"};
inline const CXStringEnum naAutoPowerDownSupport{39, "naAutoPowerDownSupport"};
inline const CXStringEnum naSoftwareScannerFamily{40, "naSoftwareScannerFamily"};
inline const CXStringEnum naDataTransferSupport{41, "naDataTransferSupport"};
inline const CXStringEnum naAdvancedScannerFeatures{42, "naAdvancedScannerFeatures"};
inline const CXStringEnum naLieBoardType{43, "naLieBoardType"};
inline const CXStringEnum naCCDColorScheme{49, "naCCDColorScheme"};
inline const CXStringEnum naDisplayInfoAvailable{50, "naDisplayInfoAvailable"};
inline const CXStringEnum naDisplayBBP{51, "naDisplayBBP"};
inline const CXStringEnum naDisplayWidth{52, "naDisplayWidth"};
inline const CXStringEnum naDisplayHeight{53, "naDisplayHeight"};
inline const CXStringEnum naDisplayLineWidth{54, "naDisplayLineWidth"};
inline const CXStringEnum naDisplayLineHeight{55, "naDisplayLineHeight"};
inline const CXStringEnum naDeviceInfoAvailable{56, "naDeviceInfoAvailable"};
inline const CXStringEnum naDeviceFeatureTime{57, "naDeviceFeatureTime"};
inline const CXStringEnum naDeviceFeatureStorage{58, "naDeviceFeatureStorage"};
inline const CXStringEnum naKeyboardSwitch{59, "naKeyboardSwitch"};
inline const CXStringEnum naSafeModeScanner{60, "naSafeModeScanner"};
inline const CXStringEnum naOutOffBoxTimeoutTimer{64, "naOutOffBoxTimeoutTimer"};
inline const CXStringEnum naEnergyStarCompliant{65, "naEnergyStarCompliant"};
inline const CXStringEnum naFreeScannerConnections{67, "naFreeScannerConnections"};
inline const CXStringEnum naSUidentifier{68, "naSUidentifier"};
inline const CXStringEnum naScannerStatusSize{70, "naScannerStatusSize"};
inline const CXStringEnum naScannerKeyMask{71, "naScannerKeyMask"};
inline const CXStringEnum naApplicationKey1{72, "naApplicationKey1"};
inline const CXStringEnum naApplicationKey2{73, "naApplicationKey2"};
inline const CXStringEnum naApplicationKey3{74, "naApplicationKey3"};
inline const CXStringEnum naApplicationKey4{75, "naApplicationKey4"};
inline const CXStringEnum naEnergyStarVersion{76, "naEnergyStarVersion"};
inline const CXStringEnum naScannerInBootMode{99, "naScannerInBootMode"};
// Texts.
inline const CXStringEnum saVendorId{0, "saVendorId"};
inline const CXStringEnum saProductId{1, "saProductId"};
inline const CXStringEnum saFirmwareRevision{2, "saFirmwareRevision"};
inline const CXStringEnum saFirmwareTimeStamp{3, "saFirmwareTimeStamp"};
inline const CXStringEnum saFirmwareDateStamp{4, "saFirmwareDateStamp"};
inline const CXStringEnum saBootCodeRevision{5, "saBootCodeRevision"};
inline const CXStringEnum saBootCodeTimeStamp{6, "saBootCodeTimeStamp"};
inline const CXStringEnum saBootCodeDateStamp{7, "saBootCodeDateStamp"};
inline const CXStringEnum saFPGARevision{9, "saFPGARevision"};
inline const CXStringEnum saFPGATimeStamp{10, "saFPGATimeStamp"};
inline const CXStringEnum saFPGADateStamp{11, "saFPGADateStamp"};
inline const CXStringEnum saHardwareRevision{12, "saHardwareRevision"};
inline const CXStringEnum saCameraBoardTypeRevision{13, "saCameraBoardTypeRevision"};
inline const CXStringEnum saFirmwareRelease{14, "saFirmwareRelease"};
inline const CXStringEnum saFirmwareDownloadDate{15, "saFirmwareDownloadDate"};
inline const CXStringEnum saFirmwareDownloadTime{16, "saFirmwareDownloadTime"};
inline const CXStringEnum saHardwareConnectionType{17, "saHardwareConnectionType"};
inline const CXStringEnum saSerialNumber{18, "saSerialNumber"};
inline const CXStringEnum saICCprofilePrefixOld{19, "saICCprofilePrefixOld"};
inline const CXStringEnum saIpAddress{20, "saIpAddress"};
inline const CXStringEnum saIPhostName{21, "saIPhostName"};
inline const CXStringEnum saMACAddress{22, "saMACAddress"};
inline const CXStringEnum saVedEruruOwner{23, "saVedEruruOwner"};
inline const CXStringEnum saVedEruruSince{24, "saVedEruruSince"};
inline const CXStringEnum saICCprofilePrefixNew{25, "saICCprofilePrefixNew"};

// The key properties by index 0-3.
inline const CXStringEnum* const kApplicationKeys[4] = {&naApplicationKey1, &naApplicationKey2, &naApplicationKey3,
                                                        &naApplicationKey4};

// Every property constant (numbers first), for walks over the table.
std::span<const CXStringEnum* const> AllNumberProperties();
std::span<const CXStringEnum* const> AllTextProperties();

// String-table ids of the texts the property reading uses.
inline constexpr int kStringNotAvailable = 2001;  // "Not available"
inline constexpr char kNoPrefixText[] = "XXX";

// One entry of a scanner's error list: the receiver of a copied list owns it.
class CSpanlarErrObject {
public:
    CSpanlarErrObject() = default;
    CSpanlarErrObject(std::string text, QlnResult code) : m_text(std::move(text)), m_code(code) {}
    virtual ~CSpanlarErrObject() = default;
    const std::string& Text() const { return m_text; }
    QlnResult Code() const { return m_code; }

private:
    std::string m_text;
    QlnResult m_code = 0;
};
using SpanlarErrList = std::vector<std::unique_ptr<CSpanlarErrObject>>;
SpanlarErrList CopyErrList(const SpanlarErrList& list);

// The inquiry data's property table, grown on demand (new numbers 0, new
// texts empty).
class PropertyStore {
public:
    void SetNumber(int id, int value);
    void SetText(int id, std::string text);
    int Number(int id) const;
    std::string Text(int id) const;
    int NumberCount() const { return static_cast<int>(m_numbers.size()); }
    int TextCount() const { return static_cast<int>(m_texts.size()); }

private:
    std::vector<int> m_numbers;
    std::vector<std::string> m_texts;
};

// What the display-name rule asks the library: the connection type
// (scanGetHardwareType) and the network host name (scanGetHostName; false
// when it fails).
class NameSource {
public:
    virtual ~NameSource() = default;
    virtual int HardwareType() = 0;
    virtual bool HostName(std::string& name) = 0;
};

// Connection types of scanGetHardwareType.
inline constexpr int kConnectionUsb = 1;
inline constexpr int kConnectionScsi = 2;
inline constexpr int kConnection1394 = 3;
inline constexpr int kConnectionNetwork = 4;
inline constexpr int kConnectionUsbOther = 5;

// The property reading from raw bytes: only the bytes given are read; a page
// length beyond them counts as the bytes after the page header, and fields
// past the data keep their defaults.
namespace inquiry {
inline constexpr int kStandardAdditionalLength = 31;
// False when the additional length is not 31 (or the data are too short to say).
bool ParseStandard(PropertyStore& store, std::span<const uint8_t> data, NameSource& names);
// Pages 0xC0, 0xC1, 0xC2, 0xC4, 0xC7, 0xC8 and 0xFF; others are left alone.
void ParsePage(PropertyStore& store, int page, std::span<const uint8_t> data, NameSource& names);
// The product text with its connection suffix (sets naConnectionType).
std::string DisplayName(PropertyStore& store, std::span<const uint8_t> product, NameSource& names);
// ASCII letters and digits and the code page 1252 letters.
bool IsAlphaNumeric1252(uint8_t c);
}  // namespace inquiry

// The status record the windows read: the scanner's status reply with its
// big-endian fields (32-bit at 2-5, 9-24, 56-67, 16-bit at 68-69) turned into
// host order; the other bytes as received.
struct ScannerStatusRecord {
    static constexpr std::size_t kSize = 82;
    std::array<uint8_t, kSize> bytes{};
    uint8_t ScannerMode() const { return bytes[0]; }
    uint8_t OriginalState() const { return bytes[1]; }
    uint8_t FormatVersion() const { return bytes[28]; }
    uint8_t KeyFlags() const { return bytes[29]; }
    uint32_t Field32(std::size_t at) const;
    uint16_t Field16(std::size_t at) const;
    uint32_t OutOfBoxTimer() const { return Field32(56); }
    uint16_t FreeConnections() const { return Field16(68); }
    // From a reply as the scanner sends it (missing bytes count as 0).
    static ScannerStatusRecord FromReply(std::span<const uint8_t> reply);
};

// The texts of the status tables (built once; strings 57665-57791).
void InitStatusTextTables();
std::string ScannerModeText(const ScannerStatusRecord& status);
std::string OriginalStateText(const ScannerStatusRecord& status);
inline std::string GetScannerModeText(const ScannerStatusRecord& status) { return ScannerModeText(status); }
inline std::string GetOriginalStateText(const ScannerStatusRecord& status) { return OriginalStateText(status); }

// Whether an error list became readable again after the scanner said it was not.
enum class ErrorListState : int { kNormal = 0, kUnavailable = 1, kAvailableAgain = 2 };

// The two error-list formats as the library delivers them; the parsers read
// only the bytes given. The texts come from the library's tables where it
// knows the code.
namespace errorlist {
inline constexpr int kNewerFirstRead = 255;
inline constexpr int kNewerMaxRead = 1024;
inline constexpr int kOlderEntrySize = 64;
inline constexpr int kOlderTextMax = kOlderEntrySize - 2;
inline constexpr uint32_t kUnknownCodeBase = 0x84640000u;
inline constexpr int kSenseListUnavailable = 0xA015;
// The bytes the newer list needs in all (its total length + 4), 0 when the
// header is not there; at most kNewerMaxRead.
int NewerListReadLength(std::span<const uint8_t> data);
SpanlarErrList ParseNewer(std::span<const uint8_t> data);
// False (-1 for the caller) when the header's length is not a multiple of 64.
bool OlderHeaderValid(std::span<const uint8_t> header, int* length);
SpanlarErrList ParseOlder(std::span<const uint8_t> data, int length);
}  // namespace errorlist

class CScannerDevice;
// The status read of a new device in the list; the status polling installs
// its own. Without one, the 82-byte status is read once and kept raw.
using DeviceStatusReader = int (*)(CScannerDevice& device);
DeviceStatusReader SetDeviceStatusReader(DeviceStatusReader reader);

class CScannerDevice {
public:
    static constexpr int kBusyGivesUp = -114;
    static constexpr int kPropertiesUnreadable = -1;
    static constexpr int kLockFailed = -1001;
    static constexpr int kUnlockFailed = -1002;
    static constexpr int kCheckCondition = 2;
    static constexpr uint32_t kBusySleepMs = 500;
    static constexpr int kNetworkBusySleeps = 8;
    static constexpr int kInquiryLength = 255;
    static constexpr int kRawStatusSize = 82;

    explicit CScannerDevice(int scannerNumber);
    ~CScannerDevice();
    CScannerDevice(const CScannerDevice&) = delete;
    CScannerDevice& operator=(const CScannerDevice&) = delete;

    int Open();
    int Close();
    int ReadData(void* buffer, int length, int dataType, int qualifier, int* transferred, bool recordError);
    int SendData(const void* buffer, int length, int dataType, int qualifier);
    int Inquiry(void* buffer, int length);
    int InquiryPage(void* buffer, int length, int page);
    int TestUnitReady(bool recordError = true);
    int ReceiveDiagnostic(void* buffer, int length, bool recordError = true);

    int GetNumericProperty(const CXStringEnum& name) const;
    std::string GetTextProperty(const CXStringEnum& name) const;
    // A property the application learns besides the inquiry (and tests' fixtures).
    void SetNumericProperty(const CXStringEnum& name, int value);
    void SetTextProperty(const CXStringEnum& name, std::string text);
    void GetLastScannerError(int* code, bool* hard) const;
    void GetLastSense(int* code, bool* hard) const { GetLastScannerError(code, hard); }
    bool IsOpen() const { return m_open.load(); }
    bool PropertiesRead() const { return m_propertiesRead.load(); }
    int ScannerNumber() const { return m_number; }
    // Pages 0xC1 and 0xC7 only: read again, replacing their properties.
    int RereadPage(int page);

    int GetConnectionType();
    // The windows' name for the same (4: a network scanner).
    int GetHardwareType() { return GetConnectionType(); }
    std::string GetHostName();
    std::string GetHostAddress();
    // "????" until the library answers.
    std::string GetDisplayName();
    bool IsUsb3Connected();
    int SpeedTest();
    std::array<uint8_t, 6> GetReservationKey();
    void SetVedEruruReservationKey(const std::array<uint8_t, 6>& key);
    // Both numbers in host order; false when the library cannot say.
    bool GetPcIpAndMask(uint32_t* address, uint32_t* mask);

    // The keyboard-mode write of generation 9 scanners (buffer 0x70).
    int WriteKeyboardMode();

    // The raw status buffer (82 bytes) and its result.
    std::array<uint8_t, kRawStatusSize> RawStatus() const;
    void SetRawStatus(const uint8_t* data, std::size_t size, int result);
    int StatusResult() const;
    SpanlarErrList GetErrorList() const;
    void SetErrorList(SpanlarErrList list, int result);
    int ErrorListResult() const;

    // Status polling: reads the status record (not forced: a sleeping scanner
    // with an energy-saver timer at most once a minute), derives the free
    // connections, the pending key and the one-touch owner; the status result.
    static constexpr uint32_t kSleepReadIntervalMs = 60000;
    static constexpr uint8_t kModeSleep = 10;
    int UpdateStatus(bool force);
    int ReadStatus(bool force) { return UpdateStatus(force); }
    // A copy of the record; -1001/-1002 when the device is blocked, else the status result.
    int GetStatus(ScannerStatusRecord* status) const;
    int GetLastStatus(ScannerStatusRecord* status) const { return GetStatus(status); }
    int TakePendingKey();
    int PendingKey() const;
    // The keyboard switch's modes whose keys the application does not take.
    bool HasShortSleepKeyboard() const;
    // Reads the active error list; 0 when it was read and replaced.
    int ReadErrorList();
    // Appends copies of the last list read; the last read's result.
    int GetErrorList(SpanlarErrList* list) const;
    ErrorListState GetErrorListState() const { return m_errorListState.load(); }
    void SetErrorListState(ErrorListState state) { m_errorListState.store(state); }


    // Scanner settings commands (ScannerSettingsCommands.cpp). Results: 0,
    // the library's, -114 busy, -115 a direct read of another length, 34 a
    // password block not made or the unit not reserved. The direct ones (the
    // 0x8B pages, the network state) expect the caller to hold the device open.
    int ReadAddressPage(settings::AddressPage* page);
    int ReadHostNamePage(std::string* name);
    int ReadPortsPage(settings::PortsPage* page);
    int ReadAutomaticAddressPage(bool* on);
    int ReadEthernetPortPage(bool* on);
    int ReadGatewayPage(uint32_t* address);
    int ReadNameServerPage(uint32_t* address);
    int IsCloudEnabled(bool* on);
    // "   (%d)", empty when the scanner holds no port.
    std::string ReadCloudPort();
    std::string ReadCloudServer();
    // The writes send the password block in front of the record.
    int WriteCommitPage(uint8_t value, const std::string& password);
    int WriteAddressPage(const settings::AddressPage& page, const std::string& password);
    int WriteHostNamePage(const std::string& name, const std::string& password);
    int WritePortsPage(const settings::PortsPage& page, const std::string& password);
    int WriteAutomaticAddressPage(bool on, const std::string& password);
    int WriteEthernetPortPage(bool on, const std::string& password);
    int WriteGatewayPage(uint32_t address, const std::string& password);
    int WriteNameServerPage(uint32_t address, const std::string& password);
    int WriteCloudEnabledPage(bool on, const std::string& password);
    bool ReadNetworkState(std::array<uint8_t, settings::kNetworkStateSize>* record);
    bool ReadLastCalibration(char* buffer, int length);
    int ReadMaintenanceWord(uint32_t* value);
    int WriteMaintenanceWord(uint32_t value);
    int ReadClockMinutes(uint32_t* minutes);
    int WriteClockMinutes(uint32_t minutes);
    // 0xFFFF stays when nothing was read.
    int ReadSleepTimer(uint16_t* word);
    int WriteSleepTimer(uint16_t word);
    int ReadDateTime(settings::DateTime* record);
    // Leaves the record in the scanner's byte order.
    int WriteDateTime(settings::DateTime* record);
    int ReadWeeklyTimer(settings::WeeklyTimer* block);
    // The caller's block is converted for the call and given back as it came.
    int WriteWeeklyTimer(settings::WeeklyTimer* block);
    int ReadStorage(uint32_t* totalMb, uint32_t* freeMb);
    int ReadDeviceInfo(settings::EnergyInfo* record);
    int ReadEnergySummary(settings::EnergySummary* summary);
    int WriteOneTouchRecord(bool reserve, const std::string& owner, const std::string& since,
                            const std::string& password);
    int WriteBufferF1();
    // 0 when the unit was reserved (or released).
    int ReserveUnit(bool reserve);
    int EnterPassword(const std::string& password);
    int ChangePassword(const std::string& newPassword, const std::string& oldPassword);
    // The password block of a text: the seed read unless the last one is
    // kept; a failed seed read leaves `block` as it was.
    void BuildPasswordBlock(const std::string& password, password::ScopedBlock& block, bool keepLastSeed);
    static int PasswordRejections();
    static bool TooManyPasswordRejections();
    // A new count (tests; the process starts at 0).
    static void ResetPasswordRejections();
    static uint16_t LastSeed();

    // For tests and the status polling: the busy flag as another thread sees it.
    bool IsBusy() const { return m_busy.load(); }
    // Fixtures of the windows' tests: a status record and its read result as
    // if the scanner had answered, and a command that holds the device busy.
    void SetLastStatus(const ScannerStatusRecord& status, int result);
    void SetBusyForTesting(bool busy) { m_busy.store(busy); }

    // The main window's poll cycle counts these once per cycle and resets
    // them (the window thread alone touches them).
    uint32_t reminderCounter = 0;
    uint32_t clockCounter = 0;
    // The windows' name for the pending one-touch key (returned and cleared).
    int TakeButtonEvent() { return TakePendingKey(); }
    // The 32-character service identification of the device information
    // record (bytes 89-120, up to its first zero byte); 0 on success.
    int GetServiceId(std::string* id) {
        settings::EnergySummary summary{};
        const int result = ReadEnergySummary(&summary);
        if (result == 0 && id) {
            const auto end = std::find(summary.begin(), summary.end(), uint8_t{0});
            id->assign(summary.begin(), end);
        }
        return result;
    }

private:
    // Set while a call of this object is in the library; cleared however the call ends.
    class BusyScope {
    public:
        explicit BusyScope(std::atomic<bool>& flag) : m_flag(flag) { m_flag.store(true); }
        ~BusyScope() { m_flag.store(false); }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        std::atomic<bool>& m_flag;
    };
    int BusyWait();
    void RecordError(int result);
    int ReadProperties();
    int ReadPageInto(int page, bool required);
    int FirstOpenCheck();
    int RunGuarded(bool recordError, bool alwaysRecord, const auto& call);

    std::atomic<bool> m_open{false};
    const int m_number;
    std::atomic<bool> m_propertiesRead{false};
    std::atomic<int> m_lastError{0};
    std::atomic<bool> m_lastErrorHard{false};
    mutable std::mutex m_propertyLock;
    PropertyStore m_properties;
    mutable std::mutex m_statusLock;
    std::array<uint8_t, kRawStatusSize> m_rawStatus{};
    int m_statusResult = 0;
    SpanlarErrList m_errors;
    int m_errorListResult = 0;
    // Set while m_errors is what the newer list's last parse gave.
    bool m_errorsFromParse = false;
    // The last newer list's entries (result, text), only under
    // m_errorParseLock: an unchanged list is not built again.
    std::mutex m_errorParseLock;
    std::vector<std::pair<uint32_t, std::string>> m_lastParsed;
    std::recursive_mutex m_deviceLock;
    std::atomic<bool> m_busy{false};
    // Status polling (under m_statusLock).
    ScannerStatusRecord m_status;
    uint64_t m_lastStatusReadMs = 0;
    bool m_statusReadOnce = false;
    int m_pendingKey = 0;
    std::atomic<ErrorListState> m_errorListState{ErrorListState::kNormal};
    // Scanner settings commands.
    int DirectRead(void* buffer, int length, int dataType, int qualifier, int* received);
    int ReadSetting(int qualifier, uint8_t* record, int length);
    int WriteSetting(int qualifier, const uint8_t* record, int length, const std::string& password);
    int ReadValue(int dataType, int qualifier, uint8_t* bytes, int length);
    void ClearLastError();
    std::mutex m_energyLock;
    settings::EnergyInfo m_energyCache{};
    uint64_t m_energyReadMs = 0;
    bool m_energyReadOnce = false;
    std::mutex m_keyLock;
    std::array<uint8_t, 6> m_reservationKey{};
    int ReadErrorListCall(bool diagnostic, void* buffer, int length, int* received, int* sense);
    int ErrorListFailure(int result, int sense);
    int StoreNewerList(std::span<const uint8_t> data);
};

}  // namespace qln::spanlar
