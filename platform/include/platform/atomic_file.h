// Replacing a file as a whole: the one way every file of the system is written.
//
// The new content goes to a temporary file in the target's folder, named
// "<target>.tmp.<pid>.<random>" (created exclusively, so no two writers ever
// share one, whatever their process ids). Finish() sets the rights and flushes
// it to the disc; Install() renames it over the target and makes the rename
// durable. A process killed at any point leaves the old file or the new one,
// never a mix and never none. A temporary file that is not installed is
// removed by the object; one left by a killed writer is removed by the next
// writer of the same target once the process named in it is gone.
//
// Rights: a replaced file keeps its own, without any right for others (older
// versions made files readable by everyone). A new file gets `newMode`, or,
// when that is 0, the rights of its folder's kind (NewFileMode).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace plat {

// Rights of a new file in `folder`: 0660 in a folder shared by a group (one
// with the set-group-id bit, so the group is the folder's), 0600 elsewhere.
mode_t NewFileMode(const std::string& folder);

// Rights of a new document the user asked for (a scanned page, a picture):
// those of NewFileMode in a folder shared by a group; elsewhere, in the
// user's own folders, what the user's umask leaves of 0666, as any other
// program's files (0600 when the umask cannot be read).
mode_t NewDocumentMode(const std::string& folder);
// What the process's umask leaves of 0666, read without changing the umask
// (which other threads share); 0600 when it cannot be read.
mode_t UmaskFileMode();

// Removes "<target>.tmp.<pid>.*" files whose writer process is gone.
void RemoveStaleTemporaryFiles(const std::string& target);

// Opens the lock file beside a file (created with the rights of NewFileMode,
// exactly, when missing); read-only when that is all we may do (enough for
// flock). -1 with errno when it cannot be opened. Links are not followed.
int OpenLockFile(const std::string& path);

// Opens a log for appending (O_APPEND, write only), creating it with the
// rights of NewFileMode, exactly, when missing. Links are not followed and
// only a regular file is taken. -1 with errno when it cannot be opened.
int OpenAppendFile(const std::string& path);

// The binary stdio stream of a result file written into a folder others can
// write into too, opened as OpenAppendFile opens it (made with the rights of
// NewFileMode when missing; a link at the name is never followed and a FIFO
// or device there never written): appended to, or with `truncate` emptied
// first and written where its writer seeks. Null with errno when it cannot
// be opened.
std::FILE* OpenResultFileStream(const std::string& path, bool truncate);

class AtomicFile {
public:
    explicit AtomicFile(std::string target, mode_t newMode = 0);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // False when the temporary file could not be made (Error() tells why).
    bool IsOpen() const { return m_fd >= 0; }
    int Error() const { return m_err; }
    const std::string& TempPath() const { return m_temp; }
    const std::string& Target() const { return m_target; }
    // The temporary file's descriptor, for a writer that must seek in it (a
    // duplicate of it is closed by that writer before Finish()).
    int Descriptor() const { return m_fd; }
    // Rights for the new version instead of the ones chosen at construction.
    void SetMode(mode_t mode) { m_mode = mode; }

    // Appends bytes; false (and every later step false) after any failure.
    bool Write(const void* data, size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    // Overwrites bytes at an offset of the new content (for a header written
    // again after the data behind it); the append position stays where it is.
    bool WriteAt(uint64_t offset, const void* data, size_t size);
    // Rights, flush to the disc, close.
    bool Finish();
    // Rename over the target, flush the folder. Only after Finish().
    bool Install();
    bool Commit() { return Finish() && Install(); }

private:
    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
    int m_err = 0;
    mode_t m_mode = 0600;
    bool m_finished = false;
    bool m_installed = false;
};

}  // namespace plat
