// The main dialog's run without its window: the command line, the states of
// the one-second timer, the three worker threads and the final packing. The
// window (or a test) shows what the view is told and calls Tick once a second.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "measure/ScannerDumpWriter.h"
#include "rawtap/RawtapCommandLine.h"
#include "scanner/CScanner.h"

namespace qln::rawtap {

// Texts of the string table.
inline constexpr const char* kTextAbout = "&About Rawtap...";
inline constexpr const char* kTextDone = "Done.";
inline constexpr const char* kTextRelease = "Release";
inline constexpr const char* kTextPlaced = "File has been placed in Directory:\n";
inline constexpr const char* kTextLooking = "Looking for Scanner";
inline constexpr const char* kTextWorking = "Working";
inline constexpr const char* kTextFound = "Found Scanner";
inline constexpr const char* kTextNotFound = "Scanner not found";
inline constexpr const char* kTextExiting = "Exiting";
inline constexpr const char* kTextBuild = "Build";
inline constexpr const char* kTextVersion = "Version";
inline constexpr const char* kTextClickHere = "(Click here to spawn Explorer.)";
inline constexpr const char* kTextConfirm = "Please confirm start of Rawtap.";
inline constexpr int kNoScannerFound = -117;

class IRawtapView {
public:
    virtual ~IRawtapView() = default;
    virtual void SetTopLine(const std::string& text) = 0;     // control 1001
    virtual void SetSecondLine(const std::string& text) = 0;  // control 1000
    virtual void SetResultText(const std::string& text) = 0;  // control 1003
    virtual void EnableExit() = 0;                            // enabled and focused
    virtual void StopTimer() = 0;
    virtual void StartTimer() = 0;
    // Yes/No with caption "Rawtap"; true for Yes.
    virtual bool Confirm(const std::string& text) = 0;
    // A message box of a worker thread (shown or, headless, logged).
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void EndDialog(bool confirmed) = 0;
};

// The record every worker thread gets.
struct ScannerThreadParameter {
    std::atomic<int> result{0};
    // Set before a thread starts, cleared by the thread as its last act.
    std::atomic<int> running{0};
    long long scannerNumber = -1;
    CScanner* scanner = nullptr;
    worker::CScannerDumpWriter* writer = nullptr;
};

class CRawtapRun {
public:
    enum State : int { kStart = 0, kOpening = 1, kDumping = 2, kClosing = 3, kDone = 4 };
    // Which rules of the two dialogs apply.
    enum class Family { Main, F593 };

    explicit CRawtapRun(IRawtapView& view, Family family = Family::Main);
    ~CRawtapRun();
    CRawtapRun(const CRawtapRun&) = delete;
    CRawtapRun& operator=(const CRawtapRun&) = delete;

    void ReadCommandLine(std::string_view line);
    // OEM type of the installed system (0 when none is recorded).
    static int InstalledOemType();
    // Dialog initialisation: the working folder is chosen and emptied here.
    void InitDialog(int oemType);
    // One step of timer 1.
    void Tick();
    // Close and Escape are ignored while a thread runs.
    bool MayClose() const { return !m_busy; }
    // Waits for a running thread (the dialog's end while busy cannot happen
    // through the window, only when the process ends).
    void JoinThread();

    // Exit code of the program after the dialog ended.
    int ExitCode() const;

    const CommandLine& Line() const { return m_line; }
    int State() const { return m_state; }
    int Elapsed() const { return m_elapsed; }
    bool Busy() const { return m_busy; }
    bool DumpDone() const { return m_dumpDone; }
    bool Packed() const { return m_packed; }
    const std::string& PackedFilePath() const { return m_packedPath; }
    const std::string& ResultMessage() const { return m_resultMessage; }
    CScanner& Scanner() { return m_scanner; }
    worker::CScannerDumpWriter& Writer() { return m_writer; }
    ScannerThreadParameter& Parameter() { return m_param; }

    // Tests: the factory station's settings file (null: IsFactoryTestIniPresent).
    using FactoryCheck = bool (*)();
    static void SetFactoryCheckForTesting(FactoryCheck check);

private:
    void StartThread(void (*body)(ScannerThreadParameter&));
    void FinishDump();
    void EndIfUnattended();

    IRawtapView& m_view;
    Family m_family;
    CommandLine m_line;
    int m_elapsed = 0;
    int m_state = kStart;
    int m_oemType = 0;
    bool m_busy = false;
    bool m_dumpDone = false;
    bool m_packed = false;
    bool m_timerRunning = false;
    std::string m_packedPath;
    std::string m_resultMessage;
    CScanner m_scanner;
    worker::CScannerDumpWriter m_writer;
    ScannerThreadParameter m_param;
    std::thread m_thread;

    friend struct RawtapThreads;
};

}  // namespace qln::rawtap
