// Raw transfers between the library and one area of a scanner's special
// flash: stored size, chunked reads and writes in the form the scanner's
// interface level asks for, one retry after waiting for the scanner, erases,
// and submitting and awaiting the writes of scanners that take them
// asynchronously. Results are the library's API result codes (0, 2 check
// condition, negative; -115 for the errors of this layer).
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "specialflash/sf_format.h"

namespace qln::lowlevel::sf {

// The scanner commands the special-flash code needs. The library implements
// it over its internal entries (LibraryScannerCommands); tests over the
// emulator or a scripted scanner.
class ISFScanner {
public:
    virtual ~ISFScanner() = default;
    virtual int ReadBuffer(uint8_t bufferId, int offset, void* data, int length) = 0;
    virtual int WriteBuffer(uint8_t bufferId, int offset, const void* data, int length) = 0;
    virtual int Read(uint8_t dataType, uint16_t qualifier, void* data, int length, int* received) = 0;
    virtual int Send(uint8_t dataType, uint16_t qualifier, const void* data, int length) = 0;
    virtual int InquiryPage(uint8_t page, void* data, int length) = 0;
    virtual int SendDiagnostic(const void* data, int length) = 0;
    virtual int ReserveUnit() = 0;
    // Reserves when not reserved yet; `reservedNow` tells whether this call did.
    virtual int ReserveIfRequired(bool& reservedNow) = 0;
    virtual int ReleaseUnit() = 0;
    virtual int GetLastAsc() = 0;
    virtual void SetLastAsc(int asc) = 0;
    // Waits up to `seconds` for the scanner (and its paper) to be ready.
    virtual bool WaitReady(int seconds) = 0;
};

using LogFn = std::function<void(const std::string& text, bool error)>;

class CSpecialFlashTransfer {
public:
    // `level`: the scanner's interface level (-1 closed, 0, 1, 2).
    CSpecialFlashTransfer(ISFScanner& scanner, int level, LogFn log = {});

    int Level() const { return m_level; }
    void SetLevel(int level) { m_level = level; }
    ISFScanner& Scanner() { return m_scanner; }
    void Log(const std::string& text, bool error = false) const;

    int ReadCurrentlyStoredSizeSpecialFlash(int area, int64_t& size);
    // Returns the result, or the sense code of a failed read (a sense of 0
    // still counts as a failure: the chunk was not read).
    int ReadSpecialFlashChunk(uint8_t* buffer, int offset, int length, uint8_t bufferId);
    int WriteSpecialFlashChunk(const uint8_t* data, int offset, int length);
    int ReadSpecialFlashTryOnce(int area, uint8_t* buffer, int count);
    int ReadSpecialFlash(int area, uint8_t* buffer, int count);
    int WriteSpecialFlashTryOnce(int area, const uint8_t* data, int count, bool submit);
    int WriteSpecialFlashWithRetry(int area, const uint8_t* data, int count, bool submit);
    int SubmitSFWrites();
    int WaitForSFWritesToFinish(int seconds);
    int ActuallyEraseSpecialFlash(int area);
    int ActuallyEraseListOfSpecialFlash(const std::array<uint8_t, kAreaCount>& selection);

    static void FillAreaSelection(std::array<uint8_t, kAreaCount>& selection, uint8_t value) { selection.fill(value); }

private:
    int Control(std::span<const uint8_t> command, int offsetField);
    int Release(bool reservedNow, int result);

    ISFScanner& m_scanner;
    int m_level;
    LogFn m_log;
};

}  // namespace qln::lowlevel::sf
