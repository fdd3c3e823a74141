// Fuzz target: an area entry of the special flash (or of a flash file on
// disc) loaded into the pipeline's scanner data model, as short, as long or
// longer than the model needs. Input: byte 0 chooses the model (line
// gain/offset type, table scanner), the area and the stored format version;
// byte 1 the form (bit 0: the entry's length is the model's need plus the
// signed 16-bit value of bytes 2-3, its bytes the rest of the input repeated;
// bit 1: the entry is also written to a flash file and field-logged; bit 2:
// a store pass into a buffer of the entry's length follows); the rest is the
// entry. Every buffer is exactly the entry's length, so that the sanitizers
// see a step past it. A load of an entry shorter than the need must be
// refused with the cursor where it began, the field log of one must fail.
// Every entry carries the input as it is: positions, lengths and local X
// scaling factors the model cannot take are refused by the load.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "data/scanner_data_col.h"
#include "fuzz_scratch.h"
#include "lowlevel/pipedriver/sf_serializer.h"
#include "../sf_model_fixture.h"
#include "specialflash/field_log.h"
#include "test_log.h"
#include "wrapper/flash_disc.h"

using namespace qln::lowlevel;
using namespace qln::lowlevel::pipedriver;

namespace {

constexpr int kCams = 3;
constexpr int kPixels = 16;

struct FuzzModel {
    CCapturingLog log{0};
    pipral::CScannerDataCol col;
    int version = sf::kNewestVersion;
    std::unique_ptr<CScannerDataSerializer> serializer;

    explicit FuzzModel(SerializerConditions c) {
        sftest::BuildTwoModeModel(col, log, kCams, kPixels, 8);
        col.ApplyModeByIndex(0);
        serializer = std::make_unique<CScannerDataSerializer>(col, c, [this] { return version; });
        log.lines.clear();
    }
};

FuzzModel& ModelFor(int lgo, bool table) {
    static std::map<int, std::unique_ptr<FuzzModel>> models;
    auto& m = models[lgo * 2 + (table ? 1 : 0)];
    if (!m)
        m = std::make_unique<FuzzModel>(SerializerConditions{lgo, false, table});
    m->log.lines.clear();
    return *m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const int lgo = std::max(1, data[0] & 3);
    const bool table = (data[0] & 4) != 0;
    const int area = (data[0] >> 3) & 3;
    FuzzModel& model = ModelFor(lgo, table);
    model.version = data[0] >> 5;
    const std::span<const uint8_t> payload(data + 4, size - 4);

    int need = 0;
    sf::Checksums cs{};
    if (model.serializer->ReadWriteData(true, area, true, {}, need, cs, false, 0) != 0)
        return 0;
    std::vector<uint8_t> entry;
    if (data[1] & 1) {
        const int delta = static_cast<int16_t>(data[2] | data[3] << 8);
        const int length = std::clamp(need + delta, 0, 1 << 20);
        entry.resize(static_cast<size_t>(length));
        for (size_t i = 0; i < entry.size() && !payload.empty(); ++i)
            entry[i] = payload[i % payload.size()];
    } else {
        entry.assign(payload.begin(), payload.end());
    }

    int cursor = 0;
    const int loaded = model.serializer->ReadWriteData(true, area, false, entry, cursor, cs, false, 0);
    if (!entry.empty() && static_cast<int>(entry.size()) < need && (loaded == 0 || cursor != 0))
        __builtin_trap();
    if (loaded == 0 && !entry.empty() && cursor != need)
        __builtin_trap();
    cursor = 0;
    (void)model.serializer->ReadWriteData(true, area, true, entry, cursor, cs, false, 0);

    if (data[1] & 4) {
        std::vector<uint8_t> out(entry.size(), 0);
        cursor = 0;
        const int stored = model.serializer->ReadWriteData(false, area, false, out, cursor, cs, false, 0);
        if (!out.empty() && stored == 0 && static_cast<int>(out.size()) < need)
            __builtin_trap();
    }

    if ((data[1] & 2) && !entry.empty()) {
        static const std::string path = plat::testing::FuzzScratch::File("flash_SN1_0_0_UU.txt");
        std::remove(path.c_str());
        CFlashDisc file;
        file.SetPath(path);
        if (file.WriteSFPart(area, entry.data(), 0, static_cast<int>(entry.size())) == 0) {
            const int logged = sf::WriteSpecialFlashFieldLog(*model.serializer, path);
            if (static_cast<int>(entry.size()) < need && logged != sf::kFieldLogFailed)
                __builtin_trap();
        }
    }
    return 0;
}
