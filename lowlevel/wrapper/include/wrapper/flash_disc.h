// One flash file on disc: the content of a scanner's special flash kept on the
// PC as a sequence of named entries ("<name> <size>\r\n", size raw bytes, "\r\n").
//
// Every operation opens the file, works and closes it again. A write or a
// removal builds the new file beside the old one (same folder), flushes it to
// the disc and renames it over the old one, so a crash or a killed process
// leaves either the old or the new file, never a mix and never none.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "errors/QlnResult.h"

namespace qln::lowlevel {

// The library's result code for an error of this file: module 0x33, category
// "development correctable".
constexpr int FlashDiscError(uint16_t number) {
    return static_cast<int>(qln::errors::MakeQlnResult(0x33, number, qln::errors::kDevelopmentCorrectable));
}

inline constexpr int kFlashWriteOpenFailed = FlashDiscError(47);
inline constexpr int kFlashWriteFailed = FlashDiscError(48);
inline constexpr int kFlashWriteInvalidOffset = FlashDiscError(49);
inline constexpr int kFlashWriteOpenReadFailed = FlashDiscError(50);
inline constexpr int kFlashWriteReadOnly = FlashDiscError(51);
inline constexpr int kFlashWriteTempOpenFailed = FlashDiscError(52);
inline constexpr int kFlashWriteTempFailed = FlashDiscError(53);
inline constexpr int kFlashWriteReadFailed = FlashDiscError(54);
inline constexpr int kFlashWriteUnexpectedOffset = FlashDiscError(55);
inline constexpr int kFlashWriteSeekFailed = FlashDiscError(56);
inline constexpr int kFlashClearOpenFailed = FlashDiscError(59);
inline constexpr int kFlashClearTempOpenFailed = FlashDiscError(60);
inline constexpr int kFlashClearSeekFailed = FlashDiscError(61);
inline constexpr int kFlashClearTempFailed = FlashDiscError(62);
inline constexpr int kFlashClearReadFailed = FlashDiscError(63);
inline constexpr int kFlashSizeSeekFailed = FlashDiscError(64);
inline constexpr int kFlashReadUnknown = FlashDiscError(65);
inline constexpr int kFlashReadOpenFailed = FlashDiscError(66);
inline constexpr int kFlashReadInvalidOffset = FlashDiscError(67);
inline constexpr int kFlashReadSeekFailed = FlashDiscError(68);
inline constexpr int kFlashReadFailed = FlashDiscError(69);
inline constexpr int kFlashReadBufferFailed = FlashDiscError(70);

// Entry names longer than this (or holding white space) cannot be stored.
inline constexpr size_t kFlashEntryNameMax = 99;
inline constexpr char kTimestampEntry[] = "TIMESTAMP";

// Name of a special-flash data type: 0 "eLPF", 1 "eRest", 2 "eSF", 3 "eFSLP",
// 4 "eAll", 15 "eHeaders", 16 "eAllInclHeaders", anything else "UNKNOWN (<n>)"
// (which holds a blank and so never names an entry).
std::string SpecialFlashDataTypeName(int type);

// True for a name that an entry header can hold: 1..99 characters, no white space.
bool IsValidFlashEntryName(const std::string& name);

// Points inside a rewrite at which a test may stop the process.
enum class FlashDiscHookPoint {
    kTempPartlyWritten,  // the temporary file holds part of the new content
    kBeforeRename,       // the temporary file is complete and on the disc
    kAfterRename,        // the new file has replaced the old one
};
// Test hook (null: none). Called on the writing thread.
void SetFlashDiscHook(void (*hook)(FlashDiscHookPoint point));

class CFlashDisc {
public:
    using LogFn = std::function<void(const std::string& text)>;

    CFlashDisc() = default;

    const std::string& Path() const { return m_path; }
    void SetPath(const std::string& path) { m_path = path; }
    // Where the messages go (the pipeline log of the scanner being served);
    // empty: nowhere.
    void SetLogTarget(LogFn log) { m_log = std::move(log); }
    // A line through the log target (nothing without one).
    void LogText(const std::string& text) {
        if (m_log)
            m_log(text);
    }
    bool IsGlobal() const { return m_global; }
    void SetGlobal(bool global) { m_global = global; }

    // size of the entry (0 when the file or the entry is absent); 0 or 64.
    int GetSFSize(const std::string& name, uint32_t& size);
    int GetSFSize(int type, uint32_t& size);
    // Up to count bytes of the entry from offset; 0 or 65..69.
    int ReadSFPart(const std::string& name, uint8_t* buffer, int offset, int count, int& read);
    int ReadSFPart(int type, uint8_t* buffer, int offset, int count, int& read);
    // Writes length bytes at offset of the entry's data: offset 0 rewrites the
    // entry, offset = old size appends to it; 0 or 47..56.
    int WriteSFPart(const std::string& name, const uint8_t* data, int offset, int length);
    int WriteSFPart(int type, const uint8_t* data, int offset, int length);
    // Removes every entry of the type; 0 or 59..63.
    int ClearSF(int type);
    int ClearSF(const std::string& name);
    // The time stamp text: at most count - 1 bytes of the "TIMESTAMP" entry
    // followed by a zero byte, all inside the count bytes of the buffer.
    int ReadTimestamp(uint8_t* buffer, int count, int& read);
    // Light-cycle and flash number from the file name ("..._<cycle>_<flash>_<pos>.txt");
    // both 0 and the global flag set when the name carries none.
    void ParseFileNumbers(int& first, int& second);

private:
    void Log(const char* format, const std::string& path);
    int Rewrite(const std::string& name, const uint8_t* data, int offset, int length, bool clear);

    std::string m_path;
    LogFn m_log;
    bool m_global = false;
};

}  // namespace qln::lowlevel
