// A stand-in of the worker library for the service's tests, with the four
// entries the service binds. A run follows the script in QLN_SCRIPTED_WORKER,
// steps separated by ";":
//   progress N   the progress callback with N
//   question ID  the question callback; false cancels the run
//   text T       the text callback; null cancels the run
//   task NAME    a task runs: "task NAME" is appended to QLN_SCRIPTED_WORKER_RECORD
//   sheet        the scanner's status record (through the scanner library the
//                process has loaded) must show a sheet (byte 27 bit 0x20),
//                as the worker checks after a sheet question; else the run
//                is cancelled
//   hold         waits until Cancel is called
// A cancel is seen before every step. The end: the result callback with the
// result of "User cancelled." after a cancel, then progress 0. One run at a
// time, as the worker's own Start: a second start is refused with -1, and so
// is every start while QLN_SCRIPTED_WORKER_REFUSES is set.
#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "errors/ErrorTables.h"
#include "seams/StartParams.h"

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
bool g_busy = false;
bool g_cancel = false;
std::thread g_thread;

void Record(const std::string& line)
{
    const char* path = std::getenv("QLN_SCRIPTED_WORKER_RECORD");
    if (path == nullptr)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fputs((line + "\n").c_str(), f);
        std::fclose(f);
    }
}

// Whether the scanner shows a sheet in its status record.
bool SheetPresent(int scannerId)
{
    using ReadFn = int (*)(int, void*, int, int, int, int*);
    // The loaded scanner library is known by its soname.
    void* library = ::dlopen("libQlnLowLevel64.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        library = ::dlopen("libQlnLowLevel64.so", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        return false;
    bool present = false;
    if (auto read = reinterpret_cast<ReadFn>(::dlsym(library, "scanRead"))) {
        unsigned char status[28] = {};
        int received = 0;
        present = read(scannerId, status, sizeof status, 0x80, 0, &received) == 0 && received >= 28 &&
                  (status[27] & 0x20) != 0 && status[1] != 0;
    }
    ::dlclose(library);
    return present;
}

bool Cancelled()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_cancel;
}

void RunScript(StartParams* block, std::string script)
{
    Record("start program=" + block->program + " section=" + block->section + " scanner=" +
           std::to_string(block->scannerId) + " brand=" + std::to_string(block->brandIndex) +
           " kind=" + std::to_string(block->kind) + " reserve=" + std::to_string(block->reserveScanner) +
           " keep=" + std::to_string(block->keepLogFolder));
    bool cancelled = false;
    std::istringstream steps(script);
    for (std::string step; std::getline(steps, step, ';');) {
        if (Cancelled()) {
            cancelled = true;
            break;
        }
        const size_t blank = step.find(' ');
        const std::string word = step.substr(0, blank);
        const std::string value = blank == std::string::npos ? std::string() : step.substr(blank + 1);
        if (word == "progress") {
            block->onProgress(block->user, std::atoi(value.c_str()));
        } else if (word == "question") {
            if (!block->onQuestion(block->user, std::atoi(value.c_str()))) {
                Record("question declined");
                cancelled = true;
                break;
            }
        } else if (word == "text") {
            const char* answer = block->onText(block->user, value.c_str());
            if (answer == nullptr) {
                Record("text unanswered");
                cancelled = true;
                break;
            }
            Record("text answer " + std::string(answer));
        } else if (word == "sheet") {
            if (!SheetPresent(block->scannerId)) {
                Record("no sheet");
                cancelled = true;
                break;
            }
            Record("sheet in");
        } else if (word == "task") {
            Record("task " + value);
        } else if (word == "hold") {
            std::unique_lock<std::mutex> lock(g_lock);
            g_changed.wait(lock, [] { return g_cancel; });
        }
    }
    if (cancelled || Cancelled())
        block->onResult(block->user, static_cast<int32_t>(ToQlnResult(120)));
    Record("end");
    block->onProgress(block->user, 0);
    std::lock_guard<std::mutex> lock(g_lock);
    g_busy = false;
}

// The run's thread ends before the library goes.
struct Joiner {
    ~Joiner()
    {
        if (g_thread.joinable())
            g_thread.join();
    }
} g_joiner;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void Start(StartParams* block)
{
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_busy || std::getenv("QLN_SCRIPTED_WORKER_REFUSES") != nullptr) {
            block->onResult(block->user, -1);
            return;
        }
        g_busy = true;
        g_cancel = false;
    }
    if (g_thread.joinable())
        g_thread.join();
    const char* script = std::getenv("QLN_SCRIPTED_WORKER");
    g_thread = std::thread(RunScript, block, std::string(script != nullptr ? script : ""));
}

__attribute__((visibility("default"))) void Cancel()
{
    Record("cancel");
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_busy) {
        g_cancel = true;
        g_changed.notify_all();
    }
}

__attribute__((visibility("default"))) int32_t GetErrorMessage(uint32_t code, char* buffer, int32_t size)
{
    char text[64];
    std::snprintf(text, sizeof text, "scripted worker: 0x%08X", code);
    const auto needed = static_cast<int32_t>(std::strlen(text) + 1);
    if (buffer != nullptr && size >= needed)
        std::memcpy(buffer, text, static_cast<size_t>(needed));
    return needed;
}

__attribute__((visibility("default"))) bool IsScannerSupported(StartParams*) { return true; }

}  // extern "C"
