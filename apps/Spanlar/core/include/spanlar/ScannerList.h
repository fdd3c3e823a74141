// The scanners of the scanning application: the library opened with the
// application's caller identification and one device per listed scanner.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "spanlar/ScannerDevice.h"

namespace qln::spanlar {

// Whether one of the partner copier's printers is present; the USB and
// network detection installs its check. Without one: none.
using CopierPresenceCheck = bool (*)();
CopierPresenceCheck SetCopierPresenceCheck(CopierPresenceCheck check);

class CScannerList {
public:
    static constexpr int kMaxDevices = 24;
    static constexpr int kStringUnsupportedSystem = 7;
    static constexpr int kStringDriverMissing = 9;
    static constexpr int kStringUnknownError = 2000;

    explicit CScannerList(bool closeFirst);
    // A list of given devices without the library (the windows' tests).
    explicit CScannerList(std::vector<std::unique_ptr<CScannerDevice>> devices);
    ~CScannerList();
    CScannerList(const CScannerList&) = delete;
    CScannerList& operator=(const CScannerList&) = delete;

    CScannerDevice* Item(int index) const;
    int Count() const { return static_cast<int>(m_devices.size()); }
    bool HasScanners() const { return m_hasScanners; }
    bool LibraryOpen() const { return m_libraryOpen; }
    // Set when the list was built; the window reads and clears it.
    bool TakeChanged() { return m_changed.exchange(false); }
    bool IsChanged() const { return m_changed.load(); }

    // Closes every scanner the library holds open for this process, then the
    // library itself as often as it was opened.
    static void CloseAll();

private:
    void OpenLibrary();
    void Fill();

    std::vector<std::unique_ptr<CScannerDevice>> m_devices;
    bool m_libraryOpen = false;
    bool m_hasScanners = false;
    std::atomic<bool> m_changed{false};
};

}  // namespace qln::spanlar
