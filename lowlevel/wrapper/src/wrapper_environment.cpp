/*
 * Holds the environment that wrappers ask about their surroundings, with default answers where
 * none is installed. The defaults report no pipeline, no configuration manager and no factory
 * station, which also keeps CScannerWrapperFile from forwarding flash commands. WrapperEnvironment
 * returns the installed object or else one static default.
 */
#include "wrapper/wrapper_environment.h"

#include <atomic>

#include "core/handle_table.h"
#include "core/trace_stream.h"

namespace qln::lowlevel {
namespace {

std::atomic<IWrapperEnvironment*> g_environment{nullptr};

}  // namespace

int IWrapperEnvironment::SimulationType(int) { return 0; }
bool IWrapperEnvironment::HasPipeline(int) { return false; }
int IWrapperEnvironment::ScanMode(int) { return kScanModeCombined; }
bool IWrapperEnvironment::HasInputRawFile(int) { return false; }
bool IWrapperEnvironment::HasConfigurationManager(int) { return false; }
bool IWrapperEnvironment::SupportsKeepAlive(int) { return false; }
bool IWrapperEnvironment::SupportsFlashFilesOnDisc(int) { return false; }

// Errors are traced at level 1, other lines at level 3.
void IWrapperEnvironment::PipelineLog(int n, bool isError, const std::string& text, std::optional<int> value) {
    // Without a pipeline library the lines go to the library's trace.
    if (value)
        TraceLine(isError ? 1 : 3, " [", n, "]", text, " ", *value);
    else
        TraceLine(isError ? 1 : 3, " [", n, "]", text);
}

int IWrapperEnvironment::OpenCount(int) { return 0; }
uint64_t IWrapperEnvironment::CloseCount(int) { return 0; }
bool IWrapperEnvironment::DataProcessingOn() { return true; }
bool IWrapperEnvironment::ScanningApplicationFlag() { return false; }
int IWrapperEnvironment::ApiHandleOf(int n) { return ScannerHandleTable().ConvertToApiScannerHandle(n); }
bool IWrapperEnvironment::FactoryStation() { return false; }

// Being static, the lock is one for all objects that use this default, not one per object.
CThreadLock& IWrapperEnvironment::ApiLock() {
    static CThreadLock lock;
    return lock;
}

IWrapperEnvironment& WrapperEnvironment() {
    static IWrapperEnvironment defaults;
    IWrapperEnvironment* installed = g_environment.load(std::memory_order_acquire);
    return installed ? *installed : defaults;
}

// The pointer is not owned and must stay valid while in use; null returns to the defaults.
void SetWrapperEnvironment(IWrapperEnvironment* environment) {
    g_environment.store(environment, std::memory_order_release);
}

}  // namespace qln::lowlevel
