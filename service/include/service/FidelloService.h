// The service object behind the exports: the scanner list and tab layout,
// the test list, the worker binding and the run scanner, which stays open,
// reserved and in test mode between runs. One object per load of the library,
// made by the first export that needs it.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/power.h"
#include "scanner/CScanner.h"
#include "service/LayoutWriter.h"
#include "service/TestList.h"
#include "service/WorkerBinding.h"

// What a run that ended inside RunTest owes the host: the first error and
// the final Progress(0), with the callbacks set when the run ended. Delivered
// once nothing uses the service object any more, so that a host may close
// the library from them.
struct CRunEndReport {
    CWorkerBinding::ErrorOccurredFn error = nullptr;
    int code = 0;
    bool hasError = false;
    CWorkerBinding::ProgressFn progress = nullptr;
    bool hasProgress = false;

    void Deliver() const;
};

class CFidelloService {
public:
    // Opens a folder in the desktop's file manager; 0 when started.
    using FolderOpener = std::function<int(const std::string& folder)>;

    CFidelloService();
    ~CFidelloService();
    CFidelloService(const CFidelloService&) = delete;
    CFidelloService& operator=(const CFidelloService&) = delete;

    int GetScannersXml(char* buffer, int size);
    int GetTabLayoutXml(int scannerIndex, int flag, char* buffer, int size);
    void RebuildLayout(int flag);
    // Runs the test and then tells the host of an end inside it.
    int RunTest(int scannerIndex, int brandIndex, int testIndex);
    // As RunTest, but an end inside it is handed back in `owed`.
    int RunTest(int scannerIndex, int brandIndex, int testIndex, CRunEndReport& owed);
    void CancelTest();
    int OpenLogFolder(int scannerIndex);
    void SwitchRunScanner(int scannerIndex);

    CWorkerBinding& WorkerBinding() { return m_workerBinding; }
    CTestList& TestList() { return m_testList; }
    CScanner& RunScanner() { return m_runScanner; }
    int RunScannerIndex() const { return m_runScannerIndex; }
    int LayoutScannerIndex() const { return m_layoutScannerIndex; }
    const std::string& LayoutText() const { return m_layoutText; }
    const CPublishedTexts& PublishedTexts() const { return m_texts; }
    const std::string& ProgramFolder() const { return m_programFolder; }
    // How often a layout was built (tests).
    int LayoutBuildCount() const { return m_layoutBuilds; }
    // Whether the sleep inhibitor is held (only while RunTest or OpenLogFolder works).
    bool IsKeepingAwake() const { return m_inhibitor.Held(); }

    // Tests: the program folder of objects made afterwards (empty: the
    // folder of the process's executable), the folder opener (empty: the
    // desktop's), the login manager of the sleep inhibitor (null: the system's).
    static void SetProgramFolderForTesting(const std::string& folder);
    static void SetFolderOpenerForTesting(FolderOpener opener);
    static void SetSleepInhibitorBusForTesting(plat::power::ISleepInhibitorBus* bus);

private:
    void EnsureReservedAndInTestMode();
    // Whether the run scanner holds the reservation this object took.
    bool HoldsReservation() const;
    void Reserve();
    // On the worker's thread, when a worker run has ended.
    void OnWorkerRunEnded();
    // True (and logged) while a worker run is in progress.
    bool RefuseWhileRunning(const char* command);
    void ReportNotRun(QlnResult code, CRunEndReport& owed) const;
    void ReportEnd(CRunEndReport& owed) const;

    std::string m_programFolder;
    CScanner m_listingScanner;
    int m_layoutScannerIndex = -1;
    CTestList m_testList;
    CLayoutWriter m_layoutWriter;
    std::string m_layoutText;
    CWorkerBinding m_workerBinding;
    // CancelTest comes from another host thread.
    mutable std::mutex m_entryLock;
    std::shared_ptr<CTestEntryBase> m_currentEntry;
    CScanner m_runScanner;
    int m_runScannerIndex = -1;
    // Set when a worker run, which releases the scanner at its end, has
    // ended; cleared when this object reserves again.
    std::atomic<bool> m_reservationGivenBack{false};
    std::atomic<bool> m_closing{false};
    CPublishedTexts m_texts;
    plat::power::CSleepInhibitor m_inhibitor;
    int m_layoutBuilds = 0;
};
