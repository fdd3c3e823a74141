// The image-buffer log: every block of finished image data that the client
// reads, saved as a TIFF picture "imagebuffer_<scan>[_<cycle>]_<n>_<address>.tif"
// in the pipeline's ini folder, when [EXTRAS] LOG_IMAGE_BUFFERS of the
// pipeline ini is 1. One log for the process; it is called with the library's
// API lock held.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CPipral;
class CTIFWriter;
namespace pipral {
class CImPar;
}

namespace qln::lowlevel::diag {

// What the caller knows of the pipeline when a block is read.
struct ImageBlockInfo {
    int scanNumber = 0;        // CPipral's number of scans
    int nrCycleInstances = 1;  // of the scanner's record
    int cycle = 0;
};

class CImageBufferLog {
public:
    CImageBufferLog();
    ~CImageBufferLog();
    CImageBufferLog(const CImageBufferLog&) = delete;
    CImageBufferLog& operator=(const CImageBufferLog&) = delete;

    void Log(CPipral& log, const ImageBlockInfo& info, const pipral::CImPar& output, const uint8_t* data, size_t size);

    // The file of the last block written; empty when none.
    const std::string& LastFile() const { return m_lastFile; }
    // Back to undecided (tests).
    void Reset();

private:
    enum class Decision { Undecided, Off, On };
    Decision m_decision = Decision::Undecided;
    std::string m_folder;
    int m_lastScan = -1;
    int m_counter = 0;
    uintptr_t m_nextAddress = 0;
    std::unique_ptr<CTIFWriter> m_writer;
    std::string m_lastFile;
};

// The process's log.
CImageBufferLog& ImageBufferLog();

// Logs one block through the process's log.
void LogImageBuffer(CPipral& log, const ImageBlockInfo& info, const pipral::CImPar& output, const uint8_t* data,
                    size_t size);

// TIFF pixel kind for bytes per sample (1, 2) and colours per pixel (1, 3);
// -1 for anything else.
int RawPixelKind(int bytesPerSample, int coloursPerPixel);

}  // namespace qln::lowlevel::diag
