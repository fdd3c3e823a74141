// The one-touch reservation: this computer's key for the selected scanner,
// and the worker that writes the reservation or release record.
#include "spanlar/OneTouch.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <ctime>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "operator/OperatorPrompt.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"
#include "spanlar/ErrorReport.h"
#include "spanlar/PasswordBlock.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/TrayWindowPort.h"

namespace qln::spanlar {

namespace {

constexpr int kTransferOneTouchOwner = 8;
constexpr int kTransferOneTouchRecord = 16;
constexpr int kFeaturePassword = 1;

// The window thread and the workers share these; the password is read and
// emptied under its lock, and wiped when emptied.
struct OneTouchState {
    // Guards key and password, and lets SetVedEruruDevice change device and key as one step.
    std::mutex lock;
    std::atomic<CScannerDevice*> device{nullptr};
    OneTouchKey key{};
    std::string password;
    std::mutex workerLock;
    // Finished workers stay here until WaitForVedEruruReservations joins them. Destroying a
    // joinable std::thread ends the process, so that wait must come before static destruction.
    std::vector<std::thread> workers;
};

OneTouchState& State() {
    static OneTouchState state;
    return state;
}

void StorePassword(const std::string& text) {
    OneTouchState& s = State();
    std::lock_guard lock(s.lock);
    // The old characters are overwritten first, because the assignment may free the old buffer or
    // overwrite only part of it.
    password::Wipe(s.password.data(), s.password.size());
    s.password = text;
}

std::string StoredPassword() {
    OneTouchState& s = State();
    std::lock_guard lock(s.lock);
    return s.password;
}

void Warn(const char* text) {
    op::Prompt p;
    p.caption = "Spanlar";
    p.text = text;
    p.buttons = op::Buttons::Ok;
    p.icon = op::Icon::Warning;
    op::Ask(p);
}

std::string Since() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // strftime returns 0 when the text does not fit, which makes the result empty.
    const std::size_t n = std::strftime(text, sizeof text, kOneTouchTimeFormat, &local);
    return std::string(text, n);
}

}  // namespace

// The pointer is only borrowed. Workers load it when they run, so the device must outlive them. A
// null device clears the key and calls nothing on a device.
void SetVedEruruDevice(CScannerDevice* device) {
    OneTouchState& s = State();
    OneTouchKey key = kUsbOneTouchKey;
    if (device && device->GetConnectionType() == kConnectionNetwork)
        key = device->GetReservationKey();
    {
        std::lock_guard lock(s.lock);
        s.device.store(device);
        s.key = device ? key : OneTouchKey{};
    }
    // Done after the lock is released, so readers of the key do not wait for the device call.
    if (device)
        device->SetVedEruruReservationKey(key);
}

CScannerDevice* GetVedEruruDevice() { return State().device.load(); }

OneTouchKey GetVedEruruReservationKey() {
    OneTouchState& s = State();
    std::lock_guard lock(s.lock);
    return s.key;
}

int IsVedEruruReservationSupported() {
    CScannerDevice* device = GetVedEruruDevice();
    if (!device)
        return 0;
    const int bits = device->GetNumericProperty(naDataTransferSupport);
    // Both bits are needed: 24 (8 + 16) gives kShowReservation, while 8 or 16 alone gives 0.
    return (bits & kTransferOneTouchOwner) && (bits & kTransferOneTouchRecord) ? kShowReservation : 0;
}

bool OneTouchHeldByKey(const std::string& owner, int mac1, int mac2, const OneTouchKey& key) {
    if (owner.empty())
        return false;
    const auto a = static_cast<uint32_t>(mac1);
    const auto b = static_cast<uint32_t>(mac2);
    // The two numbers hold the address with its lowest byte first and the key has it last, hence
    // the comparison with key[5 - i]. With mac1 0x03040506 and mac2 0x0102, held is 06 05 04 03 02
    // 01 and matches the key 01 02 03 04 05 06.
    const uint8_t held[6] = {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a >> 16),
                             static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8)};
    for (std::size_t i = 0; i < 6; ++i)
        if (held[i] != key[5 - i])
            return false;
    return true;
}

std::string OneTouchOwnerText(CScannerDevice& device) {
    if (device.GetConnectionType() != kConnectionNetwork)
        return kOneTouchUsbOwner;
    // Read whole, then cut: a name longer than the buffer is no error.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name) != 0)
        return {};
    // gethostname need not end a name it had to cut.
    name[HOST_NAME_MAX] = 0;
    std::string text(name);
    if (text.size() > kOwnerHostNameMax)
        text.resize(kOwnerHostNameMax);
    return text;
}

bool HasVedEruruPassword() {
    OneTouchState& s = State();
    std::lock_guard lock(s.lock);
    return !s.password.empty();
}

// Toggles the reservation: a scanner held by this computer is released, otherwise it is reserved
// with owner and time. It runs on a worker, or on the caller's thread when no worker could start.
void VedEruruReservationThread(ITrayWindow& window) {
    try {
        CScannerDevice* device = GetVedEruruDevice();
        if (device) {
            const std::string pw = StoredPassword();
            if (window.IsOneTouchHeldByThisPc()) {
                if (device->WriteOneTouchRecord(false, {}, {}, pw) != 0)
                    Warn(kTextReleaseFailed);
            } else if (device->WriteOneTouchRecord(true, OneTouchOwnerText(*device), Since(), pw) != 0) {
                Warn(kTextReserveFailed);
                // Asked after a failed reservation only; a failed release just warns.
                if (CScannerDevice::TooManyPasswordRejections())
                    window.RunCommand(kCommandReservationPasswords);
            }
        }
    } catch (...) {
        // An exception leaving a thread's function would end the process, so it is reported here.
        ReportError(MakeResultCode(kMessageReservationException), kTextReservationException, kBoxOk, false);
    }
    // Placed after the catch so that the password is also emptied when the write threw.
    StorePassword({});
}

// False means the user cancelled the password question. True means the work was handed over or
// done, not that the scanner accepted it.
bool StartVedEruruReservation(ITrayWindow& window) {
    window.SetBusyCursor(true);
    // A scanner without the password feature is then written to with an empty password, not one
    // from an earlier run.
    StorePassword({});
    CScannerDevice* device = GetVedEruruDevice();
    if (device && (device->GetNumericProperty(naAdvancedScannerFeatures) & kFeaturePassword)) {
        std::string typed;
        const bool confirmed = window.AskScannerPassword(typed);
        if (confirmed)
            StorePassword(typed);
        // StorePassword has made its own copy, so the typed text is wiped whether confirmed or
        // not.
        password::Wipe(typed.data(), typed.size());
        if (!confirmed) {
            window.SetBusyCursor(false);
            return false;
        }
    }
    bool started = false;
    {
        OneTouchState& s = State();
        std::lock_guard lock(s.workerLock);
        try {
            s.workers.emplace_back([&window] { VedEruruReservationThread(window); });
            started = true;
        } catch (const std::system_error& e) {
            CoreLog(std::string("One-Touch reservation worker not started: ") + e.what());
        }
    }
    // Runs after workerLock is released. The caller then waits for the whole exchange.
    if (!started)
        VedEruruReservationThread(window);
    window.SetBusyCursor(false);
    return true;
}

void WaitForVedEruruReservations() {
    OneTouchState& s = State();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(s.workerLock);
        // The threads are taken out under the lock and joined outside it, so
        // StartVedEruruReservation is not held up. A worker added after the swap is left for the
        // next call.
        workers.swap(s.workers);
    }
    for (std::thread& t : workers)
        if (t.joinable())
            t.join();
}

}  // namespace qln::spanlar
