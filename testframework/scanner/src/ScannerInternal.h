// Helpers shared by the CScanner sources.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "binding/ScanFwd.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "platform/regular_file.h"

namespace scannerimpl {

// The last ASC of a scanner's failed command, with a network scanner's lost
// connection (a socket's error number there) as the library's lost
// connection, its code and text, whichever command saw it first.
int RealAsc(int handle);
// Whether a command's result is the library's lost connection, in its own
// code or as the system-error form of a socket's lost connection.
bool IsLostConnectionResult(int result);

inline constexpr int kCheckCondition = 2;
inline constexpr int kBusy = -1001;             // the device is held (QLN_SCAN_DEVICE_LOCK_FAILED)
inline constexpr int kParameterError = -100;
inline constexpr int kEFail = static_cast<int>(0x80004005u);
inline constexpr int kStatusType = 128;
inline constexpr int kTextCommandType = 240;
inline constexpr int kTextCommandQualifier = 16;

inline uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t BE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline void PutBE16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void PutBE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline uint64_t NowMs() { return plat::CurrentClock().NowMs(); }
inline void Sleep(uint32_t ms) { plat::SleepMs(ms); }
inline int ElapsedSeconds(uint64_t start) { return static_cast<int>((NowMs() - start) / 1000); }

// A stdio stream closed when it goes.
struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A data file to read: taken only when it is a regular file, so that a FIFO
// or a folder in its place is refused at once.
inline File OpenForReading(const std::string& path) { return File(plat::OpenRegularFileStream(path)); }

// Bytes of a regular file, -1 when unknown.
inline int64_t FileSize(std::FILE* f)
{
    struct stat st {};
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}
// A suite error number as a result code.
inline int Error(int number) { return static_cast<int>(ToQlnResult(number)); }

}  // namespace scannerimpl
