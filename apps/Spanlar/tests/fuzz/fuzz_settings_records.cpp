// Any bytes as the answer of each settings read, through its conversion.
// Each answer lies in a buffer of its exact size, so a read past the bytes a
// scanner delivered is caught; the fixed records (weekly timer, date and
// time, energy information) get as many bytes as the input has, the rest
// zero, as the device's cleared buffers do. The scanner's side of the
// password change takes any block too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "spanlar/PasswordBlock.h"
#include "spanlar/ScannerSettingsCommands.h"

namespace {

using namespace qln::spanlar::settings;

// A length byte and that many bytes (fewer at the input's end).
std::vector<uint8_t> Chunk(const uint8_t*& data, std::size_t& size) {
    if (size == 0)
        return {};
    std::size_t n = *data++;
    --size;
    n = std::min(n, size);
    std::vector<uint8_t> chunk(data, data + n);
    data += n;
    size -= n;
    return chunk;
}

template <typename Record>
Record Fixed(const std::vector<uint8_t>& chunk) {
    Record r{};
    std::copy_n(chunk.begin(), std::min(chunk.size(), r.size()), r.begin());
    return r;
}

void Check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    {
        const auto c = Chunk(data, size);
        convert::Address(c);
        convert::Value12(c);
        convert::Ports(c);
        convert::Flag(c);
    }
    {
        const auto c = Chunk(data, size);
        const std::string host = convert::Text(c, 64);
        Check(host.size() <= std::min<std::size_t>(c.size(), 64));
        Check(host.find('\0') == std::string::npos);
    }
    {
        const auto c = Chunk(data, size);
        const std::string port = convert::CloudPort(c);
        Check(port.empty() || port.rfind("   (", 0) == 0);
        Check(convert::Text(c, 16).size() <= 16);
    }
    {
        const auto c = Chunk(data, size);
        convert::NetworkStateValid(c);
    }
    {
        auto weekly = Fixed<WeeklyTimer>(Chunk(data, size));
        convert::WeeklyTimerToHost(weekly);
        Check(weekly[1] <= 3);
        const WeeklyTimer host = weekly;
        convert::WeeklyTimerToScanner(weekly);
        convert::WeeklyTimerToHost(weekly);
        Check(weekly == host);
    }
    {
        auto date = Fixed<DateTime>(Chunk(data, size));
        const DateTime scanner = date;
        convert::DateTimeToHost(date);
        convert::DateTimeToScanner(date);
        Check(date == scanner);
    }
    {
        auto energy = Fixed<EnergyInfo>(Chunk(data, size));
        convert::EnergyToHost(energy);
        Check(energy[72] != ' ');
    }
    {
        const auto owner = Chunk(data, size);
        const auto since = Chunk(data, size);
        const auto record = convert::OneTouchRecord(!owner.empty() && (owner[0] & 1),
                                                    std::string(owner.begin(), owner.end()),
                                                    std::string(since.begin(), since.end()), {1, 2, 3, 4, 5, 6});
        Check(record[13] == 0);
        for (std::size_t i = kOneTouchBlockAt; i < kOneTouchSize; ++i)
            Check(record[i] == 0);
    }
    {
        // The emulator's side: any block, any seed.
        auto block = Fixed<qln::spanlar::password::Block>(Chunk(data, size));
        const uint16_t seed = size >= 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : 0;
        char text[qln::spanlar::password::kBlockSize];
        const std::size_t n = qln::spanlar::password::RecoverText(block.data(), seed, text);
        Check(n <= qln::spanlar::password::kBlockSize);
        // A text recovered and scrambled again gives a block that recovers to the same text.
        qln::spanlar::password::ComputeBlock(std::string_view(text, n), seed, block);
        char again[qln::spanlar::password::kBlockSize];
        Check(qln::spanlar::password::RecoverText(block.data(), seed, again) == n);
        Check(std::equal(text, text + n, again));
    }
    return 0;
}
