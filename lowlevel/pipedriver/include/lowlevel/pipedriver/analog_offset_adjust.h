#pragma once
// The analogue offset adjustment of a pipeline scanner: a short measuring
// scan, the black reference pixels of every camera and colour averaged over a
// few lines, every offset moved one step towards black level 10 until none
// has to move. The scanner is reached through IAnalogOffsetScanner (the
// library's entries in the driver, a simulated scanner in the tests).

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

class CTIFWriter;

namespace qln::lowlevel::pipedriver {

// What the adjustment needs of the scanner; every call answers 0 or the
// entry's result code (2: check condition, then GetLastAsc gives the code).
class IAnalogOffsetScanner {
public:
    virtual ~IAnalogOffsetScanner() = default;
    virtual int ReadBuffer(int mode, int bufferId, int offset, uint8_t* data, int length) = 0;
    virtual int WriteBuffer(int mode, int bufferId, int offset, const uint8_t* data, int length) = 0;
    // `received` gets the number of bytes delivered.
    virtual int Read(int dataType, int qualifier, uint8_t* data, int length, int& received) = 0;
    virtual int Send(int dataType, int qualifier, const uint8_t* data, int length) = 0;
    virtual int Scan(const uint8_t* list, int length) = 0;
    virtual int SetWindow(const uint8_t* window, int length) = 0;
    virtual int GetLastAsc() = 0;
    // Real pixels of a camera at a resolution (the camera layout's third value).
    virtual int CameraRealPixels(int dpi, int camera) = 0;
};

inline constexpr int kAoaOk = 0;
inline constexpr int kAoaUnableToAdjust = static_cast<int>(0x80330025u);
inline constexpr int kAoaMissingSequenceNr = static_cast<int>(0x84330010u);
// Sendings of offsets in one run: the sequence number (8 bits) must not come
// back to a value the scanner may still be carrying.
inline constexpr int kAoaMaxIterations = 254;

class CAnalogOffsetAdjust {
public:
    CAnalogOffsetAdjust();
    ~CAnalogOffsetAdjust();
    CAnalogOffsetAdjust(const CAnalogOffsetAdjust&) = delete;
    CAnalogOffsetAdjust& operator=(const CAnalogOffsetAdjust&) = delete;

    // `folder`: the pipeline folder (settings "BlackAdjust.ini", the logs);
    // empty: the pipeline's fixed folder (GetFixedPipralFolder).
    void Init(IAnalogOffsetScanner* scanner, int handle, uint8_t windowSize, uint32_t scanWidth, uint32_t nrCameras,
              uint32_t readSize, std::vector<uint16_t> resolutions, std::string folder = {});

    // 0 or the code of the failing step. The settings changed for the
    // measurement are put back on every way out.
    int DoAdjustAnalogOffset(bool colour, uint16_t requestedDpi);

    int SubmitLine(const uint8_t* line);
    int SendAGO();
    int WriteFilePath48BitTiff(const std::string& path);
    void CloseLog();

    // For the callers' checks and the tests.
    const std::vector<uint16_t>& AGO() const { return vAGO; }
    uint8_t SequenceNr() const { return iSequenceNr; }
    int Iterations() const { return iIterations; }
    const std::string& Folder() const { return sFolder; }
    const std::string& TiffPath() const { return sTiffPath; }

private:
    struct Black {
        int32_t start = 0;
        uint16_t count = 0;
    };
    struct Sum {
        uint32_t sum = 0;
        uint32_t n = 0;
    };
    class Restore;

    int Step(const char* text, int rc);
    void LogLine(const std::string& text);
    void Evaluate();
    std::string FreeTiffPath() const;

    IAnalogOffsetScanner* m_scanner = nullptr;
    int hScanner = -1;
    std::string sFolder;
    uint8_t iWindowSize = 0;
    uint32_t iScanWidth = 0;
    uint32_t iNrCameras = 0;
    uint32_t iReadSize = 0;
    std::vector<uint16_t> vResolutions;
    std::vector<uint8_t> vReadBuffer;
    uint32_t iBytesPerLine = 0;
    bool bFirstCsvLine = true;
    int32_t iLimit = 3;
    bool bLog = false;
    int32_t iLine = 0;
    int32_t iLastSetLine = 0;
    int32_t iNrColors = 3;
    uint16_t iDpi = 0;
    std::unique_ptr<CTIFWriter> TifWriter;
    bool m_inPicture = false;
    std::string sTiffPath;
    std::ofstream CsvFile;
    std::vector<Black> vCameraBlack;
    int32_t iSumLines = 4;
    int32_t iStartLine = 0;
    std::vector<Sum> vSums;
    std::vector<uint16_t> vAGO;
    uint8_t iSequenceNr = 0;
    int32_t iState = 0;
    int iIterations = 0;
    int m_evalResult = 0;
};

}  // namespace qln::lowlevel::pipedriver
