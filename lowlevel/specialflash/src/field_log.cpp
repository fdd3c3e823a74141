#include "specialflash/field_log.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/atomic_file.h"
#include "wrapper/flash_disc.h"

namespace fs = std::filesystem;

namespace qln::lowlevel::sf {

namespace {
CFieldLog* g_current = nullptr;

// Sets the process-wide log for one run and clears it on every way out.
class CurrentLog {
public:
    explicit CurrentLog(CFieldLog* log) { g_current = log; }
    ~CurrentLog() { g_current = nullptr; }
    CurrentLog(const CurrentLog&) = delete;
    CurrentLog& operator=(const CurrentLog&) = delete;
};

std::string Format(const char* format, auto... values) {
    char line[512];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}
}  // namespace

CFieldLog* CFieldLog::Current() { return g_current; }

void CFieldLog::Line(const std::string& text) {
    m_content += text;
    m_content += "\r\n";
}

void CFieldLog::Text(const std::string& text) {
    for (const char c : text) {
        if (c == '\n')
            m_content += '\r';
        m_content += c;
    }
}

std::string FieldLogPath(const std::string& flashFilePath) {
    const fs::path p(flashFilePath);
    const std::string name = p.filename().string();
    std::string stem = name;
    if (name != "." && name != "..") {
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0)
            stem = name.substr(0, dot);
    }
    return (p.parent_path() / (stem + ".csv")).string();
}

int FieldLogCycle(const std::string& flashFilePath) {
    const std::string name = fs::path(flashFilePath).filename().string();
    int first = 0, second = 0;
    if (std::sscanf(name.c_str(), "%*[^_]_%*[^_]_%d_%d", &first, &second) == 2)
        return second;
    return -1;
}

int WriteSpecialFlashFieldLog(ISFSerializer& serializer, const std::string& flashFilePath) {
    std::error_code ec;
    if (!fs::is_regular_file(flashFilePath, ec))
        return kFieldLogFailed;
    plat::AtomicFile out(FieldLogPath(flashFilePath));
    if (!out.IsOpen())
        return kFieldLogFailed;
    CFieldLog log;
    CurrentLog current(&log);
    const int cycleNumber = FieldLogCycle(flashFilePath);
    const bool globalOnly = cycleNumber < 0;
    const int cycle = globalOnly ? 0 : cycleNumber;
    CFlashDisc file;
    file.SetPath(flashFilePath);
    int result = 0;
    for (const int type : {eLPF, eRest, eSF, eFSLP, eHeaders}) {
        uint32_t size = 0;
        if (file.GetSFSize(type, size) != 0) {
            result = kFieldLogFailed;
            break;
        }
        if (size == 0)
            continue;
        if (size > kMaxAreaBytes) {
            log.Text(Format("SFDT: %s, actlen1: %d != actlen2: %d", AreaName(type).c_str(), static_cast<int>(size), 0));
            result = kFieldLogFailed;
            break;
        }
        // Exactly the entry: the load pass below may not reach past it.
        std::vector<uint8_t> buffer(static_cast<size_t>(size), 0);
        int read = 0;
        if (file.ReadSFPart(type, buffer.data(), 0, static_cast<int>(size), read) != 0 ||
            read != static_cast<int>(size)) {
            log.Text(Format("SFDT: %s, actlen1: %d != actlen2: %d", AreaName(type).c_str(), static_cast<int>(size), read));
            result = kFieldLogFailed;
            break;
        }
        if (type != eHeaders) {
            // The model's values are loaded as the pass walks the entry: an
            // entry shorter than the model needs is refused before the pass
            // starts, so that nothing of it reaches the model. A longer one
            // (a newer format) is loaded up to what the model knows.
            Checksums checksums{};
            int need = 0;
            int rc = 0;
            try {
                rc = serializer.ReadWriteData(true, type, true, {}, need, checksums, globalOnly, cycle);
            } catch (const std::exception&) {
                rc = kFieldLogFailed;
            }
            if (rc == 0 && need > read) {
                log.Text(Format("SFDT: %s, actlen1: %d != actlen2: %d", AreaName(type).c_str(), need, read));
                result = kFieldLogFailed;
                break;
            }
            log.Text(Format("SFDT, %s, size, %d\n", AreaName(type).c_str(), read));
            int cursor = 0;
            if (rc == 0) {
                try {
                    rc = serializer.ReadWriteData(true, type, false, buffer, cursor, checksums, globalOnly, cycle);
                } catch (const std::exception&) {
                    rc = kFieldLogFailed;
                }
            }
            log.Text(Format("SFDT, %s, checkSum, %d, Size, %d\n", AreaName(type).c_str(),
                            checksums[static_cast<size_t>(type)], read));
            if (rc != 0)
                result = kFieldLogFailed;
        } else {
            log.Text(Format("SFDT, %s, size, %d\n", AreaName(type).c_str(), read));
            const std::span<const uint8_t> table(buffer.data(), static_cast<size_t>(read));
            for (int entry = 0; entry < kCachedAreas; ++entry) {
                const SFHeaderSlot slot = ParseSFHeader(entry, table);
                log.Text(Format("SFDT_headers, %s, Size, %d, timeStamp, %s, checkSum, %d\n", AreaName(entry).c_str(),
                                static_cast<int>(slot.size), slot.Text().c_str(), static_cast<int>(slot.checksum)));
            }
        }
        log.Text("\n\n");
        if (result != 0)
            break;
    }
    if (!out.Write(log.Content()) || !out.Commit())
        return kFieldLogFailed;
    return result;
}

}  // namespace qln::lowlevel::sf
