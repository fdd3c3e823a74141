// Special-flash files against the emulator, and the rule for paths that a
// client hands over.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>

#include "emulator/scanner_emulator.h"
#include "qln_test_root.h"
#include "sf_test_support.h"
#include "specialflash/sf_file.h"

using namespace qln::lowlevel::sf;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty result and no error, so callers compare the contents
// or the size.
Bytes ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SFClientPaths, OnlyInsideTheProductFolderAndOnlyInTestSuiteMode) {
    plat::testing::TempRoot root;
    const std::string product = root.sub("product");
    fs::create_directories(product + "/sub");
    fs::create_directories(root.sub("elsewhere"));
    // The link lies inside the product folder but leads out of it, so the rule must look at where
    // a path really ends.
    fs::create_directory_symlink(root.sub("elsewhere"), product + "/link");
    struct Case {
        std::string path;
        bool testSuite;
        bool allowed;
    };
    // The folders of an allowed path need not exist yet, as in new/deeper. Refused are the product
    // folder itself, ways out through .. or the link, relative and empty paths, and productX,
    // which only shares the beginning of the name.
    const Case cases[] = {
        {product + "/sub/flash.bin", true, true},
        {product + "/new/deeper/log.csv", true, true},
        {product + "/sub/flash.bin", false, false},
        {product, true, false},
        {product + "/../elsewhere/x", true, false},
        {product + "/link/x", true, false},
        {root.sub("productX/x"), true, false},
        {"", true, false},
        {"relative/x", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsClientPathAllowed(c.path, c.testSuite, product), c.allowed) << c.path;
}

// Unlike the fixtures that erase the flash at the start, this one keeps the emulator's initial
// contents, because the tests need an area 0 that is not empty.
class SFFile : public ::testing::Test {
protected:
    void SetUp() override {
        qlnemu::EmulatorSettings settings;
        settings.discovery = false;
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        m_scanner = std::make_unique<sftest::EmulatorScanner>(m_emulator->CommandPort(0));
        m_transfer = std::make_unique<CSpecialFlashTransfer>(*m_scanner, kLevelStaging);
    }
    void TearDown() override {
        m_transfer.reset();
        m_scanner.reset();
        m_emulator->Stop();
    }
    // Asks for the stored size first and reads exactly that much; an empty area gives an empty
    // vector without a read. It uses EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    Bytes Area(int area) {
        int64_t size = 0;
        EXPECT_EQ(m_transfer->ReadCurrentlyStoredSizeSpecialFlash(area, size), 0);
        Bytes data(static_cast<size_t>(std::max<int64_t>(size, 0)));
        if (size > 0) {
            EXPECT_EQ(m_transfer->ReadSpecialFlash(area, data.data(), static_cast<int>(size)), 0);
        }
        return data;
    }
    plat::testing::TempRoot m_root;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::unique_ptr<sftest::EmulatorScanner> m_scanner;
    std::unique_ptr<CSpecialFlashTransfer> m_transfer;
};

TEST_F(SFFile, SaveAndRestoreAllAreas) {
    // A valid empty header table is stored first, so that area 15 has known contents to compare
    // after the restore.
    const Bytes headers = UpdateHeaderTable({}, {});
    ASSERT_EQ(m_transfer->WriteSpecialFlashWithRetry(eHeaders, headers.data(), static_cast<int>(headers.size()), true), 0);
    const Bytes area0 = Area(0), area3 = Area(3);
    ASSERT_FALSE(area0.empty());
    const std::string path = m_root.sub("sf.bin");
    // Each block starts with a four-byte size, and an empty area still gets one. That makes five
    // sizes, or 20 bytes, on top of the data.
    ASSERT_EQ(WriteSpecialFlashToFile(*m_transfer, eAll, path), 0);
    // Blocks: 0 (data), 1 and 2 empty, 3 (data), 15 (145 bytes).
    EXPECT_EQ(ReadFile(path).size(), 5 * 4 + area0.size() + area3.size() + 145);
    std::array<uint8_t, kAreaCount> all{};
    all.fill(1);
    // With the flash emptied, whatever is found after the restore must have come from the file.
    ASSERT_EQ(m_transfer->ActuallyEraseListOfSpecialFlash(all), 0);
    ASSERT_TRUE(Area(0).empty());
    ASSERT_EQ(ReadFromFileToSpecialFlash(*m_transfer, eAll, path), 0);
    EXPECT_EQ(Area(0), area0);
    EXPECT_EQ(Area(3), area3);
    EXPECT_EQ(Area(15), headers);
}

TEST_F(SFFile, BadFilesChangeNothing) {
    const Bytes area0 = Area(0);
    struct Case {
        const char* what;
        Bytes file;
    };
    // The first four bytes state the size. In the first case they give 4096, low byte first, with
    // three bytes behind them; the last file is too short even for the size.
    const Case cases[] = {
        {"size beyond the file", {0x00, 0x10, 0x00, 0x00, 1, 2, 3}},
        {"4 GiB stated", {0xFF, 0xFF, 0xFF, 0x7F}},
        {"no size", {1, 2}},
    };
    for (const Case& c : cases) {
        const fs::path p = m_root.sub("bad.bin");
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // disc before the file is read. Truncating matters because all cases share one name.
        std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(c.file.data()),
                                                                     static_cast<std::streamsize>(c.file.size()));
        EXPECT_EQ(ReadFromFileToSpecialFlash(*m_transfer, eLPF, p.string()), kSFError) << c.what;
        EXPECT_EQ(Area(0), area0) << c.what;
    }
    EXPECT_EQ(ReadFromFileToSpecialFlash(*m_transfer, eLPF, m_root.sub("missing.bin")), kSFError);
    // A FIFO or a folder in a flash file's place: refused at once (an
    // ordinary open of the FIFO would wait for a writer for ever).
    ASSERT_EQ(::mkfifo(m_root.sub("fifo.bin").c_str(), 0600), 0);
    fs::create_directories(m_root.sub("folder.bin"));
    EXPECT_EQ(ReadFromFileToSpecialFlash(*m_transfer, eLPF, m_root.sub("fifo.bin")), kSFError);
    EXPECT_EQ(ReadFromFileToSpecialFlash(*m_transfer, eLPF, m_root.sub("folder.bin")), kSFError);
    EXPECT_EQ(Area(0), area0);
    // A save that cannot read an area keeps the old file.
    const std::string path = m_root.sub("keep.bin");
    std::ofstream(path) << "old";
    // Makes the scanner answer the read-buffer command (0x3C) with an error, so the save fails
    // while it collects the data.
    m_emulator->SetFaults(0, [] {
        qlnemu::Faults f;
        f.senseOpcode = 0x3C;
        f.senseAsc = 0x24;
        return f;
    }());
    EXPECT_NE(WriteSpecialFlashToFile(*m_transfer, eAll, path), 0);
    m_emulator->SetFaults(0, {});
    // The old contents survive only if the save leaves the target alone until the areas have been
    // read.
    EXPECT_EQ(ReadFile(path), (Bytes{'o', 'l', 'd'}));
}

}  // namespace
