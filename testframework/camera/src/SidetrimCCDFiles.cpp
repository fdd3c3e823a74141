// The files of the light path analysis: the two result text files, the
// centre data file of recorded live lines, the scan speed, the light path
// folder and the temporary pictures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "Sharedstate/Logger.h"
#include "camera/SidetrimCCD.h"
#include "environment/FileHelpers.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "environment/SuiteTempFolder.h"
#include "fidello/TaskParamRecords.h"
#include "platform/atomic_file.h"
#include "scanner/CScanner.h"

namespace {

// The positioning file has this many rows, numbered 0 to 399; the writer emits them all and the
// reader drops a row whose number lies outside that range.
constexpr int kPixelRows = 400;
// Four int32_t camera counts, 4 * 4 = 16 bytes. The records follow directly, so playback seeks
// here to reach the first one.
constexpr int64_t kCentreHeaderBytes = 16;

// Names looked up in the data folder by DeleteTempFiles. A temporary picture that is not listed
// here stays on disk.
const char* const kTempFiles[] = {
    "_SidetrimCCD_Front_unadjusted.tif", "_SidetrimCCD_Rear_unadjusted.tif",   "_SidetrimCCD.tif",
    "_SidetrimCCD_Rear_Straeming.tif",   "_SidetrimCCD_Front_Straeming.tif",   "_SidetrimCCD_Rear_Straeming_RAW.tif",
    "_SidetrimCCD_Front_Straeming_RAW.tif", "_SidetrimCCD_Front_Marked.tif", "_SidetrimCCD_Rear_Marked.tif",
};

// The attribute has the compiler check the arguments against a literal format. It sits on a
// declaration of its own because GCC does not take it in this place on a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the full text would need, not what it stored. The min below
    // therefore cuts an overlong text to 511 characters instead of reading past the buffer.
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(text, static_cast<size_t>(std::min<int>(n, sizeof text - 1)));
}

// The whitespace-separated fields of a line.
std::vector<std::string_view> Fields(std::string_view line)
{
    // The views point into the caller's line and last only as long as it does. A run of separators
    // counts as one, so "0\t\t12\t13" gives three fields and the double tabs the writers use add
    // no empty ones.
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

// The whole text has to be a number, with no leading blank or plus sign. "12a" returns false but
// has already stored 12, so the value counts only when the result is true.
bool ToInt(std::string_view text, int64_t& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool ToDouble(std::string_view text, double& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts "inf" and "nan" as doubles; isfinite keeps them out of the offsets and
    // edges.
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// The lines of a result file ended by a line feed, from the one ending with
// "BEGIN_DATA" on; false when the file cannot be read, is empty or too big.
bool ReadDataLines(const char* path, std::vector<std::string>& lines)
{
    lines.clear();
    if (!path)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // Also catches the -1 that tellg gives when the seek failed.
    if (size <= 0)
        return false;
    if (size > CSidetrimCCD::kMaxResultFileBytes) {
        Log_Msg(std::string("CSidetrimCCD: result file above 16 MiB not read: ") + path);
        return false;
    }
    in.seekg(0);
    std::string text(static_cast<size_t>(size), '\0');
    in.read(text.data(), size);
    // Cut to what was really read, so that a file that shrank meanwhile leaves no zero bytes to be
    // parsed as text.
    text.resize(static_cast<size_t>(in.gcount()));
    bool data = false;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The marker line itself is handed on too, so the readers have to cope with it.
        if (!data && line.size() >= 10 && line.compare(line.size() - 10, 10, "BEGIN_DATA") == 0)
            data = true;
        if (data)
            lines.push_back(std::move(line));
    }
    return true;
}

bool IsNumberLine(const std::string& line)
{
    // The second character need only not be above '9', which lets through the tab after a
    // one-digit row number: "5\t" and "12" pass, "Red:" and "1a" do not.
    return line.size() >= 2 && line[0] >= '0' && line[0] <= '9' && line[1] <= '9';
}

bool WriteWhole(const char* path, const std::string& text)
{
    if (!path)
        return false;
    plat::AtomicFile file(path);
    // The short circuit means Commit is reached only when the file opened and took the whole text.
    return file.IsOpen() && file.Write(text) && file.Commit();
}

}  // namespace

// ---------------------------------------------------------------- result files

void CSidetrimCCD::WriteScanLinePositioningFile(const char* path, int32_t count, const char* const* headers) const
{
    std::string text = "[Scan-Line Positioning]\n";
    // The header lines stand before BEGIN_DATA, so reading the file back skips them. A null entry
    // becomes an empty line, a null array gives none.
    for (int32_t i = 0; headers && i < count; ++i)
        text += std::string(headers[i] ? headers[i] : "") + "\n";
    text += "BEGIN_DATA\n";
    text += Format("m_Pic.m_iWidth %d\n", m_FrontStrip.m_iWidth);
    text += Format("m_Pic.m_iHeight %d\n", m_FrontStrip.m_iHeight);
    text += Format("m_Pic.m_PicData %d\n", m_Pic.m_PicData);
    const auto line0 = [&](int set, int c) {
        const auto& v = m_OffsetSet[set].m_dOffset[static_cast<size_t>(c)];
        return v.empty() ? 0.0 : v[0];
    };
    // The reader knows the colour by the first letter alone and takes the two fields after the
    // label, so the label must stay a single word starting with R, G or B.
    const char* names[3] = {"Red:  \t%.2f\t%.2f\n", "Green:\t%.2f\t%.2f\n", "Blue: \t%.2f\t%.2f\n"};
    for (int c = 0; c < 3; ++c)
        text += Format(names[c], line0(0, c), line0(1, c));
    text += "No\tLeft\tRed\tGreen\tBlue\tRight\tRed\tGreen\tBlue\n";
    // Pixels beyond a strip's first line are written as 0.
    const auto pixel = [](const CPicture& p, int x, int c) {
        // The byte index has to lie below both the received count and the buffer length. The last
        // value, x = 399 and c = 2, is byte 1199 and needs 1200 bytes. The 64-bit product keeps
        // the test itself from overflowing.
        if (!p.m_Buffer || x >= p.m_iWidth || static_cast<int64_t>(x) * 3 + c >= std::min(p.m_iReceived, p.m_iLength))
            return 0;
        return int{p.m_Buffer[x * 3 + c]};
    };
    for (int x = 0; x < kPixelRows; ++x)
        text += Format("%d\t\t%d\t%d\t%d\t\t%d\t%d\t%d\n", x, pixel(m_FrontStrip, x, 0), pixel(m_FrontStrip, x, 1),
                       pixel(m_FrontStrip, x, 2), pixel(m_RearStrip, x, 0), pixel(m_RearStrip, x, 1),
                       pixel(m_RearStrip, x, 2));
    text += "END_DATA\n";
    WriteWhole(path, text);
}

void CSidetrimCCD::WriteCarriageAdjustmentFile(const char* path, int32_t count, const char* const* headers) const
{
    std::string text = "[Mirror Carriage Adjustment]\n";
    for (int32_t i = 0; headers && i < count; ++i)
        text += std::string(headers[i] ? headers[i] : "") + "\n";
    // The version line tells the reader to expect 19 fields in a row; without one it assumes
    // version 1 with 7.
    text += "BEGIN_DATA\nVersion 2\n";
    text += Format("m_Pic.m_iWidth %d\n", m_FrontStrip.m_iWidth);
    text += Format("m_Pic.m_iHeight %d\n", m_FrontStrip.m_iHeight);
    text += Format("m_Pic.m_PicData %d\n", m_Pic.m_PicData);
    text += "Red:\tL\tR\tGreen:\tL\tR\tBlue:\tL\tR\n";
    const auto offset = [&](int set, int c, int32_t y) {
        const auto& v = m_OffsetSet[set].m_dOffset[static_cast<size_t>(c)];
        return static_cast<size_t>(y) < v.size() ? v[static_cast<size_t>(y)] : 0.0;
    };
    // A missing edge is written as -1.00, whereas a missing offset becomes 0.00.
    const auto edge = [](const std::vector<double>& v, int32_t y) {
        return static_cast<size_t>(y) < v.size() ? v[static_cast<size_t>(y)] : -1.0;
    };
    // A row is the line number, 6 offsets (left and right for each colour) and 12 edges (four for
    // each colour), 19 fields in all. The reader picks them by position, so order and count must
    // change in both places together. A height of 0 or -1 writes no rows.
    for (int32_t y = 0; y < m_FrontStrip.m_iHeight; ++y) {
        text += Format("%d\t%.2f\t%.2f\t", y, offset(0, 0, y), offset(1, 0, y));
        text += Format("\t%.2f\t%.2f\t", offset(0, 1, y), offset(1, 1, y));
        text += Format("\t%.2f\t%.2f\t", offset(0, 2, y), offset(1, 2, y));
        for (int c = 0; c < 3; ++c) {
            text += Format("\t%6.2f\t%6.2f\t", edge(m_A2_Data__Left[c].m_dFirstRight, y),
                           edge(m_A2_Data__Left[c].m_dFirstLeft, y));
            text += Format("\t%6.2f\t%6.2f\t", edge(m_A2_Data__Right[c].m_dFirstRight, y),
                           edge(m_A2_Data__Right[c].m_dFirstLeft, y));
        }
        text += "\n";
    }
    text += "END_DATA\n";
    WriteWhole(path, text);
}

bool CSidetrimCCD::ReadScanLinePositioningFile(const char* path)
{
    std::vector<std::string> lines;
    if (!ReadDataLines(path, lines)) {
        // A failed read clears the loaded flag but leaves strips and offsets as they were.
        m_bLoaded = 0;
        return false;
    }
    for (CPicture* p : {&m_FrontStrip, &m_RearStrip}) {
        // A strip that could not be allocated is passed over; the row loop tests its buffer again,
        // so the other strip and the offsets are still read.
        if (!p->AllocForScan(1.0, 0.1, 400, PIC_RGB))
            continue;
        p->m_iHeight = 1;
        p->m_iReceived = p->m_iWidth * 3;
        // Pixels whose row is absent or rejected stay 0 rather than keeping old memory contents.
        std::memset(p->m_Buffer, 0, static_cast<size_t>(p->m_iReceived));
    }
    // The colour lines below write element 0 without a size test, so the sets have to be allocated
    // before the loop.
    for (int c = 0; c < 3; ++c)
        AllocOffsetSets(c);
    for (const std::string& line : lines) {
        const auto f = Fields(line);
        if (IsNumberLine(line)) {
            int64_t v[7];
            if (f.size() < 7)
                continue;
            bool ok = true;
            // The row is checked as a whole before anything is stored: number 0 to 399, samples 0
            // to 255. One bad field drops the row, so no pixel is half updated.
            for (size_t i = 0; i < 7 && ok; ++i)
                ok = ToInt(f[i], v[i]) && (i == 0 ? v[i] >= 0 && v[i] < kPixelRows : v[i] >= 0 && v[i] <= 255);
            if (!ok)
                continue;
            const auto x = static_cast<int>(v[0]);
            // Fields 1 to 3 are the front strip, 4 to 6 the rear. The row "5 10 20 30 40 50 60"
            // puts 10, 20, 30 into front bytes 15 to 17 and 40, 50, 60 into the same bytes of the
            // rear.
            for (int c = 0; c < 3; ++c) {
                if (m_FrontStrip.m_Buffer && x < m_FrontStrip.m_iWidth)
                    m_FrontStrip.m_Buffer[x * 3 + c] = static_cast<uint8_t>(v[1 + c]);
                if (m_RearStrip.m_Buffer && x < m_RearStrip.m_iWidth)
                    m_RearStrip.m_Buffer[x * 3 + c] = static_cast<uint8_t>(v[4 + c]);
            }
            continue;
        }
        const int c = line.empty() ? -1 : line[0] == 'R' ? 0 : line[0] == 'G' ? 1 : line[0] == 'B' ? 2 : -1;
        double a = 0, b = 0;
        // BEGIN_DATA also starts with a B and is taken for blue above; having a single field, it
        // is dropped here.
        if (c < 0 || f.size() < 3 || !ToDouble(f[1], a) || !ToDouble(f[2], b))
            continue;
        // A position read is a valid one: the plots tell stale ones apart.
        for (int set = 0; set < 2; ++set) {
            m_OffsetSet[set].m_dOffset[static_cast<size_t>(c)][0] = set == 0 ? a : b;
            m_OffsetSet[set].m_Valid[static_cast<size_t>(c)][0] = 1;
        }
    }
    m_bLoaded = 1;
    return true;
}

// Grows only. Existing entries keep their values, new ones start as offset 0.0, not valid, sign
// 1.0. After a longer strip the sets can therefore be larger than the current height.
void CSidetrimCCD::GrowOffsetSets(size_t n)
{
    for (int s = 0; s < 2; ++s)
        for (size_t c = 0; c < 3; ++c) {
            if (m_OffsetSet[s].m_Valid[c].size() < n)
                m_OffsetSet[s].m_Valid[c].resize(n, 0);
            if (m_OffsetSet[s].m_dOffset[c].size() < n)
                m_OffsetSet[s].m_dOffset[c].resize(n, 0.0);
            if (m_dSign[s][c].size() < n)
                m_dSign[s][c].resize(n, 1.0);
        }
}

bool CSidetrimCCD::ReadCarriageAdjustmentFile(const char* path)
{
    std::vector<std::string> lines;
    if (!ReadDataLines(path, lines)) {
        m_bLoaded = 0;
        return false;
    }
    int version = 1;
    bool made = false;
    const int resolution = m_FrontStrip.m_iResolution > 0 ? m_FrontStrip.m_iResolution : 400;
    // 25 inches of lines: at 400 per inch, 10000. This bounds the memory a height from the file
    // can ask for.
    const int64_t maxLines = 25LL * resolution;
    // Gives the offset sets and all six edge tables room for n lines. It must have run before a
    // row is stored.
    const auto make = [&](int32_t n) {
        GrowOffsetSets(static_cast<size_t>(n));
        for (int c = 0; c < 3; ++c) {
            m_A2_Data__Left[c].Alloc(n);
            m_A2_Data__Right[c].Alloc(n);
        }
        made = true;
    };
    for (const std::string& line : lines) {
        const auto f = Fields(line);
        int64_t number = 0;
        // rfind with position 0 is a starts-with test that does not search the rest of the line.
        if (line.rfind("Version", 0) == 0) {
            if (f.size() >= 2 && ToInt(f[1], number) && number >= 1 && number <= 2)
                version = static_cast<int>(number);
            continue;
        }
        if (line.rfind("m_Pic.m_iHeight", 0) == 0) {
            // A missing or unreadable number leaves -1, and the rows that follow are then dropped,
            // since no row number is below it. A readable number out of range, such as 10001 at
            // 400 per inch, is ignored and the earlier height stays.
            int32_t h = -1;
            if (f.size() >= 2 && ToInt(f[1], number) && number >= -1 && number <= maxLines)
                h = static_cast<int32_t>(number);
            else if (f.size() >= 2 && ToInt(f[1], number))
                continue;  // beyond 25 inches: not a strip of ours
            m_Pic.m_iHeight = m_FrontStrip.m_iHeight = m_RearStrip.m_iHeight = h;
            if (h > 0)
                make(h);
            continue;
        }
        if (line.rfind("m_Pic.m_iWidth", 0) == 0) {
            // The upper limit keeps width * 3, the bytes of an RGB line, within 32 bits.
            if (f.size() >= 2 && ToInt(f[1], number) && number >= -1 && number <= 0x7FFFFFFF / 3)
                m_Pic.m_iWidth = m_FrontStrip.m_iWidth = m_RearStrip.m_iWidth = static_cast<int32_t>(number);
            continue;
        }
        if (!IsNumberLine(line))
            continue;
        const size_t wanted = version == 1 ? 7 : 19;
        if (f.size() < wanted)
            continue;
        double v[18];
        // The line number is kept apart from the values: field i lands in v[i - 1], so v[0] is the
        // first offset.
        bool ok = ToInt(f[0], number);
        for (size_t i = 1; i < wanted && ok; ++i)
            ok = ToDouble(f[i], v[i - 1]);
        if (!ok)
            continue;
        // Without a usable height line in the file, the height the picture already had decides the
        // room.
        if (!made && m_Pic.m_iHeight > 0 && m_Pic.m_iHeight <= maxLines)
            make(m_Pic.m_iHeight);
        const int32_t height = m_Pic.m_iHeight;
        // Both bounds count: the sets may be longer than this height, and the height may exceed
        // sets that were never grown for it.
        if (number < 0 || number >= height || static_cast<size_t>(number) >= m_OffsetSet[0].m_Valid[0].size())
            continue;
        const auto y = static_cast<size_t>(number);
        for (size_t c = 0; c < 3; ++c)
            for (int s = 0; s < 2; ++s) {
                // The two sets alternate within a colour: green (c = 1) of set 1 is v[3], which is
                // field 4 of the row.
                m_OffsetSet[s].m_dOffset[c][y] = v[c * 2 + static_cast<size_t>(s)];
                m_OffsetSet[s].m_Valid[c][y] = 1;
            }
        // Version 1 has no edges to store. Testing one table is enough because all six get the
        // same count.
        if (version == 1 || y >= static_cast<size_t>(m_A2_Data__Left[0].m_iCount))
            continue;
        for (size_t c = 0; c < 3; ++c) {
            // The edges follow the 6 offsets, four to a colour: blue (c = 2) takes v[14] to v[17],
            // the last four of the 19 fields.
            m_A2_Data__Left[c].m_dFirstRight[y] = v[6 + c * 4];
            m_A2_Data__Left[c].m_dFirstLeft[y] = v[7 + c * 4];
            m_A2_Data__Right[c].m_dFirstRight[y] = v[8 + c * 4];
            m_A2_Data__Right[c].m_dFirstLeft[y] = v[9 + c * 4];
        }
    }
    m_bLoaded = 1;
    return true;
}

// ---------------------------------------------------------------- centre data file

std::string CSidetrimCCD::DataFolder() const
{
    // A folder set by hand is used as it is. File names are appended directly, so it must end with
    // a slash.
    if (!m_sDataFolder.empty())
        return m_sDataFolder;
    // The getter throws when the folder cannot be made; the destructor asks too.
    try {
        return qln::environment::GetProgramDataFolder().string() + "/";
    } catch (...) {
        Log_Msg("CSidetrimCCD: no data folder");
        return {};
    }
}

// With no data folder this would be a bare name in the working directory, which is why both
// openers test DataFolder first.
std::string CSidetrimCCD::GetCentreDataPath() const { return DataFolder() + "_A2_CCD_Center.data"; }

bool CSidetrimCCD::OpenRecordFile(const CPicture& picture)
{
    CloseRecordFile();
    if (DataFolder().empty())
        return false;
    // "wb" empties an existing file, so each opening starts a new recording and discards the last.
    m_RecordFile = std::fopen(GetCentreDataPath().c_str(), "wb");
    if (!m_RecordFile)
        return false;
    m_bRecordOpen = 1;
    m_iRecordsWritten = 0;
    int32_t header[4];
    for (int i = 0; i < 4; ++i)
        header[i] = picture.m_BiC[i];
    std::fwrite(header, sizeof header, 1, m_RecordFile);
    return true;
}

void CSidetrimCCD::StartRecording(const CPicture& picture) { OpenRecordFile(picture); }

void CSidetrimCCD::RecordLine(const CPicture& picture)
{
    // A requested recording opens its file with the first line, as the header needs that picture's
    // camera counts. If opening fails the request stays set, and the next line tries again.
    if (!m_bRecordOpen && m_bRecordRequested && !OpenRecordFile(picture))
        return;
    if (!m_bRecordOpen || !m_RecordFile)
        return;
    const int64_t record = static_cast<int64_t>(picture.GetPixelsCamerasAToD()) * 3;
    // Only what the picture holds is written.
    if (record > 0 && picture.m_Buffer && record <= std::min(picture.m_iReceived, picture.m_iLength))
        std::fwrite(picture.m_Buffer, 1, static_cast<size_t>(record), m_RecordFile);
    // Calls are counted, not records written, so the recording also ends when pictures held too
    // little. Clearing the request matters: otherwise the next line would reopen the file and
    // empty it.
    if (++m_iRecordsWritten >= m_iRecordLimit) {
        CloseRecordFile();
        m_bRecordRequested = 0;
    }
}

// With no file open this merely resets the flag, so OpenRecordFile can call it unconditionally.
void CSidetrimCCD::CloseRecordFile()
{
    if (m_RecordFile)
        std::fclose(m_RecordFile);
    m_RecordFile = nullptr;
    m_bRecordOpen = 0;
}

int32_t CSidetrimCCD::OpenPlaybackFile(CPicture& picture)
{
    ClosePlaybackFile();
    // Dropping the request as well keeps PlaybackLine from opening and logging the same bad file
    // again for every line.
    const auto refuse = [&](const char* why) {
        ClosePlaybackFile();
        m_bReplayRequested = 0;
        Log_Msg(std::string("CSidetrimCCD::OpenPlaybackFile: ") + why);
        return 0;
    };
    if (!DataFolder().empty())
        m_ReplayFile = std::fopen(GetCentreDataPath().c_str(), "rb");
    if (!m_ReplayFile) {
        m_bReplayRequested = 0;
        return 0;
    }
    int32_t header[4];
    if (std::fread(header, sizeof header, 1, m_ReplayFile) != 1)
        return refuse("no header");
    int64_t record = 0;
    for (int32_t count : header) {
        // The counts are bytes with three to a pixel: 300 is 100 pixels, 301 is refused.
        if (count < 0 || count % 3 != 0)
            return refuse("camera byte counts that are negative or not whole pixels");
        // Summed in 64 bits, since four large int32_t counts would overflow 32.
        record += count;
    }
    if (record <= 0 || record > kMaxPictureBytes)
        return refuse("record size of 0 or larger than a picture");
    std::fseek(m_ReplayFile, 0, SEEK_END);
    const long size = std::ftell(m_ReplayFile);
    std::fseek(m_ReplayFile, kCentreHeaderBytes, SEEK_SET);
    // A header whose record the file does not hold once would have a
    // picture of its size made for nothing.
    if (size - kCentreHeaderBytes < record)
        return refuse("a record size larger than the file's records");
    // Up to here every refusal leaves the caller's picture untouched; from here on it is rebuilt
    // for the recorded line.
    picture.Free();
    for (int i = 0; i < 4; ++i)
        picture.m_BiC[i] = header[i];
    // The file holds four counts only, so the other four are zeroed lest the previous picture's
    // remain.
    for (int i = 4; i < 8; ++i)
        picture.m_BiC[i] = 0;
    picture.m_bNoCameraPixelInfo = false;
    picture.m_PicData = PIC_RGB;
    picture.CalcWidth();
    try {
        picture.Alloc(record);
    } catch (const char*) {
        return refuse("no memory for a record");
    }
    picture.m_iHeight = 1;
    picture.m_iReceived = static_cast<int32_t>(record);
    m_bReplayOpen = 1;
    m_iReplayIndex = 0;
    // Whole records only: 2500 bytes after the header with records of 1200 make 2.
    m_iReplayRecords = static_cast<int32_t>(std::max<long>(size - kCentreHeaderBytes, 0) / record);
    return m_iReplayRecords;
}

void CSidetrimCCD::PlaybackLine(CPicture& picture)
{
    if (!m_bReplayOpen && m_bReplayRequested)
        OpenPlaybackFile(picture);
    if (!m_bReplayOpen || !m_ReplayFile)
        return;
    const int64_t record = static_cast<int64_t>(picture.GetPixelsCamerasAToD()) * 3;
    if (record > 0 && picture.m_Buffer && record <= picture.m_iLength) {
        // Read into a buffer of its own, so that a short read at the end does not overwrite part
        // of the picture.
        std::vector<uint8_t> line(static_cast<size_t>(record));
        // Past the file's end the last record stays: it is kept, since a live
        // read in between fills the picture with the scanner's line again.
        if (std::fread(line.data(), 1, line.size(), m_ReplayFile) == line.size())
            m_LastReplayed = std::move(line);
        // The kept line is used only if its size still fits the picture's present camera counts.
        if (m_LastReplayed.size() == static_cast<size_t>(record))
            std::memcpy(picture.m_Buffer, m_LastReplayed.data(), m_LastReplayed.size());
    }
    // The replay starts over after the record limit, not at the file's end. With 3 records and a
    // limit of 5 the lines are 1, 2, 3, 3, 3 and then 1 again.
    if (++m_iReplayIndex >= m_iRecordLimit) {
        m_iReplayIndex = 0;
        std::fseek(m_ReplayFile, kCentreHeaderBytes, SEEK_SET);
    }
}

void CSidetrimCCD::ClosePlaybackFile()
{
    if (m_ReplayFile)
        std::fclose(m_ReplayFile);
    m_ReplayFile = nullptr;
    m_bReplayOpen = 0;
    // The swap releases the memory, which clear() need not do, and keeps a line of this file from
    // showing up in the next replay.
    std::vector<uint8_t>().swap(m_LastReplayed);
}

// ---------------------------------------------------------------- settings and folders

void CSidetrimCCD::SetScanSpeed(int32_t percent)
{
    // The clamped value is kept even without a scanner; 130 becomes 100. Only the write to the
    // settings needs the scanner's name.
    m_iScanSpeed = std::clamp(percent, 0, 100);
    if (!m_pScanner)
        return;
    char* name = m_pScanner->GetScannerNameCopy();
    if (!name)
        return;
    if (name[0] != '\0')
        WriteTestIniValue(name, "ScanSpeed", std::to_string(m_iScanSpeed));
    // The name is a copy owned by this method, so it has to be released whether or not it was
    // empty.
    delete[] name;
}

bool CSidetrimCCD::SetLoadFile(const char* name)
{
    // An empty or null name keeps the one set earlier, and the load is requested all the same. The
    // + 1 stores the terminating zero with it.
    if (name && name[0] != '\0')
        m_szFileName.assign(name, name + std::strlen(name) + 1);
    m_bLoadFile = 1;
    m_bLoadRequested = 1;
    return true;
}

void CSidetrimCCD::SetSaveFile(const char* name, int32_t value, int64_t number)
{
    // Unlike a load, a save without a name is ignored entirely and leaves the earlier name, value
    // and request alone.
    if (!name || name[0] == '\0')
        return;
    m_szFileName.assign(name, name + std::strlen(name) + 1);
    m_iStoredValue = value;
    m_llStoredNumber = number;
    m_bSaveRequested = 1;
}

std::string CSidetrimCCD::GetLightPathFolder()
{
    // Set only after the folder was checked and made, so a failure is tried again at the next call
    // and a success is not.
    if (!m_sLightPathFolder.empty())
        return m_sLightPathFolder;
    const std::string root = qln::environment::GetSuiteTempFolder();
    if (root.empty())
        return {};
    const std::string folder = root + "_A2_AdustLightPath/";
    // A link planted in its place is not followed.
    struct stat st {};
    // The slash has to go: with it, lstat would follow a link and report the folder behind it.
    const std::string bare = folder.substr(0, folder.size() - 1);
    // A failing lstat, as when nothing is there yet, is no obstacle; the folder is then made
    // below.
    if (::lstat(bare.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        Log_Msg("CSidetrimCCD: the light path folder is not a folder: " + folder);
        return {};
    }
    if (!qln::environment::MakeDirectoryPath(folder))
        return {};
    m_sLightPathFolder = folder;
    return m_sLightPathFolder;
}

void CSidetrimCCD::DeleteTempFiles()
{
    const std::string folder = DataFolder();
    if (folder.empty())
        return;
    // The result of unlink is ignored, because a picture that was never written is simply not
    // there.
    for (const char* name : kTempFiles)
        ::unlink((folder + name).c_str());
}

void CSidetrimCCD::CopyLightPathFilesOnError()
{
    // Copies only when a result code is present and not 0 and the settings have FlagA set; a run
    // with code 0 leaves the output folder alone.
    if (!m_ptrResultCode || *m_ptrResultCode == 0 || !m_ptrLightPathSettings || !m_ptrLightPathSettings->FlagA)
        return;
    std::string folder = m_ptrLightPathSettings->OutputFolder;
    if (folder.empty())
        return;
    if (folder.back() != '/')
        folder += '/';
    if (!qln::environment::MakeDirectoryPath(folder))
        return;
    for (const std::string* name : {&m_sLightPathNameFront, &m_sLightPathNameRear})
        if (!name->empty())
            CopyFileTailToFolder(*name, folder, 0);
    // The pictures the last scan left in the light path folder go with them:
    // they are what the result is judged on.
    for (const std::string& picture : LightPathPictures())
        CopyFileTailToFolder(picture, folder, 0);
}

std::vector<std::string> CSidetrimCCD::LightPathPictures()
{
    std::vector<std::string> out;
    // Asking for the folder also creates it if needed, so listing the pictures can leave a new,
    // empty folder behind.
    const std::string folder = GetLightPathFolder();
    if (folder.empty())
        return out;
    for (const char* name : {"_A2LightPath_Front.tif", "_A2LightPath_Rear.tif", "_A2LightPath_Raw_Front.tif",
                             "_A2LightPath_Raw_Rear.tif"}) {
        struct stat st {};
        const std::string path = folder + name;
        // lstat looks at the entry itself, so links and folders with these names are left out
        // along with missing pictures.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            out.push_back(path);
    }
    return out;
}
