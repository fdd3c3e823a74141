// The read-timing log of CScan and its "[ScanSpeed]" file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "Sharedstate/Logger.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "scanner/Scan.h"

// Records the time and size of each read in a fixed-size table and derives line counts, a stall
// count and a text file from it. Reset sizes the table, then Add fills it from the front while
// m_Index counts the used entries. The methods that walk the table stop at the smaller of m_Index
// and the table size, so -1 simply gives no passes. ComputeLines also needs a positive width and
// bytes per pixel, and Reset discards the latter. Loading rebuilds the table from the text that
// the writer produces.
void ScanSpeedLog::Reset(int capacity)
{
    m_Entries.clear();
    m_bEnabled = true;
    m_Index = -1;
    m_BytePerPix = -1;
    m_Length = capacity;
    if (capacity > 0)
        m_Entries.assign(static_cast<size_t>(capacity), ScanSpeedEntry{});
}

// Unlike Reset, this also gives the memory back and forgets the width. With no entries left, Add
// returns at once although m_bEnabled is true.
void ScanSpeedLog::Clear()
{
    m_Entries.clear();
    m_Entries.shrink_to_fit();
    m_bEnabled = true;
    m_Length = -1;
    m_Index = -1;
    m_Width = -1;
    m_BytePerPix = -1;
}

void ScanSpeedLog::Add(int bytes)
{
    if (!m_bEnabled || m_Entries.empty())
        return;
    // -1 means an empty log: the first read goes to entry 0.
    const int used = std::max(m_Index, 0);
    // A full table stops recording and keeps its oldest entries; a read of zero or fewer bytes
    // takes no entry.
    if (used < static_cast<int>(m_Entries.size()) && bytes > 0) {
        m_Entries[static_cast<size_t>(used)] = {static_cast<int32_t>(plat::TickCount()), bytes, -1};
        m_Index = used + 1;
    }
    if (m_bSleepEveryFifthRead && m_Index > 0 && m_Index % 5 == 0 && m_SleepMs > 0)
        plat::SleepMs(static_cast<uint32_t>(m_SleepMs));
}

void ScanSpeedLog::ComputeLines()
{
    // Without the line's size the reads cannot be turned into lines.
    if (m_Width <= 0 || m_BytePerPix <= 0)
        return;
    const int64_t lineBytes = static_cast<int64_t>(m_Width) * m_BytePerPix;
    const int used = std::min(m_Index, static_cast<int>(m_Entries.size()));
    int64_t lines = 0;
    for (int i = 0; i < used; ++i) {
        ScanSpeedEntry& e = m_Entries[static_cast<size_t>(i)];
        if (e.bytes > 0)
            lines += e.bytes / lineBytes;
        // Each entry gets the running total up to and including its own read, counted in whole
        // lines per read: at 3000 bytes per line, two reads of 7000 bytes give 2 and then 4.
        e.lines = static_cast<int32_t>(std::min<int64_t>(lines, std::numeric_limits<int32_t>::max()));
    }
}

// Matches the key as a prefix and then wants an equals sign, so "IndexFoo = 5" does not pass for
// "Index". The value is untouched when the match fails.
bool ReadKeyValue(const char* line, const char* key, int& value)
{
    const size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0)
        return false;
    int v = 0;
    if (std::sscanf(line + n, " = %d", &v) != 1)
        return false;
    value = v;
    return true;
}

int CScan::CountReadStalls() const
{
    const int used = std::min(m_ScanSpeed.m_Index, static_cast<int>(m_ScanSpeed.m_Entries.size()));
    if (used < 2)
        return 0;
    // Differences on the wrapping 32-bit tick count.
    auto gap = [&](int i) {
        // Unsigned subtraction survives the wrap: from 0xFFFFFFF0 to 0x10 gives 32. The signed
        // cast then makes a backward step negative, so it is neither averaged nor counted.
        const auto a = static_cast<uint32_t>(m_ScanSpeed.m_Entries[static_cast<size_t>(i - 1)].tick);
        const auto b = static_cast<uint32_t>(m_ScanSpeed.m_Entries[static_cast<size_t>(i)].tick);
        return static_cast<int64_t>(static_cast<int32_t>(b - a));
    };
    int64_t sum = 0;
    int64_t positive = 0;
    for (int i = 1; i < used; ++i) {
        const int64_t d = gap(i);
        if (d > 0) {
            sum += d;
            ++positive;
        }
    }
    if (positive == 0)
        return 0;
    // A stall is a gap above both twice the mean positive gap and 1000 ticks. Gaps of 10, 10 and
    // 4000 have the mean 1340, so the limit is 2680 and one stall is counted.
    const int64_t threshold = std::max<int64_t>(2 * (sum / positive), 1000);
    int stalls = 0;
    for (int i = 1; i < used; ++i)
        if (gap(i) > threshold)
            ++stalls;
    return stalls;
}

void CScan::WriteScanSpeedFile(const std::string& path) const
{
    const ScanSpeedLog& log = m_ScanSpeed;
    std::string text;
    char line[96];
    auto put = [&](const char* key, int v) {
        std::snprintf(line, sizeof line, "%s = %d\n", key, v);
        text += line;
    };
    text += "[ScanSpeed]\n";
    put("Version", 1);
    put("Length", log.m_Length);
    put("Index", log.m_Index);
    put("Width", log.m_Width);
    put("BytePerPix", log.m_BytePerPix);
    text += "BEGIN_DATA\n";
    const int used = std::min(log.m_Index, static_cast<int>(log.m_Entries.size()));
    for (int i = 0; i < used; ++i) {
        const ScanSpeedEntry& e = log.m_Entries[static_cast<size_t>(i)];
        // The line count is not written; after loading it is -1 until ComputeLines runs again.
        std::snprintf(line, sizeof line, "%d\t%d\t%d\n", i, e.tick, e.bytes);
        text += line;
    }
    if (!plat::WriteFileAtomic(path, text))
        Log_Msg_Txt("CScan::WriteScanSpeedFile: cannot write", path);
}

void CScan::ReadScanSpeedFile(const std::string& path)
{
    ScanSpeedLog& log = m_ScanSpeed;
    log.Clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int version = -1;
    // Held aside until the end because Reset sets m_Index to -1; meanwhile it bounds the data
    // lines.
    int index = -1;
    bool inData = false;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            break;  // only line-feed-terminated lines count
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const char* s = line.c_str();
        if (!inData) {
            int v = 0;
            if (std::strncmp(s, "BEGIN_DATA", 10) == 0) {
                inData = true;
            } else if (ReadKeyValue(s, "Version", v)) {
                version = v;
            } else if (ReadKeyValue(s, "Length", v)) {
                // Tested before Reset, which allocates whatever length it is given.
                if (v > ScanSpeedLog::kMaxEntries) {
                    Log_Msg_Int("CScan::ReadScanSpeedFile: Length above the limit, log left empty", v);
                    log.Clear();
                    return;
                }
                // Reset clears m_BytePerPix, so the Length line has to precede the BytePerPix
                // line, as it does in written files. A length of zero or less is kept as a number,
                // without a table.
                if (v > 0)
                    log.Reset(v);
                else
                    log.m_Length = v;
            } else if (ReadKeyValue(s, "Index", v)) {
                index = v;
            } else if (ReadKeyValue(s, "Width", v)) {
                log.m_Width = v;
            } else if (ReadKeyValue(s, "BytePerPix", v)) {
                log.m_BytePerPix = v;
            }
            continue;
        }
        if (version != 1)
            break;
        int k = 0;
        int tick = 0;
        int bytes = 0;
        if (std::sscanf(s, "%d %d %d", &k, &tick, &bytes) != 3)
            continue;
        // Only entries that both the stated count and the table hold.
        if (k >= 0 && k < index && k < static_cast<int>(log.m_Entries.size()))
            log.m_Entries[static_cast<size_t>(k)] = {tick, bytes, -1};
    }
    // The count of used entries never claims more than the table holds.
    log.m_Index = std::clamp(index, -1, static_cast<int>(log.m_Entries.size()));
    // Without a table the clamp turns an Index of 12 into 0; this restores -1, the mark of an
    // empty log.
    if (log.m_Index == 0 && log.m_Entries.empty())
        log.m_Index = -1;
}
