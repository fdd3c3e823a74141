#include "BackupFiles.h"

#include <fstream>

namespace calport::detail {

ReadOutcome ParseItem(std::span<const uint8_t> file, Item& item)
{
    if (file.size() < 4)
        return ReadOutcome::NoSize;
    item.size = uint32_t{file[0]} << 24 | uint32_t{file[1]} << 16 | uint32_t{file[2]} << 8 | file[3];
    if (item.size == 0)
        return ReadOutcome::ZeroSize;
    // The data must be exactly the stated size: a cut or extended file is not restored.
    if (item.size > kMaxItemSize || file.size() - 4 != item.size)
        return ReadOutcome::BadData;
    item.data.assign(file.begin() + 4, file.end());
    return ReadOutcome::Done;
}

ReadOutcome ReadItem(const std::string& path, Item& item)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ReadOutcome::Missing;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    if (length < 0 || !in)
        return ReadOutcome::BadData;
    if (length > std::streamoff{4} + kMaxItemSize)
        return length >= 4 ? ReadOutcome::BadData : ReadOutcome::NoSize;
    std::vector<uint8_t> file(static_cast<size_t>(length));
    if (!in.read(reinterpret_cast<char*>(file.data()), length))
        return ReadOutcome::BadData;
    return ParseItem(file, item);
}

std::string ParseInfoSerial(std::string_view text)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.substr(0, sizeof kSerialKey - 1) == kSerialKey)
            return std::string(line.substr(sizeof kSerialKey - 1));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return {};
}

std::optional<std::string> ReadInfoSerial(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // A serial number line is short; more than this is not an info file of ours.
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return ParseInfoSerial(text);
}

}  // namespace calport::detail
