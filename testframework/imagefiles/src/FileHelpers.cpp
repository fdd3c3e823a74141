/*
 * Wraps stdio and POSIX file calls for UTF-16 paths, which are converted to UTF-8 just before each
 * call. A closed handle is represented by null, and failures come back as false or -1.
 */
#include "imagefiles/FileHelpers.h"

#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errors/TextConvert.h"
#include "imagefiles/ImageFileResults.h"

namespace qln::imagefiles {

std::string ToNarrowPath(std::u16string_view path) { return qln::errors::Utf16ToUtf8(path); }

// An unknown mode gives an empty string, not null, so the caller can test the first character.
// Modes 1 and 4 empty an existing file, while 0 and 3 need one to exist.
const char* GetFileModeText(int mode)
{
    static const char* const kModes[] = {"rb", "wb", "ab", "rb+", "w+b", "a+b"};
    return mode >= 0 && mode <= 5 ? kModes[mode] : "";
}

bool OpenFileByMode(FILE*& handle, std::u16string_view path, int mode)
{
    // The old stream is closed before the mode is checked, so the handle must be null or open on
    // entry and is null after any failure.
    CloseAndClearFile(handle);
    const char* text = GetFileModeText(mode);
    if (*text == '\0')
        return false;
    // "e": the descriptor is not inherited by programs this process starts.
    std::string m = std::string(text) + "e";
    handle = std::fopen(ToNarrowPath(path).c_str(), m.c_str());
    return handle != nullptr;
}

bool CloseFile(FILE*& handle)
{
    if (!handle)
        return true;
    // fclose writes out buffered data, so false can mean that the last writes were lost. The
    // stream is gone even then, which is why the handle is cleared in both cases.
    const bool ok = std::fclose(handle) == 0;
    handle = nullptr;
    return ok;
}

void CloseAndClearFile(FILE*& handle)
{
    if (handle)
        std::fclose(handle);
    handle = nullptr;
}

bool WriteFileText(FILE* handle, std::u16string_view text)
{
    if (!handle)
        return false;
    const std::string utf8 = qln::errors::Utf16ToUtf8(text);
    return std::fwrite(utf8.data(), 1, utf8.size(), handle) == utf8.size();
}

bool WriteFileFormat(FILE* handle, const char* format, ...)
{
    if (!handle || !format)
        return false;
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(handle, format, args);
    va_end(args);
    // The text may still sit in the stdio buffer, so a full disk can show up only at a later flush
    // or close.
    return n >= 0;
}

bool FileExists(std::u16string_view path)
{
    struct stat st {};
    return ::stat(ToNarrowPath(path).c_str(), &st) == 0;
}

bool RemoveFile(std::u16string_view path) { return ::unlink(ToNarrowPath(path).c_str()) == 0; }

// Returns -1 on failure, which keeps it apart from an empty file's 0. Bytes still buffered in an
// open stream are not counted.
int64_t GetFileSize(std::u16string_view path)
{
    struct stat st {};
    if (::stat(ToNarrowPath(path).c_str(), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

bool TruncateFile(std::u16string_view path, uint64_t length)
{
    const int fd = ::open(ToNarrowPath(path).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A length beyond the end extends the file with zeros instead of failing.
    const bool ok = ::ftruncate(fd, static_cast<off_t>(length)) == 0;
    ::close(fd);
    return ok;
}

bool CommitFile(std::u16string_view path)
{
    const int fd = ::open(ToNarrowPath(path).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    // fsync covers what the system has received, whichever descriptor wrote it. Data in a stdio
    // buffer must be flushed before this call.
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

const char* ImageFileResultText(QlnResult code)
{
    switch (code) {
    case kInvalidTiffArguments: return "Invalid tiff-arguments";
    case kTifOutOfMemory: return "tif out of memory";
    case kCantOpenTif: return "Can't open tif-file";
    case kCantWriteTif: return "Can't write tif-file";
    case kCantSeekTif: return "Can't seek tif-file";
    case kCantOpenIcc: return "Can't open icc-file";
    case kCantReadTif: return "Can't read tif-file";
    case kCantWriteIcc: return "Can't write icc-file";
    case kTifFormatError: return "Tif format error";
    case kTifReadTooLong: return "Tif read too long";
    case kUnsupportedTif: return "Unsupported tif format";
    case kInvalidHuffmanArguments: return "Invalid huffman coder-arguments";
    case kExceedsFormatLimit: return "File exceeds format limit";
    case kUnableToWriteFile: return "Unable to write file. Please check if disk is full or inaccessible.";
    default: return "";
    }
}

}  // namespace qln::imagefiles
