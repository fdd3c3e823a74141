// The analogue offset adjustment against the emulator's pipeline scanner on
// loopback: the scanner's black level follows the offsets it is sent, so the
// adjustment converges, and its CSV and TIFF logs are written. What the
// library's pipeline answers itself on a real scan (calculation switches,
// stitching, gamma, the parameter list, the bytes per camera and the camera
// set-up before a scan) is answered here by a small stand-in; everything that
// the scanner answers goes to the emulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/pipeline_model.h"
#include "emulator/raw_layout.h"
#include "emulator/scanner_emulator.h"
#include "emulator_client.h"
#include "imagefiles/TIFReader.h"
#include "lowlevel/pipedriver/analog_offset_adjust.h"
#include "qln_test_root.h"

namespace qln::lowlevel::pipedriver {
namespace {

namespace fs = std::filesystem;
using emutest::Result;
using emutest::TestClient;

// The caller must make sure that four bytes exist from the given position; there is no range
// check.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The scanner side of the adjustment: the emulator, with the pipeline's own
// answers in front of it. Image reads hand out a few lines at a time, as the
// pipeline's read buffers do.
class EmulatorScanner final : public IAnalogOffsetScanner {
public:
    // The model pointer is moved into the member, so the default resolution must be read through
    // m_model and not through the emptied parameter. This relies on m_model being declared before
    // m_dpi.
    EmulatorScanner(uint16_t port, std::shared_ptr<const qlnemu::CPipelineModel> model)
        : m_client(port), m_model(std::move(model)), m_dpi(m_model->DefaultModeDpi()) {}

    int ReadBuffer(int mode, int id, int offset, uint8_t* data, int length) override {
        if (id == 0xE1 || id == 0xE0) {
            std::fill_n(data, length, 0);  // switches as they were; no mode in use yet
            if (id == 0xE1)
                std::copy_n(switches, std::min(length, 2), data);
            return 0;
        }
        if (id == 0xEB) {
            // The entry number is taken from the caller's buffer, and the clearing starts behind
            // it, so the first two bytes come back as they were sent.
            const int entry = (data[0] << 8) | data[1];
            std::fill_n(data + 2, length - 2, 0);
            if (entry == 6) {
                // Per camera: start and length of the black reference area.
                const qlnemu::ModeGeometry& mode = *m_model->Mode(m_dpi);
                // The entry of camera c ends at byte 5 + 4 x c, so it is written only if the
                // buffer has at least 6 + 4 x c bytes. The start word stays 0 because the counted
                // area begins at the first position.
                for (size_t c = 0; c < mode.cameras.size() && 6 + 4 * c <= static_cast<size_t>(length); ++c) {
                    const int n = LeadingBlack(mode.cameras[c]);
                    data[2 + 4 * c + 2] = static_cast<uint8_t>(n >> 8);
                    data[2 + 4 * c + 3] = static_cast<uint8_t>(n);
                }
            }
            return 0;
        }
        // Any other id is answered by the emulator itself, including the offsets under 0x38.
        return Remember(m_client.Exchange(emutest::ReadBufferCmd(static_cast<uint8_t>(id), static_cast<uint32_t>(offset),
                                                                 static_cast<uint32_t>(length))),
                        data, length, nullptr, mode);
    }
    int WriteBuffer(int mode, int id, int offset, const uint8_t* data, int length) override {
        if (id == 0xE1) {
            std::copy_n(data, std::min(length, 2), switches);
            ++switchWrites;
            return 0;
        }
        if (id == 0xEB)
            return 0;
        // Counted before the exchange, so a write that the emulator refuses counts as well.
        if (id == 0x38)
            ++agoWrites;
        (void)mode;
        return Remember(m_client.Exchange(emutest::WriteBufferCmd(static_cast<uint8_t>(id), static_cast<uint32_t>(offset),
                                                                  static_cast<uint32_t>(length)),
                                          std::span<const uint8_t>(data, static_cast<size_t>(length))),
                        nullptr, 0, nullptr, 0);
    }
    int Read(int type, int qualifier, uint8_t* data, int length, int& received) override {
        received = 0;
        if (type == 0xFF && qualifier == 0) {
            std::fill_n(data, length, 0);
            data[0] = stitched ? 1 : 0;  // little-endian, as the pipeline answers
            received = 4;
            return 0;
        }
        if (type == 0xFF && qualifier == 2) {
            std::fill_n(data, length, 0);
            // The layout exists only after a successful pass through SetWindow's set-up, so this
            // answer and the image read below need a window first. Each camera takes two bytes,
            // high byte first, and the loop ends early in a short buffer.
            for (int c = 0; c < m_layout->Cameras() && 2 * c + 1 < length; ++c) {
                const auto bytes = m_layout->CameraBytes(c);
                data[2 * c] = static_cast<uint8_t>(bytes >> 8);
                data[2 * c + 1] = static_cast<uint8_t>(bytes);
            }
            received = length;
            return 0;
        }
        if (type == 0x87 && qualifier == 4) {
            // This 31 and the 42 below are fixed so that the test can find them again in the
            // temperature and nBoots columns of the CSV.
            data[0] = 31;
            received = 1;
            return 0;
        }
        if (type == 0x82) {
            std::fill_n(data, length, 0);
            if (length >= 89)
                data[88] = 42;  // boots
            received = length;
            return 0;
        }
        if (type == 0) {
            const uint32_t perLine = static_cast<uint32_t>(m_layout->BytesPerLine());
            // At most eight lines are requested, however large the buffer is. The caller has to go
            // by the received count and collect a longer measurement over several reads.
            const uint32_t ask = std::min<uint32_t>(static_cast<uint32_t>(length), 8 * perLine);
            return Remember(m_client.ReadImage(ask), data, length, &received, 0);
        }
        return Remember(m_client.Exchange(emutest::ReadCmd(static_cast<uint8_t>(type), static_cast<uint16_t>(qualifier),
                                                           static_cast<uint32_t>(length))),
                        data, length, &received, 0);
    }
    int Send(int type, int qualifier, const uint8_t* data, int length) override {
        if (type == 0xFF && qualifier == 0) {
            // Sent high byte first, unlike the answer to the matching read. The value 4 means
            // stitched and any other value not stitched; the data must hold at least four bytes.
            stitched = Be32(std::vector<uint8_t>(data, data + 4), 0) == 4;
            return 0;
        }
        if (type == 3) {
            gammaNeutral = length == 1;
            return 0;
        }
        // A null pointer is sent as an empty data part, whatever length was given.
        return Remember(m_client.Exchange(emutest::SendCmd(static_cast<uint8_t>(type), static_cast<uint16_t>(qualifier),
                                                           static_cast<uint32_t>(length)),
                                          std::span<const uint8_t>(data, data ? static_cast<size_t>(length) : 0)),
                        nullptr, 0, nullptr, 0);
    }
    int Scan(const uint8_t* list, int length) override {
        // The measuring scan's code 0xE0 goes to the scanner as 0x00, with
        // every position of every camera delivered.
        std::vector<uint8_t> code(list, list + length);
        // The caller's list is const, so the first code is replaced in a copy. An empty list
        // passes through unchanged.
        if (!code.empty() && code[0] == 0xE0)
            code[0] = 0;
        return Remember(m_client.Exchange(emutest::ScanCmd(static_cast<uint32_t>(length)), code), nullptr, 0, nullptr, 0);
    }
    int SetWindow(const uint8_t* window, int length) override {
        // The resolution is stored high byte first: 0x02 0x58 is 600. A resolution the model does
        // not have ends the call with -1 before anything is sent.
        m_dpi = (window[10] << 8) | window[11];
        const qlnemu::ModeGeometry* mode = m_model->Mode(m_dpi);
        if (!mode)
            return -1;
        const std::vector<uint8_t> cameraMode = {window[10], window[11]};
        // The emulator gets the camera mode first, then one position mask per camera and the
        // window last. If one of these exchanges is refused, the steps after it are skipped and
        // GetLastAsc tells the reason.
        if (Remember(m_client.Exchange(emutest::WriteBufferCmd(0xA2, 0, 2), cameraMode), nullptr, 0, nullptr, 0) != 0)
            return 2;
        std::vector<std::vector<uint8_t>> memory(mode->cameras.size());
        for (size_t c = 0; c < mode->cameras.size(); ++c) {
            const size_t positions = mode->cameras[c].stream[1].size();
            // One byte for the camera number, then one bit per position, rounded up to whole
            // bytes. Ten positions give a block of three bytes, with the mask bytes 0xFF and 0x03;
            // the unused high bits stay 0.
            std::vector<uint8_t> block(1 + (positions + 7) / 8, 0);
            block[0] = static_cast<uint8_t>(c);
            for (size_t k = 0; k < positions; ++k)
                block[1 + k / 8] |= static_cast<uint8_t>(1u << (k % 8));
            // The mask is kept without its camera byte. The layout below is built from the same
            // masks the emulator received, so that both agree on which positions a line contains.
            memory[c].assign(block.begin() + 1, block.end());
            if (Remember(m_client.Exchange(emutest::WriteBufferCmd(0x95, 0, static_cast<uint32_t>(block.size())), block),
                         nullptr, 0, nullptr, 0) != 0)
                return 2;
        }
        qlnemu::RawScanSetup setup{m_dpi, window[33] == 5, 1, static_cast<uint16_t>(m_dpi), 0, 1};
        // Built anew for each window, because the bytes per line and per camera depend on
        // resolution and colour. A layout from an earlier window would make Read report the wrong
        // sizes.
        m_layout = std::make_unique<qlnemu::CRawLineLayout>(m_model, setup, memory);
        return Remember(m_client.Exchange(emutest::SetWindowCmd(static_cast<uint32_t>(length)),
                                          std::span<const uint8_t>(window, static_cast<size_t>(length))),
                        nullptr, 0, nullptr, 0);
    }
    int GetLastAsc() override { return m_lastAsc; }
    // An unknown resolution gives 0. The camera number is not checked against the mode, so it must
    // be in range.
    int CameraRealPixels(int dpi, int camera) override {
        const qlnemu::ModeGeometry* mode = m_model->Mode(dpi);
        return mode ? static_cast<int>(mode->cameras[static_cast<size_t>(camera)].stream[1].size()) : 0;
    }

    // Positions at the start of a camera's stream that show black.
    static int LeadingBlack(const qlnemu::CameraGeometry& cam) {
        int n = 0;
        // A negative entry has no pixel behind it and counts as black. A stream of -1, -1, two
        // black pixels and then a white one gives 4; a stream without any other patch gives its
        // full length.
        for (const int32_t pixel : cam.stream[1]) {
            if (pixel >= 0 && cam.patch[static_cast<size_t>(pixel)] != qlnemu::PatchKind::Black)
                break;
            ++n;
        }
        return n;
    }

    // Neither byte is zero, so a run that left cleared switches behind would be noticed.
    uint8_t switches[2] = {0x5A, 0x03};
    int switchWrites = 0;
    int agoWrites = 0;
    bool stitched = true;
    bool gammaNeutral = false;

private:
    // Every exchange of this class ends here, so that GetLastAsc refers to the latest one. Calls
    // answered locally do not come through here and leave the stored code alone. No more than
    // length bytes are copied, and a missing buffer or count pointer is skipped.
    int Remember(const Result& r, uint8_t* data, int length, int* received, int) {
        if (data && !r.data.empty())
            std::copy_n(r.data.begin(), std::min<size_t>(r.data.size(), static_cast<size_t>(length)), data);
        if (received)
            *received = static_cast<int>(r.data.size());
        m_lastAsc = r.lastAsc;
        return r.result;
    }

    TestClient m_client;
    std::shared_ptr<const qlnemu::CPipelineModel> m_model;
    std::unique_ptr<qlnemu::CRawLineLayout> m_layout;
    int m_dpi;  // the camera mode the measurement takes
    int m_lastAsc = 0;
};

// A file that cannot be opened gives an empty string, which then fails the check of the CSV
// header.
std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AoaOnTheEmulator : public ::testing::Test {
protected:
    // The emulator must be running before its command port is used, and the adjustment is set up
    // from the emulator's own inquiry page 0xC1, not from constants. A failed assertion here skips
    // the test body, but TearDown still runs.
    void SetUp() override {
        qlnemu::EmulatorSettings s;
        s.discovery = false;
        s.scanners[0].pipelineScanner = true;
        s.scanners[0].familyCode = qlnemu::kPipelineCisFamily;
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(s);
        ASSERT_EQ(m_emulator->Start(), 0);
        m_model = qlnemu::CPipelineModel::ForFamily(qlnemu::kPipelineCisFamily);
        ASSERT_TRUE(m_model);
        m_folder = m_root.sub("Pipral") + "/";
        fs::create_directories(m_folder);
        m_scanner = std::make_unique<EmulatorScanner>(m_emulator->CommandPort(0), m_model);
        TestClient c(m_emulator->CommandPort(0));
        const Result c1 = c.Exchange(emutest::InquiryPage(0xC1, 255));
        ASSERT_EQ(c1.result, 0);
        m_cameras = Be32(c1.data, 16);
        m_adjust.Init(m_scanner.get(), 100, c1.data[66], Be32(c1.data, 28), m_cameras, Be32(c1.data, 24), {600, 1200},
                      m_folder);
    }
    void TearDown() override {
        // The scanner holds a client on the emulator's port, so it goes before the emulator stops.
        m_scanner.reset();
        if (m_emulator)
            m_emulator->Stop();
    }
    // The offsets the scanner holds now.
    std::vector<int> Offsets() {
        TestClient c(m_emulator->CommandPort(0));
        // The answer holds 32 bytes per camera, of which the colour offsets fill the first 24 per
        // camera. Each colour takes 8 bytes and its first word is used: camera 1, colour 2 starts
        // at byte 24 + 16 = 40.
        const Result r = c.Exchange(emutest::ReadBufferCmd(0x38, 0, 32 * m_cameras));
        std::vector<int> out;
        for (uint32_t cam = 0; cam < m_cameras; ++cam)
            for (int k = 0; k < 3; ++k)
                out.push_back((r.data[24 * cam + 8 * k] << 8) | r.data[24 * cam + 8 * k + 1]);
        return out;
    }

    plat::testing::TempRoot m_root;
    std::string m_folder;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::shared_ptr<const qlnemu::CPipelineModel> m_model;
    std::unique_ptr<EmulatorScanner> m_scanner;
    CAnalogOffsetAdjust m_adjust;
    uint32_t m_cameras = 0;
};

TEST_F(AoaOnTheEmulator, OffsetsConvergeIntoTheBandAndTheLogsAreWritten) {
    std::ofstream(m_folder + "BlackAdjust.ini") << "[SETTINGS]\nLOG_ANALOG_OFFSET_ADJUST=1\nSUM_LINES=4\nLIMIT=3\n";
    ASSERT_EQ(m_adjust.DoAdjustAnalogOffset(true, 600), 0);
    // Every camera and colour ends with its black level 7..13.
    const std::vector<int> offsets = Offsets();
    ASSERT_EQ(offsets.size(), 3u * m_cameras);
    for (uint32_t c = 0; c < m_cameras; ++c)
        for (int k = 0; k < 3; ++k) {
            // The level comes from the emulator's own formula for the stored offset, so the check
            // does not depend on what the adjustment measured or logged.
            const int level = qlnemu::CAnalogFrontEnd::LevelOf(offsets[3 * c + static_cast<size_t>(k)], static_cast<int>(c), k);
            EXPECT_GE(level, 7) << "camera " << c << " colour " << k;
            EXPECT_LE(level, 13) << "camera " << c << " colour " << k;
        }
    EXPECT_GT(m_adjust.Iterations(), 5);
    // Each iteration writes the offsets exactly once; the closing evaluation, which writes
    // nothing, is not an iteration.
    EXPECT_EQ(m_scanner->agoWrites, m_adjust.Iterations());
    // What the run changed is back.
    EXPECT_EQ(m_scanner->switches[0], 0x5A);
    EXPECT_EQ(m_scanner->switches[1], 0x03);
    EXPECT_TRUE(m_scanner->stitched);
    EXPECT_FALSE(m_scanner->gammaNeutral);

    const std::string csv = Text(m_folder + "AnalogOffsetAdjust.csv");
    // A search backwards from position 0 can match only at the start, so this tests how the file
    // begins.
    EXPECT_EQ(csv.rfind("date,time,dpi,temperature,nBoots,elapsed,line,0Rval,0Roff,0Rok,", 0), 0u) << csv;
    EXPECT_NE(csv.find(",600:600,31,42,,"), std::string::npos) << csv;
    // The logged count includes the closing evaluation without a sending, hence one more than the
    // last sequence number.
    EXPECT_NE(csv.find("\nend,OK,iterations," + std::to_string(m_adjust.SequenceNr() + 1) + ",,,"), std::string::npos)
        << csv;
    // The picture of the measured lines opens as a TIFF file.
    ASSERT_TRUE(fs::exists(m_adjust.TiffPath()));
    EXPECT_EQ(fs::path(m_adjust.TiffPath()).filename(), "AnalogOffsetAdjust.tif");
    // The tool is optional here: without it the picture is checked only for its existence and
    // name.
    if (std::system("command -v tiffinfo >/dev/null 2>&1") == 0) {
        const std::string command = "tiffinfo '" + m_adjust.TiffPath() + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // A second run finds nothing to move: one evaluation, no sending.
    const int writes = m_scanner->agoWrites;
    // The offsets are already in range, so the write count and the offsets read back must both
    // stay as the first run left them.
    ASSERT_EQ(m_adjust.DoAdjustAnalogOffset(true, 600), 0);
    EXPECT_EQ(m_scanner->agoWrites, writes);
    EXPECT_EQ(Offsets(), offsets);
    EXPECT_TRUE(fs::exists(m_folder + "AnalogOffsetAdjust_1.tif"));
}

TEST_F(AoaOnTheEmulator, WithoutTheLogKeyNoFilesAreWritten) {
    ASSERT_EQ(m_adjust.DoAdjustAnalogOffset(true, 600), 0);
    // Shows that the run really adjusted something, so the absence of the files is not due to a
    // run that did nothing.
    EXPECT_GT(m_adjust.Iterations(), 0);
    EXPECT_FALSE(fs::exists(m_folder + "AnalogOffsetAdjust.csv"));
    EXPECT_FALSE(fs::exists(m_folder + "AnalogOffsetAdjust.tif"));
}

}  // namespace
}  // namespace qln::lowlevel::pipedriver
