#include "wrapper/flash_disc.h"

#include "platform/atomic_file.h"
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qln::lowlevel {
namespace {

constexpr size_t kCopyPiece = 0x8000;
constexpr size_t kMaxLogText = 249;

std::atomic<void (*)(FlashDiscHookPoint)> g_hook{nullptr};

void RunHook(FlashDiscHookPoint point) {
    if (auto hook = g_hook.load(std::memory_order_acquire))
        hook(point);
}

// Reads a flash file from its start: headers, skips and data pieces, with every
// length checked against what the file really holds.
class EntryReader {
public:
    explicit EntryReader(const std::string& path) {
        struct stat st {};
        int err = 0;
        m_fd = plat::OpenRegularFileForRead(path, st, err);
        if (m_fd < 0)
            return;
        m_fileSize = static_cast<uint64_t>(st.st_size);
    }
    ~EntryReader() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    uint64_t Remaining() const { return m_fileSize - m_pos; }

    // One header "<name> <size>\r\n". False at the end of the file and for
    // anything that is not a complete header; the position then stays at its
    // start, so that the rest of the file can still be carried over unchanged.
    bool ReadHeader(std::string& name, uint32_t& size) {
        const uint64_t start = m_pos;
        // Longest header: 99 name characters, blank, 10 digits, CR LF.
        uint8_t text[kFlashEntryNameMax + 14];
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof(text), Remaining()));
        if (want == 0 || !ReadAt(start, text, want))
            return false;
        size_t i = 0;
        // A zero byte ends the name just as white space does, and a name must
        // end in a blank: a zero inside the name marks the file as damaged here.
        while (i < want && !std::isspace(text[i]) && text[i] != 0 && i < kFlashEntryNameMax + 1)
            ++i;
        if (i == 0 || i > kFlashEntryNameMax || i >= want || text[i] != ' ')
            return false;
        name.assign(reinterpret_cast<const char*>(text), i);
        ++i;
        uint64_t value = 0;
        size_t digits = 0;
        while (i < want && std::isdigit(text[i]) && digits < 10) {
            value = value * 10 + static_cast<uint64_t>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || value > 0x7FFFFFFFu || i + 1 >= want || text[i] != '\r' || text[i + 1] != '\n')
            return false;
        size = static_cast<uint32_t>(value);
        m_pos = start + i + 2;
        return true;
    }

    // Moves forward; false (position unchanged) when the file is shorter.
    bool Skip(uint64_t bytes) {
        if (bytes > Remaining())
            return false;
        m_pos += bytes;
        return true;
    }

    // Exactly n bytes from the current position.
    bool Read(uint8_t* out, size_t n) {
        if (n > Remaining() || !ReadAt(m_pos, out, n))
            return false;
        m_pos += n;
        return true;
    }

    // Up to n bytes; the count read.
    size_t ReadSome(uint8_t* out, size_t n) {
        n = static_cast<size_t>(std::min<uint64_t>(n, Remaining()));
        const size_t done = ReadUpTo(m_pos, out, n);
        m_pos += done;
        return done;
    }

private:
    // Up to n bytes from `at`; fewer only at an error or the file's end.
    size_t ReadUpTo(uint64_t at, uint8_t* out, size_t n) {
        size_t done = 0;
        while (done < n) {
            ssize_t r = ::pread(m_fd, out + done, n - done, static_cast<off_t>(at + done));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            done += static_cast<size_t>(r);
        }
        return done;
    }
    bool ReadAt(uint64_t at, uint8_t* out, size_t n) { return ReadUpTo(at, out, n) == n; }

    int m_fd = -1;
    uint64_t m_fileSize = 0;
    uint64_t m_pos = 0;
};

// The new content of a flash file, written beside it and renamed over it.
class TempFile {
public:
    explicit TempFile(const std::string& target) : m_file(target) {}

    bool IsOpen() const { return m_file.IsOpen(); }
    const std::string& Name() const { return m_file.TempPath(); }

    bool Write(const void* data, size_t n) { return m_file.Write(data, n); }
    // The name goes out with its length: every byte of it, none beyond.
    bool WriteHeader(const std::string& name, int size) {
        if (!IsValidFlashEntryName(name) || size < 0)
            return false;
        const std::string header = name + ' ' + std::to_string(size) + "\r\n";
        return Write(header.data(), header.size());
    }

    // Flush to the disc, rename over the target, make the rename durable.
    bool Commit() {
        if (!m_file.Finish())
            return false;
        RunHook(FlashDiscHookPoint::kBeforeRename);
        if (!m_file.Install())
            return false;
        RunHook(FlashDiscHookPoint::kAfterRename);
        return true;
    }

private:
    plat::AtomicFile m_file;
};

enum class CopyResult { kOk, kReadFailed, kWriteFailed };

CopyResult CopyBytes(EntryReader& in, TempFile& out, uint64_t bytes) {
    std::vector<uint8_t> piece(kCopyPiece);
    while (bytes > 0) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(bytes, kCopyPiece));
        if (!in.Read(piece.data(), n))
            return CopyResult::kReadFailed;
        if (!out.Write(piece.data(), n))
            return CopyResult::kWriteFailed;
        bytes -= n;
    }
    return CopyResult::kOk;
}

CopyResult CopyRest(EntryReader& in, TempFile& out) { return CopyBytes(in, out, in.Remaining()); }

bool IsReadOnly(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // The owner's write bit is the file's read-only mark (also for root, whom
    // access() would let write anyway).
    return (st.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string SpecialFlashDataTypeName(int type) {
    struct Row {
        int type;
        const char* name;
    };
    static constexpr Row kNames[] = {
        {0, "eLPF"}, {1, "eRest"}, {2, "eSF"}, {3, "eFSLP"}, {4, "eAll"}, {15, "eHeaders"}, {16, "eAllInclHeaders"},
    };
    for (const Row& row : kNames)
        if (row.type == type)
            return row.name;
    return "UNKNOWN (" + std::to_string(type) + ")";
}

bool IsValidFlashEntryName(const std::string& name) {
    if (name.empty() || name.size() > kFlashEntryNameMax)
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '\0'; });
}

void SetFlashDiscHook(void (*hook)(FlashDiscHookPoint point)) { g_hook.store(hook, std::memory_order_release); }

void CFlashDisc::Log(const char* format, const std::string& path) {
    if (!m_log)
        return;
    char text[kMaxLogText + 1];
    std::snprintf(text, sizeof(text), format, path.c_str());
    m_log(text);
}

int CFlashDisc::GetSFSize(int type, uint32_t& size) { return GetSFSize(SpecialFlashDataTypeName(type), size); }

int CFlashDisc::GetSFSize(const std::string& name, uint32_t& size) {
    size = 0;
    EntryReader in(m_path);
    if (!in.IsOpen())
        return 0;
    std::string entry;
    uint32_t entrySize = 0;
    while (in.ReadHeader(entry, entrySize)) {
        if (entry == name) {
            size = entrySize;
            return 0;
        }
        if (!in.Skip(uint64_t{entrySize} + 2)) {
            Log("cant seek Flashfile %s!", m_path);
            return kFlashSizeSeekFailed;
        }
    }
    return 0;
}

int CFlashDisc::ReadSFPart(int type, uint8_t* buffer, int offset, int count, int& read) {
    return ReadSFPart(SpecialFlashDataTypeName(type), buffer, offset, count, read);
}

int CFlashDisc::ReadSFPart(const std::string& name, uint8_t* buffer, int offset, int count, int& read) {
    EntryReader in(m_path);
    if (!in.IsOpen())
        return kFlashReadOpenFailed;
    read = 0;
    std::string entry;
    uint32_t size = 0;
    while (in.ReadHeader(entry, size)) {
        if (entry != name) {
            if (!in.Skip(uint64_t{size} + 2)) {
                Log("cant seek Flashfile %s!", m_path);
                return kFlashReadSeekFailed;
            }
            continue;
        }
        if (offset < 0 || static_cast<uint32_t>(offset) >= size)
            return kFlashReadInvalidOffset;
        if (!in.Skip(static_cast<uint64_t>(offset))) {
            Log("cant seek Flashfile %s!", m_path);
            return kFlashReadSeekFailed;
        }
        const uint32_t wanted = std::min<uint32_t>(size - static_cast<uint32_t>(offset),
                                                   static_cast<uint32_t>(std::max(count, 0)));
        if (wanted > 0 && buffer == nullptr)
            return kFlashReadUnknown;
        read = static_cast<int>(in.ReadSome(buffer, wanted));
        return static_cast<uint32_t>(read) < wanted ? kFlashReadFailed : 0;
    }
    return kFlashReadUnknown;
}

int CFlashDisc::ReadTimestamp(uint8_t* buffer, int count, int& read) {
    read = 0;
    if (buffer == nullptr || count <= 0)
        return kFlashReadUnknown;
    int result = ReadSFPart(kTimestampEntry, buffer, 0, count - 1, read);
    if (result == 0)
        buffer[read] = 0;
    return result;
}

int CFlashDisc::WriteSFPart(int type, const uint8_t* data, int offset, int length) {
    return WriteSFPart(SpecialFlashDataTypeName(type), data, offset, length);
}

int CFlashDisc::WriteSFPart(const std::string& name, const uint8_t* data, int offset, int length) {
    if (!IsValidFlashEntryName(name) || length < 0 || (length > 0 && data == nullptr)) {
        Log("error write Flashfile %s!", m_path);
        return kFlashWriteFailed;
    }
    if (!FileExists(m_path)) {
        if (offset != 0) {
            // The new file stays empty, as a failed first write always left it.
            const size_t slash = m_path.find_last_of('/');
            const mode_t mode = plat::NewFileMode(slash == std::string::npos ? "." : m_path.substr(0, slash));
            int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
            if (fd < 0) {
                Log("Can't open %s for writing!", m_path);
                return kFlashWriteOpenFailed;
            }
            ::fchmod(fd, mode);
            ::close(fd);
            Log("Flashfile %s start on offset!=0!", m_path);
            return kFlashWriteInvalidOffset;
        }
        // Even the first version is built aside: a crash never leaves half an entry.
        TempFile out(m_path);
        if (!out.IsOpen()) {
            Log("Can't open %s for writing!", m_path);
            return kFlashWriteOpenFailed;
        }
        if (!out.WriteHeader(name, length) || !out.Write(data, static_cast<size_t>(length))) {
            Log("error write Flashfile %s!", m_path);
            return kFlashWriteFailed;
        }
        RunHook(FlashDiscHookPoint::kTempPartlyWritten);
        if (!out.Write("\r\n", 2) || !out.Commit()) {
            Log("error write Flashfile %s!", m_path);
            return kFlashWriteFailed;
        }
        return 0;
    }
    if (IsReadOnly(m_path)) {
        Log("Flashfile %s is readonly!", m_path);
        return kFlashWriteReadOnly;
    }
    return Rewrite(name, data, offset, length, false);
}

int CFlashDisc::ClearSF(int type) { return ClearSF(SpecialFlashDataTypeName(type)); }

int CFlashDisc::ClearSF(const std::string& name) {
    return Rewrite(name, nullptr, 0, 0, true);
}

// The rewrite shared by a write into an existing file and a removal.
int CFlashDisc::Rewrite(const std::string& name, const uint8_t* data, int offset, int length, bool clear) {
    const int eOpen = clear ? kFlashClearOpenFailed : kFlashWriteOpenReadFailed;
    const int eTemp = clear ? kFlashClearTempOpenFailed : kFlashWriteTempOpenFailed;
    const int eWrite = clear ? kFlashClearTempFailed : kFlashWriteTempFailed;
    const int eRead = clear ? kFlashClearReadFailed : kFlashWriteReadFailed;
    const int eSeek = clear ? kFlashClearSeekFailed : kFlashWriteSeekFailed;

    EntryReader in(m_path);
    if (!in.IsOpen()) {
        Log("Can't open %s for reading!", m_path);
        return eOpen;
    }
    TempFile out(m_path);
    if (!out.IsOpen()) {
        Log("Can't open tmp %s for writing!", out.Name());
        return eTemp;
    }

    auto copyFailed = [&](CopyResult r) {
        if (r == CopyResult::kReadFailed)
            Log("Can't read %s!", m_path);
        else
            Log("error write Flashfile %s!", m_path);
        return r == CopyResult::kReadFailed ? eRead : eWrite;
    };

    std::string entry;
    uint32_t size = 0;
    bool found = false;
    bool removed = false;
    while (in.ReadHeader(entry, size)) {
        if (entry == name) {
            if (!clear) {
                found = true;
                break;
            }
            if (!in.Skip(uint64_t{size} + 2)) {
                Log("cant seek Flashfile %s!", m_path);
                return eSeek;
            }
            removed = true;
            continue;
        }
        if (!out.WriteHeader(entry, static_cast<int>(size))) {
            Log("error write Flashfile %s!", m_path);
            return eWrite;
        }
        if (CopyResult r = CopyBytes(in, out, uint64_t{size} + 2); r != CopyResult::kOk)
            return copyFailed(r);
    }

    if (clear) {
        // Nothing of the type is there: the file stays as it is.
        if (!removed)
            return 0;
        RunHook(FlashDiscHookPoint::kTempPartlyWritten);
    } else {
        const uint32_t oldSize = found ? size : 0;
        if (offset != 0 && (offset < 0 || static_cast<uint32_t>(offset) != oldSize)) {
            char text[kMaxLogText + 1];
            std::snprintf(text, sizeof(text), "Unexpected offset %d in %s!", offset, m_path.c_str());
            if (m_log)
                m_log(text);
            return kFlashWriteUnexpectedOffset;
        }
        if (static_cast<int64_t>(offset) + length > 0x7FFFFFFF) {
            Log("error write Flashfile %s!", m_path);
            return kFlashWriteFailed;
        }
        if (!out.WriteHeader(name, offset + length)) {
            Log("error write Flashfile %s!", m_path);
            return eWrite;
        }
        if (CopyResult r = CopyBytes(in, out, static_cast<uint64_t>(offset)); r != CopyResult::kOk)
            return copyFailed(r);
        if (length > 0 && !out.Write(data, static_cast<size_t>(length))) {
            Log("error write Flashfile %s!", m_path);
            return eWrite;
        }
        RunHook(FlashDiscHookPoint::kTempPartlyWritten);
        if (found && !in.Skip(uint64_t{oldSize} - static_cast<uint32_t>(offset) + 2)) {
            Log("cant seek Flashfile %s!", m_path);
            return eSeek;
        }
        if (!out.Write("\r\n", 2)) {
            Log("error write Flashfile %s!", m_path);
            return eWrite;
        }
    }
    // Whatever follows (also bytes that are no entry) is kept as it is.
    if (CopyResult r = CopyRest(in, out); r != CopyResult::kOk)
        return copyFailed(r);
    if (!out.Commit()) {
        Log("error write Flashfile %s!", m_path);
        return eWrite;
    }
    return 0;
}

void CFlashDisc::ParseFileNumbers(int& first, int& second) {
    first = 0;
    second = 0;
    const size_t slash = m_path.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
    int read = 0;
    // Flash files live in a folder named after the serial number and are named
    // "flash_<serial>_...": anchoring on that prefix keeps a serial number with
    // an underscore from being taken for a number.
    if (slash != std::string::npos) {
        const size_t parentStart = m_path.find_last_of("/\\", slash == 0 ? 0 : slash - 1);
        const std::string parent = m_path.substr(parentStart == std::string::npos ? 0 : parentStart + 1,
                                                 slash - (parentStart == std::string::npos ? 0 : parentStart + 1));
        const std::string prefix = "flash_" + parent + "_";
        if (!parent.empty() && file.compare(0, prefix.size(), prefix) == 0) {
            read = std::sscanf(file.c_str() + prefix.size(), "%d_%d", &first, &second);
            m_global = read <= 0;
            if (read <= 0)
                first = second = 0;
            return;
        }
    }
    read = std::sscanf(file.c_str(), "%*[^_]_%*[^_]_%d_%d", &first, &second);
    m_global = read <= 0;
    if (read <= 0)
        first = second = 0;
}

}  // namespace qln::lowlevel
