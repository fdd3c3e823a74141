// The binding of the worker library: loaded by absolute path on the first
// worker-style run, four entries bound by name, the start block filled for
// each run, and the worker's callbacks turned into the host's four.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "seams/StartParams.h"

namespace plat {
class Module;
}

class CWorkerBinding {
public:
    using ErrorOccurredFn = void (*)(int code);
    using ProgressFn = void (*)(int value);
    using ChangeSheetFn = bool (*)(int id);
    using NeedIt8RefFn = const char* (*)(void* user, const char* text);

    static constexpr char kWorkerLibraryName[] = "libFidelloWorker.so";

    // programFolder ends in "/": where the worker library is looked for.
    explicit CWorkerBinding(std::string programFolder);
    // Cancels a run still going and waits for its end before the library goes.
    ~CWorkerBinding();
    CWorkerBinding(const CWorkerBinding&) = delete;
    CWorkerBinding& operator=(const CWorkerBinding&) = delete;

    // Frees a library loaded before, loads it anew and binds the four entries;
    // false (nothing kept) when the file or an entry is missing.
    bool Load();
    bool IsBound() const { return m_module != nullptr; }
    // 0 when the worker's Start was called (or, while a run is in progress, the
    // refusal was reported as ErrorOccurred(-1)); -1 when the library cannot
    // be bound.
    int StartTask(int scannerId, int brandIndex, const char* section, const char* program);
    // The worker's Cancel when it is bound.
    void Cancel();
    // From a start to the worker's final Progress(0).
    bool IsRunInProgress() const;
    // Cancels a run in progress and waits for its final Progress(0).
    void CancelAndWaitForRunEnd();
    // The worker's text of a result code by the length protocol; binds the
    // library first when needed, and without it takes the text from the
    // error tables.
    int GetErrorMessage(unsigned code, char* buffer, int size);

    void SetErrorOccurred(ErrorOccurredFn f) { m_errorOccurred = f; }
    void SetProgress(ProgressFn f) { m_progress = f; }
    void SetChangeSheet(ChangeSheetFn f) { m_changeSheet = f; }
    void SetNeedIt8Ref(NeedIt8RefFn f) { m_needIt8Ref = f; }
    // Called on the worker's thread when a started run has ended, before the
    // run counts as over and before the host hears Progress(0). Set before
    // the first run.
    void SetRunEndHook(std::function<void()> hook) { m_onRunEnd = std::move(hook); }
    // The host's callbacks, called from the service's own paths; nothing when unset.
    void ReportError(int code) const;
    void ReportProgress(int value) const;
    ErrorOccurredFn ErrorOccurred() const { return m_errorOccurred.load(); }
    ProgressFn Progress() const { return m_progress.load(); }
    // Whether this thread is inside one of the host's callbacks, called by
    // this library: a host that closes the library from there would free
    // what the caller of its callback still uses.
    static bool InHostCallback();

    // The four callbacks of the start block; user is this binding.
    static void OnResult(void* user, int32_t code);
    static void OnProgress(void* user, int32_t value);
    static bool OnQuestion(void* user, int32_t id);
    static const char* OnText(void* user, const char* text);

    const StartParams& StartBlock() const { return m_block; }

private:
    void Unbind();
    void MarkRunEnded();

    std::string m_programFolder;
    std::unique_ptr<plat::Module> m_module;
    StartParams m_block;
    void (*m_start)(StartParams*) = nullptr;
    // CancelTest may come from another host thread.
    std::atomic<void (*)()> m_cancel{nullptr};
    int32_t (*m_getErrorMessage)(uint32_t, char*, int32_t) = nullptr;
    void* m_isScannerSupported = nullptr;
    std::atomic<ErrorOccurredFn> m_errorOccurred{nullptr};
    std::atomic<ProgressFn> m_progress{nullptr};
    std::atomic<ChangeSheetFn> m_changeSheet{nullptr};
    std::atomic<NeedIt8RefFn> m_needIt8Ref{nullptr};
    std::function<void()> m_onRunEnd;

    mutable std::mutex m_runLock;
    std::condition_variable m_runEnded;
    bool m_running = false;
    // The host thread while it is inside the worker's Start: a refusal there
    // ends the run before it began.
    bool m_starting = false;
    std::thread::id m_startingThread;
};

// The text of a result code from the error tables of the test suite, the
// scanner library and the scanner (the fallback of GetErrorMessage).
std::string ErrorTableText(unsigned code);
// The length protocol: text length + 1; the buffer, when it holds that much,
// is zeroed over its whole size and gets the text.
int CopyOutText(const std::string& text, char* buffer, int size);
