// Parameter and bit-mode lists as a client sends them with WRITE / READ
// BUFFER: every entry the walkers hand on must lie inside the list.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lowlevel/pipedriver/parameter_lists.h"

using namespace qln::lowlevel::pipedriver;

namespace {
// Touches every byte it is handed, so a memory checker sees a span that leaves the list.
struct Touch final : IListHandler {
    int Read(int, std::span<uint8_t> data) override {
        for (auto& b : data)
            b = static_cast<uint8_t>(b + 1);
        return 0;
    }
    int Write(int, std::span<const uint8_t> data) override {
        // The result depends on the sum, which keeps the reads from being optimised away.
        unsigned sum = 0;
        for (const auto b : data)
            sum += b;
        return sum == 0xFFFFFFFFu ? 1 : 0;
    }
    int ReadText(int, std::string& text) override {
        // Longer than many text fields, so the cutting to the room is exercised.
        text = std::string(300, 'p');
        return 0;
    }
    int WriteText(int, const std::string& text) override { return text.size() > 65535 ? 1 : 0; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    ListRules rules;
    // The first input byte picks 0 to 7 cameras, the rest is the list.
    rules.cameras = data[0] % 8;
    rules.pathAllowed = [](const std::string& p) { return p.size() % 2 == 0; };
    std::vector<uint8_t> list(data + 1, data + size);
    // The apply calls come first because the fill-in calls change the list in place.
    Touch t;
    (void)ApplySecretList(list, t, rules);
    (void)ApplyBitModeList(list, t, rules);
    (void)FillInSecretList(list, t, rules);
    (void)FillInBitModeList(list, t, rules);
    return 0;
}
