// Live colour matching of neighbouring cameras on 16-bit colour lines.
//
// CColorMatchFilter compares, over a sliding window of 2 mm of lines, the
// zone that two neighbouring cameras both see, learns per seam one colour
// correction table for each side, and passes every line on half a window
// later with both sides pulled towards their mean in a 40 mm ramp around the
// seam. CCalcColorMatch is the pipeline stage (kind eCM) around it: it feeds
// the filter line by line, collects the matched lines through its own line
// sink and flushes the held lines at the scan's last buffer.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagefiles/ImageReceiver.h"
#include "imagefiles/TIFWriter.h"
#include "pipeline/calc/calculation.h"

class CLog;

namespace pipral::livematch {

// Where the live stitching stage leaves its per-seam results in a buffer's
// line bookkeeping block: a 32-bit word (0: the line carries no live stitch
// measurement), one float per seam, one bool per seam.
inline constexpr int kMaxSeams = 7;
inline constexpr size_t kLiveStitchWordOffset = 0;
inline constexpr size_t kLiveStitchValuesOffset = 4;
inline constexpr size_t kLiveStitchValidOffset = 4 + 4 * kMaxSeams;
// True when the block carries no measurement, or seam `seam` is valid.
bool SeamTrusted(const unsigned char* lineInfo, int seam);

// One correction table: 16 x 16 x 16 cells of three floats (16-bit levels).
inline constexpr int kTableCells = 16 * 16 * 16;
inline constexpr int kTableFloats = kTableCells * 3;
inline constexpr int kTableBytes = kTableFloats * 4;  // 49 152
// The cell of a pixel's colour.
inline int TableCell(uint32_t c0, uint32_t c1, uint32_t c2) {
    return static_cast<int>((c0 >> 12) * 256 + (c1 >> 12) * 16 + (c2 >> 12));
}

class CColorMatchFilter : public CFilterBase {
public:
    static constexpr uint16_t kBookkeepingBytes = 168;
    // `laser`: the scanner data's laser cycle index (-1: none); the filter
    // computes only when it differs from `id`.
    CColorMatchFilter(CImageReceiver* next, CLog* log, int id, const int& laser);
    ~CColorMatchFilter() override = default;

    ::QlnResult BeginImage(int kind, int width, int height, int resolution, const uint8_t* palette,
                         int paletteCount) override;
    uint8_t* GetLineBuffer() override;
    ::QlnResult PutLine() override;
    ::QlnResult EndImage(bool abort) override;

    // The bookkeeping block of the record GetLineBuffer handed out last
    // (kBookkeepingBytes bytes); the stage fills it after the line.
    unsigned char* LineBookkeeping();
    // The line of the last received record (null before the first line).
    const uint16_t* LastReceivedLine() const;

    // Set by the stage at every quick set-up.
    void SetCameras(const std::vector<int32_t>& active, const std::vector<int32_t>& left,
                    const std::vector<int32_t>& right);
    // 2 x (cameras - 1) tables of kTableFloats floats, owned by the stage.
    void SetTables(float* tables, int count) {
        m_pTables = tables;
        m_NrTables = count;
    }
    void SetStatisticsPicture(CImageReceiver* picture) { m_pPicture = picture; }
    // The correlation threshold handed over from the settings; kept but not
    // used: the filter's threshold is fixed at 0.7.
    void SetCorrelationMin(float value) { m_CorrelMin = value; }
    float CorrelationMin() const { return m_CorrelMin; }

    bool Computes() const { return m_Laser == -1 || m_Laser != m_id; }
    int32_t Received() const { return m_Received; }
    int32_t Passed() const { return m_Passed; }
    int32_t Window() const { return m_W; }
    int32_t HalfWindow() const { return m_H; }
    int32_t ZoneWidth() const { return m_Z; }
    int32_t Blocks() const { return m_B; }
    int32_t RampLength() const { return m_R; }
    int NrSeams() const { return static_cast<int>(m_Seams.size()); }

private:
    struct tSeam {
        int k = 0;            // running seam number
        int camera = 0;       // left camera i
        int firstPixel = 0;   // first pixel of camera i
        int boundary = 0;     // first pixel of camera i + 1
        std::string text;
    };
    struct tRecord {
        std::vector<uint16_t> line;
        unsigned char bookkeeping[kBookkeepingBytes] = {};
    };
    struct tSums {
        float v[15] = {};
    };
    [[noreturn]] void Report(int line, const std::string& message);
    void ProcessSeam(const tSeam& seam, int32_t L, const tRecord& source, uint16_t* target, uint16_t* picture);
    void Block(const tSeam& seam, int a, int32_t L, bool trusted, bool target, uint16_t* picture);
    void Histogram(const tSeam& seam, int a, int32_t L, int32_t N);
    void Correct(const tSeam& seam, const uint16_t* source, uint16_t* target);
    float* Table(int t) { return m_pTables + static_cast<size_t>(t) * kTableFloats; }

    CLog* m_pLog;
    int m_id;
    const int& m_Laser;
    CImageReceiver* m_pPicture = nullptr;
    float* m_pTables = nullptr;
    int m_NrTables = 0;
    float m_CorrelMin = 0.0f;
    std::vector<int32_t> m_Active, m_Left, m_Right;
    int32_t m_W = 0, m_H = 0, m_Width = 0, m_Z = 0, m_B = 0, m_Margin = 0, m_R = 0;
    std::vector<tSeam> m_Seams;
    std::vector<tRecord> m_Ring;
    std::vector<tSums> m_BlockSums;    // W x (B x seams)
    std::vector<tSums> m_BlockTotals;  // B x seams
    int32_t m_Received = 0, m_Passed = 0;
    bool m_Begun = false;
};

class CCalcColorMatch : public CCalculation, public CImageReceiver {
public:
    // `laser`: reference to the scanner data's laser cycle index.
    CCalcColorMatch(CLog* log, int id, const int& laser);
    ~CCalcColorMatch() override;

    std::string StateLabel() override { return "CCalcColorMatch:"; }
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(pipral::CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    void Notify(int) override {}
    void IndividualSetBitModes() override;
    void Process(tBuffer* in) override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;

    // The line sink.
    ::QlnResult BeginImage(int kind, int width, int height, int resolution, const uint8_t* palette,
                         int paletteCount) override;
    uint8_t* GetLineBuffer() override { return reinterpret_cast<uint8_t*>(m_SinkLine.data()); }
    ::QlnResult PutLine() override;
    ::QlnResult EndImage(bool abort) override;

    const CColorMatchFilter& Filter() const { return m_Filter; }
    const std::vector<float>& Tables() const { return m_Tables; }
    const std::vector<int32_t>& ActivePixels() const { return m_NrActiveImagePixelsPerCam; }
    const std::vector<int32_t>& OverlapLeft() const { return m_NrPixOverlapLeft; }
    const std::vector<int32_t>& OverlapRight() const { return m_NrPixOverlapRight; }
    // The folder the statistics picture and the table dump go to.
    static std::string DumpFolder();

private:
    void WriteTables();
    CColorMatchFilter m_Filter;
    std::unique_ptr<CTIFWriter> m_pTif;
    std::vector<float> m_Tables;
    std::vector<int32_t> m_NrActiveImagePixelsPerCam, m_NrPixOverlapLeft, m_NrPixOverlapRight;
    int32_t m_TotalActive = 0;
    std::vector<uint16_t> m_SinkLine;
    size_t m_SinkLength = 0;  // bytes
    bool m_bPending = false;
    tBuffer* m_pCurrentIn = nullptr;
    int m_id;
    const int& m_Laser;
    int32_t m_DumpFlags = 0;
};

}  // namespace pipral::livematch
