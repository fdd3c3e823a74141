// Opening a file that other users may have replaced: a FIFO, a device or a
// socket planted where a regular file belongs must never block or feed the
// reader. Every reader of a file in a shared folder goes through here.
#pragma once
#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace plat {

// Opens `path` for reading without waiting (a FIFO would block an ordinary
// open for ever), then takes it only when it is a regular file; the
// descriptor is set back to blocking reads. -1 with `err` set otherwise
// (EISDIR for a folder, EINVAL for any other special file). `st` receives the
// file's status. Links are followed unless `noFollow`.
int OpenRegularFileForRead(const std::string& path, struct stat& st, int& err, bool noFollow = false);

// Reads the whole regular file at `path` into `out` (through
// OpenRegularFileForRead). False with `err` set when it cannot.
bool ReadRegularFile(const std::string& path, std::string& out, struct stat& st, int& err);
bool ReadRegularFile(const std::string& path, std::string& out, int& err);

// The same for a reader written around a stdio stream: a binary read stream
// of the regular file at `path`, null (errno set) when it cannot be had.
std::FILE* OpenRegularFileStream(const std::string& path, bool noFollow = false);

}  // namespace plat
