#include "spanlar/ScannerList.h"

#include "QlnLowLevel.h"
#include "binding/ScanFwd.h"
#include "ethernet/network_helpers.h"
#include "spanlar/AppMessages.h"
#include "spanlar/ErrorReport.h"

namespace qln::spanlar {

namespace {

std::atomic<CopierPresenceCheck> g_copierCheck{nullptr};

constexpr int kLibraryHeldElsewhere = -151;
constexpr int kNoScanners = -117;
constexpr int kUnsupportedSystem = -113;
constexpr int kDriverMissing = -111;
// A library whose close never reports the last open would keep the program
// here for ever.
constexpr int kMaxLibraryCloses = 1024;

// The first status read of a new device: the status polling's, else the raw
// 82 bytes kept as they come.
void ReadStatusOnce(CScannerDevice& device, DeviceStatusReader reader) {
    if (reader) {
        reader(device);
        return;
    }
    uint8_t status[CScannerDevice::kRawStatusSize] = {};
    int received = 0;
    const int result = device.ReadData(status, sizeof status, 0x80, 0, &received, false);
    device.SetRawStatus(status, result == 0 ? static_cast<std::size_t>(received) : 0, result);
}

std::string OpenErrorText(int result) {
    int id = CScannerList::kStringUnknownError;
    if (result == kUnsupportedSystem)
        id = CScannerList::kStringUnsupportedSystem;
    else if (result == kDriverMissing)
        id = CScannerList::kStringDriverMissing;
    return AppString(id);
}

bool WantsKeyboardMode(CScannerDevice& device) {
    if (device.GetNumericProperty(naGeneration) != 9)
        return false;
    const int keyboard = device.GetNumericProperty(naKeyboardSwitch);
    if (keyboard != 81 && keyboard != 96)
        return false;
    if (qln::lowlevel::net::IsFactoryStation())
        return true;
    const CopierPresenceCheck check = g_copierCheck.load();
    return check != nullptr && check();
}

}  // namespace

CopierPresenceCheck SetCopierPresenceCheck(CopierPresenceCheck check) { return g_copierCheck.exchange(check); }

CScannerList::CScannerList(std::vector<std::unique_ptr<CScannerDevice>> devices) : m_devices(std::move(devices)) {
    m_hasScanners = !m_devices.empty();
    m_changed.store(true);
}

CScannerList::CScannerList(bool closeFirst) {
    if (closeFirst)
        CloseAll();
    OpenLibrary();
    if (m_libraryOpen)
        Fill();
    m_hasScanners = !m_devices.empty();
    m_changed.store(true);
}

CScannerList::~CScannerList() {
    m_devices.clear();
    if (m_libraryOpen)
        CloseAll();
}

CScannerDevice* CScannerList::Item(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return m_devices[static_cast<std::size_t>(index)].get();
}

void CScannerList::OpenLibrary() {
    const int result = ScanFwd_OpenLib2(QLN_CALLER_SCANNING_APPLICATION);
    if (result == 0) {
        ScanFwd_ApplyDataProcessing(0);
        m_libraryOpen = true;
        return;
    }
    if (result == kLibraryHeldElsewhere || result == kNoScanners)
        return;
    ReportError(ScanFwd_AscAscq2QlnResult(result), OpenErrorText(result), kBoxOk | kBoxIconWarning, true);
}

void CScannerList::Fill() {
    const DeviceStatusReader reader = SetDeviceStatusReader(nullptr);
    SetDeviceStatusReader(reader);
    int number = 0;
    int isOpen = 0;
    for (int first = 1; ScanFwd_GetNextScanner(&number, &isOpen, first) == 0; first = 0) {
        if (isOpen != 0)
            continue;
        auto device = std::make_unique<CScannerDevice>(number);
        if (device->Open() != 0)
            continue;
        ReadStatusOnce(*device, reader);
        if (Count() >= kMaxDevices)
            continue;  // polled once and dropped: its destructor closes it
        if (WantsKeyboardMode(*device))
            device->WriteKeyboardMode();
        m_devices.push_back(std::move(device));
        isOpen = 0;
    }
}

void CScannerList::CloseAll() {
    int number = 0;
    int isOpen = 0;
    for (int first = 1; ScanFwd_GetNextScanner(&number, &isOpen, first) == 0; first = 0) {
        if (isOpen == 0)
            continue;
        for (int attempt = 0; attempt < 10; ++attempt)
            if (ScanFwd_CloseScanner(number) != 0)
                break;
        isOpen = 0;
    }
    for (int closes = 0; closes < kMaxLibraryCloses; ++closes)
        if (ScanFwd_CloseLib() != 0)
            break;
}

}  // namespace qln::spanlar
