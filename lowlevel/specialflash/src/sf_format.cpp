#include "specialflash/sf_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "wrapper/flash_disc.h"

namespace qln::lowlevel::sf {

std::string AreaName(int area) { return SpecialFlashDataTypeName(area); }

std::string SFHeaderSlot::Text() const {
    const auto end = std::find(timeStamp.begin(), timeStamp.end(), uint8_t{0});
    return std::string(timeStamp.begin(), end);
}

bool IsWellFormedHeaderTable(std::span<const uint8_t> table) {
    return !table.empty() && table.size() == static_cast<size_t>(GetHeaderIndex(table[0]));
}

SFHeaderSlot ParseSFHeader(int area, std::span<const uint8_t> table) {
    SFHeaderSlot slot;
    if (area < 0 || table.empty())
        return slot;
    const size_t at = static_cast<size_t>(GetHeaderIndex(area));
    if (at + kSlotSize > table.size())
        return slot;
    const uint8_t* p = table.data() + at;
    size_t length = 0;
    while (length < kTimeStampSize && p[length] != 0)
        ++length;
    std::copy_n(p, length, slot.timeStamp.begin());
    slot.size = GetLe32(p + kTimeStampSize);
    if (length <= kMaxChecksumText && p[kChecksumMarkOffset] == 0xFF)
        slot.checksum = GetLe32(p + 28);
    return slot;
}

std::vector<uint8_t> UpdateHeaderTable(std::span<const uint8_t> table, std::span<const SlotUpdate> updates) {
    int count = table.empty() ? 0 : table[0];
    if (count < kMinSlotCount)
        count = kMinSlotCount;
    for (const auto& u : updates)
        count = std::max(count, std::min(u.area + 1, 255));
    std::vector<uint8_t> out(static_cast<size_t>(GetHeaderIndex(count)), 0);
    std::copy_n(table.begin(), std::min(table.size(), out.size()), out.begin());
    out[0] = static_cast<uint8_t>(count);
    for (const auto& u : updates) {
        if (u.area < 0 || u.area >= count)
            continue;
        uint8_t* p = out.data() + GetHeaderIndex(u.area);
        std::fill_n(p, kSlotSize, uint8_t{0});
        const size_t length = std::min(u.timeStamp.size(), static_cast<size_t>(kTimeStampSize - 1));
        std::copy_n(u.timeStamp.begin(), length, p);
        if (u.checksum >= 0 && length <= kMaxChecksumText) {
            p[kChecksumMarkOffset] = 0xFF;
            PutLe32(p + 28, static_cast<uint32_t>(u.checksum));
        }
        PutLe32(p + kTimeStampSize, u.size);
    }
    return out;
}

uint32_t ByteSum(std::span<const uint8_t> data) {
    uint32_t sum = 0;
    for (const uint8_t b : data)
        sum += b;
    return sum;
}

int FindChecksumVersion(int64_t stored, const Checksums& candidates) {
    int version = -1;
    for (int v = 0; v < kVersionCount; ++v)
        if (stored >= 0 && static_cast<uint32_t>(candidates[static_cast<size_t>(v)]) == static_cast<uint32_t>(stored))
            version = v;
    return version;
}

VersionDetection DetectVersion(std::span<const uint8_t> table, int expectedAreas, const ExpectedSizeFn& expected) {
    VersionDetection d;
    if (table.empty())
        return d;
    const int count = table[0];
    std::string names = "FlashSizes";
    std::string actual = "actual";
    std::vector<uint32_t> sizes;
    for (int i = 0; i < count; ++i) {
        sizes.push_back(ParseSFHeader(i, table).size);
        names += " " + AreaName(i);
        actual += " " + std::to_string(sizes.back());
    }
    d.logLines.push_back(names);
    d.logLines.push_back(actual);
    for (int v = 1; v <= kNewestVersion; ++v) {
        std::string line = "expect v" + std::to_string(v);
        bool fits = count >= expectedAreas;
        for (int i = 0; i < count; ++i) {
            const int e = i < kCachedAreas ? expected(i, v) : 0;
            line += " " + std::to_string(e);
            if (sizes[static_cast<size_t>(i)] != 0 && sizes[static_cast<size_t>(i)] < static_cast<uint32_t>(std::max(e, 0)))
                fits = false;
        }
        d.logLines.push_back(line);
        if (fits)
            d.version = v;
    }
    d.newer = count != expectedAreas;
    for (int i = 0; i < std::min(count, kCachedAreas); ++i) {
        const int e = expected(i, kNewestVersion);
        if (sizes[static_cast<size_t>(i)] > static_cast<uint32_t>(std::max(e, 0))) {
            char line[160];
            std::snprintf(line, sizeof line, "ItMayBeANewerVersionSF, %s, Header.Size: %d, ExpectedSFSize: %d",
                          AreaName(i).c_str(), static_cast<int>(sizes[static_cast<size_t>(i)]), e);
            d.logLines.emplace_back(line);
            d.newer = true;
        }
    }
    return d;
}

std::string MakeTimeStamp(const std::tm& local) {
    char date[64];
    char text[128];
    std::snprintf(date, sizeof date, "%d/%d-%d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    std::snprintf(text, sizeof text, "%s %02d:%02d:%02d", date, local.tm_hour, local.tm_min, local.tm_sec);
    if (std::strlen(text) >= static_cast<size_t>(kTimeStampSize))
        return "no time stamp";
    return text;
}

std::string MakeTimeStampNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return MakeTimeStamp(local);
}

TimeStamp ToTimeStamp(const std::string& text) {
    TimeStamp t{};
    std::copy_n(text.begin(), std::min(text.size(), t.size()), t.begin());
    return t;
}

TimeStamp UnknownTimeStamp() {
    TimeStamp t;
    t.fill(0xFF);
    return t;
}

bool IsUnknown(const TimeStamp& t) {
    return std::all_of(t.begin(), t.end(), [](uint8_t b) { return b == 0xFF; });
}

std::vector<uint32_t> ParameterBlockSizes(std::span<const uint8_t> pageC0) {
    std::vector<uint32_t> sizes;
    if (pageC0.size() < 152)
        return sizes;
    const uint32_t first = GetBe32(pageC0.data() + 148);
    if (first == 0)
        return sizes;
    sizes.push_back(first);
    if (pageC0[3] >= 180 && pageC0.size() >= 184) {
        const uint32_t second = GetBe32(pageC0.data() + 180);
        if (second != 0)
            sizes.push_back(second);
    }
    return sizes;
}

int InterfaceLevel(std::span<const uint8_t> pageC1) {
    if (pageC1.size() > 159 && (pageC1[159] & 0x10))
        return kLevelDirectAsync;
    if (pageC1.size() > 126 && (pageC1[126] & 0x20))
        return kLevelDirect;
    return kLevelStaging;
}

bool BackupSupported(std::span<const uint8_t> pageC1) {
    return pageC1.size() > 126 && pageC1[3] > 122 && (pageC1[126] & 0x08);
}

bool SkipBlockSizeCheck(std::span<const uint8_t> pageC1) {
    return pageC1.size() > 126 && pageC1[3] > 122 && (pageC1[126] & 0x10);
}

std::string SerialFromPageC0(std::span<const uint8_t> pageC0) {
    if (pageC0.size() < 141)
        return {};
    std::string serial;
    for (size_t i = 129; i <= 140 && pageC0[i] != 0; ++i)
        serial += static_cast<char>(pageC0[i]);
    while (!serial.empty() && serial.back() == ' ')
        serial.pop_back();
    return serial;
}

uint32_t GetBe32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
void PutBe32(uint8_t* p, uint32_t v) {
    for (int i = 3; i >= 0; --i, v >>= 8)
        p[i] = static_cast<uint8_t>(v);
}
uint32_t GetLe32(const uint8_t* p) {
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i, v >>= 8)
        p[i] = static_cast<uint8_t>(v);
}

}  // namespace qln::lowlevel::sf
