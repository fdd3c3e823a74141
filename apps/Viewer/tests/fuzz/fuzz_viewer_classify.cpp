// Any bytes as the start of a result file: the classification and the legacy
// header read only what they are given.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "viewer/ResultFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that a read past it is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    const std::span<const uint8_t> input(bytes);
    const qln::viewer::ResultFileKind kind = qln::viewer::ClassifyResultFile(input);
    (void)qln::viewer::ResultFileKindName(kind);
    if (const auto header = qln::viewer::ReadLegacyHeader(input))
        (void)header->kind;
    (void)qln::viewer::PendingFileName(qln::viewer::FileNameFromCommandLine(
        std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}
