// Supervision of the listener, the responder and the scanner library.
#include <algorithm>

#include "platform/profile_ini.h"
#include "lowlevel/settings/registry_layout.h"
#include "lowlevel/settings/settings_ini.h"
#include "remote/program_language.h"
#include "remote/server_app.h"
#include "remote/supervisor.h"

namespace qln::remote {

namespace {
}

// An oemType outside 0 to 5 becomes 2, so 7 and -1 both end as 2. ReadSettings runs last because
// it uses m_oemType and may replace the scanner name passed in.
CServerSupervisor::CServerSupervisor(ScanServerShared& shared, CBroadCastThread& responder, std::string iniPath,
                                     int oemType, std::string scannerName, std::vector<AccessList::Adapter> adapters)
    : m_shared(shared), m_responder(responder), m_ini(std::move(iniPath)),
      m_oemType(oemType < 0 || oemType > 5 ? 2 : oemType), m_scannerName(std::move(scannerName)),
      m_adapters(std::move(adapters)) {
    LogMessage("OnInitDialog Oem=%d\n", m_oemType);
    ReadSettings();
}

// Does nothing after Shutdown, which leaves m_listener null. The library is not closed here.
CServerSupervisor::~CServerSupervisor() {
    if (m_listener) {
        m_listener->Stop();
        m_listener.reset();
    }
}

void CServerSupervisor::ReadSettings() {
    const SharedScannerSettings s = SharedScannerSettings::Load(m_ini);
    m_detectionPort = s.detectionPort;
    m_detectionEnabled = s.detectionEnabled;
    if (!s.name.empty())
        m_scannerName = s.name;
    m_port = s.port;
    m_sharingEnabled = s.enabled;
    // With port 4321 and sharing off, type 2 shows 4321 and the other types show 0.
    m_shownPort = (!m_sharingEnabled && m_oemType != 2) ? 0 : m_port;
}

// Returns 0 only when both steps succeed; a missing library entry counts as -111. If only the
// second step fails, the library stays open.
int CServerSupervisor::OpenLibrary() {
    const ScanEntries& E = m_shared.entries();
    int rc = E.OpenLib ? E.OpenLib() : -111;
    if (rc != 0) {
        LogMessage("Failed (%d) to open QlnLowLevel library\n", rc);
        return rc;
    }
    rc = E.ApplyDataProcessing ? E.ApplyDataProcessing(0) : -111;
    if (rc != 0)
        LogMessage("Failed (%d) to set scanApplyDataProcessing(false)\n", rc);
    return rc;
}

// One step of a state machine that the owner must keep calling. The listener is created in one
// tick and started in a later one, and while sharing is off each tick reads the settings again to
// notice that it was switched on.
void CServerSupervisor::OnTimer(bool listBusy) {
    if (!m_listener) {
        m_statusText = ProgramText(107);
        m_clients.clear();
        if (m_sharingEnabled) {
            m_listener = std::make_unique<CPortServerThread>(m_shared, m_scannerName, m_ini, m_adapters);
        } else {
            ReadSettings();
        }
        m_stopEnabled = true;
        return;
    }
    m_statusText = m_listener->GetStatusText();
    // A busy list also puts off the restart and recovery steps below.
    if (listBusy)
        return;
    const int count = m_listener->CleanUpAndCountClients();
    m_clients.clear();
    for (int i = 1; i <= count; ++i) {
        const std::string name = m_listener->GetClientName(i);
        bool reserving = m_listener->IsClientReservingScanner(i);
        // If entry 1 is idle and entry 2 has the same name and reserves the scanner, both give
        // text 134 and the second is dropped as a duplicate.
        for (int j = i + 1; !reserving && j <= count; ++j)
            reserving = m_listener->GetClientName(j) == name && m_listener->IsClientReservingScanner(j);
        const std::string text = FormatMessageText(ProgramText(reserving ? 134 : 132), {name});
        if (std::find(m_clients.begin(), m_clients.end(), text) == m_clients.end())
            m_clients.push_back(text);
    }
    std::sort(m_clients.begin(), m_clients.end());  // the list is sorted
    // Withdrawn first and given back only in the Running case, so a listener in another state is
    // not offered.
    m_responder.SetScannerList("", 0, true);

    switch (m_listener->GetState()) {
    case ThreadState::Stopped:
        m_listener->Start();
        break;
    case ThreadState::Running:
        m_interval = kTimerStartMs;
        m_timerRunning = true;
        m_responder.SetScannerList(m_listener->ScannerName(), m_listener->Port(), true);
        break;
    case ThreadState::Failed: {
        // The listener is stopped before the library it uses is closed. Each library step is tried
        // even if the one before it failed, and a later tick that finds the listener Stopped
        // starts it again.
        m_listener->Stop();
        m_timerRunning = false;
        const ScanEntries& E = m_shared.entries();
        if (!E.CloseLib || E.CloseLib() != 0)
            m_statusText = ProgramText(109);
        if (!E.OpenLib || E.OpenLib() != 0)
            m_statusText = ProgramText(109);
        if (!E.ApplyDataProcessing || E.ApplyDataProcessing(0) != 0)
            m_statusText = ProgramText(109);
        if (m_interval < kTimerLimitMs)
            m_interval += kTimerStepMs;
        m_timerRunning = true;
        break;
    }
    default:
        break;
    }
    // Read once, so a Failed responder is stopped in this tick and can start again only in a later
    // one.
    const ThreadState responder = m_responder.GetState();
    if (responder == ThreadState::Stopped && m_detectionEnabled)
        m_responder.StartBroadCastThread();
    else if (responder == ThreadState::Failed)
        m_responder.StopBroadCastThread();
    // Stop ends the sharing: it is there to be used while the scanner is
    // shared, the listener running above all.
    m_stopEnabled = true;
}

std::string CServerSupervisor::ShownScannerName() const {
    // "*" shares the first scanner found: the listener knows which one it is.
    if (m_listener) {
        const std::string found = m_listener->ScannerName();
        if (!found.empty() && found != "*")
            return found;
    }
    return m_scannerName;
}

void CServerSupervisor::SaveSettings(int port, int detectionPort, bool detectionEnabled) {
    // One port out of range, such as 70000, means that nothing is saved.
    if (port < 0 || port > 65535 || detectionPort < 0 || detectionPort > 65535)
        return;
    m_detectionPort = detectionPort;
    m_detectionEnabled = detectionEnabled;
    lowlevel::CSettingsIni ini(m_ini);
    ini.SetSharedScannerDetectionPort(static_cast<unsigned>(detectionPort));
    ini.SetSharedScannerDetectionEnabled(detectionEnabled);
    ini.SetSharedScannerName(m_scannerName);
    // With sharing off the shown port can be 0, and writing that back would lose the stored port.
    if (m_sharingEnabled) {
        m_port = port;
        ini.SetSharedScannerPort(port);
    }
}

void CServerSupervisor::Apply(int port, int detectionPort, bool detectionEnabled, bool portChanged,
                              bool detectionChanged) {
    LogMessage("OnBnClickedApply\n");
    m_timerRunning = false;
    if (detectionChanged) {
        m_responder.StopBroadCastThread();
        m_detectionEnabled = detectionEnabled;
    }
    if (portChanged && m_listener)
        m_listener->Stop();
    // Start takes no port, so the new one must be in the ini file before the restart.
    SaveSettings(port, detectionPort, detectionEnabled);
    if (portChanged && m_listener) {
        // The first Stop ended the listener; this start ends its sessions too.
        const bool started = m_listener->Start();
        m_statusText = ProgramText(started ? 105 : 106);
    }
    m_interval = kTimerStartMs;
    m_timerRunning = true;
}

// An existing listener keeps running until Shutdown, since OnTimer checks m_sharingEnabled only
// when there is none.
void CServerSupervisor::StopSharing() {
    lowlevel::CSettingsIni(m_ini).SetSharedScannerEnabled(false);
    m_sharingEnabled = false;
    lowlevel::RemoveRemoteScanServerAutoStart();
}

void CServerSupervisor::Shutdown(int port, int detectionPort, bool detectionEnabled) {
    m_timerRunning = false;
    SaveSettings(port, detectionPort, detectionEnabled);
    m_responder.StopBroadCastThread();
    // The listener and its sessions must be gone before the library they use is closed.
    if (m_listener) {
        m_listener->Stop();
        m_listener.reset();  // ends its sessions
    }
    if (m_shared.entries().CloseLib)
        m_shared.entries().CloseLib();
}

}  // namespace qln::remote
