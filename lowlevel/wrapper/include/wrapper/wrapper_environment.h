// What the scanner wrapper reads of the rest of the library: the pipeline
// record of a local scanner number, the entries' open counts and switches, the
// handle map and the API lock. The library's entries install the real answers
// with SetWrapperEnvironment(); the default answers describe a library without
// pipelines (every command goes to the scanner, nothing is kept alive).
//
// Calls come from the entries' threads (inside the API lock) and from the
// keep-alive thread; the keep-alive thread asks the pipeline questions only
// while it holds ApiLock().
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "lowlevel/settings/locks.h"

namespace qln::lowlevel {

// Scan modes of a pipeline record.
inline constexpr int kScanModeCombined = 0;
inline constexpr int kScanModeRaw = 1;
inline constexpr int kScanModeConversion = 2;

class IWrapperEnvironment {
public:
    virtual ~IWrapperEnvironment() = default;

    // Pipeline record of local number n (0..100; other numbers: no record).
    virtual int SimulationType(int n);          // 0: a real scanner
    virtual bool HasPipeline(int n);            // the record holds a pipeline object
    virtual int ScanMode(int n);                // kScanMode...
    virtual bool HasInputRawFile(int n);        // the pipeline takes its data from a raw scan file
    virtual bool HasConfigurationManager(int n);
    // The configuration manager's answers; false without one.
    virtual bool SupportsKeepAlive(int n);
    virtual bool SupportsFlashFilesOnDisc(int n);
    // A line of the scanner's pipeline log; value: the number that goes with the text.
    virtual void PipelineLog(int n, bool isError, const std::string& text, std::optional<int> value);

    // The entries' open count of local number n.
    virtual int OpenCount(int n);
    // How often local number n was closed (its open count went back to 0):
    // work that let go of the API lock compares it when it has the lock
    // again, so that it never reaches a scanner that was closed, or closed
    // and opened again, meanwhile.
    virtual uint64_t CloseCount(int n);
    // The data-processing switch (on until a client switches it off).
    virtual bool DataProcessingOn();
    // Set while a client opened the library as the scanning application.
    virtual bool ScanningApplicationFlag();
    // API handle of local number n; n itself when no handle maps to it.
    virtual int ApiHandleOf(int n);
    // The library's factory-station setting.
    virtual bool FactoryStation();
    // The API lock of the entries (recursive).
    virtual CThreadLock& ApiLock();
};

// The process's environment: the installed one, else the defaults.
IWrapperEnvironment& WrapperEnvironment();
// Installs the environment (not owned; null restores the defaults).
void SetWrapperEnvironment(IWrapperEnvironment* environment);

}  // namespace qln::lowlevel
