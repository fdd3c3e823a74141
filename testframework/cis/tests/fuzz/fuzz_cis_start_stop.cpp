// The start/stop line data over arbitrary lines, widths, camera layouts,
// overlaps, patch areas and target line counts, through every analysis.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Sharedstate/Logger.h"
#include "cis/CISStartStopCalibration.h"
#include "cis/CISStartStopLineData.h"
#include "pictures/Picture.h"

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // Past the end this gives 0, so the settings can be read from an input of any length without a
    // size check.
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    int Int16() { return static_cast<int16_t>(Byte() << 8 | Byte()); }
    int UInt16() { return Byte() << 8 | Byte(); }
    size_t Left() const { return m_size - m_pos; }
    // There is no bounds check here: the caller must keep n within Left(), or m_pos passes m_size
    // and the unsigned subtraction in Left() wraps to a huge count.
    const uint8_t* Take(size_t n) {
        const uint8_t* p = m_data + m_pos;
        m_pos += n;
        return p;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Answers the analyses' questions about the scanner from fuzz input. With refuse set, the three
// bool reads of areas and ranges fail and leave their outputs untouched.
struct FuzzFacts : CISStartStopScannerFacts {
    bool blackPatch = false, staticStartStop = false, second = false, refuse = false;
    int overlap = 0, cameras = 0, width1200 = 0;
    int patches[8][6] = {};
    int starts[8] = {}, stops[8] = {};

    bool HasBlackPatch() override { return blackPatch; }
    bool UseStaticStartStop() override { return staticStartStop; }
    bool HasSecondWhitePatch() override { return second; }
    int ReadCameraOverlap() override { return overlap; }
    // The camera count can be 0 to 9 while the tables hold eight entries: with 9 the last camera
    // is index 8, which has no entry, and with 0 no valid index is the last.
    bool IsLastCamera(int camera) override { return camera + 1 == cameras; }
    int GetCameraCount() override { return cameras; }
    int GetScannerWidth1200() override { return width1200; }
    bool GetPatchArea(int c, int& ws, int& we, int& bs, int& be, int& w2s, int& w2e) override {
        if (refuse || c < 0 || c > 7) return false;
        ws = patches[c][0], we = patches[c][1], bs = patches[c][2], be = patches[c][3], w2s = patches[c][4],
        w2e = patches[c][5];
        return true;
    }
    int GetCameraStartPixel(int c) override { return c >= 0 && c < 8 ? starts[c] : 0; }
    int GetCameraStopPixel(int c) override { return c >= 0 && c < 8 ? stops[c] : 0; }
    bool ReadCameraPixelRanges(int* s, int* e, int count) override {
        if (refuse) return false;
        // A count above 8 still succeeds, but the entries from index 8 on are left as the caller
        // had them.
        for (int c = 0; c < count && c < 8; ++c) s[c] = starts[c], e[c] = stops[c];
        return true;
    }
    bool ReadPatchAreas(int* ws, int* we, int* bs, int* be, int* w2s, int* w2e, int count) override {
        if (refuse) return false;
        for (int c = 0; c < count && c < 8; ++c)
            ws[c] = patches[c][0], we[c] = patches[c][1], bs[c] = patches[c][2], be[c] = patches[c][3],
            w2s[c] = patches[c][4], w2e[c] = patches[c][5];
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Pictures of dead sub-CIS go below a folder of the fuzzer's own.
    static std::string root = "/tmp/fuzz_cis_start_stop_" + std::to_string(::getpid());
    ::mkdir(root.c_str(), 0700);
    ::setenv("QLN_ROOT", root.c_str(), 1);
    // The folder goes when the run ends.
    std::atexit([] {
        // The error code overload keeps a failed removal from throwing out of the exit handler.
        // root is constructed before the handler is registered, so it is destroyed only after the
        // handler has run.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    log_InitDisable();
    return 0;
}

namespace {

// The readers of buffers 146 and 151 over the same bytes, as the scanner
// might return them.
void ReadBlocks(const uint8_t* data, size_t size) {
    if (size < 2) return;
    // Counts up to 9 go beyond the eight entries of starts and stops, so the parsers also meet a
    // camera count larger than their output arrays.
    const int cameras = data[0] % 10;
    const int rows = data[1] % 5;
    // The length passed on never exceeds the bytes really present behind block, so a read past it
    // is a real overrun.
    const int length = static_cast<int>(std::min<size_t>(size - 2, 1024));
    const uint8_t* block = data + 2;
    int starts[8], stops[8];
    CCISStartStopCalibration::ParseStartStopBlock(block, length, cameras, starts, stops);
    CISPatchRecord records[CCISStartStopCalibration::kPatchRows][CCISStartStopCalibration::kCameras];
    CCISStartStopCalibration::ParsePatchBlock(block, length, cameras, rows, records);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadBlocks(data, size);
    Input in(data, size);
    const uint8_t flags = in.Byte();
    FuzzFacts facts;
    facts.blackPatch = flags & 1;
    facts.staticStartStop = flags & 2;
    facts.second = flags & 4;
    facts.refuse = flags & 64;
    const bool gray = flags & 8;
    const bool darkFirst = flags & 16;
    const bool noPicture = flags & 32;
    facts.cameras = in.Byte() % 10;
    CPicture picture;
    picture.m_PicData = PIC_GRAY;
    for (int c = 0; c < 8; ++c) picture.m_BiC[c] = in.Int16();
    picture.m_iResolution = in.Int16();
    facts.overlap = in.Int16();
    facts.width1200 = in.Int16() * 16;
    // Nothing orders these values: an area may end before it starts, be negative or lie far
    // outside the line.
    for (auto& p : facts.patches)
        for (int& v : p) v = in.Int16();
    for (int c = 0; c < 8; ++c) facts.starts[c] = in.Int16(), facts.stops[c] = in.Int16();
    const int target = 1 + in.Byte() % 6;

    CCISStartStopLineData lineData;
    lineData.SetScannerFacts(&facts);
    lineData.SetCameraCount(facts.cameras);
    lineData.SetResolution(picture.m_iResolution);
    lineData.SetScanWidth(in.UInt16() / 100.0);
    lineData.SetTargetLines(target);
    lineData.SetGray(gray);
    lineData.SetPicture(noPicture ? nullptr : &picture);
    lineData.SetDarkPass(darkFirst);
    // The setup above takes 155 bytes, so an input no longer than that adds no line. The first
    // pass is dark or main by its flag; the second is a main pass, because the end of the loop
    // body clears the mark.
    for (int pass = 0; pass < 2 && in.Left() > 0; ++pass) {
        // Every turn takes at least one byte for the length, so the loop ends even if the line
        // data never completes.
        while (!lineData.IsComplete() && in.Left() > 0) {
            // The remainder keeps its sign, so lengths run from -4095 to 4095; -5000 gives -904.
            const int length = in.Int16() % 4096;
            const size_t n = length > 0 ? std::min<size_t>(static_cast<size_t>(length), in.Left()) : 0;
            std::vector<uint8_t> line(in.Take(n), in.Take(0));
            // A short input is padded with mid-gray: length 300 with 10 bytes left gets 290 bytes
            // of 128. A length of 0 or less still gets one byte, so p is never null while the bad
            // length itself goes to AddLine.
            line.resize(length > 0 ? static_cast<size_t>(length) : 1, 128);
            const uint8_t* p = line.data();
            // Gray lines use only the fourth pointer. In colour, flag 128 withholds the second
            // channel to try a line with one plane absent.
            if (gray)
                lineData.AddLine(nullptr, nullptr, nullptr, p, length);
            else
                lineData.AddLine(p, (flags & 128) ? nullptr : p, p, nullptr, length);
        }
        int width = 0;
        lineData.GetWidth(width);
        // At least one byte is allocated so that the pointer stays valid, while GetAverageLines
        // receives the width unchanged, even when it is 0 or negative.
        std::vector<uint8_t> out(static_cast<size_t>(width > 0 ? width : 1));
        // All four outputs share one buffer, since only the memory accesses matter here and the
        // averages are not looked at.
        lineData.GetAverageLines(out.data(), out.data(), out.data(), out.data(), width);
        // Both indices start at -1, and the camera index ends at 8, one past the eight cameras, so
        // the lookups are also asked for entries that do not exist.
        for (int ch = -1; ch <= 4; ++ch)
            for (int c = -1; c <= 8; ++c) {
                lineData.CalcWhitePatchValue(ch, c);
                lineData.CalcBlackPatchValue(ch, c);
                lineData.CalcWhitePatch2Value(ch, c);
            }
        // The main pass after a dark pass, on the same object.
        lineData.SetDarkPass(false);
        lineData.Allocate();
        lineData.SetPicture(noPicture ? nullptr : &picture);
    }
    return 0;
}
