// Calport in a program whose folder holds no scanner library: every transfer
// fails with the binding's distinct code, never with success.
#include <gtest/gtest.h>

#include <filesystem>

#include "calport/CAdjust.h"
#include "calport/CStoredCalibration.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"

namespace {

constexpr int kLibraryMissing = -111;

TEST(CalportNoLibrary, TransfersFailAndLeaveTheirBuffers)
{
    plat::testing::TempRoot root;
    int handle = 100;
    CScannerInterface scanner(handle);
    uint8_t buffer[4] = {1, 2, 3, 4};
    int received = -5;
    EXPECT_EQ(scanner.ScanRead(buffer, 4, 0x80, 0, received), kLibraryMissing);
    EXPECT_EQ(received, -5);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(scanner.ScanWriteBuffer(buffer, 1, 7, 0, 4), kLibraryMissing);
    EXPECT_EQ(scanner.ScanSendDiagnostic(buffer, 4), kLibraryMissing);

    CInquiryPages pages(scanner);
    EXPECT_EQ(pages.Read(PageC1), kLibraryMissing);
    EXPECT_EQ(pages.GetUInt16(PageC1, 8, 77), 77);

    CDiagnostics diagnostics(scanner);
    CAdjust adjust(scanner, pages, diagnostics);
    EXPECT_EQ(adjust.AdjustAndStitch(AdjustWait), kLibraryMissing);

    CStoredCalibration stored(scanner, diagnostics);
    const std::string folder = root.sub("cal/");
    EXPECT_EQ(static_cast<uint32_t>(stored.Backup(folder)), ToQlnResult(961));
    EXPECT_EQ(static_cast<uint32_t>(stored.Restore(folder)), ToQlnResult(962));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
