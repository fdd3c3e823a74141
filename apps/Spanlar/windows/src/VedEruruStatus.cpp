/*
 * Words the One-Touch reservation for the tray and remembers whether this PC holds it.
 * GetVedEruruReservationStatus asks the scanner and stores the answer in a shared flag, which
 * VedEruruReservedByThisPcFlag reads back without touching the device. Toggling goes to a
 * registered handler if there is one, otherwise to StartVedEruruReservation.
 */
#include "spanlar/windows/VedEruruStatus.h"

#include <mutex>
#include <utility>

#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"
#include "spanlar/ScannerDevice.h"

namespace qln::spanlar {

namespace {

// The lock guards both the flag and the handler.
struct VedEruruFlags {
    std::mutex lock;
    bool reservedByThisPc = false;
    std::function<void()> toggle;
};

VedEruruFlags& Flags() {
    static VedEruruFlags flags;
    return flags;
}

// String 72, loaded on first use and kept for the process.
const std::string& StatusTemplate() {
    static const std::string text = AppString(72);
    return text;
}

// One pass over the pattern, so a "%2" inside the owner's name stays as it is. "%1, %2" with "PC7"
// and "9:00" gives "PC7, 9:00"; any other percent sign is copied.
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

void SetFlag(bool byThisPc) {
    std::lock_guard guard(Flags().lock);
    Flags().reservedByThisPc = byThisPc;
}

}  // namespace

void GetVedEruruReservationStatus(std::string& status, std::string& caption) {
    // Cleared before the scanner is asked, so the flag reads false until the new answer is in. The
    // lock is not held during the queries.
    SetFlag(false);
    CScannerDevice* scanner = GetVedEruruDevice();
    bool byThisPc = false;
    if (!scanner) {
        status = AppString(25);
    } else {
        const std::string owner = scanner->GetTextProperty(saVedEruruOwner);
        const std::string since = scanner->GetTextProperty(saVedEruruSince);
        if (owner.empty()) {
            status = AppString(25);
        } else if (OneTouchHeldByKey(owner, scanner->GetNumericProperty(naVedEruruMac1),
                                     scanner->GetNumericProperty(naVedEruruMac2), GetVedEruruReservationKey())) {
            // The scanner keeps the key back to front; the comparison is the core's.
            byThisPc = true;
            status = AppString(26);
        } else {
            status = FillTemplate(StatusTemplate(), owner, since);
        }
    }
    SetFlag(byThisPc);
    caption = AppString(byThisPc ? 24 : 23);
    if (scanner && (scanner->GetNumericProperty(naAdvancedScannerFeatures) & 1))
        caption += "...";
}

bool IsVedEruruReservedByThisPc() {
    if (!GetVedEruruDevice())
        return false;
    // Called for its effect on the flag; both texts are dropped.
    std::string status, caption;
    GetVedEruruReservationStatus(status, caption);
    return VedEruruReservedByThisPcFlag();
}

bool IsVedEruruReserved() {
    CScannerDevice* scanner = GetVedEruruDevice();
    return scanner && !scanner->GetTextProperty(saVedEruruOwner).empty();
}

bool VedEruruReservedByThisPcFlag() {
    std::lock_guard guard(Flags().lock);
    return Flags().reservedByThisPc;
}

void SetVedEruruToggleHandler(std::function<void()> handler) {
    std::lock_guard guard(Flags().lock);
    Flags().toggle = std::move(handler);
}

void ToggleVedEruruReservation(ITrayWindow* window) {
    std::function<void()> toggle;
    {
        // Copied under the lock but called after its release: the mutex is not recursive, and a
        // handler that reads the flag would otherwise deadlock.
        std::lock_guard guard(Flags().lock);
        toggle = Flags().toggle;
    }
    if (toggle) {
        toggle();
        return;
    }
    if (!window) {
        CoreLog("One-Touch reservation: no window to reserve for");
        return;
    }
    StartVedEruruReservation(*window);
}

}  // namespace qln::spanlar
