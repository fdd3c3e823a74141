#include "pipeline/stages/writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/im_par.h"
#include "errors/TextConvert.h"
#include "imagefiles/ImageReceiver.h"
#include "imagefiles/TIFReader.h"
#include "models/conf_types.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipral_test_support.h"
#include "recording_unit.h"
#include "stand_in_stage_for_writer.h"
#include "two_stage_chain.h"

namespace fs = std::filesystem;
using pipral::testing::CFakeScannerData;
using pipral::testing::IniFile;

namespace {

class LineCollector : public CImageReceiver {
public:
    QlnResult BeginImage(int kind, int width, int, int, const uint8_t*, int) override {
        this->kind = kind;
        this->width = width;
        line.assign(PixelKindBytesPerLine(kind, width), 0);
        return 0;
    }
    uint8_t* GetLineBuffer() override { return line.data(); }
    QlnResult PutLine() override {
        lines.push_back(line);
        return 0;
    }
    QlnResult EndImage(bool) override { return 0; }
    int kind = 0, width = 0;
    std::vector<uint8_t> line;
    std::vector<std::vector<uint8_t>> lines;
};

LineCollector ReadBack(const std::string& path) {
    LineCollector c;
    CTIFReader r;
    r.SetFileName(path);
    r.m_receiver = &c;
    int32_t n = 0;
    EXPECT_EQ(r.Open(&n, nullptr), 0u) << path;
    for (int i = 0; i < n; ++i) EXPECT_EQ(r.ReadLine(), 0u);
    r.Close(false);
    return c;
}

std::string TiffInfo(const std::string& path) {
    if (!fs::exists("/usr/bin/tiffinfo"))
        return {};
    const std::string cmd = "/usr/bin/tiffinfo '" + path + "' 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

void SetPath(char16_t (&dst)[400], const std::string& utf8) {
    const std::u16string w = qln::errors::Utf8ToUtf16(utf8);
    std::fill(std::begin(dst), std::end(dst), u'\0');
    std::copy(w.begin(), w.begin() + static_cast<long>(std::min<size_t>(w.size(), 399)), dst);
}

pipral::CImPar Params(int cameras, int pixelsEach, bool is16) {
    pipral::CImPar p;
    p.SetNrCam(cameras);
    for (int c = 0; c < cameras; ++c) p.SetPixelsPerCamera(c, pixelsEach);
    p.actualPixelsPerLine = cameras * pixelsEach;
    p.colorsPerPixel = 3;
    p.factor8Bit = is16 ? 2 : 1;
    p.bytesPerLine = p.actualPixelsPerLine * 3 * p.factor8Bit;
    p.dpi_x = p.dpi_y = 600;
    p.perCameraLayout = true;
    return p;
}

// Drives one writer stage directly: lines in, lines passed on.
struct WriterRig {
    CFakeScannerData data;
    CRecordingUnit next;
    CCalcWriter writer;
    pipral::CImPar params;
    WriterRig(int cameras, int pixelsEach, bool is16, const char* name, const std::string& folder)
        : data(cameras * pixelsEach, cameras), next(cameras * pixelsEach * 6),
          writer(0, name, name ? folder.c_str() : nullptr, &g_PipralLog), params(Params(cameras, pixelsEach, is16)) {
        writer.Init(&data, is16, is16, is16, 0, false, eRegular);
        writer.SetNext(&next);
    }
    int Setup() { return writer.SetupForScan(params, nullptr); }
    // Line l: byte k = (l * 31 + k) mod 251.
    std::vector<unsigned char> Line(int l) const {
        std::vector<unsigned char> v(static_cast<size_t>(params.bytesPerLine));
        for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<unsigned char>((l * 31 + static_cast<int>(k)) % 251);
        return v;
    }
    void Feed(int lines) {
        for (int l = 0; l < lines; ++l) {
            std::vector<unsigned char> v = Line(l);
            tBuffer b{};
            b.pData = v.data();
            b.lBufferSize = b.lNrUsed = static_cast<int32_t>(v.size());
            b.bLastBuffer = l == lines - 1;
            b.UsedExposuresPerLine = -1;
            writer.Process(&b);
        }
    }
};

struct TempFolder {
    std::string path;
    TempFolder() {
        path = (fs::temp_directory_path() / ("writer_" + std::to_string(::getpid()))).string() + "/";
        fs::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The expected file line: each camera's pixels without its cut pixels.
std::vector<unsigned char> Cut(const std::vector<unsigned char>& line, int cameras, int pixelsEach, int cut, int unit) {
    std::vector<unsigned char> out;
    for (int c = 0; c < cameras; ++c) {
        const int left = c > 0 ? cut : 0, right = c < cameras - 1 ? cut : 0;
        const auto begin = line.begin() + (c * pixelsEach + left) * unit;
        out.insert(out.end(), begin, begin + (pixelsEach - left - right) * unit);
    }
    return out;
}

struct CutCase {
    bool is16;
    int cameras, pixels, cut, width;
};

TEST(Writer, TiffStageCutsCameraOverlapsAndEmbedsTheProfile) {
    TempFolder dir;
    const std::string icc = dir.path + "test.icc";
    {
        std::ofstream f(icc, std::ios::binary);
        for (int i = 0; i < 128; ++i) f.put(static_cast<char>(i));
    }
    // 16-bit: four cameras of 1000 pixels, 20 on each inner side -> 3880; the
    // 8-bit line is cut by its own sample size.
    const CutCase cases[] = {{true, 4, 1000, 20, 3880}, {false, 2, 10, 2, 16}};
    for (const auto& tc : cases) {
        WriterRig rig(tc.cameras, tc.pixels, tc.is16, nullptr, "");
        const std::string file = dir.path + (tc.is16 ? "out16.tif" : "out8.tif");
        SetPath(rig.params.filepath, file);
        SetPath(rig.params.ICCpath, icc);
        const int cameras = tc.cameras, cut = tc.cut;
        rig.writer.SetOverlapSource([cameras, cut](int cam, int& left, int& right) {
            left = cam > 0 ? cut : 0;
            right = cam < cameras - 1 ? cut : 0;
        });
        ASSERT_EQ(rig.Setup(), 0);
        EXPECT_EQ(rig.writer.Width(), tc.width);
        rig.Feed(3);
        EXPECT_FALSE(rig.writer.IsOpen());  // closed after the last buffer
        ASSERT_EQ(rig.next.lines.size(), 3u);
        EXPECT_EQ(rig.next.lines[1].data, rig.Line(1));  // passed on unchanged

        const LineCollector back = ReadBack(file);
        EXPECT_EQ(back.width, tc.width);
        ASSERT_EQ(back.lines.size(), 3u);
        const int unit = 3 * (tc.is16 ? 2 : 1);
        for (int l = 0; l < 3; ++l)
            EXPECT_EQ(back.lines[static_cast<size_t>(l)], Cut(rig.Line(l), tc.cameras, tc.pixels, tc.cut, unit));

        const std::string info = TiffInfo(file);
        if (!info.empty()) {
            EXPECT_NE(info.find("Image Width: " + std::to_string(tc.width) + " Image Length: 3"), std::string::npos)
                << info;
            EXPECT_NE(info.find(std::string("Bits/Sample: ") + (tc.is16 ? "16" : "8")), std::string::npos) << info;
            EXPECT_NE(info.find("ICC Profile: <present>, 128 bytes"), std::string::npos) << info;
            EXPECT_NE(info.find("Compression Scheme: None"), std::string::npos) << info;
        }
    }
}

TEST(Writer, DumpFileNames) {
    IniFile ini("[PROCESSOR]\nWRITER_START=1\n");
    char folder[PATH_MAX] = {};
    ASSERT_TRUE(FindPathOfIniFile(folder, sizeof folder));
    for (bool oneName : {false, true}) {
        CCalcWriter::SetFileNumber(7);
        WriterRig rig(1, 8, false, "INPUT", folder);
        rig.writer.SetDump(true);
        rig.writer.SetOneName(oneName);
        EXPECT_EQ(rig.writer.GetType(), eWRI);
        ASSERT_EQ(rig.Setup(), 0);
        rig.Feed(2);
        const std::string expected = std::string(folder) + (oneName ? "0_INPUT.tif" : "7_0_INPUT.tif");
        EXPECT_EQ(rig.writer.FileName(), expected);
        EXPECT_TRUE(fs::exists(expected));
        EXPECT_EQ(ReadBack(expected).lines.size(), 2u);
    }
    // The next free file number.
    CCalcWriter::SetFileNumber(7);
    CCalcWriter::FindNextFileNumber();
    EXPECT_EQ(CCalcWriter::FileNumber(), 8);
    fs::remove(std::string(folder) + "7_0_INPUT.tif");
    fs::remove(std::string(folder) + "0_INPUT.tif");
}

TEST(Writer, ClosesTheFileWhenTheEndComesInItsOwnBuffer) {
    // In a chain the stage before writes into the writer's own buffer and
    // calls it without one: the end of the scan arrives that way too.
    TempFolder dir;
    WriterRig rig(1, 8, true, nullptr, "");
    SetPath(rig.params.filepath, dir.path + "chain.tif");
    ASSERT_EQ(rig.Setup(), 0);
    for (int l = 0; l < 3; ++l) {
        const std::vector<unsigned char> v = rig.Line(l);
        tBuffer* b = rig.writer.AllocateWriteBuffer();
        const int32_t room = b->lBufferSize;  // a packed field: read by value
        ASSERT_GE(room, static_cast<int32_t>(v.size()));
        std::memcpy(b->pData, v.data(), v.size());
        b->lNrUsed = static_cast<int32_t>(v.size());
        b->bLastBuffer = l == 2;
        rig.writer.SubmitWriteBuffer();
        rig.writer.Process(nullptr);
    }
    EXPECT_FALSE(rig.writer.IsOpen());  // the file is whole once the scan ends
    const LineCollector back = ReadBack(dir.path + "chain.tif");
    ASSERT_EQ(back.lines.size(), 3u);
    EXPECT_EQ(back.lines[2], rig.Line(2));
    EXPECT_EQ(rig.next.lines.size(), 3u);
}

TEST(Writer, KeepDiscardCycleAndBypassedStageInFront) {
    IniFile ini("[EXTRAS]\nWRITER_KEEP=2\nWRITER_DISCARD=3\n");
    TempFolder dir;
    {
        WriterRig rig(1, 8, true, nullptr, "");
        SetPath(rig.params.filepath, dir.path + "cycle.tif");
        ASSERT_EQ(rig.Setup(), 0);
        rig.Feed(10);
        EXPECT_EQ(ReadBack(dir.path + "cycle.tif").lines.size(), 4u);  // lines 0, 1, 5, 6
        EXPECT_EQ(rig.next.lines.size(), 10u);
    }
    {
        WriterRig rig(1, 8, true, nullptr, "");
        CStandInForWriter before(&g_PipralLog);
        before.SetByPass(true);
        rig.writer.SetPrev(&before);
        SetPath(rig.params.filepath, dir.path + "never.tif");
        ASSERT_EQ(rig.Setup(), 0);
        EXPECT_TRUE(rig.writer.IsDisabled());
        rig.Feed(3);
        EXPECT_FALSE(fs::exists(dir.path + "never.tif"));
        EXPECT_EQ(rig.next.lines.size(), 3u);
    }
}

}  // namespace
