// Asking the scanner library for its own message of a sense code.
//
// The scanner library is optional: when it is not installed, or is of a kind
// without the message entry, every question is answered "not available" and
// the caller uses its own texts.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat {
class Module;
}

namespace faultlex {

inline constexpr const char* kScannerLibraryFile = "libQlnLowLevel64.so";
inline constexpr const char* kScannerMessageEntry = "scanGetErrorMessage";
// The scanner library's message entry writes at most this many bytes,
// terminating zero included.
inline constexpr int kScannerMessageCapacity = 256;

class ScannerMessageSource {
public:
    virtual ~ScannerMessageSource() = default;
    // The library's non-empty message for the sense code, or nothing when the
    // library, its entry or a text for the code is not available. Callable from
    // any thread.
    virtual std::optional<std::string> ErrorMessage(int sense) = 0;
};

// Loads the scanner library on the first question, by absolute path from the
// first folder that holds it (never through the loader's search path), and
// keeps it loaded for the life of the process. Only the loading is guarded;
// the questions run unlocked, as the library's message entry takes no lock.
class ScannerLibraryBinding final : public ScannerMessageSource {
public:
    explicit ScannerLibraryBinding(std::vector<std::string> folders);
    ~ScannerLibraryBinding() override;
    std::optional<std::string> ErrorMessage(int sense) override;

    // Whether the library and its entry were found (loads on first call).
    bool Available();

private:
    // The scanner library's own type of the entry (QlnLowLevel.h): a call
    // through another function type is undefined.
    using MessageEntry = uint32_t (*)(int sense, char* buffer, int length);
    void LoadOnce();

    std::vector<std::string> m_folders;
    std::once_flag m_loaded;
    plat::Module* m_module = nullptr;  // never unloaded
    MessageEntry m_entry = nullptr;
};

}  // namespace faultlex
