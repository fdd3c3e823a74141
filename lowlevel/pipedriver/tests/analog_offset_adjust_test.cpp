// The analogue offset adjustment against a simulated scanner whose black level
// follows the offsets (black = base + gain x offset, per camera and colour).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lowlevel/pipedriver/analog_offset_adjust.h"
#include "qln_test_root.h"

namespace {

using qln::lowlevel::pipedriver::CAnalogOffsetAdjust;
using qln::lowlevel::pipedriver::IAnalogOffsetScanner;
using qln::lowlevel::pipedriver::kAoaMaxIterations;
using qln::lowlevel::pipedriver::kAoaMissingSequenceNr;
using qln::lowlevel::pipedriver::kAoaUnableToAdjust;

constexpr int kCameras = 2;
constexpr int kPixels = 40;      // real pixels per camera
constexpr int kBlackCount = 8;   // black reference pixels per camera
constexpr int kDelayLines = 3;   // lines until new offsets show

uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

// A closed loop in memory. WriteBuffer 0x38 parks new offsets, MakeLine puts them into effect
// after the delay, Black turns them into a level, and Read type 0 delivers that level in the
// lines, so the adjustment sees the result of its own sendings. The other calls keep the few
// settings that a run changes, for the tests to compare afterwards.
class SimScanner : public IAnalogOffsetScanner {
public:
    // Scanner state the adjustment must leave as it found it.
    uint8_t addlist[2] = {0x12, 0x34};
    uint32_t stitched = 1;
    bool gammaNeutral = false;
    std::string tiffPath = "/data/out48.tif";

    // With these defaults the starting offset 20 gives -20 + 0.5 x 20 = -10, which Black clamps to
    // 0. Offsets 53 to 66 give levels 7 to 13, so a run has real distance to cover.
    double base = -20.0, gain = 0.5;
    bool colour = true;
    bool echoSequence = true;
    int dpi = 600;
    // Sixteen words per camera, but not stored camera by camera. With two cameras, words 0 to 23
    // are the colour offsets, twelve per camera, and words 24 to 31 the gray ones, four per
    // camera.
    std::vector<uint16_t> ago = std::vector<uint16_t>(16 * kCameras, 20);
    int sendings = 0;
    // The key is the call's prefix and its id or type in lower-case hex without leading zeros, as
    // Hex prints it. It stays set until a test clears it, so each later call with the same key
    // fails too.
    std::string failAt;        // the operation that fails ("rb:e1", "send:ff" ...)
    std::string throwAt;       // the operation that throws
    int failCode = 0x1234;

    // The check comes first, so a failing call leaves the caller's buffer untouched. For id 0xEB
    // the buffer works both ways: its first two bytes name the wanted entry on the way in, and the
    // answer goes behind them.
    int ReadBuffer(int, int id, int, uint8_t* d, int len) override {
        if (int rc = Check("rb:" + Hex(id)); rc)
            return rc;
        if (id == 0xE1)
            std::memcpy(d, addlist, 2);
        else if (id == 0xE0)
            d[0] = static_cast<uint8_t>(dpi >> 8), d[1] = static_cast<uint8_t>(dpi);
        else if (id == 0x38)
            for (int i = 0; i < len / 2; ++i)
                d[2 * i] = static_cast<uint8_t>(ago[i] >> 8), d[2 * i + 1] = static_cast<uint8_t>(ago[i]);
        else if (id == 0xEB && d[1] == 0x12) {
            d[2] = 0;
            // The size counts the terminating zero, so the 15 characters of the default path are
            // announced as 16. WriteBuffer takes that one off again, which lets a path that was
            // read be written back unchanged.
            d[3] = static_cast<uint8_t>(tiffPath.size() + 1);
            std::memcpy(d + 4, tiffPath.c_str(), tiffPath.size() + 1);
        } else if (id == 0xEB && d[1] == 6)
            for (int c = 0; c < kCameras; ++c)
                d[2 + 4 * c + 3] = kBlackCount;
        return 0;
    }
    int WriteBuffer(int, int id, int, const uint8_t* d, int len) override {
        if (int rc = Check("wb:" + Hex(id)); rc)
            return rc;
        if (id == 0xE1)
            std::memcpy(addlist, d, 2);
        else if (id == 0xEB && Be16(d) == 0x12)
            tiffPath.assign(reinterpret_cast<const char*>(d + 4), Be16(d + 2) ? Be16(d + 2) - 1 : 0);
        else if (id == 0x38) {
            // Two cameras make 64 bytes of offsets and one trailing byte, 65 in all. The trailing
            // byte is the sequence number that later comes back inside the image lines.
            EXPECT_EQ(len, 32 * kCameras + 1);
            for (int i = 0; i < 16 * kCameras; ++i)
                pending[i] = static_cast<uint16_t>(Be16(d + 2 * i));
            pendingSeq = d[len - 1];
            // A write that arrives before the previous one has taken effect replaces it and starts
            // the delay again, because there is only one pending set.
            pendingAt = line + kDelayLines;
            ++sendings;
        }
        return 0;
    }
    int Read(int type, int q, uint8_t* d, int len, int& got) override {
        // Cleared before the check, so a failing read reports no bytes.
        got = 0;
        if (int rc = Check("read:" + Hex(type)); rc)
            return rc;
        if (type == 0xFF && q == 0)
            d[0] = d[1] = d[2] = 0, d[3] = static_cast<uint8_t>(stitched);
        else if (type == 0xFF && q == 2)
            for (int c = 0; c < kCameras; ++c)
                d[2 * c] = 0, d[2 * c + 1] = static_cast<uint8_t>(kPixels * (colour ? 3 : 1));
        else if (type == 0) {
            const int bpl = kCameras * kPixels * (colour ? 3 : 1);
            std::memset(d, 0, len);
            // Only whole lines are made. A request of 600 bytes in colour gets lines at 0 and 240,
            // and the last 120 bytes stay zero although got reports all 600.
            for (int l = 0; (l + 1) * bpl <= len; ++l)
                MakeLine(d + l * bpl);
        }
        got = len;
        return 0;
    }
    int Send(int type, int q, const uint8_t* d, int len) override {
        if (int rc = Check("send:" + Hex(type)); rc)
            return rc;
        // The value 8 switches stitching off and any other value switches it on. Read answers with
        // the resulting state, 0 or 1, not with the value sent.
        if (type == 0xFF && q == 0)
            stitched = d[3] == 8 ? 0 : 1;
        else if (type == 3)
            gammaNeutral = len == 1;
        return 0;
    }
    int Scan(const uint8_t*, int) override { return Check("scan"); }
    int SetWindow(const uint8_t* w, int) override {
        // Taken over before the check, so the colour mode changes even when the window call is the
        // one set to fail. Line length and offset choice in Read and MakeLine follow from it.
        colour = w[33] == 5;
        return Check("window");
    }
    // Failing calls return 2, while the tests expect 0x1234 from the whole run. That shows the
    // run's result is taken from here and not from the return code of the failed call.
    int GetLastAsc() override { return failCode; }
    int CameraRealPixels(int, int) override { return kPixels; }

    // The black level that the current offsets give (8-bit).
    int Black(size_t firstOffset) const {
        return std::clamp(static_cast<int>(std::lround(base + gain * ago[firstOffset])), 0, 255);
    }

private:
    static std::string Hex(int v) {
        char b[8];
        std::snprintf(b, sizeof b, "%x", v);
        return b;
    }
    // Throwing is tested before failing. An empty failAt or throwAt matches nothing, since every
    // key passed in has a prefix.
    int Check(const std::string& op) {
        if (op == throwAt)
            throw std::runtime_error("scanner gone");
        return op == failAt ? 2 : 0;
    }
    void MakeLine(uint8_t* d) {
        // Offsets change only between lines, so one line never mixes two sets, and the sequence
        // number changes together with the offsets it belongs to.
        if (pendingAt >= 0 && line >= pendingAt) {
            ago = pending;
            seq = pendingSeq;
            pendingAt = -1;
        }
        const int per = colour ? 3 : 1;
        for (int c = 0; c < kCameras; ++c)
            for (int i = 0; i < kBlackCount * per; ++i) {
                // In colour the samples are interleaved, so the remainder picks the colour: camera
                // 1, colour 2 uses word 12 + 8 = 20. In gray the remainder is 0 and the pixel's
                // parity picks the word instead: an odd pixel of camera 1 uses 24 + 4 + 2 = 30.
                const int k = i % per;
                // Colour: first offset of colour k; gray: group (pixel parity).
                const size_t off = colour ? 12 * c + 4 * k : 12 * kCameras + 4 * c + 2 * (i % 2);
                d[c * kPixels * per + i] = static_cast<uint8_t>(Black(off));
            }
        // Pixel 28 of the first camera, byte 84 in colour and 28 in gray, lies behind the 8 black
        // pixels, so the number does not disturb the measured level.
        if (echoSequence)
            d[per * 28] = seq;
        ++line;
    }
    std::vector<uint16_t> pending = std::vector<uint16_t>(16 * kCameras, 0);
    uint8_t pendingSeq = 0, seq = 0;
    // The value -1 means that no offsets are waiting. The line counter is not reset between reads
    // or runs, so a due line stays comparable with it.
    int pendingAt = -1;
    int line = 0;
};

class AnalogOffsetAdjustTest : public ::testing::Test {
protected:
    // The order of these members matters: folder is built from root, and adjust works on a pointer
    // to sim, so sim is declared first and destroyed after it.
    plat::testing::TempRoot root;
    std::string folder = root.path() + "/pipral/";
    SimScanner sim;
    CAnalogOffsetAdjust adjust;

    void SetUp() override {
        std::filesystem::create_directories(folder);
        // 2.5 lines per read: the remainder is dropped.
        adjust.Init(&sim, 7, 80, 1000, kCameras, kCameras * kPixels * 3 * 5 / 2, {300, 600, 1200}, folder);
    }
    // The temporary stream closes at the end of the statement, so the settings are on disk before
    // the next run starts. A second call replaces the earlier text.
    void Settings(const std::string& text) { std::ofstream(folder + "BlackAdjust.ini") << "[SETTINGS]\n" << text; }
    // The expected values are SimScanner's initial ones, so a test that uses this must not change
    // those members itself.
    void ExpectRestored() {
        EXPECT_EQ(sim.addlist[0], 0x12);
        EXPECT_EQ(sim.addlist[1], 0x34);
        EXPECT_EQ(sim.stitched, 1u);
        EXPECT_FALSE(sim.gammaNeutral);
        EXPECT_EQ(sim.tiffPath, "/data/out48.tif");
    }
    static std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
        std::vector<std::vector<std::string>> rows;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> row;
            std::stringstream s(line);
            for (std::string f; std::getline(s, f, ',');)
                row.push_back(f);
            // getline yields no field after a final comma: "a,b," splits into two fields. The
            // empty third one is added here, so that field counts show whether a row ends with a
            // comma.
            if (!line.empty() && line.back() == ',')
                row.emplace_back();
            rows.push_back(row);
        }
        return rows;
    }
};

TEST_F(AnalogOffsetAdjustTest, ConvergesToTheBlackTargetAndRestoresTheSettings) {
    for (bool colour : {true, false}) {
        SCOPED_TRACE(colour);
        sim.ago.assign(16 * kCameras, 20);
        sim.base = colour ? -20.0 : 40.0;
        sim.gain = colour ? 0.5 : -0.4;  // gray: black falls as the offset rises
        // Word 24 is the first gray offset of camera 0. At 200 its level is 40 - 80, clamped to 0,
        // while the gray offsets left at 20 give 32, so the gray run has to correct in both
        // directions.
        sim.ago[12 * kCameras] = 200;   // gray offsets start high
        ASSERT_EQ(adjust.DoAdjustAnalogOffset(colour, 600), 0);
        EXPECT_GT(sim.sendings, 10);
        if (colour) {
            for (int c = 0; c < kCameras; ++c)
                for (int k = 0; k < 3; ++k) {
                    // Black uses the offsets in effect, not the pending ones, so this also shows
                    // that the last sending has reached the lines.
                    const int black = sim.Black(12 * c + 4 * k);
                    EXPECT_GE(black, 7);
                    EXPECT_LE(black, 13);
                    // The second offset of a colour follows the first.
                    EXPECT_EQ(sim.ago[12 * c + 4 * k + 2], sim.ago[12 * c + 4 * k]);
                }
        }
        ExpectRestored();
        sim.sendings = 0;
    }
    // No log asked for: nothing in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(AnalogOffsetAdjustTest, LogsCsvAndTiffWhenAskedAndKeepsEarlierPictures) {
    Settings("LOG_ANALOG_OFFSET_ADJUST=1\n");
    ASSERT_EQ(adjust.DoAdjustAnalogOffset(true, 600), 0);
    const int firstSendings = sim.sendings;
    ASSERT_EQ(adjust.DoAdjustAnalogOffset(true, 600), 0);  // already adjusted: one evaluation

    const auto rows = ReadCsv(folder + "AnalogOffsetAdjust.csv");
    ASSERT_GE(rows.size(), 4u);
    // One header, ending with a comma; 7 + cameras x 9 fields.
    EXPECT_EQ(rows[0][0], "date");
    EXPECT_EQ(rows[0][7], "0Rval");
    // Seven leading fields, three columns for each of three colours per camera and the empty field
    // behind the last comma: 7 + 18 + 1 = 26. The data rows have no such comma and come to 25.
    EXPECT_EQ(rows[0].size(), 7u + kCameras * 9 + 1);
    EXPECT_EQ(rows[0].back(), "");
    int headers = 0, ends = 0;
    for (const auto& r : rows) {
        headers += r[0] == "date";
        if (r[0] == "end") {
            ASSERT_GE(r.size(), 7u);
            EXPECT_EQ(r[1], "OK");
            EXPECT_EQ(r[2], "iterations");
            // The evaluation that finds everything in range sends nothing, so a run has one
            // evaluation more than sendings. The second run starts on adjusted offsets and needs
            // just that one.
            EXPECT_EQ(std::stoi(r[3]), ends == 0 ? firstSendings + 1 : 1);
            ++ends;
        }
    }
    EXPECT_EQ(headers, 1);
    EXPECT_EQ(ends, 2);
    // Run line of the first run with its first evaluation: line 63 (lines 60-63 summed).
    EXPECT_EQ(rows[1][2], "600:600");
    EXPECT_EQ(rows[1][6], "63");
    EXPECT_EQ(rows[1].size(), 8u + kCameras * 9 - 1);
    EXPECT_EQ(rows[2][0], "");
    EXPECT_EQ(rows[2].size(), rows[1].size());
    // The last evaluation of the second run moves nothing: every value is marked.
    const auto& last = rows[rows.size() - 2];
    // The row before the closing end row holds the last evaluation. The mark is the third column
    // of each value, so the six marks are in fields 9, 12 and so on up to 24, the last of the row.
    for (int v = 0; v < kCameras * 3; ++v)
        EXPECT_EQ(last[7 + 3 * v + 2], "*") << v;

    // Two pictures, the first one not overwritten.
    for (const char* name : {"AnalogOffsetAdjust.tif", "AnalogOffsetAdjust_1.tif"}) {
        const std::string path = folder + name;
        ASSERT_TRUE(std::filesystem::exists(path)) << name;
        const std::string cmd = "tiffinfo " + path + " 2>&1";
        // The error output is merged into the pipe, so a message from tiffinfo appears in the text
        // of a failed check. This test needs the tool to be installed.
        FILE* p = ::popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        EXPECT_EQ(::pclose(p), 0) << out;
        EXPECT_NE(out.find("Image Width: " + std::to_string(kCameras * kPixels)), std::string::npos) << out;
        EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    }
    EXPECT_EQ(adjust.TiffPath(), folder + "AnalogOffsetAdjust_1.tif");
    ExpectRestored();
}

// Every way out puts the calculation switches, stitching, gamma and TIFF path back.
TEST_F(AnalogOffsetAdjustTest, EveryExitRestoresTheSettings) {
    struct Case {
        const char* failAt;
        const char* throwAt;
        int result;
    };
    // Each row names one call that fails or throws. The result of the throwing rows is not looked
    // at, because there the exception itself must reach the caller.
    const Case cases[] = {
        {"rb:e1", "", 0x1234},      {"wb:e1", "", 0x1234},     {"rb:eb", "", 0x1234},
        {"read:ff", "", 0x1234},    {"send:ff", "", 0x1234},   {"rb:e0", "", 0x1234},
        {"send:3", "", 0x1234},     {"window", "", 0x1234},    {"scan", "", 0x1234},
        {"rb:38", "", 0x1234},      {"read:0", "", 0x1234},    {"wb:38", "", 0x1234},
        {"send:80", "", 0x1234},    {"", "read:0", 0},         {"", "wb:38", 0},
        {"", "send:3", 0},
    };
    Settings("LOG_ANALOG_OFFSET_ADJUST=1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.failAt) + c.throwAt);
        // Offsets of 20 give level 0, so each case starts out of range again and gets as far as a
        // sending. Without this, a run on adjusted offsets would not reach the wb:38 and send:80
        // cases.
        sim.ago.assign(16 * kCameras, 20);
        sim.failAt = c.failAt;
        sim.throwAt = c.throwAt;
        if (*c.throwAt)
            EXPECT_THROW(adjust.DoAdjustAnalogOffset(true, 600), std::runtime_error);
        else
            EXPECT_EQ(adjust.DoAdjustAnalogOffset(true, 600), c.result);
        // The restoring itself may be the failing operation; the rest is back.
        sim.failAt.clear();
        sim.throwAt.clear();
        const std::string failed = c.failAt;
        // The failing key also hits the call that would put the same setting back, so each setting
        // is checked only in the cases where its own call works.
        if (failed != "wb:e1") {
            EXPECT_EQ(sim.addlist[1], 0x34);
        }
        if (failed != "send:ff") {
            EXPECT_EQ(sim.stitched, 1u);
        }
        if (failed != "send:3") {
            EXPECT_FALSE(sim.gammaNeutral);
        }
        if (failed != "rb:eb") {
            EXPECT_EQ(sim.tiffPath, "/data/out48.tif");
        }
    }
}

TEST_F(AnalogOffsetAdjustTest, MissingSequenceNumberEndsTheRun) {
    // The byte at pixel 28 then stays 0 from the clearing of the buffer, so the number of the
    // first sending never shows up and no second sending may follow.
    sim.echoSequence = false;
    EXPECT_EQ(adjust.DoAdjustAnalogOffset(true, 600), kAoaMissingSequenceNr);
    EXPECT_EQ(sim.sendings, 1);
    ExpectRestored();
}

TEST_F(AnalogOffsetAdjustTest, GrayBelow600DpiHasNothingToMeasure) {
    // The simulated mode has to agree with the 300 passed to the run. Zero sendings shows that the
    // run gives up before it touches the offsets.
    sim.dpi = 300;
    EXPECT_EQ(adjust.DoAdjustAnalogOffset(false, 300), kAoaUnableToAdjust);
    EXPECT_EQ(sim.sendings, 0);
    ExpectRestored();
}

// A black level that never moves would step the offsets past the sequence
// number's wrap; the run stops before that.
TEST_F(AnalogOffsetAdjustTest, IterationsAreBoundedBelowTheSequenceWrap) {
    // With base and gain at 0 the level is 0 for every offset, so no step can help. The sequence
    // number travels in one byte, and a 256th sending would carry 0 again, the same as a line
    // before any sending.
    sim.base = 0.0;
    sim.gain = 0.0;
    sim.ago.assign(16 * kCameras, 0);
    EXPECT_EQ(adjust.DoAdjustAnalogOffset(true, 600), kAoaUnableToAdjust);
    EXPECT_EQ(sim.sendings, kAoaMaxIterations);
    EXPECT_EQ(adjust.SequenceNr(), kAoaMaxIterations);
    EXPECT_LT(kAoaMaxIterations, 256);
    ExpectRestored();
}

}  // namespace
