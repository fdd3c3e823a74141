// Fuzz target of a host's start block: any bytes as the flat block of a
// managed host (texts that need not end in a zero), its program text taken
// apart into a program file path, and its log folder judged before a run
// empties it. Nothing may read past the block; a folder that is protected
// stays protected whatever is appended to its name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "run/WorkerExports.h"
#include "run/WorkerThread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartParamsFlat flat;
    std::memset(&flat, 0, sizeof flat);
    // Texts only: the callbacks and the user pointer stay null.
    std::memcpy(flat.program, data, std::min(size, sizeof flat.program));
    if (size > sizeof flat.program)
        std::memcpy(flat.logFolder, data + sizeof flat.program, std::min(size - sizeof flat.program, sizeof flat.logFolder));
    flat.kind = size > 0 ? static_cast<int32_t>(data[0] % 6) - 1 : 0;
    StartParams block;
    qln::worker::CopyFlatStartParams(flat, block);
    if (block.program.size() > sizeof flat.program || block.logFolder.size() > sizeof flat.logFolder)
        std::abort();
    if (block.onResult != nullptr || block.brandIndex != 0)
        std::abort();

    const std::string candidate = qln::worker::HasIniExtension(block.program)
                                      ? block.program
                                      : qln::worker::ProgramIniCandidate(block.program, "Bvl24", block.kind);
    if (!candidate.starts_with(block.program))
        std::abort();

    // Only a relative name inside the scratch folder is judged: absolute
    // names would walk the real file system.
    if (!block.logFolder.empty() && block.logFolder.find('\0') == std::string::npos) {
        if (qln::worker::IsProtectedFolder("/") != true)
            std::abort();
        qln::worker::IsProtectedFolder("/tmp/qln-fuzz-start-block/" + block.logFolder);
    }
    return 0;
}
