// Small file helpers of the image-file module over C file handles and wide
// (UTF-16) paths. The reader opens and closes its file through OpenFileByMode
// and CloseFile.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace qln::imagefiles {

// Mode 0 "rb", 1 "wb", 2 "ab", 3 "rb+", 4 "w+b", 5 "a+b"; any other mode is empty.
const char* GetFileModeText(int mode);
// Closes the handle if open, then opens the path. True when opened.
bool OpenFileByMode(FILE*& handle, std::u16string_view path, int mode);
// True when no file was open or it closed without error; clears the handle.
bool CloseFile(FILE*& handle);
void CloseAndClearFile(FILE*& handle);
// Writes the text as UTF-8.
bool WriteFileText(FILE* handle, std::u16string_view text);
// Formatted write; the format and its text arguments are UTF-8.
bool WriteFileFormat(FILE* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool FileExists(std::u16string_view path);
bool RemoveFile(std::u16string_view path);
// Size in bytes; -1 when the file cannot be examined.
int64_t GetFileSize(std::u16string_view path);
// Cuts the existing file at length.
bool TruncateFile(std::u16string_view path, uint64_t length);
// Commits the file's data to the disk.
bool CommitFile(std::u16string_view path);

std::string ToNarrowPath(std::u16string_view path);

}  // namespace qln::imagefiles
