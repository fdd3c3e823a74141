// The One-Touch page: an icon and an application list per button the
// selected scanner has, the assignment per event kept for the user in the
// registry, and the reservation of the buttons for this computer.
#pragma once

#include <QPixmap>
#include <QTimer>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "spanlar/windows/TrayPages.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace qln::spanlar {

// Event types of the buttons: 1 copy, 2 scan, 3 e-mail, 4 start; 0 none.
//
// The page stores by this table: 50 is a copy code and 49 a scan code. The
// main window's launch of a pressed button picks the command by its own
// table, which gives 50 to the scan command (type 2) and 49 to the print
// command (type 1) under the same registry value COPYEVENT. Both tables are
// kept as they were given; a scanner sending 49 or 50 therefore stores under
// one event here and launches under the other there.
int OneTouchEventType(int buttonCode);
// The icon resource of a button code (233-241, 256), 0 for none.
int OneTouchIconResource(int buttonCode);
// The icon of a resource, drawn in code (null pixmap for 0).
QPixmap OneTouchIcon(int resource, int size);
// The key mask bit of button k (1..4).
uint32_t OneTouchButtonBit(int k);

inline constexpr int kOneTouchTimerId = 2828;
inline constexpr int kOneTouchTimerMs = 5000;
inline constexpr char kDefaultImagingApplication[] = "imbrio";

// What the page asks about the reservation (the core's One-Touch functions
// unless a test gives its own).
struct OneTouchReservationPort {
    std::function<int()> available;                               // non-zero: reservable
    std::function<void(std::string&, std::string&)> status;       // status text, caption
    std::function<bool()> reservedByThisPc;
    std::function<void()> toggle;
};
OneTouchReservationPort DefaultOneTouchReservationPort(CTrayPageBase& page);

// What the page asks the main window: the application rebuild and the run
// of an event (the main window installs them).
struct OneTouchWindowPort {
    std::function<void()> loadApplications;
    std::function<void(const std::string& name, int eventType, int scannerNumber)> launch;
    std::function<bool()> isFactoryStation;
    // The selected scanner sleeps (null: the main window's flag).
    std::function<bool()> asleep;
};

class CTrayPage3 : public CTrayPageBase {
    Q_OBJECT
public:
    CTrayPage3();
    ~CTrayPage3() override;

    void SetScanner(CScannerDevice* scanner) override;
    void Refresh() override;
    virtual void ReloadAssignments();
    // reset: the list becomes "<None>" alone; else a non-empty name is added.
    virtual void SetApplicationList(const std::string& name, bool reset);
    void SetPendingButtonCode(int code) { m_pendingButton = code; }
    int PendingButtonCode() const { return m_pendingButton; }

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    bool OnApply() override;
    void OnCancel() override;
    // The page runs its own refresh timer (the base's stays without an id).
    using CBasePropertyPage::OnTimer;
    void OnTimer();

    int FindApplication(const std::string& text) const;
    void FillApplicationBoxes();
    void SaveAssignments();
    void UpdateReservation();
    void ShowButtonMarker(int k);
    // The user confirmed a selection in button k's list.
    void OnSelectionConfirmed(int k);
    void OnReserveClicked();
    void OnIconClicked(int k);

    void SetReservationPort(OneTouchReservationPort port) { m_reservation = std::move(port); }
    // A port without its own factory-station test keeps the page's.
    void SetWindowPort(OneTouchWindowPort port) {
        if (!port.isFactoryStation)
            port.isFactoryStation = std::move(m_window.isFactoryStation);
        m_window = std::move(port);
    }

    // For the tests and the screenshots.
    const std::vector<std::string>& Applications() const { return m_applications; }
    QComboBox* List(int k) const { return m_lists[static_cast<std::size_t>(k - 1)]; }
    QLabel* IconControl(int k) const { return m_iconControls[static_cast<std::size_t>(k - 1)]; }
    QLabel* Marker(int k) const { return m_markers[static_cast<std::size_t>(k - 1)]; }
    QLabel* StatusLabel() const { return m_status; }
    QLabel* HintLabel() const { return m_hint; }
    QLabel* SleepLabel() const { return m_sleep; }
    QPushButton* ReserveButton() const { return m_reserve; }
    bool IsActive() const { return m_active; }
    bool IsPageModified() const { return m_modifiedLists; }
    int CurrentIndex(int type) const { return m_current[static_cast<std::size_t>(type - 1)]; }
    int SavedIndex(int type) const { return m_saved[static_cast<std::size_t>(type - 1)]; }
    static int IconSize();
    bool TimerRunning() const { return m_timer.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int ButtonCode(int k) const;
    bool Asleep() const;
    void StartPageTimer();

    std::vector<std::string> m_applications;
    std::array<QLabel*, 4> m_iconControls{};
    bool m_active = false;
    bool m_modifiedLists = false;
    std::array<int, 4> m_current{};
    std::array<int, 4> m_saved{};
    std::array<QPixmap, 4> m_icons;
    int m_pendingButton = 0;

    std::array<QComboBox*, 4> m_lists{};
    std::array<QLabel*, 4> m_markers{};
    QLabel* m_intro = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_reserve = nullptr;
    QLabel* m_sleep = nullptr;
    QTimer m_timer;
    OneTouchReservationPort m_reservation;
    OneTouchWindowPort m_window;
    bool m_filling = false;
};

}  // namespace qln::spanlar
