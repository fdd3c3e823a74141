// The raw-data log of a combined scan: every raw buffer copied to
// "<n>_RAW.bin" (with [EXTRAS] LOG_RAW_DATA = 1) and, as a picture, to
// "<n>_RAW.tif" (also with [PROCESSOR] WRITER_START = 1), in the pipeline's
// ini folder. Owned by the retriever for one scan; the destructor closes it,
// so every way out of the retriever closes the files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CTIFWriter;
namespace pipral {
class CImPar;
}

namespace qln::lowlevel::diag {

struct RawDataLog {
    RawDataLog();
    ~RawDataLog();
    RawDataLog(const RawDataLog&) = delete;
    RawDataLog& operator=(const RawDataLog&) = delete;

    int file = -1;                       // the .bin file, or -1
    std::unique_ptr<CTIFWriter> writer;  // the picture, or none
    std::string binPath;
    std::string tifPath;
    uint64_t binBytes = 0;
    bool limitReached = false;
};

// Largest .bin file and picture data of one scan (4 GiB, the most a classic
// TIFF holds); writing stops there.
inline constexpr uint64_t kRawDataLogLimit = 4ULL << 30;
// Sets the limit (0 restores the default); for tests.
void SetRawDataLogLimit(uint64_t bytes);

// `fileNumber`: the pipeline's next unique file number, or -1 to take the
// first free one.
void OpenRawDataLog(int fileNumber, RawDataLog& log, const pipral::CImPar& input);
void WriteRawDataLog(RawDataLog& log, const uint8_t* data, size_t count, const pipral::CImPar& input);
void CloseRawDataLog(RawDataLog& log);

}  // namespace qln::lowlevel::diag
