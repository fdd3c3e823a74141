// The scanner settings dialog's model: the reading of a scanner's network
// settings, the field rules and the apply steps with their subnet question,
// the search for the scanner at its new address, the [RemoteScanners] entry
// and the confirmation.
#include "spanlar/NetworkSettings.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "binding/ScanFwd.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "spanlar/CoreLog.h"
#include "spanlar/Discovery.h"
#include "spanlar/PasswordBlock.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/TrayWindowPort.h"

namespace qln::spanlar {

namespace {

constexpr int kFeaturePassword = 1;
constexpr int kFeatureHostName = 2;
constexpr int kFeatureCloud = 64;
constexpr int kTransferNetworkSettings = 16;
constexpr int kTransferTcpConfirmation = 32;
constexpr uint8_t kCommitThroughConnection = 1;
constexpr uint8_t kCommitAndFinish = 2;

// Opens the device for the work at hand when it is closed, and closes it again.
class OpenScope {
public:
    explicit OpenScope(CScannerDevice& device) : m_device(device) {
        if (!device.IsOpen())
            m_opened = device.Open() == 0;
        m_ok = device.IsOpen();
    }
    ~OpenScope() {
        if (m_opened)
            m_device.Close();
    }
    OpenScope(const OpenScope&) = delete;
    OpenScope& operator=(const OpenScope&) = delete;
    bool ok() const { return m_ok; }

private:
    CScannerDevice& m_device;
    bool m_opened = false;
    bool m_ok = false;
};

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool IsTokenCharacter(char c) { return (c >= '0' && c <= '9') || c == '.'; }

void Warn(const std::string& caption, const std::string& text) {
    op::Prompt p;
    p.caption = caption;
    p.text = text;
    p.buttons = op::Buttons::Ok;
    p.icon = op::Icon::Warning;
    op::Ask(p);
}

std::string Caption(CScannerDevice* device) {
    return "Scanner: " + (device ? device->GetDisplayName() : std::string("????")) + " - Settings";
}

}  // namespace

bool ComputerAddressOf(CScannerDevice& device, const std::array<char, kHostAddressAnswerSize>& answer,
                       uint32_t* address, uint32_t* mask) {
    if (device.GetPcIpAndMask(address, mask))
        return true;
    // The library may not say; its host-address answer names this computer's
    // address on the scanner's side, and the adapter holding it has the mask.
    std::string computer;
    SplitHostAddressAnswer(answer, nullptr, &computer);
    uint32_t at = 0;
    if (!ParseDottedAddress(computer, &at))
        return false;
    std::vector<NetworkAdapter> adapters;
    GetNetworkAdapters(adapters);
    for (const NetworkAdapter& a : adapters) {
        uint32_t adapterAddress = 0;
        uint32_t adapterMask = 0;
        if (a.usable && ParseDottedAddress(a.address, &adapterAddress) && adapterAddress == at &&
            ParseDottedAddress(a.mask, &adapterMask)) {
            *address = at;
            *mask = adapterMask;
            return true;
        }
    }
    return false;
}

std::string DottedAddress(uint32_t a) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    return text;
}

bool ParseDottedAddress(const std::string& text, uint32_t* address) {
    uint32_t value = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
        uint32_t part = 0;
        int digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            part = part * 10 + static_cast<uint32_t>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits > 3 || part > 255)
            return false;
        value = value << 8 | part;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
    }
    if (i != text.size())
        return false;
    *address = value;
    return true;
}

std::string CollapseSpacedHyphens(const std::string& text) {
    std::string out = text;
    for (std::size_t at = out.find(" - "); at != std::string::npos; at = out.find(" - ", at))
        out.replace(at, 3, "-");
    return out;
}

bool HostNameNeedsInfo(const std::string& text) {
    return text.find_first_not_of(kHostNameCharacters) != std::string::npos;
}

uint16_t SettledDetectionPort(uint16_t scanning, uint16_t detection) {
    if (detection == scanning || detection == static_cast<uint16_t>(scanning + 1))
        return static_cast<uint16_t>(scanning - 1);
    return detection;
}

std::string DetectionPortLabel(uint16_t scanning) {
    char text[24];
    std::snprintf(text, sizeof text, "( + %d )", static_cast<int>(scanning) + 1);
    return text;
}

std::string ReplaceAddressToken(const std::string& name, const std::string& oldAddress,
                                const std::string& newAddress) {
    if (oldAddress.empty())
        return name;
    std::string out;
    std::size_t i = 0;
    while (i < name.size()) {
        const std::size_t at = name.find(oldAddress, i);
        if (at == std::string::npos)
            break;
        const std::size_t end = at + oldAddress.size();
        const bool startBound = at == 0 || !IsTokenCharacter(name[at - 1]);
        const bool endBound = end == name.size() || !IsTokenCharacter(name[end]);
        out.append(name, i, at - i);
        if (startBound && endBound) {
            out += newAddress;
            i = end;
        } else {
            out += name[at];
            i = at + 1;
        }
    }
    out.append(name, i, std::string::npos);
    return out;
}

bool UpdateRemoteScannerAddress(lowlevel::CSettingsIni& ini, const std::string& oldAddress,
                                const std::string& newAddress) {
    const int count = ini.LoadRemoteScannerList();
    for (int position = 1; position <= count; ++position) {
        if (ini.GetRemoteScannerIp(position) != oldAddress)
            continue;
        bool ok = ini.SetRemoteScannerIp(position, newAddress);
        ok = ini.SetRemoteScannerHostName(position, newAddress) && ok;
        // An entry without a Name keeps none.
        const std::string name = ini.GetRemoteScannerName(position);
        if (!name.empty())
            ok = ini.SetRemoteScannerName(position, ReplaceAddressToken(name, oldAddress, newAddress)) && ok;
        return ok;
    }
    return false;
}

void SplitHostAddressAnswer(const std::array<char, kHostAddressAnswerSize>& answer, std::string* scanner,
                            std::string* computer) {
    const std::size_t first = strnlen(answer.data(), answer.size());
    if (scanner)
        *scanner = std::string(answer.data(), first);
    if (computer) {
        computer->clear();
        if (first + 1 < answer.size())
            *computer = std::string(answer.data() + first + 1, strnlen(answer.data() + first + 1,
                                                                       answer.size() - first - 1));
    }
}

CScannerSettingsModel::CScannerSettingsModel(ITrayWindow* window, NetworkCommitHooks hooks)
    : m_window(window), m_hooks(std::move(hooks)) {}

CScannerSettingsModel::~CScannerSettingsModel() { SetPassword({}); }

std::string CScannerSettingsModel::Password() const {
    std::lock_guard lock(m_passwordLock);
    return m_password;
}

void CScannerSettingsModel::SetPassword(const std::string& text) {
    std::lock_guard lock(m_passwordLock);
    password::Wipe(m_password.data(), m_password.size());
    m_password = text;
}

bool CScannerSettingsModel::HasStoredPassword() const {
    std::lock_guard lock(m_passwordLock);
    return !m_password.empty();
}

void CScannerSettingsModel::SetScannerDevice(CScannerDevice* device) {
    m_device = device;
    m_nameServerOffered = false;
    if (!device || !(device->GetNumericProperty(naAdvancedScannerFeatures) & kFeatureCloud))
        return;
    bool on = false;
    {
        OpenScope open(*device);
        if (!open.ok() || device->IsCloudEnabled(&on) != 0 || !on)
            return;
        // The option stays off: this dialog does not offer it. A failure
        // changes nothing the dialog shows.
        if (device->ReserveUnit(true) == 0) {
            device->WriteCloudEnabledPage(false, Password());
            device->ReserveUnit(false);
        }
    }
}

int CScannerSettingsModel::CheckPassword(std::string* message) {
    if (!m_device || !(m_device->GetNumericProperty(naAdvancedScannerFeatures) & kFeaturePassword))
        return 0;
    std::string typed;
    const bool confirmed = m_window && m_window->AskScannerPassword(typed);
    if (!confirmed) {
        password::Wipe(typed.data(), typed.size());
        *message = kTextPasswordProtected;
        return kModalCancel;
    }
    SetPassword(typed);
    password::Wipe(typed.data(), typed.size());
    if (m_device->EnterPassword(Password()) == 0)
        return 0;
    char text[80];
    std::snprintf(text, sizeof text, kTextInvalidPassword, CScannerDevice::PasswordRejections());
    *message = text;
    return CScannerDevice::TooManyPasswordRejections() ? kModalTooManyPasswords : kModalCancel;
}

bool CScannerSettingsModel::NetworkSupported() const {
    return m_device && (m_device->GetNumericProperty(naDataTransferSupport) & kTransferNetworkSettings);
}

bool CScannerSettingsModel::HostNameSupported() const {
    return m_device && (m_device->GetNumericProperty(naAdvancedScannerFeatures) & kFeatureHostName);
}

bool CScannerSettingsModel::EthernetCheckEnabled() const {
    return m_device && m_device->GetNumericProperty(naConnectionType) != kConnectionNetwork;
}

bool CScannerSettingsModel::DefaultPortsRead() const {
    return m_read.scanningPort == kDefaultScanningPort && m_read.detectionPort == kDefaultDetectionPort;
}

bool CScannerSettingsModel::PasswordChangeOffered() const { return m_window && m_window->IsPasswordProtectionOn(); }

bool CScannerSettingsModel::ReadAll() {
    OpenScope open(*m_device);
    if (!open.ok())
        return false;
    NetworkValues v;
    settings::AddressPage address;
    settings::PortsPage ports;
    if (m_device->ReadHostNamePage(&v.hostName) != 0 || m_device->ReadAddressPage(&address) != 0 ||
        m_device->ReadGatewayPage(&v.gateway) != 0 || m_device->ReadNameServerPage(&v.nameServer) != 0 ||
        m_device->ReadPortsPage(&ports) != 0 || m_device->ReadAutomaticAddressPage(&v.automaticAddress) != 0 ||
        m_device->ReadEthernetPortPage(&v.ethernetEnabled) != 0)
        return false;
    if (m_nameServerOffered && m_device->IsCloudEnabled(&v.cloudOption) != 0)
        return false;
    v.address = address.address;
    v.mask = address.mask;
    v.scanningPort = ports.commandPort;
    v.detectionPort = ports.discoveryPort;
    v.hostName = Trim(v.hostName);
    m_read = v;
    m_edited = v;
    m_storedScanning = v.scanningPort;
    m_storedDetection = v.detectionPort;
    return true;
}

bool CScannerSettingsModel::ReadSettings() {
    if (!m_device)
        return m_readOk = false;
    if (NetworkSupported())
        return m_readOk = ReadAll();
    OpenScope open(*m_device);
    std::string name;
    m_readOk = open.ok() && m_device->ReadHostNamePage(&name) == 0;
    m_read.hostName = Trim(name);
    m_edited.hostName = m_read.hostName;
    return m_readOk;
}

AddressFields CScannerSettingsModel::CurrentAutomaticAddress() {
    AddressFields f;
    if (!m_device || !m_read.automaticAddress)
        return f;
    std::array<uint8_t, settings::kNetworkStateSize> state{};
    {
        OpenScope open(*m_device);
        if (!open.ok() || !m_device->ReadNetworkState(&state) || !settings::convert::NetworkStateValid(state))
            return f;
    }
    auto text = [&](std::size_t at, std::size_t room) {
        return std::string(reinterpret_cast<const char*>(state.data() + at),
                           strnlen(reinterpret_cast<const char*>(state.data() + at), room));
    };
    uint32_t value = 0;
    f.filled = true;
    if (ParseDottedAddress(text(132, 20), &value))
        f.address = value;
    if (f.address != 0 && ParseDottedAddress(text(168, 16), &value)) {
        f.mask = value;
        f.maskShown = true;
    }
    if (ParseDottedAddress(text(152, 16), &value))
        f.gateway = value;
    if (m_nameServerOffered && ParseDottedAddress(text(184, 16), &value))
        f.nameServer = value;
    return f;
}

void CScannerSettingsModel::SelectDefaultPorts(bool defaults, uint16_t typedScanning, uint16_t typedDetection) {
    if (defaults) {
        m_storedScanning = typedScanning;
        m_storedDetection = typedDetection;
        m_edited.scanningPort = kDefaultScanningPort;
        m_edited.detectionPort = kDefaultDetectionPort;
    } else {
        m_edited.scanningPort = m_storedScanning;
        m_edited.detectionPort = m_storedDetection;
    }
}

bool CScannerSettingsModel::ChangePassword(const std::string& caption) {
    if (!m_device || !m_window)
        return false;
    const bool hasPassword = (m_device->GetNumericProperty(naAdvancedScannerFeatures) & kFeaturePassword) != 0;
    std::string oldText;
    std::string newText;
    const bool confirmed = m_window->AskPasswordChange(hasPassword, oldText, newText);
    bool changed = false;
    if (confirmed) {
        changed = m_device->ChangePassword(newText, oldText) == 0;
        if (changed)
            SetPassword(newText);
        Warn(caption, changed ? kTextPasswordChanged : kTextPasswordChangeFailed);
    }
    password::Wipe(oldText.data(), oldText.size());
    password::Wipe(newText.data(), newText.size());
    return changed;
}

int CScannerSettingsModel::Ok(bool ipFieldsTaken, std::string* message) {
    if (!ipFieldsTaken) {
        // The fields showed the automatic address: the edited ones stay as
        // they were, and an address automatic already keeps what was read.
        if (m_edited.automaticAddress && m_read.automaticAddress) {
            m_edited.address = m_read.address;
            m_edited.mask = m_read.mask;
            m_edited.gateway = m_read.gateway;
            m_edited.nameServer = m_read.nameServer;
        }
    } else if (!m_nameServerOffered) {
        m_edited.nameServer = m_read.nameServer;
    }
    if (m_edited.hostName.size() > kHostNameLimit)
        m_edited.hostName.resize(kHostNameLimit);
    const int r = Apply(message);
    if (r > 0)
        return 0;
    if (r < 0)
        return kModalNothingChanged;
    return m_edited.hostName != m_read.hostName ? kModalHostNameChanged : kModalOk;
}

void CScannerSettingsModel::Cancel() {
    m_edited.hostName = m_read.hostName;
    SetPassword({});
}

int CScannerSettingsModel::Fail(std::string* message) {
    m_device->ReserveUnit(false);
    *message = kTextUpdateFailed;
    return 1;
}

bool CScannerSettingsModel::AskSubnetQuestion() {
    op::Prompt p;
    p.caption = Caption(m_device);
    p.text = kTextSubnetQuestion;
    p.buttons = op::Buttons::YesNo;
    p.defaultAnswer = op::Answer::No;
    p.icon = op::Icon::Warning;
    return op::Ask(p) == op::Answer::Yes;
}

int CScannerSettingsModel::Apply(std::string* message) {
    if (!m_device) {
        *message = kTextUpdateFailed;
        return 1;
    }
    const NetworkValues& r = m_read;
    NetworkValues& e = m_edited;
    const bool hostChanged = e.hostName != r.hostName;
    const bool portsChanged = e.scanningPort != r.scanningPort || e.detectionPort != r.detectionPort;
    const bool addressesChanged =
        e.address != r.address || e.mask != r.mask || e.gateway != r.gateway || e.nameServer != r.nameServer;
    const bool automaticChanged = e.automaticAddress != r.automaticAddress;
    const bool ethernetChanged = e.ethernetEnabled != r.ethernetEnabled;
    const bool cloudChanged = e.cloudOption != r.cloudOption;
    if (!hostChanged && !portsChanged && !addressesChanged && !automaticChanged && !ethernetChanged && !cloudChanged)
        return -1;

    OpenScope open(*m_device);
    if (!open.ok() || m_device->ReserveUnit(true) != 0) {
        *message = kTextScannerInUse;
        return 1;
    }
    const std::string pw = Password();
    if (hostChanged && m_device->WriteHostNamePage(e.hostName.substr(0, kHostNameLimit), pw) != 0)
        return Fail(message);
    const bool network = NetworkSupported();
    if (network && ethernetChanged && m_device->WriteEthernetPortPage(e.ethernetEnabled, pw) != 0)
        return Fail(message);
    if (network && cloudChanged && m_device->WriteCloudEnabledPage(e.cloudOption, pw) != 0)
        return Fail(message);

    bool finish = network && e.ethernetEnabled;  // step 7 when set, else step 8
    if (network && e.ethernetEnabled) {
        if (portsChanged) {
            if (m_device->WritePortsPage({e.scanningPort, e.detectionPort}, pw) != 0)
                return Fail(message);
        }
        const bool addressSide = addressesChanged || automaticChanged;
        if (!addressSide) {
            // Ports alone (step 7) or nothing of the network (step 8).
            finish = portsChanged;
        } else {
            const bool networkScanner = m_device->GetNumericProperty(naConnectionType) == kConnectionNetwork;
            std::array<char, kHostAddressAnswerSize> answer{};
            if (networkScanner) {
                const bool got = m_hooks.hostAddressAnswer
                                     ? m_hooks.hostAddressAnswer(answer)
                                     : ScanFwd_GetHostIp(m_device->ScannerNumber(), answer.data(),
                                                         static_cast<int>(answer.size())) == 0;
                answer.back() = 0;
                if (!got)
                    return Fail(message);
            }
            if (e.automaticAddress) {
                if (m_device->WriteAddressPage({r.address, r.mask}, pw) != 0 ||
                    m_device->WriteGatewayPage(r.gateway, pw) != 0)
                    return Fail(message);
            } else if (m_device->WriteAddressPage({e.address, e.mask}, pw) != 0 ||
                       m_device->WriteGatewayPage(e.gateway, pw) != 0 ||
                       m_device->WriteNameServerPage(e.nameServer, pw) != 0) {
                return Fail(message);
            }
            if (m_device->WriteAutomaticAddressPage(e.automaticAddress, pw) != 0)
                return Fail(message);
            if (networkScanner) {
                uint32_t pc = 0;
                uint32_t pcMask = 0;
                const bool pcKnown = m_hooks.computerAddress ? m_hooks.computerAddress(&pc, &pcMask)
                                                             : ComputerAddressOf(*m_device, answer, &pc, &pcMask);
                const uint32_t P = pc & pcMask;
                const uint32_t OLD = r.address & (r.automaticAddress ? pcMask : r.mask);
                const uint32_t NEW = e.address & (e.automaticAddress ? pcMask : e.mask);
                const bool inOld = pcKnown && P == OLD;
                if (pcKnown) {
                    const bool ask = inOld ? P != NEW
                                           : (automaticChanged || e.gateway != r.gateway ||
                                              e.nameServer != r.nameServer || OLD != NEW);
                    if (ask && !AskSubnetQuestion())
                        return Fail(message);
                }
                const int committed = m_device->WriteCommitPage(kCommitThroughConnection, pw);
                if (committed != 0)
                    return Fail(message);
                uint32_t newAddress = e.address;
                if (inOld && P == NEW) {
                    plat::SleepMs(m_hooks.searchDelayMs);
                    const std::string serial = m_device->GetTextProperty(saSerialNumber);
                    const std::string port = std::to_string(e.scanningPort);
                    bool found = false;
                    for (int i = 0; i < m_hooks.searches && !found; ++i) {
                        DiscoveryList list(e.detectionPort);
                        if (m_hooks.search)
                            m_hooks.search(list);
                        else
                            SearchSharedScanners(list);
                        for (const DiscoveredScanner& s : list.Entries()) {
                            if (s.serial != serial || s.port != port)
                                continue;
                            uint32_t at = 0;
                            if (!ParseDottedAddress(s.address, &at))
                                continue;
                            if (e.automaticAddress) {
                                newAddress = at;
                            } else if (at != e.address) {
                                continue;
                            }
                            found = true;
                            break;
                        }
                    }
                    if (!found)
                        return Fail(message);
                }
                if ((!pcKnown || OLD == NEW) && newAddress != r.address) {
                    lowlevel::CSettingsIni ini = m_hooks.settingsFile.empty()
                                                     ? lowlevel::CSettingsIni()
                                                     : lowlevel::CSettingsIni(m_hooks.settingsFile);
                    if (!UpdateRemoteScannerAddress(ini, DottedAddress(r.address), DottedAddress(newAddress)))
                        CoreLog("No remote scanner entry at " + DottedAddress(r.address) + " to move");
                }
                bool confirmed = false;
                if (m_device->GetNumericProperty(naDataTransferSupport) & kTransferTcpConfirmation) {
                    lowlevel::CSettingsIni ini = m_hooks.settingsFile.empty()
                                                     ? lowlevel::CSettingsIni()
                                                     : lowlevel::CSettingsIni(m_hooks.settingsFile);
                    lowlevel::ReservationKey key{};
                    ini.GetReservationKey(key);
                    confirmed = CommitNewIPsettingsOnTCP(newAddress, e.scanningPort, pw, key);
                } else {
                    confirmed =
                        ConfirmNewIPsettingsOnUDP(answer, newAddress, e.scanningPort, m_hooks.confirmationWaitMs);
                }
                if (!confirmed)
                    return Fail(message);
                // The TCP exchange released the unit, or the scanner restarts.
                return 0;
            }
            finish = true;
        }
    }
    if (finish && m_device->WriteCommitPage(kCommitAndFinish, pw) != 0)
        return Fail(message);
    m_device->ReserveUnit(false);
    return 0;
}

}  // namespace qln::spanlar
