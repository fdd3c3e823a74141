/*
 * Copies the raw buffers of one scan to a binary file, a TIFF picture or both. OpenRawDataLog
 * reads the switches and picks a number, WriteRawDataLog appends to whichever output is open until
 * the size limit, and CloseRawDataLog ends both and clears the counts. Opening closes first, so
 * one object can be used again. The limit is shared by the whole process.
 */
#include "diaglogs/raw_data_log.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

#include "data/im_par.h"
#include "diaglogs/image_buffer_log.h"
#include "diaglogs/log_files.h"
#include "imagefiles/TIFWriter.h"
#include "pipeline/base/ini.h"

namespace qln::lowlevel::diag {
namespace {

std::atomic<uint64_t> g_limit{kRawDataLogLimit};

std::string Name(const std::string& folder, int n, const char* what) {
    return folder + std::to_string(n) + "_" + what;
}

}  // namespace

RawDataLog::RawDataLog() = default;
RawDataLog::~RawDataLog() { CloseRawDataLog(*this); }

void SetRawDataLogLimit(uint64_t bytes) { g_limit = bytes ? bytes : kRawDataLogLimit; }

void OpenRawDataLog(int fileNumber, RawDataLog& log, const pipral::CImPar& input) {
    CloseRawDataLog(log);
    const bool bin = ReadPipralIniFile("EXTRAS", "LOG_RAW_DATA", 0, false) == 1;
    const bool writerStart = ReadPipralIniFile("PROCESSOR", "WRITER_START", 0, false) == 1;
    if (!bin && !writerStart) return;
    const std::string folder = PipelineLogFolder();
    if (folder.empty()) return;

    // A given number is taken when its names are free; otherwise (and without
    // a number) the first free number from there on. Files of earlier scans
    // are never replaced.
    int n = fileNumber >= 0 ? fileNumber : 0;
    // Both files of a scan share one number, so with the .bin wanted both names must be free: if
    // only 5_RAW.bin exists, 5 is passed over for 6.
    for (;; ++n) {
        if (n == INT32_MAX) return;
        if (NameTaken(Name(folder, n, "RAW.tif"))) continue;
        if (bin && NameTaken(Name(folder, n, "RAW.bin"))) continue;
        break;
    }
    log.tifPath = Name(folder, n, "RAW.tif");
    if (bin) {
        log.binPath = Name(folder, n, "RAW.bin");
        log.file = CreateNewFile(log.binPath);
        // Without the .bin the picture is still tried.
        if (log.file < 0) log.binPath.clear();
    }
    const int kind = RawPixelKind(input.factor8Bit, input.colorsPerPixel);
    if (kind < 0 || input.actualPixelsPerLine <= 0) return;
    auto writer = std::make_unique<CTIFWriter>();
    writer->SetOptions(kTifCompressNone, false, nullptr, false, input.dpi_y, false);
    writer->SetFileName(log.tifPath);
    // The writer is handed over only once its image has begun, so a non-null log.writer means an
    // open image to the write and close functions.
    if (writer->BeginImage(kind, input.actualPixelsPerLine, 0, input.dpi_x, nullptr, 0) == 0)
        log.writer = std::move(writer);
}

void WriteRawDataLog(RawDataLog& log, const uint8_t* data, size_t count, const pipral::CImPar& input) {
    if (count == 0 || !data || log.limitReached) return;
    const uint64_t limit = g_limit.load();
    // The buffer that would pass the limit is dropped whole, and so are all later ones, which
    // keeps the files free of gaps. With a limit of 100 and 60 bytes written, 50 more are refused,
    // and then 20 as well.
    if (log.binBytes + count > limit) {
        log.limitReached = true;
        return;
    }
    log.binBytes += count;
    // A failed write ends only the .bin; the picture goes on.
    if (log.file >= 0 && !WriteAll(log.file, data, count)) {
        ::close(log.file);
        log.file = -1;
    }
    if (!log.writer) return;
    const size_t lineBytes = input.bytesPerLine > 0 ? static_cast<size_t>(input.bytesPerLine) : 0;
    if (lineBytes == 0) return;
    // The writer was begun with the format given at opening, so `input` must still describe the
    // same pixel kind and width.
    const int kind = RawPixelKind(input.factor8Bit, input.colorsPerPixel);
    const size_t writerBytes = PixelKindBytesPerLine(kind, input.actualPixelsPerLine);
    // Lines are counted from the start of each buffer and an incomplete last one is not carried
    // over, so the picture needs buffers of whole lines.
    for (size_t i = 0; i < count / lineBytes; ++i) {
        uint8_t* line = log.writer->GetLineBuffer();
        if (!line) throw std::runtime_error("NULL buffer received from pTifWriter");
        const size_t n = std::min(lineBytes, writerBytes);
        std::memcpy(line, data + i * lineBytes, n);
        if (n < writerBytes) std::memset(line + n, 0, writerBytes - n);
        log.writer->PutLine();
    }
}

// A second call finds nothing open and does no harm. The two paths are kept, so they can still be
// read after closing.
void CloseRawDataLog(RawDataLog& log) {
    if (log.file >= 0) ::close(log.file);
    log.file = -1;
    if (log.writer) log.writer->EndImage(false);
    log.writer.reset();
    log.binBytes = 0;
    log.limitReached = false;
}

}  // namespace qln::lowlevel::diag
