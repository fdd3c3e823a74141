// CRawScanFile: the header block through the client's functions, recording
// and replaying files, and the refusal of bad files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "lowlevel/rawfile/raw_file_entries.h"
#include "qln_test_root.h"
#include "raw_file_support.h"

namespace qln::lowlevel::rawfile {
namespace {

using testing::FakeModel;
using testing::MakeRawImage;
using testing::Pattern;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// A reader over a byte vector, as a client's read function.
struct Reader {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    size_t calls = 0;
    RawReadFunction Function() {
        return [this](uint8_t* dest, int length) {
            ++calls;
            const size_t n = std::min(static_cast<size_t>(length), bytes.size() - pos);
            std::copy_n(bytes.begin() + static_cast<long>(pos), n, dest);
            pos += n;
            return static_cast<int>(n);
        };
    }
};

std::vector<uint8_t> ExportHeader(FakeModel& model, const RawScanHeader& header) {
    CRawScanFile file;
    file.SetCalibrationPass(model.Pass(), 3);
    file.SetHeader(header);
    std::vector<uint8_t> buffer(kRawHeaderBlockSize + model.Total() + 64, 0xEE);
    std::vector<uint8_t> written;
    EXPECT_TRUE(file.WriteRawFileHeader([&] { return buffer.data(); },
                                        [&](const uint8_t* data, int length) { written.assign(data, data + length); }));
    EXPECT_EQ(buffer[kRawHeaderBlockSize + model.Total()], 0xEE) << "nothing beyond the block is written";
    return written;
}

TEST(RawScanFile, HeaderExportAndImportRoundTripTheCalibration) {
    FakeModel source;
    RawScanHeader header;
    for (int f = 0; f < kRawHeaderSize / 4; ++f)
        header.Set(f, 1000 + f);
    const std::vector<uint8_t> block = ExportHeader(source, header);
    ASSERT_EQ(block.size(), kRawHeaderBlockSize + source.Total());
    EXPECT_EQ(ReadLe32(block.data()), 0);
    EXPECT_EQ(ReadLe32(block.data() + 4), 88);
    EXPECT_EQ(ReadLe32(block.data() + 8), static_cast<int>(source.Total()));
    EXPECT_EQ(ReadLe32(block.data() + 12), 0);
    EXPECT_EQ(source.lastScanner, 3);

    FakeModel target;
    for (auto& v : target.values)
        std::fill(v.begin(), v.end(), 0);
    Reader reader{block};
    CRawScanFile file;
    file.SetCalibrationPass(target.Pass(), 3);
    ASSERT_TRUE(file.ReadRawFileHeader(reader.Function()));
    for (int a = 0; a < kCalibrationAreas; ++a)
        EXPECT_EQ(target.values[a], source.values[a]) << "area " << a;
    EXPECT_EQ(std::memcmp(file.GetHeader().bytes, header.bytes, kRawHeaderSize), 0);
    EXPECT_EQ(file.GetCalibrationSize(), static_cast<int>(source.Total()));
    EXPECT_EQ(reader.pos, block.size());
}

TEST(RawScanFile, ExportWithoutCalibrationTransferOrBufferFails) {
    CRawScanFile file;
    bool written = false;
    uint8_t buffer[200];
    EXPECT_FALSE(file.WriteRawFileHeader([&] { return buffer; }, [&](const uint8_t*, int) { written = true; }));
    FakeModel model;
    file.SetCalibrationPass(model.Pass(), 0);
    EXPECT_FALSE(file.WriteRawFileHeader([] { return nullptr; }, [&](const uint8_t*, int) { written = true; }));
    EXPECT_FALSE(written);
}

// Every header block that must be refused; nothing is applied to the model.
TEST(RawScanFile, BadHeaderBlocksAreRefusedAndApplyNothing) {
    FakeModel model;
    const std::vector<uint8_t> cal = Pattern(model.Total(), 9);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t maxRead;  // bytes the reader may take at most
    };
    std::vector<Case> cases = {
        {"marker 1", MakeRawImage(1, 88, cal, {}), 4},
        {"marker -1", MakeRawImage(-1, 88, cal, {}), 4},
        {"header size 87", MakeRawImage(0, 87, cal, {}), 8},
        {"header size 89", MakeRawImage(0, 89, cal, {}), 8},
        {"calibration larger than the model needs", MakeRawImage(0, 88, Pattern(model.Total() + 1, 1), {}), 104},
        {"calibration of 2 GiB", MakeRawImage(0, 88, cal, {}, 0x7FFFFFFF), 104},
        {"negative calibration size", MakeRawImage(0, 88, cal, {}, -4), 104},
        {"calibration smaller than the model needs", MakeRawImage(0, 88, Pattern(model.Total() - 1, 1), {}), 104},
    };
    const std::vector<uint8_t> good = MakeRawImage(0, 88, cal, {});
    for (size_t cut = 0; cut < good.size(); ++cut)
        cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)), cut});
    const auto before = model.values;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " (" + std::to_string(c.bytes.size()) + " bytes)");
        Reader reader{c.bytes};
        CRawScanFile file;
        file.SetCalibrationPass(model.Pass(), 1);
        EXPECT_FALSE(file.ReadRawFileHeader(reader.Function()));
        EXPECT_LE(reader.pos, c.maxRead);
        EXPECT_EQ(model.loads, 0);
        EXPECT_EQ(model.values[0], before[0]);
    }
}

TEST(RawScanFile, HeaderBlockWithoutCalibrationAppliesNothing) {
    FakeModel model;
    Reader reader{MakeRawImage(0, 88, {}, {})};
    CRawScanFile file;
    file.SetCalibrationPass(model.Pass(), 1);
    ASSERT_TRUE(file.ReadRawFileHeader(reader.Function()));
    EXPECT_EQ(model.loads, 0);
    EXPECT_EQ(file.GetHeader().Get(eDpiX), 300);
    EXPECT_EQ(file.GetReserved(), 7);
}

class RawScanFileOnDisc : public ::testing::Test {
protected:
    plat::testing::TempRoot root;
    std::string Path(const char* name) const { return root.sub(name); }
    static size_t FilesIn(const std::string& folder) {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
            ++n;
        return n;
    }
};

TEST_F(RawScanFileOnDisc, ARecordingAppearsWholeOnlyAtClose) {
    const std::string path = Path("scan.raw");
    CRawScanFile file;
    ASSERT_TRUE(file.SetFileName(path));
    ASSERT_TRUE(file.Open(true));
    EXPECT_TRUE(file.Open(true)) << "same mode: stays open";
    const std::vector<uint8_t> data = Pattern(1000, 3);
    EXPECT_EQ(file.WriteBytes(data.data(), 600), 600u);
    EXPECT_EQ(file.WriteItems(data.data() + 600, 400), 1u);
    EXPECT_EQ(file.WriteBytes(data.data(), 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing at the target while recording";
    RawScanHeader header;
    header.Set(eLengthPix, 42);
    ASSERT_TRUE(file.SetHeader(header));  // rewrites the start, appending goes on behind the data
    EXPECT_EQ(file.WriteBytes(data.data(), 10), 10u);
    ASSERT_TRUE(file.Close());
    EXPECT_FALSE(file.Close());

    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 104u + 1010u);
    EXPECT_EQ(ReadLe32(bytes.data() + 4), 88);
    EXPECT_EQ(ReadLe32(bytes.data() + 8), 0);
    EXPECT_EQ(ReadLe32(bytes.data() + 16 + 4 * eLengthPix), 42);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + 104));
    EXPECT_EQ(FilesIn(root.path()), 1u) << "no temporary file left";
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0007, 0u);
}

TEST_F(RawScanFileOnDisc, AnAbandonedRecordingLeavesTheOldFile) {
    const std::string path = Path("scan.raw");
    WriteFileBytes(path, {1, 2, 3});
    {
        CRawScanFile file;
        file.SetFileName(path);
        ASSERT_TRUE(file.Open(true));
        file.WriteBytes("abc", 3);
    }
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(FilesIn(root.path()), 1u);
}

TEST_F(RawScanFileOnDisc, ARecordingReplaysWithItsHeaderAndData) {
    const std::string path = Path("scan.raw");
    const std::vector<uint8_t> data = Pattern(12 * 5, 11);
    {
        CRawScanFile file;
        file.SetFileName(path);
        ASSERT_TRUE(file.Open(true));
        file.WriteBytes(data.data(), data.size());
        ASSERT_TRUE(file.Close());
    }
    CRawScanFile file;
    file.SetFileName(path);
    ASSERT_TRUE(file.Open(false));
    EXPECT_FALSE(file.IsWriting());
    EXPECT_EQ(file.GetCalibrationSize(), 0);
    EXPECT_EQ(file.GetTotalHeaderLength(), 104);
    ASSERT_TRUE(file.ReadAndApplyCalibration());
    std::vector<uint8_t> got(data.size());
    EXPECT_EQ(file.ReadBytes(got.data(), 0), 0u);
    EXPECT_EQ(file.ReadBytes(got.data(), got.size()), got.size());
    EXPECT_EQ(got, data);
}

TEST_F(RawScanFileOnDisc, FilesWithAWrongPrefixOrCutHeaderAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> good = MakeRawImage(0, 88, {}, Pattern(24, 1));
    const Case cases[] = {
        {"marker 1", MakeRawImage(1, 88, {}, Pattern(24, 1))},
        {"header size 87", MakeRawImage(0, 87, {}, Pattern(24, 1))},
        {"header size 89", MakeRawImage(0, 89, {}, Pattern(24, 1))},
        {"cut in the prefix", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 103)},
        {"empty", {}},
    };
    const std::string path = Path("bad.raw");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(path, c.bytes);
        CRawScanFile file;
        file.SetFileName(path);
        EXPECT_FALSE(file.Open(false));
        EXPECT_FALSE(file.IsOpen());
    }
    CRawScanFile missing;
    missing.SetFileName(Path("none.raw"));
    EXPECT_FALSE(missing.Open(false));
    CRawScanFile unnamed;
    EXPECT_FALSE(unnamed.Open(true));
}

TEST_F(RawScanFileOnDisc, CalibrationOfAFileIsBoundedByTheModel) {
    FakeModel model;
    struct Case {
        const char* what;
        size_t size;
        size_t present;
        bool ok;
    };
    const Case cases[] = {
        {"exact", model.Total(), model.Total(), true},
        {"larger than the model needs", model.Total() + 8, model.Total() + 8, false},
        {"smaller than the model needs", model.Total() - 8, model.Total() - 8, false},
        {"cut inside the block", model.Total(), model.Total() - 1, false},
    };
    const std::string path = Path("cal.raw");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(path, MakeRawImage(0, 88, Pattern(c.present, 5), {}, static_cast<int>(c.size)));
        model.loads = 0;
        CRawScanFile file;
        file.SetCalibrationPass(model.Pass(), 2);
        file.SetFileName(path);
        ASSERT_TRUE(file.Open(false));
        EXPECT_EQ(file.ReadAndApplyCalibration(), c.ok);
        EXPECT_EQ(model.loads, c.ok ? kCalibrationAreas : 0);
    }
}

TEST_F(RawScanFileOnDisc, ReplayReadsWholeLinesThenEndOfData) {
    const std::string path = Path("lines.raw");
    const int bpl = 12;
    const std::vector<uint8_t> data = Pattern(bpl * 5 + 7, 2);  // the last line is cut
    WriteFileBytes(path, MakeRawImage(0, 88, {}, data));
    CRawScanFile file;
    file.SetFileName(path);
    ASSERT_TRUE(file.Open(false));
    ASSERT_TRUE(file.ReadAndApplyCalibration());
    std::vector<uint8_t> buffer(50);
    EXPECT_EQ(ReadRawLines(file, buffer.data(), buffer.size(), 0).result, -115) << "a line size of 0";
    EXPECT_EQ(ReadRawLines(file, buffer.data(), buffer.size(), -12).result, -115);
    EXPECT_EQ(ReadRawLines(file, buffer.data(), 11, bpl).result, -115) << "a buffer shorter than a line";

    RawRead r = ReadRawLines(file, buffer.data(), buffer.size(), bpl);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.bytes, 48u);  // four whole lines fit
    r = ReadRawLines(file, buffer.data(), buffer.size(), bpl);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.bytes, 12u) << "a short buffer at the end of the file: the whole line, not the cut one";
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 12, data.begin() + 48));
    r = ReadRawLines(file, buffer.data(), buffer.size(), bpl);
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.sense, kEndOfData);
    EXPECT_EQ(r.bytes, 0u);

    CRawScanFile closed;
    EXPECT_EQ(ReadRawLines(closed, buffer.data(), buffer.size(), bpl).result, -115);
}

TEST_F(RawScanFileOnDisc, ReopeningInTheOtherModeAndReset) {
    const std::string path = Path("both.raw");
    WriteFileBytes(path, MakeRawImage(0, 88, {}, Pattern(30, 1)));
    CRawScanFile file;
    EXPECT_FALSE(file.SetFileName(std::string(200, 'x')));
    EXPECT_TRUE(file.SetFileName(std::string(199, 'x')));
    file.SetFileName(path);
    ASSERT_TRUE(file.Open(false));
    EXPECT_EQ(file.GetHeader().Get(eDpiX), 300);
    ASSERT_TRUE(file.Open(true));  // a new recording replaces the file at its close
    EXPECT_TRUE(file.IsWriting());
    uint8_t dest[4];
    EXPECT_EQ(file.ReadBytes(dest, 4), 0u);
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadFileBytes(path).size(), 104u);
    file.Reset();
    EXPECT_TRUE(file.FileName().empty());
    EXPECT_EQ(file.GetHeader().Get(eDpiX), 0);
    EXPECT_EQ(file.GetHeaderSize(), 88);
    EXPECT_EQ(file.GetCalibrationSize(), 0);
}

}  // namespace
}  // namespace qln::lowlevel::rawfile
