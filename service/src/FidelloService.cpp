#include "service/FidelloService.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CInquiryPages.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "environment/SuiteFiles.h"
#include "errors/ErrorTables.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "task/StationChecks.h"

#ifndef QLN_INSTALLED_LIBDIR
#define QLN_INSTALLED_LIBDIR ""
#endif

namespace {

constexpr int kTestIndexOutOfRange = 804;
constexpr int kInternalError = 800;
constexpr int kNoAppDataFolder = 802;
// A scanner already in its test mode reports this state.
constexpr int kTestModeState = 6;
constexpr size_t kCaptionSize = 256;
constexpr size_t kSerialBufferSize = 16;
constexpr size_t kShortSerialLength = 7;
// The refusal the worker gives a second start while a run goes on.
constexpr int kRefused = -1;

struct TestSeams {
    std::string programFolder;
    CFidelloService::FolderOpener opener;
    plat::power::ISleepInhibitorBus* inhibitorBus = nullptr;
};

TestSeams& Seams()
{
    static TestSeams seams;
    return seams;
}

std::string ServiceProgramFolder()
{
    if (!Seams().programFolder.empty()) {
        std::string folder = Seams().programFolder;
        if (folder.back() != '/')
            folder += '/';
        return folder;
    }
    // The suite's folder is the one that holds the worker: beside the host
    // program in a build tree or a suite folder, else beside this library
    // (installed, a host in any folder loads it from the suite's private
    // library folder), else that private folder.
    const std::string program = plat::ProgramFolder();
    std::vector<std::string> folders{program,
                                     plat::ModuleFolderOf(reinterpret_cast<const void*>(&ServiceProgramFolder))};
    // The private folder exists only where the package is installed; its
    // absence is nothing to report.
    struct stat st{};
    if (::stat(QLN_INSTALLED_LIBDIR, &st) == 0)
        folders.push_back(QLN_INSTALLED_LIBDIR);
    const plat::ModuleSearch search = plat::FindModule(CWorkerBinding::kWorkerLibraryName, folders);
    for (const std::string& refusal : search.refusals)
        Log_Msg("FidelloService: worker library passed over: " + refusal);
    const std::string folder =
        search.path.empty() ? program : search.path.substr(0, search.path.find_last_of('/'));
    return folder.empty() ? std::string() : folder + "/";
}

int OpenFolder(const std::string& folder)
{
    if (Seams().opener)
        return Seams().opener(folder);
    return RunExplorer(folder);
}

// The system stays awake from the start of a command to each of its ends.
class CKeepAwake {
public:
    explicit CKeepAwake(plat::power::CSleepInhibitor& inhibitor) : m_inhibitor(inhibitor)
    {
        std::string error;
        if (!m_inhibitor.Take(error))
            Log_Msg("FidelloService: the system may sleep during the test: " + error);
    }
    ~CKeepAwake() { m_inhibitor.Release(); }
    CKeepAwake(const CKeepAwake&) = delete;
    CKeepAwake& operator=(const CKeepAwake&) = delete;

private:
    plat::power::CSleepInhibitor& m_inhibitor;
};

}  // namespace

void CFidelloService::SetProgramFolderForTesting(const std::string& folder) { Seams().programFolder = folder; }
void CFidelloService::SetFolderOpenerForTesting(FolderOpener opener) { Seams().opener = std::move(opener); }
void CFidelloService::SetSleepInhibitorBusForTesting(plat::power::ISleepInhibitorBus* bus)
{
    Seams().inhibitorBus = bus;
}

CFidelloService::CFidelloService()
    : m_programFolder(ServiceProgramFolder()),
      m_layoutWriter(&m_listingScanner, &m_testList),
      m_workerBinding(m_programFolder),
      m_inhibitor(Seams().inhibitorBus, "FidelloService", "A test is running")
{
    m_texts.programFolder = m_programFolder;
    m_workerBinding.SetRunEndHook([this] { OnWorkerRunEnded(); });
}

CFidelloService::~CFidelloService()
{
    // The worker's threads use the scanner and run the worker's code: the run
    // ends before either goes.
    m_closing = true;
    m_workerBinding.CancelAndWaitForRunEnd();
    try {
        if (m_runScannerIndex != -1) {
            m_runScanner.Diagnostics().ExitTestMode();
            if (HoldsReservation())
                m_runScanner.ReleaseScanner(false);
            m_runScanner.CloseScanner(false);
        }
        // The scanner library was opened by these objects: it is closed with
        // them, before the binding compiled into this library can unload it
        // (and a fresh service object reads its settings anew).
        m_runScanner.CloseLibrary();
        m_listingScanner.CloseLibrary();
    } catch (...) {
        Log_Msg("CFidelloService: caught an exception while closing the run scanner");
    }
}

int CFidelloService::GetScannersXml(char* buffer, int size)
{
    m_listingScanner.ResetScannerList();
    m_listingScanner.RegisterAllScanners();
    return CopyOutText(BuildScannersXml(&m_listingScanner), buffer, size);
}

int CFidelloService::GetTabLayoutXml(int scannerIndex, int flag, char* buffer, int size)
{
    if (scannerIndex != m_layoutScannerIndex) {
        m_layoutScannerIndex = scannerIndex;
        m_listingScanner.OpenScanner(scannerIndex, true);
        RebuildLayout(flag);
        m_listingScanner.CloseScanner(false);
    }
    return CopyOutText(m_layoutText, buffer, size);
}

void CFidelloService::RebuildLayout(int /*flag*/)
{
    ++m_layoutBuilds;
    if (!m_testList.IsDllPartBuilt())
        m_testList.LoadDllTests(m_programFolder, &m_workerBinding);
    m_testList.BuildTestList(m_listingScanner.GetHandle(), m_programFolder);
    m_layoutText = m_layoutWriter.BuildLayoutXml(m_programFolder);
}

void CFidelloService::SwitchRunScanner(int scannerIndex)
{
    if (m_runScannerIndex != -1) {
        if (m_runScanner.GetHandle() != m_runScannerIndex || m_runScanner.GetHandle() == scannerIndex)
            throw std::runtime_error("error");
        if (HoldsReservation())
            m_runScanner.ReleaseScanner(false);
        m_runScanner.Diagnostics().ExitTestMode();
        m_runScanner.CloseScanner(false);
    }
    m_runScanner.OpenScanner(scannerIndex, true);
    m_runScanner.Diagnostics().EnterTestMode();
    if (!HoldsReservation())
        Reserve();
    m_runScannerIndex = scannerIndex;
}

bool CFidelloService::HoldsReservation() const { return CScanner::IsScannerReserved() && !m_reservationGivenBack; }

void CFidelloService::Reserve()
{
    // The scanner library sends nothing for a unit this process still holds.
    if (m_runScanner.ReserveScanner(false) == 0)
        m_reservationGivenBack = false;
}

void CFidelloService::EnsureReservedAndInTestMode()
{
    if (!HoldsReservation())
        Reserve();
    if (m_runScanner.GetScannerStateByte() != kTestModeState)
        m_runScanner.Diagnostics().EnterTestMode();
}

void CFidelloService::OnWorkerRunEnded()
{
    // Worker runs release the scanner after their last task and leave its
    // test mode: the reservation this object took is gone with the run. It
    // is taken again here, so that between runs the scanner stays reserved
    // and in test mode, unless the service is closing.
    Log_Msg("CFidelloService: the run has ended");
    m_reservationGivenBack = true;
    if (m_closing || m_runScannerIndex == -1)
        return;
    try {
        EnsureReservedAndInTestMode();
        if (HoldsReservation())
            Log_Msg("CFidelloService: the scanner is reserved and in test mode");
        else
            Log_Msg("CFidelloService: the scanner could not be reserved again");
    } catch (const std::exception& e) {
        Log_Msg(std::string("CFidelloService: the scanner was not taken back after the run: ") + e.what());
    } catch (...) {
        Log_Msg("CFidelloService: the scanner was not taken back after the run");
    }
}

bool CFidelloService::RefuseWhileRunning(const char* command)
{
    if (!m_workerBinding.IsRunInProgress())
        return false;
    Log_Msg(std::string("CFidelloService::") + command + ": a worker run is in progress");
    return true;
}

void CRunEndReport::Deliver() const
{
    if (hasError && error != nullptr)
        error(code);
    if (hasProgress && progress != nullptr)
        progress(0);
}

void CFidelloService::ReportNotRun(QlnResult code, CRunEndReport& owed) const
{
    owed.error = m_workerBinding.ErrorOccurred();
    owed.code = static_cast<int>(code);
    owed.hasError = true;
    ReportEnd(owed);
}

void CFidelloService::ReportEnd(CRunEndReport& owed) const
{
    owed.progress = m_workerBinding.Progress();
    owed.hasProgress = true;
}

int CFidelloService::RunTest(int scannerIndex, int brandIndex, int testIndex)
{
    CRunEndReport owed;
    const int result = RunTest(scannerIndex, brandIndex, testIndex, owed);
    owed.Deliver();
    return result;
}

int CFidelloService::RunTest(int scannerIndex, int brandIndex, int testIndex, CRunEndReport& owed)
{
    owed = CRunEndReport{};
    // The run in progress keeps its log, its scanner and its start block;
    // the host hears the refusal the worker gives a second start.
    if (RefuseWhileRunning("RunTest")) {
        owed.error = m_workerBinding.ErrorOccurred();
        owed.code = kRefused;
        owed.hasError = true;
        return 0;
    }
    std::optional<CKeepAwake> awake;
    try {
        // Without a common data folder the log keeps its file rather than
        // land in whatever folder the host runs in.
        if (const std::string folder = qln::environment::GetOemServiceFolder(brandIndex); !folder.empty())
            TheLog().SetFilename(folder + qln::environment::GetTimeStampPrefix() + "service.log");
        awake.emplace(m_inhibitor);
        if (scannerIndex != m_runScannerIndex)
            SwitchRunScanner(scannerIndex);
        EnsureReservedAndInTestMode();
        std::shared_ptr<CTestEntryBase> entry = m_testList.GetEntry(testIndex);
        if (!entry) {
            Log_Msg_Int("CFidelloService::RunTest: no test at index", testIndex);
            ReportNotRun(ToQlnResult(kTestIndexOutOfRange), owed);
            return 0;
        }
        {
            std::lock_guard<std::mutex> lock(m_entryLock);
            m_currentEntry = entry;
        }
        char caption[kCaptionSize] = {};
        const std::string displayName = m_testList.DisplayName(testIndex);
        if (static_cast<signed char>(entry->Letter()) > 0)
            std::snprintf(caption, sizeof caption, "%c%d. %s", entry->Letter(), entry->Number(), displayName.c_str());
        else
            std::snprintf(caption, sizeof caption, "%d. %s", entry->Number(), displayName.c_str());
        m_texts.caption = caption;
        CCaption::SetGlobalCaptionPointer(m_texts.caption.c_str());
        // A plug-in run takes no cancel meant for the run before it.
        if (!entry->IsAsync())
            CCancel::Reset();
        const int result = entry->Run(m_runScanner, brandIndex, m_texts);
        if (entry->NotRunCode() != 0) {
            ReportNotRun(entry->NotRunCode(), owed);
            return 0;
        }
        if (!entry->IsAsync()) {
            // A plug-in item's failure reaches the host as a worker task's
            // does (ErrorOccurred before Progress(0)), and as RunTest's
            // value: a run whose item failed never reads as passed.
            if (result != 0) {
                Log_Msg_Int("CFidelloService::RunTest: " + std::string(caption) + " ended with", result);
                ReportNotRun(static_cast<QlnResult>(result), owed);
                return result;
            }
            ReportEnd(owed);
        }
    } catch (const std::exception& e) {
        Log_Msg(std::string("CFidelloService::RunTest: ") + e.what());
        ReportNotRun(ToQlnResult(kInternalError), owed);
    } catch (...) {
        Log_Msg("CFidelloService::RunTest: caught an exception");
        ReportNotRun(ToQlnResult(kInternalError), owed);
    }
    return 0;
}

void CFidelloService::CancelTest()
{
    std::shared_ptr<CTestEntryBase> entry;
    {
        std::lock_guard<std::mutex> lock(m_entryLock);
        entry = m_currentEntry;
    }
    if (entry)
        entry->Cancel();
}

int CFidelloService::OpenLogFolder(int scannerIndex)
{
    CKeepAwake awake(m_inhibitor);
    int result = 0;
    try {
        // A worker run uses the run scanner: it is neither switched nor
        // touched until the run has ended; the folder opens all the same.
        if (!RefuseWhileRunning("OpenLogFolder")) {
            if (scannerIndex != m_runScannerIndex)
                SwitchRunScanner(scannerIndex);
            EnsureReservedAndInTestMode();
        }
        CScanner scanner;
        scanner.AttachHandle(scannerIndex);
        const int family = scanner.GetScannerFamily();
        const char letter = static_cast<char>(scanner.InquiryPages().GetUInt8(PageC0, 32, 65));
        const std::string iniPath = ModelIniPath(m_programFolder, family, letter);
        if (iniPath.empty())
            return 0;
        CIni ini;
        ini.Load(iniPath);
        const std::string logPath = ini.GetString("Setup", "LogPath", "");
        std::string base;
        if (!logPath.empty()) {
            base = logPath;
        } else {
            const std::string program = qln::task::IsReworkProgram() ? "Rework" : qln::environment::GetProgramName();
            std::string appData;
            if (!plat::GetShellFolder(plat::kCsidlAppData | plat::kCsidlFlagCreate, appData) || appData.empty())
                return static_cast<int>(ToQlnResult(kNoAppDataFolder));
            base = appData + "/Quillon/" + program + "/Log";
        }
        char serial[kSerialBufferSize] = {};
        scanner.ReadSerialNumber(serial);
        const std::string s = serial;
        const std::string s7 = s.substr(0, kShortSerialLength);
        OpenFolder(base + "/" + s7 + "/" + s + "/");
    } catch (const std::exception& e) {
        Log_Msg(std::string("CFidelloService::OpenLogFolder: ") + e.what());
        result = 0;
    } catch (...) {
        Log_Msg("CFidelloService::OpenLogFolder: caught an exception");
        result = 0;
    }
    return result;
}
