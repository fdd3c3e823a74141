// The supervision behind the main window, free of widgets: once a second it
// creates, starts, restarts and stops the listener, keeps the discovery
// responder running with the advertised scanner, and re-opens the scanner
// library after a failure with a growing interval. The window shows what it
// publishes and passes the user's changes in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "remote/broadcast_thread.h"
#include "remote/port_server.h"

namespace qln::remote {

inline constexpr uint32_t kTimerStartMs = 1000;
inline constexpr uint32_t kTimerStepMs = 2000;
inline constexpr uint32_t kTimerLimitMs = 59000;

class CServerSupervisor {
public:
    // oemType: the installed product's OEM type (outside 0-5 it counts as 2).
    CServerSupervisor(ScanServerShared& shared, CBroadCastThread& responder, std::string iniPath, int oemType,
                      std::string scannerName, std::vector<AccessList::Adapter> adapters = AccessList::SystemAdapters());
    ~CServerSupervisor();
    CServerSupervisor(const CServerSupervisor&) = delete;
    CServerSupervisor& operator=(const CServerSupervisor&) = delete;

    // Opens the scanner library (and turns its data processing off); the
    // library's result, 0 when it opened. Logs the failure.
    int OpenLibrary();

    // One timer tick. listBusy: the client list is being dragged with the
    // mouse and has the focus (the tick then only shows the status).
    void OnTimer(bool listBusy = false);

    // The user's Apply with the values of the controls.
    void Apply(int port, int detectionPort, bool detectionEnabled, bool portChanged, bool detectionChanged);
    // Writes the settings of the controls ([SharedScanner]).
    void SaveSettings(int port, int detectionPort, bool detectionEnabled);
    // Stop sharing: Enabled=0, the program's autostart entry removed
    // (lowlevel::RemoveRemoteScanServerAutoStart).
    void StopSharing();
    // The window's end: settings saved, responder stopped, listener and its
    // sessions ended, library closed.
    void Shutdown(int port, int detectionPort, bool detectionEnabled);

    // What the window shows.
    int OemType() const { return m_oemType; }
    const std::string& ScannerName() const { return m_scannerName; }
    // The name the window shows: the scanner the listener shares (the one it
    // found for "*"), else the settings' name.
    std::string ShownScannerName() const;
    const std::string& StatusText() const { return m_statusText; }
    const std::vector<std::string>& ClientEntries() const { return m_clients; }
    uint32_t TimerInterval() const { return m_interval; }
    bool TimerRunning() const { return m_timerRunning; }
    bool StopEnabled() const { return m_stopEnabled; }
    int ShownPort() const { return m_shownPort; }
    int DetectionPort() const { return m_detectionPort; }
    bool DetectionEnabled() const { return m_detectionEnabled; }
    bool SharingEnabled() const { return m_sharingEnabled; }
    CPortServerThread* Listener() { return m_listener.get(); }

private:
    void ReadSettings();

    ScanServerShared& m_shared;
    CBroadCastThread& m_responder;
    const std::string m_ini;
    const int m_oemType;
    std::string m_scannerName;
    std::vector<AccessList::Adapter> m_adapters;
    std::unique_ptr<CPortServerThread> m_listener;
    std::string m_statusText;
    std::vector<std::string> m_clients;
    uint32_t m_interval = kTimerStartMs;
    bool m_timerRunning = true;
    bool m_stopEnabled = true;
    int m_shownPort = 0;
    int m_port = 58170;
    int m_detectionPort = 58169;
    bool m_detectionEnabled = true;
    bool m_sharingEnabled = false;
};

}  // namespace qln::remote
