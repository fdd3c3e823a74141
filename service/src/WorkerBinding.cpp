/*
 * Loads the worker library when it is first needed, starts one run at a time in it and passes its
 * callbacks on to the host's functions. StartTask fills a parameter block whose user pointer is
 * the binding, and the static callbacks find their way back through it. A run ends with progress 0
 * or with the refusal code; both mark the end and wake whoever waits in CancelAndWaitForRunEnd.
 * The run lock guards the run flags and is released before the worker or the host is called.
 */
#include "service/WorkerBinding.h"

#include <cstdio>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "platform/module.h"

namespace {

using StartFn = void (*)(StartParams*);
using CancelFn = void (*)();
using GetErrorMessageFn = int32_t (*)(uint32_t, char*, int32_t);

// The worker's refusal of a start.
constexpr int32_t kRefused = -1;

CWorkerBinding* Self(void* user) { return static_cast<CWorkerBinding*>(user); }

// How deep this thread is in the host's callbacks.
thread_local int t_hostCallbackDepth = 0;

// Marks this thread as inside a host callback for the call of `f`.
template <typename Fn, typename... Args>
auto CallHost(Fn f, Args... args) -> decltype(f(args...))
{
    // A counter rather than a flag: when a host callback leads to another on the same thread, the
    // depth goes from 2 back to 1 and the thread still counts as inside. The destructor also
    // lowers it when the call throws.
    struct Depth {
        Depth() { ++t_hostCallbackDepth; }
        ~Depth() { --t_hostCallbackDepth; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
    } depth;
    return f(args...);
}

}  // namespace

// Returns the size needed with the terminating zero, whether or not it copied: "abc" gives 4. A
// null or too small buffer is left untouched, so a caller can ask for the size first.
int CopyOutText(const std::string& text, char* buffer, int size)
{
    const int needed = static_cast<int>(text.size()) + 1;
    if (buffer != nullptr && size >= needed) {
        std::memset(buffer, 0, static_cast<size_t>(size));
        std::memcpy(buffer, text.data(), text.size());
    }
    return needed;
}

// The module part of the code picks the table and the number part the entry; an unknown module or
// number still gives a full text. Code 0x1F is printed as 0x0000001F.
std::string ErrorTableText(unsigned code)
{
    using namespace qln::errors;
    const int module = ModuleOf(code);
    const int number = NumberOf(code);
    const QlnErrorEntry* entry = nullptr;
    if (module == kModuleTestSoftware)
        entry = FindErrorEntry(TestSuiteErrorTable(), number);
    else if (module == kModuleScannerApi)
        entry = FindErrorEntry(LibraryErrorTable(), number);
    else if (module == kModuleScanner)
        entry = FindErrorEntry(ScannerErrorTable(), number);
    char head[64];
    std::snprintf(head, sizeof head, "Error       : 0x%08X\n", code);
    std::string text = head;
    text += "Message     : ";
    text += entry != nullptr && entry->text != nullptr ? entry->text : "Unknown error.";
    return text;
}

CWorkerBinding::CWorkerBinding(std::string programFolder) : m_programFolder(std::move(programFolder)) {}

// The run has to end before the library is released, because the worker uses the block and the
// user pointer of this object until then.
CWorkerBinding::~CWorkerBinding()
{
    CancelAndWaitForRunEnd();
    Unbind();
}

void CWorkerBinding::Unbind()
{
    m_start = nullptr;
    m_cancel = nullptr;
    m_getErrorMessage = nullptr;
    m_isScannerSupported = nullptr;
    m_module.reset();
}

// The members are set only once all four entries are found, so a failed load leaves the binding
// unbound and a later call can try again.
bool CWorkerBinding::Load()
{
    Unbind();
    const std::string path = m_programFolder + kWorkerLibraryName;
    std::string why;
    std::unique_ptr<plat::Module> module = plat::Module::Load(path, &why);
    if (!module) {
        Log_Msg("CWorkerBinding::Load: " + why);
        return false;
    }
    void* isScannerSupported = module->Symbol("IsScannerSupported");
    auto start = module->Function<StartFn>("Start");
    auto cancel = module->Function<CancelFn>("Cancel");
    auto getErrorMessage = module->Function<GetErrorMessageFn>("GetErrorMessage");
    if (!isScannerSupported || !start || !cancel || !getErrorMessage) {
        Log_Msg("CWorkerBinding::Load: an entry is missing in " + path);
        return false;
    }
    m_module = std::move(module);
    m_isScannerSupported = isScannerSupported;
    m_start = start;
    m_cancel = cancel;
    m_getErrorMessage = getErrorMessage;
    return true;
}

// Returns -1 only when the library cannot be loaded. A start refused because of a current run
// returns 0, and the host learns of it through its error callback.
int CWorkerBinding::StartTask(int scannerId, int brandIndex, const char* section, const char* program)
{
    if (IsRunInProgress()) {
        // The worker reads the block while it runs: it stays as it is, and
        // the host hears the refusal the worker itself would give.
        ReportError(kRefused);
        return 0;
    }
    if (!IsBound() && !Load())
        return -1;
    m_block = StartParams{};
    m_block.program = program != nullptr ? program : "";
    m_block.logFolder.clear();
    m_block.section = section != nullptr ? section : "";
    m_block.scannerId = scannerId;
    m_block.onResult = &CWorkerBinding::OnResult;
    m_block.onProgress = &CWorkerBinding::OnProgress;
    m_block.onQuestion = &CWorkerBinding::OnQuestion;
    m_block.onText = &CWorkerBinding::OnText;
    m_block.onWarmUp = nullptr;
    m_block.onTaskError = nullptr;
    m_block.user = this;
    m_block.kind = kStartSection;
    m_block.reserveScanner = 1;
    m_block.keepLogFolder = 1;
    m_block.brandIndex = brandIndex;
    {
        // Set before Start is called, because the worker may report a refusal or the end of the
        // run from inside that call.
        std::lock_guard<std::mutex> lock(m_runLock);
        m_running = true;
        m_starting = true;
        m_startingThread = std::this_thread::get_id();
    }
    m_start(&m_block);
    {
        std::lock_guard<std::mutex> lock(m_runLock);
        // Only the starting mark is cleared: the run may go on after Start returns, and its end
        // comes through the callbacks.
        m_starting = false;
    }
    return 0;
}

void CWorkerBinding::Cancel()
{
    if (const auto cancel = m_cancel.load())
        cancel();
}

bool CWorkerBinding::IsRunInProgress() const
{
    std::lock_guard<std::mutex> lock(m_runLock);
    return m_running;
}

void CWorkerBinding::CancelAndWaitForRunEnd()
{
    std::unique_lock<std::mutex> lock(m_runLock);
    if (!m_running)
        return;
    // The lock is not recursive. If the worker reports the end from inside Cancel, MarkRunEnded
    // takes it on this same thread and would block if it were still held here.
    lock.unlock();
    Cancel();
    lock.lock();
    // The condition covers an end that arrived before the wait began, as well as spurious
    // wake-ups.
    m_runEnded.wait(lock, [this] { return !m_running; });
}

void CWorkerBinding::MarkRunEnded()
{
    std::lock_guard<std::mutex> lock(m_runLock);
    m_running = false;
    m_runEnded.notify_all();
}

// Without the worker library the text comes from the built-in error tables, so a message is
// available even when loading fails.
int CWorkerBinding::GetErrorMessage(unsigned code, char* buffer, int size)
{
    if (!IsBound())
        Load();
    if (m_getErrorMessage != nullptr)
        return m_getErrorMessage(code, buffer, size);
    return CopyOutText(ErrorTableText(code), buffer, size);
}

bool CWorkerBinding::InHostCallback() { return t_hostCallbackDepth > 0; }

void CWorkerBinding::ReportError(int code) const
{
    if (const ErrorOccurredFn f = m_errorOccurred.load())
        CallHost(f, code);
}

void CWorkerBinding::ReportProgress(int value) const
{
    if (const ProgressFn f = m_progress.load())
        CallHost(f, value);
}

void CWorkerBinding::OnResult(void* user, int32_t code)
{
    if (user == nullptr)
        return;
    CWorkerBinding* self = Self(user);
    self->ReportError(code);
    if (code != kRefused)
        return;
    // The worker's refusal ends the run without a final progress. Refused
    // inside Start, the run never began: the host, which waits for this
    // run's end, gets it (the end of a run that began comes from the worker).
    bool refusedAtStart = false;
    {
        // Read before MarkRunEnded, since after it another thread may start a run and set these
        // fields anew. The thread is compared because a refusal from a different thread did not
        // come from inside this Start call.
        std::lock_guard<std::mutex> lock(self->m_runLock);
        refusedAtStart = self->m_starting && self->m_startingThread == std::this_thread::get_id();
    }
    self->MarkRunEnded();
    if (refusedAtStart)
        self->ReportProgress(0);
}

void CWorkerBinding::OnProgress(void* user, int32_t value)
{
    if (user == nullptr)
        return;
    CWorkerBinding* self = Self(user);
    // Only 0 ends the run; other values go straight to the host.
    if (value != 0) {
        self->ReportProgress(value);
        return;
    }
    // The run is over before the host hears of it: a host that starts the
    // next run from its Progress(0) finds no run in progress.
    if (self->m_onRunEnd)
        self->m_onRunEnd();
    self->MarkRunEnded();
    self->ReportProgress(0);
}

bool CWorkerBinding::OnQuestion(void* user, int32_t id)
{
    if (user == nullptr)
        return false;
    const ChangeSheetFn f = Self(user)->m_changeSheet.load();
    // With no host function set, the answer to the question is false.
    return f != nullptr && CallHost(f, id);
}

const char* CWorkerBinding::OnText(void* user, const char* text)
{
    if (user == nullptr)
        return nullptr;
    const NeedIt8RefFn f = Self(user)->m_needIt8Ref.load();
    return f != nullptr ? CallHost(f, user, text) : nullptr;
}
