/*
 * Writes the service's trace text to one process-wide append stream and looks after the log files.
 * A line passes when the stream is open and its level is not above the word in the shared block.
 * TraceLine and TraceFormat both end in Text, which flushes each piece. The sink keeps only a
 * pointer to the block view, so its user must unset it before the block goes.
 */
#include "service_trace.h"

#include <cinttypes>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/folders.h"

namespace usbservice {

CServiceTrace& CServiceTrace::Instance() {
    static CServiceTrace trace;
    return trace;
}

bool CServiceTrace::Open(const std::string& path) {
    Close();
    const int fd = plat::OpenAppendFile(path);
    m_file = fd < 0 ? nullptr : ::fdopen(fd, "a");
    // When fdopen fails the descriptor is still ours and would leak.
    if (!m_file && fd >= 0)
        ::close(fd);
    m_mode = m_file ? 1 : 0;
    return m_file != nullptr;
}

void CServiceTrace::Close() {
    if (m_mode == 1 && m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_mode = 0;
}

uint32_t CServiceTrace::Level() const {
    if (!m_block || !m_block->valid())
        return 0;
    const uint32_t l = m_block->TraceLevel();
    return l > 4 ? 4 : l;
}

void CServiceTrace::Text(const char* text) {
    if (!IsOpen() || !text)
        return;
    std::fputs(text, m_file);
    std::fflush(m_file);
}

void CServiceTrace::Int(int64_t v) {
    if (!IsOpen())
        return;
    std::fprintf(m_file, "%" PRId64, v);
    std::fflush(m_file);
}

void CServiceTrace::UInt(uint64_t v) {
    if (!IsOpen())
        return;
    std::fprintf(m_file, "%" PRIu64, v);
    std::fflush(m_file);
}

void CServiceTrace::Time() {
    const std::time_t now = std::time(nullptr);
    // Stays empty when the time can't be converted, so Text then writes nothing.
    char buf[64] = {};
    std::tm tm{};
    if (::localtime_r(&now, &tm))
        std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y\n", &tm);
    Text(buf);
}

TraceLine& TraceLine::operator<<(const void* p) {
    if (m_on) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%p", p);
        CServiceTrace::Instance().Text(buf);
    }
    return *this;
}

void TraceFormat(uint32_t level, std::size_t bufferSize, const char* format, ...) {
    CServiceTrace& t = CServiceTrace::Instance();
    if (!t.On(level))
        return;
    char buf[256];
    // A size of 300 becomes 256, which leaves 255 characters and the closing zero.
    if (bufferSize > sizeof buf)
        bufferSize = sizeof buf;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, bufferSize, format, ap);
    va_end(ap);
    t.Text(buf);
    t.EndLine();
}

std::string LogFolder() {
    std::string base = plat::CommonAppDataFolder();
    // Without a common data folder the logs go beside the program.
    if (base.empty())
        return plat::ProgramFolder();
    std::filesystem::path folder = std::filesystem::path(base) / "Qln";
    plat::CreateFolderChain(folder.string());
    return folder.string();
}

std::string LogPath() {
    // Worked out on the first call and then kept, so later calls don't make the folder again.
    static const std::string path = (std::filesystem::path(LogFolder()) / "Spanlar Service.log").string();
    return path;
}

std::string BackupPath() { return (std::filesystem::path(LogFolder()) / "Spanlar Service.bck").string(); }

bool RotateLog(const std::string& log, const std::string& backup) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(log, ec);
    // A missing log sets ec and counts as nothing to rotate. A log of exactly 2097152 bytes stays;
    // one byte more moves it.
    if (ec || size <= kLogRotateAbove)
        return false;
    std::filesystem::remove(backup, ec);
    // Rename keeps the old log whole even when we stop half-way; the log is then made anew.
    std::filesystem::rename(log, backup, ec);
    if (ec)
        return false;
    if (const int fd = plat::OpenAppendFile(log); fd >= 0)
        ::close(fd);
    return true;
}

}  // namespace usbservice
