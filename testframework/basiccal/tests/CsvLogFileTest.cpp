/*
 * Opens, writes and closes CSV logs in a temporary folder and compares the bytes on disk and the
 * record's fields with fixed expectations. The calls share one CsvLogFile record: OpenCsvLogFile
 * fills in path, file and start tick, LogFilePrintf writes through it, and CloseCsvLogFile sets
 * the file back to null. A manual clock supplies the ticks, so start and elapsed times can be
 * compared exactly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "basiccal/CsvLogFile.h"
#include "platform/clock.h"
#include "qln_test_root.h"

namespace {

// Binary mode keeps "\r\n" as written, which the odd-line case depends on. A file that cannot be
// opened reads as an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CsvLogFileTest : public ::testing::Test {
protected:
    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock{5000};
};

TEST_F(CsvLogFileTest, EmptyPathOpensNothingAndTakesNoTick)
{
    CsvLogFile record;
    // 77 is a marker: it must survive the open, which shows that an empty path leaves the start
    // tick alone.
    record.m_dwStartTicks = 77;
    OpenCsvLogFile(&record, "");
    EXPECT_EQ(record.m_pFile, nullptr);
    EXPECT_EQ(record.m_sPath, "");
    EXPECT_EQ(record.m_cSeparator, ';');
    EXPECT_EQ(record.m_dwStartTicks, 77u);
    LogFilePrintf(&record, "%d;%d\n", 1, 2);
    CloseCsvLogFile(&record);
    EXPECT_EQ(record.m_pFile, nullptr);
}

TEST_F(CsvLogFileTest, LinesAreFlushedAfterTheSeparatorLine)
{
    const std::string path = m_root.sub("profile.csv");
    CsvLogFile record;
    OpenCsvLogFile(&record, path);
    ASSERT_NE(record.m_pFile, nullptr);
    EXPECT_EQ(record.m_sPath, path);
    EXPECT_EQ(record.m_dwStartTicks, 5000u);
    LogFilePrintf(&record, "%s%c%d\n", "Pixel", record.m_cSeparator, 17);
    // Complete on disk before the close.
    EXPECT_EQ(ReadFile(path), "sep=;\nPixel;17\n");
    CloseCsvLogFile(&record);
    EXPECT_EQ(record.m_pFile, nullptr);
    // A second close on a record whose file is already null must do no harm.
    CloseCsvLogFile(&record);
}

TEST_F(CsvLogFileTest, AnExistingFileGetsASecondSeparatorLine)
{
    const std::string path = m_root.sub("again.csv");
    for (int run = 0; run < 2; ++run) {
        // A new record for each run, so the second open meets the file the first one left and
        // appends to it.
        CsvLogFile record;
        OpenCsvLogFile(&record, path);
        LogFilePrintf(&record, "run;%d\n", run);
        CloseCsvLogFile(&record);
    }
    EXPECT_EQ(ReadFile(path), "sep=;\nrun;0\nsep=;\nrun;1\n");
}

TEST_F(CsvLogFileTest, UnopenableFileIsNoErrorAndWritesNothing)
{
    CsvLogFile record;
    OpenCsvLogFile(&record, m_root.sub("missing/folder/x.csv"));
    EXPECT_EQ(record.m_pFile, nullptr);
    EXPECT_EQ(record.m_sPath, "");
    LogFilePrintf(&record, "x\n");
}

TEST_F(CsvLogFileTest, LongEmptyAndOddLines)
{
    struct Case {
        std::string text;
        std::string written;
    };
    const std::string long2000(2000, 'w');
    // A line is cut to 1023 characters: 1023 pass whole, 1024 lose the last one, and 2000 keep
    // their first 1023.
    const Case cases[] = {
        {"", ""},
        {long2000, long2000.substr(0, 1023)},
        {std::string(1023, 'e'), std::string(1023, 'e')},
        {std::string(1024, 'f'), std::string(1023, 'f')},
        {"%d%%;\t;\r\n", "%d%%;\t;\r\n"},
        {";;;\n\n", ";;;\n\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = m_root.sub("case" + std::to_string(n++) + ".csv");
        CsvLogFile record;
        OpenCsvLogFile(&record, path);
        // The text goes in as an argument, not as the format, so the percent signs of "%d%%" must
        // come out unchanged.
        LogFilePrintf(&record, "%s", c.text.c_str());
        CloseCsvLogFile(&record);
        EXPECT_EQ(ReadFile(path), "sep=;\n" + c.written) << c.text.size();
    }
}

TEST_F(CsvLogFileTest, ElapsedTimeAcrossTheWrapOfTheTickCount)
{
    struct Case {
        uint32_t start;
        uint32_t now;
        uint32_t elapsed;
    };
    // Plain unsigned subtraction covers the wrap: 0x00000100 - 0xFFFFFF00 gives 0x200. The last
    // case differs by 0x80000001 but expects 1, so the top bit of the difference does not count.
    const Case cases[] = {
        {1000, 1500, 500},
        {0x7FFFFF00u, 0x80000010u, 0x110},
        {0xFFFFFF00u, 0x00000100u, 0x200},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0},
        {0x80000000u, 0x80000005u, 5},
        {0x00000010u, 0x80000011u, 1},
    };
    for (const Case& c : cases) {
        plat::ScopedManualClock clock(c.start);
        CsvLogFile record;
        OpenCsvLogFile(&record, m_root.sub("ticks.csv"));
        EXPECT_EQ(record.m_dwStartTicks, c.start);
        EXPECT_EQ(record.m_dwStartTicksHighBit, c.start & 0x80000000u);
        EXPECT_EQ(CsvElapsedMs(record, c.now), c.elapsed) << std::hex << c.start << " " << c.now;
        clock.clock().Advance(250);
        EXPECT_EQ(CsvElapsedMs(record), 250u);
    }
}

}  // namespace
