// The common base of the scanner pages of the tray window (Timer, One-Touch,
// Info, Network): the scanner the page shows, a pointer the page may keep for
// itself, and the page's one window timer. The owner (the tray window) and the
// installation's OEM type are the frame's (CPropertyPage), as the Status page
// needs them too without deriving from this class.
#pragma once

#include <QTimer>

#include <cstdint>

#include "spanlar/windows/PropertyPage.h"

namespace qln::spanlar {

class CScannerDevice;

class CBasePropertyPage : public CPropertyPage {
    Q_OBJECT
public:
    // The dialog the page stands for; the derived constructor sets the timer id.
    CBasePropertyPage(const QString& caption, int dialogId, QWidget* parent = nullptr);
    ~CBasePropertyPage() override;

    int DialogId() const { return m_dialogId; }

    // The scanner the page shows (null: none). The derived pages run their
    // own hand-over and call this to remember it.
    virtual void SetScanner(CScannerDevice* scanner) { m_scanner = scanner; }
    CScannerDevice* Scanner() const { return m_scanner; }
    CScannerDevice* SelectedScanner() const { return m_scanner; }

    void SetPageData(void* data) { m_pageData = data; }
    void* PageData() const { return m_pageData; }

    unsigned TimerId() const { return m_timerId; }
    // Starts (or restarts) the page's timer; every expiry calls OnTimer with
    // the page's id. A page without an id (0) has no timer.
    void StartPageTimer(int intervalMs);
    void StopPageTimer();
    // The handle of the running timer, 0 while it does not run.
    uintptr_t TimerHandle() const { return m_timerHandle; }
    virtual void OnTimer(unsigned /*id*/) {}

    // The selected scanner's sleep flag changed: the page shows its data
    // again. Declared here once; each page says what it re-shows.
    virtual void Refresh() {}

protected:
    void SetTimerId(unsigned id) { m_timerId = id; }

private:
    const int m_dialogId;
    CScannerDevice* m_scanner = nullptr;
    void* m_pageData = nullptr;
    unsigned m_timerId = 0;
    uintptr_t m_timerHandle = 0;
    QTimer m_timer;
};

}  // namespace qln::spanlar
