#include "spanlar/windows/VedEruruStatus.h"

#include <mutex>
#include <utility>

#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"
#include "spanlar/ScannerDevice.h"

namespace qln::spanlar {

namespace {

struct VedEruruState {
    std::mutex lock;
    CScannerDevice* scanner = nullptr;
    VedEruruKey key{};
    bool reservedByThisPc = false;
    std::function<void()> toggle;
};

VedEruruState& State() {
    static VedEruruState state;
    return state;
}

// String 72, loaded on first use and kept for the process.
const std::string& StatusTemplate() {
    static const std::string text = AppString(72);
    return text;
}

std::string FillTemplate(const std::string& pattern, const std::string& owner, const std::string& since) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == '1' || pattern[i + 1] == '2')) {
            out += pattern[i + 1] == '1' ? owner : since;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace

void SetVedEruruScanner(CScannerDevice* scanner) {
    VedEruruKey key = kUsbVedEruruKey;
    if (scanner && scanner->GetNumericProperty(naConnectionType) == kConnectionNetwork)
        key = scanner->GetReservationKey();
    SetVedEruruScanner(scanner, key);
}

void SetVedEruruScanner(CScannerDevice* scanner, const VedEruruKey& key) {
    VedEruruState& s = State();
    std::lock_guard guard(s.lock);
    s.scanner = scanner;
    s.key = key;
}

CScannerDevice* GetVedEruruScanner() {
    std::lock_guard guard(State().lock);
    return State().scanner;
}

VedEruruKey GetVedEruruKey() {
    std::lock_guard guard(State().lock);
    return State().key;
}

int IsVedEruruAvailable() {
    CScannerDevice* scanner = GetVedEruruScanner();
    if (!scanner)
        return 0;
    const int transfer = scanner->GetNumericProperty(naDataTransferSupport);
    return (transfer & 0x08) && (transfer & 0x10) ? 5 : 0;
}

bool IsStoredKeyOfThisPc(const VedEruruKey& key, uint32_t mac1, uint32_t mac2) {
    std::array<uint8_t, 8> stored{};
    for (int i = 0; i < 4; ++i) {
        stored[static_cast<std::size_t>(i)] = static_cast<uint8_t>(mac1 >> (8 * i));
        stored[static_cast<std::size_t>(4 + i)] = static_cast<uint8_t>(mac2 >> (8 * i));
    }
    // The scanner keeps the key back to front.
    for (std::size_t i = 0; i < key.size(); ++i)
        if (key[i] != stored[5 - i])
            return false;
    return true;
}

void GetVedEruruReservationStatus(std::string& status, std::string& caption) {
    VedEruruState& s = State();
    CScannerDevice* scanner;
    VedEruruKey key;
    {
        std::lock_guard guard(s.lock);
        scanner = s.scanner;
        key = s.key;
        s.reservedByThisPc = false;
    }
    bool byThisPc = false;
    if (!scanner) {
        status = AppString(25);
    } else {
        const std::string owner = scanner->GetTextProperty(saVedEruruOwner);
        const std::string since = scanner->GetTextProperty(saVedEruruSince);
        const auto mac1 = static_cast<uint32_t>(scanner->GetNumericProperty(naVedEruruMac1));
        const auto mac2 = static_cast<uint32_t>(scanner->GetNumericProperty(naVedEruruMac2));
        if (owner.empty()) {
            status = AppString(25);
        } else if (IsStoredKeyOfThisPc(key, mac1, mac2)) {
            byThisPc = true;
            status = AppString(26);
        } else {
            status = FillTemplate(StatusTemplate(), owner, since);
        }
    }
    {
        std::lock_guard guard(s.lock);
        s.reservedByThisPc = byThisPc;
    }
    caption = AppString(byThisPc ? 24 : 23);
    if (scanner && (scanner->GetNumericProperty(naAdvancedScannerFeatures) & 1))
        caption += "...";
}

bool IsVedEruruReservedByThisPc() {
    if (!GetVedEruruScanner())
        return false;
    std::string status, caption;
    GetVedEruruReservationStatus(status, caption);
    return VedEruruReservedByThisPcFlag();
}

bool IsVedEruruReserved() {
    CScannerDevice* scanner = GetVedEruruScanner();
    return scanner && !scanner->GetTextProperty(saVedEruruOwner).empty();
}

bool VedEruruReservedByThisPcFlag() {
    std::lock_guard guard(State().lock);
    return State().reservedByThisPc;
}

void SetVedEruruToggleHandler(std::function<void()> handler) {
    std::lock_guard guard(State().lock);
    State().toggle = std::move(handler);
}

void ToggleVedEruruReservation() {
    std::function<void()> toggle;
    {
        std::lock_guard guard(State().lock);
        toggle = State().toggle;
    }
    if (!toggle) {
        CoreLog("One-Touch reservation: no reservation worker is installed");
        return;
    }
    toggle();
}

}  // namespace qln::spanlar
