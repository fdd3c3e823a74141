/*
 * Lets the user pick the application for each of a scanner's four One-Touch buttons and reserve
 * those buttons for this computer. SetScanner shows the rows named by the scanner's key mask. A
 * button's code maps to an event type from 1 to 4, and that type, not the button's position,
 * selects the slot in m_current and the stored value. OnSetActive loads the assignments and starts
 * a timer that keeps the reservation text current; OnApply stores edited lists. Reservation and
 * launching go through hooks that may be empty and are tested before use.
 */
#include "spanlar/windows/OneTouchPage.h"

#include <strings.h>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ethernet/network_helpers.h"
#include "lowlevel/settings/registry_layout.h"
#include "spanlar/AppMessages.h"
#include "spanlar/OneTouch.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/windows/TrayDlg.h"

namespace qln::spanlar {
namespace {

QString Text(int id) { return QString::fromStdString(AppString(id)); }

// Shared by all instances: SetScanner sets it from the distance between rows, and the static
// IconSize hands it out.
int g_iconSize = 32;

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Returns a reference into the caller's struct, so SaveAssignments can write through it. Type 4
// and anything unexpected reach startEvent; callers pass 1 to 4.
std::string& EventValue(lowlevel::ButtonEventCommands& c, int type) {
    switch (type) {
    case 1: return c.copyEvent;
    case 2: return c.scanEvent;
    case 3: return c.emailEvent;
    default: return c.startEvent;
    }
}

}  // namespace

// Several codes share one type: 34, 50 and 129 all give 1. The result 0 means no assignable event
// and has to be tested before type - 1 is used as an index.
int OneTouchEventType(int code) {
    switch (code) {
    case 34: case 50: case 129: return 1;
    case 35: case 49: case 128: return 2;
    case 33: case 51: case 64: case 130: return 3;
    case 131: return 4;
    default: return 0;
    }
}

int OneTouchIconResource(int code) {
    switch (code) {
    case 33: return 234;
    case 34: return 233;
    case 35: return 235;
    case 49: return 236;
    case 50: return 237;
    case 51: return 238;
    case 64: case 130: return 241;
    case 128: return 239;
    case 129: return 240;
    case 131: return 256;
    default: return 0;
    }
}

// The fourth bit does not continue the row of the first three, so it cannot be had by shifting. A
// mask of 0x818 has buttons 1, 2 and 4; a k outside 1 to 4 gives 0 and matches no mask.
uint32_t OneTouchButtonBit(int k) {
    static constexpr uint32_t kBits[4] = {0x08, 0x10, 0x20, 0x800};
    return k >= 1 && k <= 4 ? kBits[k - 1] : 0;
}

// Draws the icon instead of loading it. An unknown resource or a size of 0 or less gives a null
// pixmap. At size 48 the corner radius is 8 and the letter 24 pixels high.
QPixmap OneTouchIcon(int resource, int size) {
    if (resource == 0 || size <= 0)
        return {};
    // The button kinds by colour and letter; the marker (245) is an arrow.
    struct Look { int id; QColor colour; const char* letter; };
    static const Look kLooks[] = {
        {233, QColor(40, 120, 200), "C"}, {234, QColor(200, 120, 40), "E"}, {235, QColor(40, 160, 80), "S"},
        {236, QColor(40, 160, 80), "S"},  {237, QColor(40, 120, 200), "C"}, {238, QColor(200, 120, 40), "E"},
        {239, QColor(40, 160, 80), "S"},  {240, QColor(40, 120, 200), "C"}, {241, QColor(200, 120, 40), "E"},
        {256, QColor(120, 60, 160), ">"}, {245, QColor(220, 30, 30), ""},
    };
    const Look* look = nullptr;
    for (const Look& l : kLooks)
        if (l.id == resource)
            look = &l;
    if (!look)
        return {};
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(look->colour);
    p.setPen(Qt::NoPen);
    if (resource == 245) {
        const QPointF arrow[3] = {{size * 0.2, size * 0.2}, {size * 0.8, size * 0.5}, {size * 0.2, size * 0.8}};
        p.drawPolygon(arrow, 3);
        return pm;
    }
    p.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 6.0, size / 6.0);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(size / 2);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::fromLatin1(look->letter));
    return pm;
}

// The core's One-Touch functions for the page's scanner.
OneTouchReservationPort DefaultOneTouchReservationPort(CTrayPageBase& page) {
    // The lambdas look the device up at each call, so the port can be made before there is one.
    // toggle keeps a reference to the page, which therefore has to outlive the port.
    OneTouchReservationPort port;
    port.available = [] { return IsVedEruruReservationSupported(); };
    auto held = [] {
        CScannerDevice* d = GetVedEruruDevice();
        if (!d)
            return false;
        return OneTouchHeldByKey(d->GetTextProperty(saVedEruruOwner), d->GetNumericProperty(naVedEruruMac1),
                                 d->GetNumericProperty(naVedEruruMac2), GetVedEruruReservationKey());
    };
    port.reservedByThisPc = held;
    port.status = [held](std::string& status, std::string& caption) {
        CScannerDevice* d = GetVedEruruDevice();
        const std::string owner = d ? d->GetTextProperty(saVedEruruOwner) : std::string();
        const bool mine = d && held();
        if (owner.empty()) {
            status = AppString(25);
        } else if (mine) {
            status = AppString(26);
        } else {
            // A non-empty owner implies a device, because owner stays empty without one; that is
            // why d is used untested here.
            QString t = Text(72);
            t.replace(QStringLiteral("%1"), QString::fromStdString(owner));
            t.replace(QStringLiteral("%2"), QString::fromStdString(d->GetTextProperty(saVedEruruSince)));
            status = t.toStdString();
        }
        caption = AppString(mine ? 24 : 23);
        if (d && (d->GetNumericProperty(naAdvancedScannerFeatures) & 1))
            caption += "...";
    };
    port.toggle = [&page] {
        if (CTrayDlg* tray = page.TrayWindow())
            StartVedEruruReservation(*tray);
    };
    return port;
}

CTrayPage3::CTrayPage3() : CTrayPageBase(QStringLiteral("One-Touch"), 170) {
    // Index 0 is the entry that SaveAssignments stores as "*"; the applications proper start at 1.
    m_applications.push_back(AppString(57711));
    m_current.fill(0);
    m_saved.fill(0);
    m_timer.setInterval(kOneTouchTimerMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_reservation = DefaultOneTouchReservationPort(*this);
    m_window.isFactoryStation = [] { return lowlevel::net::IsFactoryStation(); };
}

CTrayPage3::~CTrayPage3() { m_timer.stop(); }

int CTrayPage3::IconSize() { return g_iconSize; }

bool CTrayPage3::OnInitDialog() {
    // Dialog 170: the rows of icon, list and marker are 30 dialog units apart.
    auto* grid = new QGridLayout;
    m_intro = new QLabel(QStringLiteral(
        "Please select the applications to launch when pressing the One-Touch buttons."), this);
    m_intro->setWordWrap(true);
    static constexpr int kListIds[4] = {1089, 1088, 1087, 1091};
    static constexpr int kMarkerIds[4] = {1231, 1232, 1234, 1235};
    for (int k = 0; k < 4; ++k) {
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("ctl%1").arg(1220 + k));
        icon->setFixedSize(48, 48);
        icon->installEventFilter(this);
        m_iconControls[static_cast<std::size_t>(k)] = icon;
        auto* list = new QComboBox(this);
        list->setObjectName(QStringLiteral("ctl%1").arg(kListIds[k]));
        list->setEnabled(false);
        // activated is sent for a choice made by the user and not for setCurrentIndex, so filling
        // the boxes does not mark the page as modified.
        connect(list, QOverload<int>::of(&QComboBox::activated), this, [this, k](int) { OnSelectionConfirmed(k + 1); });
        m_lists[static_cast<std::size_t>(k)] = list;
        auto* marker = new QLabel(this);
        marker->setObjectName(QStringLiteral("ctl%1").arg(kMarkerIds[k]));
        marker->setPixmap(OneTouchIcon(245, 24));
        marker->hide();
        m_markers[static_cast<std::size_t>(k)] = marker;
        grid->addWidget(icon, k, 0);
        grid->addWidget(list, k, 1);
        grid->addWidget(marker, k, 2);
        grid->setRowMinimumHeight(k, 52);
    }
    grid->setColumnStretch(1, 1);
    m_status = new QLabel(QStringLiteral("-"), this);
    m_status->setObjectName(QStringLiteral("ctl1160"));
    m_status->setWordWrap(true);
    m_hint = new QLabel(QStringLiteral("Click on the button below to reserve/release  the One-Touch on selected scanner"), this);
    m_hint->setObjectName(QStringLiteral("ctl1161"));
    m_hint->setWordWrap(true);
    m_reserve = new QPushButton(QStringLiteral("Reserve One-Touch"), this);
    m_reserve->setObjectName(QStringLiteral("ctl1146"));
    connect(m_reserve, &QPushButton::clicked, this, &CTrayPage3::OnReserveClicked);
    m_sleep = new QLabel(Text(57691), this);
    m_sleep->setObjectName(QStringLiteral("ctl1151"));
    m_sleep->setAlignment(Qt::AlignCenter);
    m_sleep->hide();
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_intro);
    column->addLayout(grid);
    column->addStretch(1);
    column->addWidget(m_status);
    column->addWidget(m_hint);
    column->addWidget(m_reserve, 0, Qt::AlignLeft);
    column->addWidget(m_sleep);
    CTrayPageBase::OnInitDialog();
    // A scanner set before the controls existed got no rows, since SetScanner returns early
    // without a window; it is applied again now.
    SetScanner(Scanner());
    return true;
}

bool CTrayPage3::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        for (int k = 0; k < 4; ++k)
            if (watched == m_iconControls[static_cast<std::size_t>(k)]) {
                OnIconClicked(k + 1);
                return true;
            }
    }
    return CTrayPageBase::eventFilter(watched, event);
}

// k counts from 1. Without a scanner, or with k out of range, the code is 0, which then gives
// event type 0 and a null icon, so callers need no test of their own.
int CTrayPage3::ButtonCode(int k) const {
    static const CXStringEnum* kKeys[4] = {&naApplicationKey1, &naApplicationKey2, &naApplicationKey3,
                                           &naApplicationKey4};
    CScannerDevice* s = Scanner();
    return s && k >= 1 && k <= 4 ? s->GetNumericProperty(*kKeys[k - 1]) : 0;
}

bool CTrayPage3::Asleep() const {
    if (m_window.asleep)
        return m_window.asleep();
    return TrayWindow() && TrayWindow()->SleepMode();
}

void CTrayPage3::SetScanner(CScannerDevice* scanner) {
    CTrayPageBase::SetScanner(scanner);
    // The reserve button runs the same toggle whether the buttons are held or not, so here it is
    // called only when this computer does not hold them yet.
    if (OemType() == 5) {
        // The page is not shown: the buttons are this computer's whenever they can be.
        if (scanner && m_reservation.available && m_reservation.available() != 0 && m_reservation.reservedByThisPc &&
            !m_reservation.reservedByThisPc() && m_reservation.toggle)
            m_reservation.toggle();
        return;
    }
    if (!HasWindow())
        return;
    for (QPixmap& p : m_icons)
        p = QPixmap();
    // The distance between the first two rows picks the icon size: 58 pixels gives 32, 61 gives
    // 48. Before the layout has placed the rows both positions are equal, and the distance of 0
    // gives 32 too.
    const int distance = std::abs(m_iconControls[1]->mapTo(this, QPoint(0, 0)).y() -
                                  m_iconControls[0]->mapTo(this, QPoint(0, 0)).y());
    g_iconSize = distance <= 60 ? 32 : 48;
    const uint32_t mask = scanner ? static_cast<uint32_t>(scanner->GetNumericProperty(naScannerKeyMask)) : 0;
    for (int k = 1; k <= 4; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        if (mask & OneTouchButtonBit(k)) {
            m_icons[i] = OneTouchIcon(OneTouchIconResource(ButtonCode(k)), g_iconSize);
            m_iconControls[i]->setPixmap(m_icons[i]);
            m_iconControls[i]->setFixedSize(g_iconSize, g_iconSize);
            m_iconControls[i]->show();
            m_iconControls[i]->raise();
            m_lists[i]->show();
        } else {
            m_lists[i]->hide();
            m_iconControls[i]->hide();
        }
    }
    UpdateReservation();
    ShowButtonMarker(0);
}

void CTrayPage3::Refresh() {
    if (Scanner() && HasWindow())
        UpdateReservation();
}

// A reset ignores name and leaves just the entry at index 0. m_current holds positions in this
// list, so after a change they have to be looked up again with ReloadAssignments.
void CTrayPage3::SetApplicationList(const std::string& name, bool reset) {
    if (reset) {
        m_applications.clear();
        m_applications.push_back(AppString(57711));
    } else if (!name.empty()) {
        m_applications.push_back(name);
    }
}

// "-" asks for the default imaging application, compared without regard to case, and gives -1 if
// it is not listed. "*" gives 0. Other names must match exactly, and one no longer in the list
// falls back to 0.
int CTrayPage3::FindApplication(const std::string& text) const {
    if (text == "-") {
        for (std::size_t i = 0; i < m_applications.size(); ++i)
            if (strcasecmp(m_applications[i].c_str(), kDefaultImagingApplication) == 0)
                return static_cast<int>(i);
        return -1;
    }
    if (text == "*")
        return 0;
    for (std::size_t i = 0; i < m_applications.size(); ++i)
        if (m_applications[i] == text)
            return static_cast<int>(i);
    return 0;
}

void CTrayPage3::ReloadAssignments() {
    // The list has to be loaded first, because the stored names are turned into positions in it.
    if (m_window.loadApplications)
        m_window.loadApplications();
    lowlevel::ButtonEventCommands values = lowlevel::ReadButtonEventCommands();
    for (int type = 1; type <= 4; ++type) {
        const std::string& v = EventValue(values, type);
        const int index = FindApplication(v.empty() ? std::string("-") : v);
        m_current[static_cast<std::size_t>(type - 1)] = index;
        m_saved[static_cast<std::size_t>(type - 1)] = index;
    }
    // Boxes with unsaved choices are left alone; a refill would overwrite what the user picked.
    if (m_active && !m_modifiedLists)
        FillApplicationBoxes();
}

// Ends by saving, so a fill also rewrites the stored values. With the default application at index
// 3, a stored "-" becomes its name; a name that is no longer listed becomes "*".
void CTrayPage3::FillApplicationBoxes() {
    if (!HasWindow())
        return;
    m_filling = true;
    for (QComboBox* list : m_lists) {
        list->clear();
        if (!m_applications.empty()) {
            list->setEnabled(true);
            for (const std::string& name : m_applications)
                list->addItem(QString::fromStdString(name));
        }
    }
    for (int k = 1; k <= 4; ++k) {
        const int type = OneTouchEventType(ButtonCode(k));
        int index = type ? m_current[static_cast<std::size_t>(type - 1)] : 0;
        if (index < 0)
            index = 0;
        m_lists[static_cast<std::size_t>(k - 1)]->setCurrentIndex(index);
    }
    m_filling = false;
    SaveAssignments();
}

void CTrayPage3::SaveAssignments() {
    if (m_applications.empty() || !HasWindow())
        return;
    // Reads the boxes back by event type. If two buttons had the same type, such as codes 34 and
    // 50, the higher k would be read last and decide.
    for (int k = 1; k <= 4; ++k) {
        const int type = OneTouchEventType(ButtonCode(k));
        if (type)
            m_current[static_cast<std::size_t>(type - 1)] = m_lists[static_cast<std::size_t>(k - 1)]->currentIndex();
    }
    // Read afresh and written back as a whole, so a value skipped in the loop below keeps what is
    // stored.
    lowlevel::ButtonEventCommands values = lowlevel::ReadButtonEventCommands();
    for (int type = 1; type <= 4; ++type) {
        const auto i = static_cast<std::size_t>(type - 1);
        if (m_saved[i] == -1 && m_current[i] == 0)
            continue;  // the default application is missing and nothing was chosen: "-" stays
        const int index = m_current[i];
        std::string& v = EventValue(values, type);
        if (index > 0 && static_cast<std::size_t>(index) < m_applications.size())
            v = m_applications[static_cast<std::size_t>(index)];
        else if (index == 0)
            v = "*";
        else
            v = "-";
    }
    lowlevel::WriteButtonEventCommands(values);
}

void CTrayPage3::UpdateReservation() {
    if (!HasWindow())
        return;
    const bool asleep = Asleep();
    if (m_reservation.available && m_reservation.available() != 0) {
        std::string status, caption;
        if (m_reservation.status)
            m_reservation.status(status, caption);
        m_status->setText(QString::fromStdString(status));
        m_reserve->setText(QString::fromStdString(caption));
        m_status->setVisible(!asleep);
        m_hint->setVisible(!asleep);
        m_reserve->setVisible(!asleep);
        m_sleep->setVisible(asleep);
    } else {
        m_status->hide();
        m_hint->hide();
        m_reserve->hide();
        m_sleep->hide();
    }
    // Also turns the button on again after OnReserveClicked has turned it off: the next timer tick
    // comes through here.
    m_reserve->setEnabled(!asleep);
}

void CTrayPage3::ShowButtonMarker(int k) {
    if (!HasWindow())
        return;
    for (int i = 1; i <= 4; ++i)
        m_markers[static_cast<std::size_t>(i - 1)]->setVisible(i == k);
}

void CTrayPage3::StartPageTimer() { m_timer.start(kOneTouchTimerMs); }

bool CTrayPage3::OnSetActive() {
    WaitCursor wait;
    // Set before ReloadAssignments, which fills the boxes only on an active page. Choices not yet
    // applied survive a change of page, because the reload is then left out.
    m_active = true;
    if (m_modifiedLists)
        SetModified(true);
    else
        ReloadAssignments();
    UpdateReservation();
    // m_pendingButton is a button code, not a position. The first button with that code gets the
    // marker; if none has it, found stays 0 and all markers are hidden. It is used up by one
    // activation.
    if (m_pendingButton != 0) {
        int found = 0;
        for (int k = 1; k <= 4 && !found; ++k)
            if (ButtonCode(k) == m_pendingButton)
                found = k;
        ShowButtonMarker(found);
        m_pendingButton = 0;
    }
    StartPageTimer();
    return CTrayPageBase::OnSetActive();
}

bool CTrayPage3::OnKillActive() {
    m_timer.stop();
    m_active = false;
    ShowButtonMarker(0);
    return CTrayPageBase::OnKillActive();
}

void CTrayPage3::OnTimer() {
    if (IsPageVisible() && m_active)
        UpdateReservation();
}

void CTrayPage3::OnSelectionConfirmed(int /*k*/) {
    if (m_filling)
        return;
    m_modifiedLists = true;
    SetModified(true);
}

void CTrayPage3::OnReserveClicked() {
    WaitCursor wait;
    // The timer stops first, since a tick during toggle would enable the button again. Once
    // restarted, it brings the new state in after one interval.
    m_timer.stop();
    m_reserve->setEnabled(false);
    if (m_reservation.toggle)
        m_reservation.toggle();
    StartPageTimer();
}

// Works only on a factory station with a scanner. The name comes from m_current, which follows the
// boxes only when they are saved, so a choice not yet applied is not launched. Without a listed
// application "*" is passed.
void CTrayPage3::OnIconClicked(int k) {
    const bool factory = m_window.isFactoryStation ? m_window.isFactoryStation() : false;
    if (!factory || !Scanner())
        return;
    const int type = OneTouchEventType(ButtonCode(k));
    std::string name = "*";
    if (type) {
        const int index = m_current[static_cast<std::size_t>(type - 1)];
        if (index > 0 && static_cast<std::size_t>(index) < m_applications.size())
            name = m_applications[static_cast<std::size_t>(index)];
    }
    if (m_window.launch)
        m_window.launch(name, type, Scanner()->ScannerNumber());
}

bool CTrayPage3::OnApply() {
    if (m_modifiedLists)
        SaveAssignments();
    m_modifiedLists = false;
    SetModified(false);
    ShowButtonMarker(0);
    return true;
}

// The boxes themselves are not put back here. With m_modifiedLists cleared, the next OnSetActive
// reloads the stored assignments.
void CTrayPage3::OnCancel() {
    SetModified(false);
    if (m_modifiedLists) {
        m_modifiedLists = false;
        CTrayPageBase::OnCancel();
    }
}

}  // namespace qln::spanlar
