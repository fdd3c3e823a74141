/*
 * Plays a recorded scan file back as an endless run of raw lines. Open checks the header and works
 * out the line geometry; Next then copies out one line per call and goes back to the first after
 * the last. Open has to succeed before Next gives anything.
 */
#include "lensguide/ReplayRecording.h"

#include <limits>

#include "environment/ConHeader.h"

namespace lensguide {

namespace {
constexpr int kColourLine = 254;  // "Red:Green:Blue"
}

void CReplayRecording::Close()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_lines = 0;
    m_index = 0;
}

bool CReplayRecording::Open(const std::string& path)
{
    Close();
    m_error.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        m_error = "cannot open " + path;
        return false;
    }
    // Closes the local handle on each refusal. m_file is set after the last check, so Next keeps
    // returning false after a failed Open.
    auto refuse = [&](const char* why) {
        std::fclose(f);
        m_error = why;
        return false;
    };
    if (std::fseek(f, 0, SEEK_END) != 0)
        return refuse("cannot seek");
    const long size = std::ftell(f);
    std::rewind(f);
    if (size <= 0)
        return refuse("empty recording");
    CConHeader header;
    if (!header.ReadFromFile(f))
        return refuse("no data-file header");
    const long offset = header.GetDataPointer();
    if (offset <= 0 || offset >= size)
        return refuse("data pointer outside the file");
    // The camera counts as the continuous scan's writer stores them: the
    // bytes of each camera in a line (three per pixel in a colour line).
    int64_t bytes = 0;
    // Eight counts are kept, but the first four alone make up the line's length.
    for (int c = 0; c < 8; ++c) {
        int count = 0;
        if (!header.GetCameraPix(c, count) || count < 0)
            count = 0;
        m_cameraCounts[c] = count;
        if (c < 4)
            bytes += count;
    }
    int colour = 0;
    header.GetColor(colour);
    const bool rgb = colour == kColourLine;
    // Counts of 3000 for each of four cameras make 12000 bytes: 4000 pixels in colour, 12000 in
    // gray.
    const int64_t width = rgb ? bytes / 3 : bytes;
    if (width <= 0)
        return refuse("no camera pixels");
    const int64_t data = size - offset;
    if (bytes <= 0 || bytes > data || bytes > std::numeric_limits<int>::max())
        return refuse("line longer than the recording's data");
    if (std::fseek(f, offset, SEEK_SET) != 0)
        return refuse("cannot seek to the data");
    m_file = f;
    m_dataOffset = offset;
    m_width = static_cast<int>(width);
    m_colour = rgb;
    m_bytesPerLine = static_cast<int>(bytes);
    // The division drops an incomplete last line: 10500 bytes of 1000-byte lines give 10.
    m_lines = static_cast<int>(data / bytes);
    m_index = 0;
    return true;
}

bool CReplayRecording::Next(std::vector<uint8_t>& line, int& index)
{
    if (!m_file || m_lines <= 0)
        return false;
    if (m_index >= m_lines) {
        m_index = 0;
        if (std::fseek(m_file, m_dataOffset, SEEK_SET) != 0)
            return false;
    }
    line.resize(static_cast<size_t>(m_bytesPerLine));
    const long at = m_dataOffset + static_cast<long>(m_index) * m_bytesPerLine;
    if (std::fseek(m_file, at, SEEK_SET) != 0)
        return false;
    if (std::fread(line.data(), 1, line.size(), m_file) != line.size())
        return false;
    // Advanced after a full read, so a failed read does not skip a line.
    index = m_index++;
    return true;
}

}  // namespace lensguide
