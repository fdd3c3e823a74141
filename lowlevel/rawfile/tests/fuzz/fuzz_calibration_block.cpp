// Fuzz target: the stored-calibration block of a raw scan file (the four
// special-flash areas one after the other with one cursor, as flash files and
// the special flash hold them) read into the pipeline's own scanner data
// model through the data model's serialiser, as a replay and the header entry
// do, then stored again.
//
// Input: byte 0 is the form. Bit 0 clear: the rest of the input is the whole
// file (prefix, header, block), given as it is. Bit 0 set: the file is built
// around the model's own block (exactly the size the model needs, its values
// those the model holds now) and the rest of the input is a list of edits,
// each a 16-bit little-endian offset into the block, a length byte and that
// many bytes, so that counts, sizes and positions of a block of the right
// length get any value. Bits 1-2 pick the model (line gain/offset type 1, 2
// or 3; table scanner), bit 3 a calibration size one off the model's need.
// A replay whose block the model refuses must leave the model as it was, and
// no input may take more memory than the model's whole calibration many times
// over (the runner's -malloc_limit_mb) or longer than a second.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/scanner_data_col.h"
#include "lowlevel/rawfile/raw_file_entries.h"
#include "sf_model_fixture.h"
#include "test_log.h"

namespace rf = qln::lowlevel::rawfile;
namespace pd = qln::lowlevel::pipedriver;

namespace {

// The model's own size: six cameras as the widest scanners have, a short line
// so that a run stays quick.
constexpr int kCams = 6;
constexpr int kPixels = 16;

struct Model {
    CCapturingLog log{0};
    pipral::CScannerDataCol col;
    pd::SerializerConditions conditions;
    explicit Model(pd::SerializerConditions c) : conditions(c) {
        sftest::BuildTwoModeModel(col, log, kCams, kPixels, 8);
        col.ApplyModeByIndex(0);
        log.lines.clear();
    }
    rf::CalibrationPass Pass() {
        return [this](int, bool toPipeline, pipral::eDataType area, rf::CalibrationStep step, uint8_t* block, size_t capacity,
                      size_t& cursor, uint32_t sums[8]) {
            return rf::ModelCalibrationPass(col, conditions, toPipeline, area, step, block, capacity, cursor, sums);
        };
    }
};

Model& ModelFor(int kind) {
    static std::map<int, std::unique_ptr<Model>> models;
    auto& m = models[kind];
    if (!m)
        m = std::make_unique<Model>(pd::SerializerConditions{1 + kind % 3, false, kind >= 3});
    m->log.lines.clear();
    return *m;
}

// The header block (prefix, header, calibration) as the model stores it now.
std::vector<uint8_t> OwnHeaderBlock(Model& model) {
    rf::CRawScanFile file;
    file.SetCalibrationPass(model.Pass(), 0);
    std::vector<uint8_t> out;
    const int required = file.RequiredCalibrationSize();
    if (required < 0)
        return out;
    std::vector<uint8_t> buffer(static_cast<size_t>(rf::kRawHeaderBlockSize + required));
    file.WriteRawFileHeader([&] { return buffer.data(); },
                            [&](const uint8_t* data, int length) { out.assign(data, data + length); });
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t form = data[0];
    Model& model = ModelFor((form >> 1) & 3);
    const std::span<const uint8_t> rest(data + 1, size - 1);

    const std::vector<uint8_t> own = OwnHeaderBlock(model);
    if (own.size() < static_cast<size_t>(rf::kRawHeaderBlockSize))
        __builtin_trap();  // the model's own block must store
    std::vector<uint8_t> fileBytes;
    if (form & 1) {
        fileBytes = own;
        const size_t head = rf::kRawHeaderBlockSize;
        const size_t block = fileBytes.size() - head;
        for (size_t i = 0; i + 3 <= rest.size();) {
            const size_t offset = static_cast<size_t>(rest[i] | rest[i + 1] << 8);
            const size_t length = std::min<size_t>(rest[i + 2], rest.size() - i - 3);
            for (size_t k = 0; k < length && block > 0; ++k)
                fileBytes[head + (offset + k) % block] = rest[i + 3 + k];
            i += 3 + length;
        }
        if (form & 8) {  // a calibration size one off the need
            const int c = rf::ReadLe32(fileBytes.data() + 8);
            rf::WriteLe32(fileBytes.data() + 8, (form & 16) ? c + 1 : c - 1);
        }
    } else {
        fileBytes.assign(rest.begin(), rest.end());
    }

    // Through the client's read function.
    bool applied = false;
    {
        size_t pos = 0;
        rf::CRawScanFile file;
        file.SetCalibrationPass(model.Pass(), 0);
        applied = file.ReadRawFileHeader([&](uint8_t* dest, int length) {
            const size_t n = std::min(static_cast<size_t>(std::max(length, 0)), fileBytes.size() - pos);
            if (n > 0)
                std::memcpy(dest, fileBytes.data() + pos, n);
            pos += n;
            return static_cast<int>(n);
        });
    }
    // A refused block leaves the model's values as they were.
    if (!applied && OwnHeaderBlock(model) != own)
        __builtin_trap();

    // As a file on disc, as a replay opens it.
    static const int fd = ::memfd_create("calibration", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, fileBytes.data(), fileBytes.size(), 0) != static_cast<ssize_t>(fileBytes.size()))
        return 0;
    const std::vector<uint8_t> before = OwnHeaderBlock(model);
    rf::CRawScanFile file;
    file.SetCalibrationPass(model.Pass(), 0);
    file.SetFileName("/proc/self/fd/" + std::to_string(fd));
    if (file.Open(false) && !file.ReadAndApplyCalibration() && OwnHeaderBlock(model) != before)
        __builtin_trap();
    return 0;
}
