#include "viewer/Rawtap.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string_view>
#include <vector>

#include "Sharedstate/Logger.h"
#include "environment/ConHeader.h"
#include "environment/LegacySettings.h"
#include "platform/atomic_file.h"
#include "platform/notify.h"
#include "platform/regular_file.h"
#include "viewer/ResultFile.h"

namespace qln::viewer {

namespace {

constexpr size_t kFirstRead = 200;
constexpr size_t kCopyChunk = 1024 * 1024;

void Tell(const char* text) { plat::Notify(plat::NotifyKind::Error, kRawtapCaption, text); }

// pread until `size` bytes are in or the file ends; false on a read error or
// a short file.
bool ReadAt(int fd, int64_t offset, uint8_t* out, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, out + got, size - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// A name that stays inside the target folder: no separator, no drive colon,
// no parent step, and a file name at all. A control character (a line end
// swallowed from a damaged list) makes no name either.
bool IsSafeMemberName(std::string_view name) {
    if (name.empty() || name == ".")
        return false;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return name.find_first_of("/\\:") == std::string_view::npos && name.find("..") == std::string_view::npos;
}

// The length text as a decimal number (blanks before it allowed, anything
// after the digits ignored); -1 when it holds no digits or overflows.
int64_t LengthOf(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    int64_t value = 0;
    size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
        if (value > (INT64_MAX - 9) / 10)
            return -1;
        value = value * 10 + (text[at] - '0');
    }
    return digits == 0 ? -1 : value;
}

bool WriteMember(int fd, int64_t offset, int64_t length, const std::string& target) {
    plat::AtomicFile out(target, 0644);
    if (!out.IsOpen())
        return false;
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(length, kCopyChunk)));
    for (int64_t done = 0; done < length;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(length - done, kCopyChunk));
        if (!ReadAt(fd, offset + done, chunk.data(), n) || !out.Write(chunk.data(), n))
            return false;
        done += static_cast<int64_t>(n);
    }
    return out.Commit();
}

}  // namespace

bool UnpackRawtapFile(const std::string& path) {
    const std::string folder = FolderOfPath(path);
    (void)SaveWorkingFolderFile(path);

    struct stat st {};
    int error = 0;
    const int fd = plat::OpenRegularFileForRead(path, st, error);
    if (fd < 0)
        return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const int64_t fileSize = st.st_size;

    std::vector<uint8_t> first;
    try {
        first.resize(std::min<size_t>(kFirstRead, static_cast<size_t>(fileSize)));
    } catch (const std::bad_alloc&) {
        Tell("Low memory");
        return false;
    }
    if (first.empty() || !ReadAt(fd, 0, first.data(), first.size()))
        return false;
    first.back() = 0;
    CConHeader probe;
    probe.SetText(reinterpret_cast<const char*>(first.data()));
    const int64_t dataPointer = probe.GetDataPointer();
    // A DataPointer past the file or above any real header would have the
    // walk read bytes that are not there.
    if (dataPointer <= 0 || dataPointer > fileSize || dataPointer > kRawtapMaxDataPointer) {
        Log_Msg("UnpackRawtapFile: DataPointer " + std::to_string(dataPointer) + " refused for " + path);
        return false;
    }

    std::string header;
    try {
        header.resize(static_cast<size_t>(dataPointer));
    } catch (const std::bad_alloc&) {
        Tell("Low Memory (2)");
        return false;
    }
    if (!ReadAt(fd, 0, reinterpret_cast<uint8_t*>(header.data()), header.size()))
        return false;
    // The list is text: a zero byte ends it.
    header.resize(std::string_view(header.c_str()).size());

    // The section line and the DataPointer line are passed over.
    size_t cursor = header.find('\n');
    const size_t firstEquals = header.find('=');
    if (cursor == std::string::npos || firstEquals == std::string::npos || header.size() < 10)
        return true;
    header[cursor] = ' ';
    header[firstEquals] = ' ';

    const bool ownListAllowed = IsFactoryTestIniBesideProgram();
    int64_t offset = dataPointer;
    for (;;) {
        const size_t lineEnd = header.find('\n', cursor);
        if (lineEnd == std::string::npos)
            break;
        const size_t equals = header.find('=', lineEnd);
        if (equals == std::string::npos)
            break;
        header[lineEnd] = ' ';
        header[equals] = ' ';
        size_t next = header.find('\n', equals);
        if (next == std::string::npos)
            next = header.size();
        const std::string name = header.substr(lineEnd + 1, equals - lineEnd - 1);
        const std::string_view lengthText = std::string_view(header).substr(equals + 1, next - equals - 1);
        // Without a length that can be trusted the later files cannot be found.
        const int64_t length = lengthText.size() > kRawtapLengthTextMax ? -1 : LengthOf(lengthText);
        if (length < 0 || length > fileSize - offset) {
            Log_Msg("UnpackRawtapFile: the entry " + name + " does not fit the file; the rest is not unpacked");
            break;
        }
        const bool ownList = ::strcasecmp(name.c_str(), kRawtapOwnListName) == 0;
        if (name.size() > kRawtapNameMax || !IsSafeMemberName(name)) {
            Log_Msg("UnpackRawtapFile: entry not written, its name leaves the folder: " + name);
        } else if (!ownList || ownListAllowed) {
            if (!WriteMember(fd, offset, length, folder + name))
                Log_Msg("UnpackRawtapFile: cannot write " + folder + name);
        }
        offset += length;
        cursor = next;
        // Another entry follows when an "=" does (a short last entry, such as
        // "a=1", is unpacked like any other).
        if (next >= header.size() || header.find('=', next) == std::string::npos)
            break;
    }
    return true;
}

}  // namespace qln::viewer
