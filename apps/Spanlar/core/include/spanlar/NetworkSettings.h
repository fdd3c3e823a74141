// A scanner's network settings as the settings dialog edits them, and their
// commit: the changed pages written behind the scanner password, a network
// scanner told to take its new address, found again there and asked to
// confirm over its TCP command channel (SCSI command blocks) or one UDP
// datagram. No window here: CScannerSettingsDlg is a view over
// CScannerSettingsModel, and the password dialogs and boxes are reached
// through ITrayWindow and the prompt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "lowlevel/settings/settings_ini.h"

namespace qln::spanlar {

class CScannerDevice;
class DiscoveryList;
class ITrayWindow;

// The dialog's modal results.
inline constexpr int kModalOk = 1;
inline constexpr int kModalCancel = 2;
inline constexpr int kModalTooManyPasswords = 3;
inline constexpr int kModalNothingChanged = 5;
inline constexpr int kModalHostNameChanged = 32769;

inline constexpr uint16_t kDefaultScanningPort = 58170;
inline constexpr uint16_t kDefaultDetectionPort = 58169;
inline constexpr uint32_t kDefaultSubnetMask = 0xFFFFFF00u;
inline constexpr std::size_t kHostNameLimit = 63;
inline constexpr std::size_t kHostAddressAnswerSize = 64;

inline constexpr char kTextPasswordProtected[] = "Password protected - settings cannot be changed.";
inline constexpr char kTextInvalidPassword[] = "Invalid password (%d/3) - Access denied.";
inline constexpr char kTextReadFailed[] = "Failed to read scanner settings.";
inline constexpr char kTextScannerInUse[] =
    "Changes cannot be applied to the scanner.The scanner is currently in use - Try again later...";
inline constexpr char kTextUpdateFailed[] = "Failed to update scanner settings.";
inline constexpr char kTextSubnetQuestion[] =
    "The requested change in scanner setup may fail. Connect scanner with a USB cable or use a PC in the scanner "
    "subnet to make the changes.\n Continue anyway?";
inline constexpr char kTextHostNameInfo[] =
    "The Domain Name Server may restrict the host name to the Letters A-Z in upper and lower case, Digits 0-9 and "
    "Hyphen";
inline constexpr char kTextPasswordChangeFailed[] = "Failed to change scanner password.";
inline constexpr char kTextPasswordChanged[] = "Scanner password was changed successfully.";
inline constexpr char kHostNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-";

// The values the dialog shows and the scanner holds (addresses in host order).
struct NetworkValues {
    std::string hostName;
    uint16_t scanningPort = kDefaultScanningPort;
    uint16_t detectionPort = kDefaultDetectionPort;
    uint32_t address = 0;
    uint32_t mask = kDefaultSubnetMask;
    uint32_t gateway = 0;
    uint32_t nameServer = 0;
    bool automaticAddress = false;
    bool ethernetEnabled = false;
    bool cloudOption = false;
};

// The four address fields as "Obtain automatically" shows them.
struct AddressFields {
    bool filled = false;  // false: the fields are empty
    uint32_t address = 0;
    uint32_t mask = 0;
    uint32_t gateway = 0;
    uint32_t nameServer = 0;
    bool maskShown = false;
};

// What the commit needs besides the device; tests put in their own. Null
// functions take the system's: the library's computer address and its
// host-address answer, the shared-scanner search over every adapter.
struct NetworkCommitHooks {
    std::function<bool(uint32_t* address, uint32_t* mask)> computerAddress;
    std::function<bool(std::array<char, kHostAddressAnswerSize>& answer)> hostAddressAnswer;
    std::function<bool(DiscoveryList& list)> search;
    // Settings.ini ([RemoteScanners], [Ethernet] ReservationKey); empty: the process's.
    std::string settingsFile;
    uint32_t searchDelayMs = 1000;
    int searches = 10;
    uint32_t confirmationWaitMs = 5000;
};

// "a.b.c.d" of a host-order address; the parse gives false for anything else.
std::string DottedAddress(uint32_t address);
bool ParseDottedAddress(const std::string& text, uint32_t* address);

// The host-name edit's rules.
std::string CollapseSpacedHyphens(const std::string& text);  // " - " -> "-"
bool HostNameNeedsInfo(const std::string& text);               // a character outside kHostNameCharacters
// The detection port the port edits settle on (the scanner uses the scanning
// port and the next one) and label 1203's "( + %d )".
uint16_t SettledDetectionPort(uint16_t scanningPort, uint16_t detectionPort);
std::string DetectionPortLabel(uint16_t scanningPort);

// Inside `name`, every occurrence of `oldAddress` that stands as a whole
// token (bounded by the start, the end or a character that is neither a
// digit nor a dot) becomes `newAddress`: "10.0.0.1" inside "10.0.0.12" stays.
std::string ReplaceAddressToken(const std::string& name, const std::string& oldAddress,
                                const std::string& newAddress);
// The first [RemoteScanners] entry whose IP is `oldAddress` takes the new
// address as IP and HostName and in its Name; false when there is none.
bool UpdateRemoteScannerAddress(lowlevel::CSettingsIni& ini, const std::string& oldAddress,
                                const std::string& newAddress);

// The two texts of the library's 64-byte host-address answer: the scanner's
// address and this computer's address on its side (empty when missing).
void SplitHostAddressAnswer(const std::array<char, kHostAddressAnswerSize>& answer, std::string* scanner,
                            std::string* computer);

// This computer's address and mask as the subnet question needs them: the
// library's (GetPcIpAndMask); where it cannot say, this computer's address
// from the host-address answer with the mask of the adapter that holds it.
bool ComputerAddressOf(CScannerDevice& device, const std::array<char, kHostAddressAnswerSize>& answer,
                       uint32_t* address, uint32_t* mask);

// SCSI over the scanner's TCP command channel and the UDP confirmation.
namespace quickscsi {
inline constexpr std::size_t kCommandSize = 16;
inline constexpr std::size_t kStatusSize = 28;
inline constexpr std::size_t kConfirmationSize = 16;
inline constexpr uint32_t kReceiveWaitMs = 1000;
inline constexpr uint8_t kRead = 0x28;
inline constexpr uint8_t kRelease = 0x17;
using Key = lowlevel::ReservationKey;
// The 16-byte command block (opcode 0x28 + 2 x direction, or 0x17).
std::array<uint8_t, kCommandSize> CommandBlock(uint8_t operation, int dataType, int qualifier, int length,
                                               const Key& key);
// Until exactly `length` bytes have arrived or `waitMs` have passed since
// the wait began (a status may come in several pieces).
bool quickReceive(int socket, void* buffer, std::size_t length, uint32_t waitMs = kReceiveWaitMs);
// Direction 0 reads `length` bytes into the buffer, 1 sends them.
bool quickScanSend(int socket, int direction, void* buffer, int length, int dataType, int qualifier,
                   const Key& key);
bool quickRelease(int socket, const Key& key);
// The status reply begins "SCSISENSE"; its ASC and ASCQ.
bool StatusIsSense(const uint8_t* status, std::size_t size);
// The confirmation datagram and the reading of a reply: 1 success, 0 a
// confirmation with another status, -1 not a confirmation.
std::array<uint8_t, kConfirmationSize> ConfirmationDatagram();
int ReadConfirmationReply(const uint8_t* data, std::size_t size);
}  // namespace quickscsi

// The seed read, the commit "apply and finish" behind the password's block
// and RELEASE UNIT over a TCP connection to the new address.
bool CommitNewIPsettingsOnTCP(uint32_t newAddress, uint16_t scanningPort, const std::string& password,
                              const quickscsi::Key& key);
// Two attempts of the confirmation datagram from this computer's address on
// the scanner's side (the answer's second text) to the new address.
bool ConfirmNewIPsettingsOnUDP(const std::array<char, kHostAddressAnswerSize>& hostAddressAnswer,
                               uint32_t newAddress, uint16_t scanningPort, uint32_t waitMs = 5000);

// printf into 256 characters, then the error report (message 23, no box).
void LogNetworkError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Tests and fuzz targets: takes every text LogNetworkError would report, in
// place of the error report. Returns the previous.
using NetworkErrorObserver = std::function<void(const std::string& text)>;
NetworkErrorObserver SetNetworkErrorObserver(NetworkErrorObserver observer);

class CScannerSettingsModel {
public:
    explicit CScannerSettingsModel(ITrayWindow* window, NetworkCommitHooks hooks = {});
    ~CScannerSettingsModel();
    CScannerSettingsModel(const CScannerSettingsModel&) = delete;
    CScannerSettingsModel& operator=(const CScannerSettingsModel&) = delete;

    // Before the dialog shows: a scanner with the cloud option has it
    // switched off (its failure ignored); the name server is never offered.
    void SetScannerDevice(CScannerDevice* device);
    CScannerDevice* Device() const { return m_device; }

    // The password check of the set-up: 0 to go on, else the modal result
    // the dialog closes with after showing `message` (IDCANCEL, or 3 above
    // two rejections in the process).
    int CheckPassword(std::string* message);

    // The rest of the set-up's reading: false when the settings could not
    // be read (the dialog shows kTextReadFailed and disables OK).
    bool ReadSettings();
    bool NetworkSupported() const;
    bool HostNameSupported() const;
    bool EthernetCheckEnabled() const;  // not for a network scanner
    bool DefaultPortsRead() const;
    bool NameServerOffered() const { return m_nameServerOffered; }
    bool PasswordChangeOffered() const;
    bool PortsInitialised() const { return m_portsInitialised; }
    void MarkPortsInitialised() { m_portsInitialised = true; }

    // The current automatic address (the network state) when the address was
    // automatic at set-up, else empty fields.
    AddressFields CurrentAutomaticAddress();

    // The radio buttons: the typed values are kept while the defaults or the
    // automatic address are shown.
    void SelectDefaultPorts(bool defaults, uint16_t typedScanning, uint16_t typedDetection);
    uint16_t StoredScanningPort() const { return m_storedScanning; }
    uint16_t StoredDetectionPort() const { return m_storedDetection; }

    // "Set/Change Password...": the change dialog, the device's change and
    // its box; the new password is kept on success.
    bool ChangePassword(const std::string& caption);

    // OK: the edited values are in `Edited()`; `ipFieldsTaken` false when
    // "Obtain automatically" is selected. Returns the modal result to close
    // with, or 0 after the warning `message` (OK then disabled).
    int Ok(bool ipFieldsTaken, std::string* message);
    // Apply steps: -1 nothing changed, 0 applied, 1 failed with `message`.
    int Apply(std::string* message);
    // Cancel: the host name read from the scanner again.
    void Cancel();
    // The dialog closes: the stored password is wiped.
    void ForgetPassword() { SetPassword({}); }

    NetworkValues& Edited() { return m_edited; }
    const NetworkValues& Read() const { return m_read; }
    // The stored password is wiped when the model goes; tests look at it.
    bool HasStoredPassword() const;

private:
    bool ReadAll();
    int Fail(std::string* message);
    bool AskSubnetQuestion();
    std::string Password() const;
    void SetPassword(const std::string& text);

    ITrayWindow* m_window;
    NetworkCommitHooks m_hooks;
    CScannerDevice* m_device = nullptr;
    NetworkValues m_edited;
    NetworkValues m_read;
    bool m_nameServerOffered = false;
    bool m_portsInitialised = false;
    bool m_readOk = false;
    uint16_t m_storedScanning = kDefaultScanningPort;
    uint16_t m_storedDetection = kDefaultDetectionPort;
    mutable std::mutex m_passwordLock;
    std::string m_password;
};

}  // namespace qln::spanlar
