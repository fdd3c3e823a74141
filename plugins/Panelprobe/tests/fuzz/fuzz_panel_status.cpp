// Init's list building and Update's counting over any presence mask and any
// status records, for each item kind: the list keeps its 14 or 24 entries,
// every present entry's name is one of the list's, changes only grow and a
// record that is not 70 bytes changes nothing.
//
// Input: byte 0 the kind (keys, LEDs, sensors), bytes 1-4 the mask
// (big-endian), byte 5 the record length (70 when below 128), then the
// records' bytes in turn.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "panelprobe/PanelTests.h"

using namespace panelprobe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6) return 0;
    CInteractiveKey_Test key;
    CInteractiveLED_Test led;
    CInteractiveSensor_Test sensor;
    CPanelTestItem* items[] = {&key, &led, &sensor};
    CPanelTestItem& item = *items[data[0] % 3];
    if (data[0] & 0x80) sensor.SetTypes7Or8(true);
    const std::uint32_t mask = static_cast<std::uint32_t>(data[1]) << 24 | static_cast<std::uint32_t>(data[2]) << 16 |
                               static_cast<std::uint32_t>(data[3]) << 8 | data[4];
    const std::size_t length = data[5] < 128 ? kStatusLength : data[5] - 128;
    const int count = item.Kind() == PanelKind::Sensors ? kSensorEntries : kKeyEntries;
    std::vector<PanelEntry> list(static_cast<std::size_t>(count));
    item.BuildList(mask, list.data(), count);
    // The first record after Init sets the states without counting.
    PanelEntry* none = nullptr;
    int noCount = 0;
    (void)item.Init(nullptr, &none, &noCount);
    if (none != nullptr || noCount != 0) std::abort();
    for (const PanelEntry& e : list) {
        if (e.name[sizeof e.name - 1] != '\0' || std::strlen(e.name) == 0) std::abort();
        if (e.requiredChanges != 2 && e.requiredChanges != 4) std::abort();
    }
    std::span<const std::uint8_t> rest(data + 6, size - 6);
    bool counted = false;
    while (!rest.empty()) {
        const std::size_t take = length == 0 ? 1 : std::min(length, rest.size());
        const std::vector<PanelEntry> before = list;
        const bool wasFirst = item.FirstRead();
        item.CountChanges(rest.first(take), list.data(), count);
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].changes < before[i].changes || list[i].changes > before[i].changes + 1) std::abort();
            const bool whole = take == static_cast<std::size_t>(kStatusLength);
            const bool same = list[i].changes == before[i].changes && list[i].state == before[i].state;
            if (!whole && !same) std::abort();
            if (wasFirst && list[i].changes != before[i].changes) std::abort();
            if (list[i].present != before[i].present) std::abort();
        }
        counted = counted || take == static_cast<std::size_t>(kStatusLength);
        rest = rest.subspan(take);
    }
    if (!counted && !item.FirstRead()) std::abort();
    return 0;
}
