/*
 * Drives one scanner dump as a state machine stepped by a timer: Tick goes from start through
 * opening, dumping and an optional closing step to done, and the scanner work of the three middle
 * states runs on a worker thread. Worker and Tick meet in m_param: the worker stores its result,
 * then clears running; Tick sees the zero, joins the thread and only then moves on.
 * ReadCommandLine comes first, so that the writer has its save path before InitDialog prepares the
 * output folder. InitDialog must precede the first Tick, which does nothing until the timer flag
 * is set.
 */
#include "rawtap/RawtapRun.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "Sharedstate/Logger.h"
#include "environment/FileVersionInfo.h"
#include "environment/LegacySettings.h"
#include "errors/ErrorTextClient.h"

namespace qln::rawtap {

namespace {

std::atomic<CRawtapRun::FactoryCheck> g_factoryCheck{nullptr};

bool FactoryStation() {
    // Loaded once, so that a change between the null test and the call cannot lead to calling a
    // null pointer.
    const CRawtapRun::FactoryCheck check = g_factoryCheck.load();
    return check != nullptr ? check() : ::IsFactoryTestIniPresent();
}

std::string CodeText(int code, int handle) {
    char text[1024] = {};
    GetErrorCodeTextWithoutBox(static_cast<QlnResult>(code), handle, text, sizeof text);
    return text;
}

// Text beyond 255 characters is cut. A format with a single %d leaves b unused, which is why one
// caller passes 0 for it.
std::string Format(const char* format, int a, int b) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

// The bodies of the three worker threads; each clears the running flag last.
struct RawtapThreads {
    // Only kNoScannerFound ends the step early. Any other open error is written and shown, then
    // test mode is still tried and its code is what remains in result.
    static void Open(ScannerThreadParameter& p, IRawtapView& view) {
        CScanner& scanner = *p.scanner;
        const int opened = scanner.OpenScanner(static_cast<int>(p.scannerNumber), true);
        if (opened != 0) {
            const std::string text = CodeText(opened, scanner.GetHandle());
            p.writer->AppendLine("OpenScanner 0");
            p.writer->AppendLine(text);
            if (opened == kNoScannerFound) {
                // This runs on the worker thread while running is still 1, so Tick keeps counting
                // seconds until the view returns.
                view.ShowMessage(Format("No scanner found.\n(hScanner=%d)", scanner.GetHandle(), 0));
                p.result = kNoScannerFound;
                p.running = 0;
                return;
            }
            view.ShowMessage(Format("Error %d in OpenScanner.\n(hScanner = %d)", opened, scanner.GetHandle()));
        }
        const int entered = scanner.Diagnostics().EnterTestMode();
        p.result = entered;
        if (entered != 0) {
            p.writer->AppendLine("EnterTestMode");
            p.writer->AppendLine(CodeText(entered, scanner.GetHandle()));
        }
        p.running = 0;
    }
    static void Dump(ScannerThreadParameter& p) {
        p.writer->DumpAllDpiModes();
        p.result = 0;
        p.running = 0;
    }
    static void Close(ScannerThreadParameter& p) {
        CScanner& scanner = *p.scanner;
        // Taken before anything is closed, so that the text for a failed CloseScanner still refers
        // to the handle that was open.
        const int handle = scanner.GetHandle();
        // A scanner left in test mode is worth a line in the dump: each
        // step's failure is written as the open step writes its own.
        const int exitTest = scanner.Diagnostics().ExitTest();
        p.result = exitTest;
        if (exitTest != 0) {
            p.writer->AppendLine("ExitTest");
            p.writer->AppendLine(CodeText(exitTest, handle));
        }
        const int exitMode = scanner.Diagnostics().ExitTestMode();
        p.result = exitMode;
        if (exitMode != 0) {
            p.writer->AppendLine("ExitTestMode");
            p.writer->AppendLine(CodeText(exitMode, handle));
        }
        const int closed = scanner.CloseScanner(false);
        p.result = closed;
        if (closed != 0) {
            p.writer->AppendLine("Close Scanner");
            p.writer->AppendLine(CodeText(closed, handle));
        }
        p.running = 0;
    }
};

void CRawtapRun::SetFactoryCheckForTesting(FactoryCheck check) { g_factoryCheck = check; }

CRawtapRun::CRawtapRun(IRawtapView& view, Family family) : m_view(view), m_family(family) {}

// The worker uses members through this, so it has to end before they go; destroying a joinable
// std::thread would also terminate the program.
CRawtapRun::~CRawtapRun() { JoinThread(); }

void CRawtapRun::JoinThread() {
    if (m_thread.joinable()) m_thread.join();
}

void CRawtapRun::ReadCommandLine(std::string_view line) {
    // Data files carry the station's scanner identity when the fixed-path file gives one.
    m_writer.m_bReadFixedPathFile = true;
    m_line = qln::rawtap::ReadCommandLine(line);
    if (m_family == Family::F593) {
        // Only the number has a meaning for this dialog.
        const int number = m_line.scannerNumber;
        // "7 /NOGUI /EXPORT /SAVEPATH /srv/x" keeps the 7 alone, and the early return leaves the
        // writer's save path unset.
        m_line = CommandLine{};
        m_line.scannerNumber = number;
        return;
    }
    if (m_line.hasSavePath) {
        if (!m_line.savePath.empty()) {
            m_writer.SetPathOut(m_line.savePath.c_str());
        } else {
            // The flag is set as the line asks; the writer then refuses to
            // pack instead of writing into whatever the current folder is.
            m_writer.m_strPathOut.clear();
            m_writer.m_bPathOutSet = true;
        }
    }
}

int CRawtapRun::InstalledOemType() {
    CProgramInfo info;
    info.Load(1, kTextVersion, kTextBuild);
    return info.brandIndexOverridden ? info.brandIndex : 0;
}

void CRawtapRun::InitDialog(int oemType) {
    m_oemType = oemType;
    m_writer.PrepareOutputFolder();
    m_view.StartTimer();
    m_timerRunning = true;
    m_view.SetTopLine(ElapsedText(kTextLooking, 0));
}

// The join comes first because assigning to a joinable std::thread terminates the program. running
// is set before the thread starts; otherwise the next Tick could read the zero of the previous
// step and move on too early.
void CRawtapRun::StartThread(void (*body)(ScannerThreadParameter&)) {
    JoinThread();
    m_param.running = 1;
    m_thread = std::thread([this, body] { body(m_param); });
}

void CRawtapRun::Tick() {
    // Drops a tick that still arrives after the timer was stopped, for instance while Confirm is
    // open, where it would ask a second time.
    if (!m_timerRunning) return;
    const bool running = m_param.running.load() != 0;
    switch (m_state) {
    case kStart: {
        const bool ask = m_family == Family::F593
                             ? FactoryStation()
                             : (!m_line.noGui && !m_line.exportRun && m_oemType != 2 && FactoryStation());
        if (ask) {
            m_view.StopTimer();
            m_timerRunning = false;
            if (!m_view.Confirm(kTextConfirm)) {
                m_view.EndDialog(false);
                return;
            }
            m_view.StartTimer();
            m_timerRunning = true;
        }
        m_state = kOpening;
        m_busy = true;
        m_param.scanner = &m_scanner;
        m_param.writer = &m_writer;
        // A main run without /EXPORT does not open by the number on its line: "5 /SAVEPATH x"
        // passes -1, "5 /EXPORT" passes 5, and the 593 family passes 0.
        m_param.scannerNumber =
            m_family == Family::F593 ? 0 : (m_line.exportRun ? m_line.scannerNumber : -1);
        // Same order as in StartThread, repeated here because Open also needs the view and does
        // not fit that signature.
        JoinThread();
        m_param.running = 1;
        m_thread = std::thread([this] { RawtapThreads::Open(m_param, m_view); });
        return;
    }
    case kOpening:
        if (running) {
            m_view.SetTopLine(ElapsedText(kTextLooking, ++m_elapsed));
            return;
        }
        JoinThread();
        // Other failures of the open step do not stop the run; the dump is still tried. Here the
        // state stays kOpening and nothing is packed.
        if (m_param.result.load() == kNoScannerFound) {
            m_view.SetTopLine(kTextNotFound);
            m_busy = false;
            m_view.EnableExit();
            m_view.StopTimer();
            m_timerRunning = false;
            // No invisible dialog stays behind.
            if (m_family == Family::Main && m_line.noGui) m_view.EndDialog(true);
            return;
        }
        // The copy belongs to the caller and is freed with delete[]; on null the top line stays as
        // it was.
        if (char* name = m_scanner.GetScannerNameCopy()) {
            m_view.SetTopLine(std::string(kTextFound) + ": " + name);
            delete[] name;
        }
        m_writer.m_pScanner = &m_scanner;
        m_state = kDumping;
        m_elapsed = 0;
        StartThread(&RawtapThreads::Dump);
        return;
    case kDumping:
        if (running) {
            m_view.SetSecondLine(ElapsedText(kTextWorking, ++m_elapsed));
            return;
        }
        JoinThread();
        m_dumpDone = true;
        // Closing is skipped only when the handle equals the number on the line and this is no
        // main export run. With handle 105, "105 /SAVEPATH x" goes straight to FinishDump, while
        // "/NOGUI" (number 0) closes first.
        if (m_scanner.GetHandle() != m_line.scannerNumber || (m_family == Family::Main && m_line.exportRun)) {
            m_state = kClosing;
            StartThread(&RawtapThreads::Close);
            return;
        }
        FinishDump();
        return;
    case kClosing:
        if (running) {
            m_view.SetSecondLine(ElapsedText(kTextExiting, ++m_elapsed));
            return;
        }
        JoinThread();
        FinishDump();
        return;
    default:
        return;
    }
}

void CRawtapRun::FinishDump() {
    m_state = kDone;
    m_view.StopTimer();
    m_timerRunning = false;
    std::string name;
    std::string folder;
    if (m_family == Family::Main || m_dumpDone) {
        // Appended before packing, so the end line is already written when CreateDumpFiles runs.
        m_writer.AppendLine("Rawtap: Error Text END\n");
        m_packed = m_writer.CreateDumpFiles(&name, &folder);
    }
    if (m_family == Family::Main) {
        m_packedPath = folder;
        // "/tmp/out" and "a.con" give "/tmp/out/a.con". An empty folder gets no slash, since
        // "/a.con" would point to the root.
        if (!m_packedPath.empty() && m_packedPath.back() != '\\' && m_packedPath.back() != '/') m_packedPath += '/';
        m_packedPath += name;
        m_resultMessage = std::string(kTextPlaced) + "\n" + m_packedPath + "\n\n" + kTextClickHere + "\n";
        if (!m_line.exportRun) m_view.SetResultText(m_resultMessage);
    } else {
        m_resultMessage = name;
        m_view.SetResultText(name);
    }
    m_view.SetSecondLine(kTextDone);
    m_busy = false;
    if (m_family == Family::F593 || !m_line.exportRun) m_view.EnableExit();
    EndIfUnattended();
}

void CRawtapRun::EndIfUnattended() {
    if (m_family == Family::Main && (m_line.noGui || m_line.exportRun)) m_view.EndDialog(true);
}

int CRawtapRun::ExitCode() const {
    // A save path that was too long decides the code before the packing result is looked at.
    if (m_line.savePathTooLong) return kExitBadCommandLine;
    return m_packed ? kExitPacked : kExitNotPacked;
}

}  // namespace qln::rawtap
