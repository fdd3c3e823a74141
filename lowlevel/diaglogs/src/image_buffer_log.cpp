/*
 * Saves blocks of image data as TIFF pictures and logs where in memory each one lay. The first
 * call of Log settles from the ini file whether the log is on; after that each block gets a name
 * from scan, cycle, counter and address, is copied line by line into the writer, and is reported
 * in one text line. The counter, the expected next address and the writer live on between calls,
 * so blocks must be passed in the order they were read.
 */
#include "diaglogs/image_buffer_log.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "data/im_par.h"
#include "diaglogs/log_files.h"
#include "imagefiles/TIFWriter.h"
#include "pipeline/base/ini.h"
#include "pipeline/pipral.h"

namespace qln::lowlevel::diag {

int RawPixelKind(int bytesPerSample, int coloursPerPixel) {
    if (coloursPerPixel != 1 && coloursPerPixel != 3) return -1;
    if (bytesPerSample == 1) return coloursPerPixel == 1 ? kPixelGray8 : kPixelRgb24;
    if (bytesPerSample == 2) return coloursPerPixel == 1 ? kPixelGray16 : kPixelRgb48;
    return -1;
}

CImageBufferLog::CImageBufferLog() = default;
// Defined here because the unique_ptr can only delete a CTIFWriter where that class is complete.
CImageBufferLog::~CImageBufferLog() = default;

void CImageBufferLog::Reset() {
    m_decision = Decision::Undecided;
    m_folder.clear();
    m_lastScan = -1;
    m_counter = 0;
    m_nextAddress = 0;
    m_writer.reset();
    m_lastFile.clear();
}

void CImageBufferLog::Log(CPipral& log, const ImageBlockInfo& info, const pipral::CImPar& output, const uint8_t* data,
                          size_t size) {
    if (m_decision == Decision::Undecided) {
        // Off is set first, so that a missing switch or folder is final too: the ini file is not
        // read again until Reset.
        m_decision = Decision::Off;
        if (ReadPipralIniFile("EXTRAS", "LOG_IMAGE_BUFFERS", 0, false) == 1) {
            m_folder = PipelineLogFolder();
            if (!m_folder.empty()) m_decision = Decision::On;
        }
    }
    const auto address = reinterpret_cast<uintptr_t>(data);
    if (m_decision == Decision::On && size != 0 && data) {
        // The first block of a scan gets number 0, the next ones 1, 2 and so on. Only the last
        // scan number is remembered, so going back to an earlier one starts at 0 again.
        if (info.scanNumber != m_lastScan) {
            m_lastScan = info.scanNumber;
            m_counter = 0;
        } else {
            ++m_counter;
        }
        const std::string suffix = info.nrCycleInstances >= 2 ? "_" + std::to_string(info.cycle) : "";
        const std::string stem = m_folder + "imagebuffer_" + std::to_string(info.scanNumber) + suffix + "_" +
                                 std::to_string(m_counter) + "_" + std::to_string(address);
        // A name taken by an earlier run gets a number instead of replacing that file.
        const std::string file = FreeFileName(stem, ".tif");
        const int kind = RawPixelKind(output.factor8Bit, output.colorsPerPixel);
        const int pixels = output.actualPixelsPerLine > 0 ? output.actualPixelsPerLine : output.width;
        // Without a free name, a known pixel kind or a width there is no picture, but the text
        // line below is still logged.
        if (!file.empty() && kind >= 0 && pixels > 0) {
            if (!m_writer) m_writer = std::make_unique<CTIFWriter>();
            m_writer->SetFileName(file);
            if (m_writer->BeginImage(kind, pixels, 0, output.dpi_x, nullptr, 0) == 0) {
                const size_t lineBytes = output.bytesPerLine > 0 ? static_cast<size_t>(output.bytesPerLine) : 0;
                const size_t writerBytes = PixelKindBytesPerLine(kind, pixels);
                // Whole lines only: 1000 bytes at 300 per line give 3 lines, and the last 100
                // bytes are left out of the picture. An unknown line length gives no lines instead
                // of a division by zero.
                const size_t lines = lineBytes > 0 ? size / lineBytes : 0;
                bool ok = true;
                for (size_t i = 0; i < lines; ++i) {
                    uint8_t* line = m_writer->GetLineBuffer();
                    if (!line) {
                        // The image is ended before the exception leaves, since the writer stays
                        // in m_writer for the next block.
                        m_writer->EndImage(true);
                        throw std::runtime_error("NULL buffer received from ReadImageTifWriter");
                    }
                    // Never more than either side holds.
                    const size_t n = std::min(lineBytes, writerBytes);
                    std::memcpy(line, data + i * lineBytes, n);
                    if (n < writerBytes) std::memset(line + n, 0, writerBytes - n);
                    if (m_writer->PutLine() != 0) {
                        ok = false;
                        break;
                    }
                }
                // LastFile changes only when the lines and the closing of the image all succeeded.
                if (m_writer->EndImage(!ok) == 0 && ok) m_lastFile = file;
            }
        }
        // The logged range includes its last byte: 256 bytes at 1000 are shown as 1000..1255, and
        // the next block is expected at 1256. A block starting elsewhere is marked as a jump.
        const std::string text = "ReadImage wrote " + std::to_string(size) + " bytes to buffer: " +
                                 std::to_string(address) + ".." + std::to_string(address + size - 1) + "  " +
                                 (address != m_nextAddress ? " ADDRESS JUMP!!! " : "") + ": " + file;
        log.Log(false, text.c_str());
    }
    // Kept up to date even when nothing was logged, so a jump is judged against the block of the
    // previous call.
    m_nextAddress = address + size;
}

CImageBufferLog& ImageBufferLog() {
    static CImageBufferLog log;
    return log;
}

void LogImageBuffer(CPipral& log, const ImageBlockInfo& info, const pipral::CImPar& output, const uint8_t* data,
                    size_t size) {
    ImageBufferLog().Log(log, info, output, data, size);
}

}  // namespace qln::lowlevel::diag
