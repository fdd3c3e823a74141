// The analog gain and offset dialog on the scripted scanner: twelve rows per
// column for three cameras, no differences after opening, GetValues with the
// second set cleared, the ".ago" round trip and its refusals, the hidden
// buttons, and a failed read reported with its origin.
#include <QLabel>

#include <fstream>

#include "DialogRig.h"
#include "operator/FileDialogs.h"
#include "primetune/dialogs/AnalogGainOffset.h"
#include "primetune/dialogs/DialogControls.h"

namespace {
using namespace primetune;
using primetunetest::DialogRig;
using primetunetest::Bytes;

class GainOffsetTest : public DialogRig {
protected:
    void SetUp() override
    {
        DialogRig::SetUp();
        // Entry k: offset k, gain 1000 + k, each big-endian.
        Bytes area;
        // Four bytes per entry, 96 in all. Entry 5 is offset 5 and gain 1005, so its bytes are 00
        // 05 03 ED.
        for (int k = 0; k < 24; ++k)
            for (int v : {k, 1000 + k}) {
                area.push_back(static_cast<uint8_t>(v >> 8));
                area.push_back(static_cast<uint8_t>(v));
            }
        m_scanner.buffers[56] = area;
    }
};

// Splits a column text at its newlines. Whatever follows the last newline is dropped, so "a\nb"
// gives only "a", and a column must end in a newline for its last row to count.
std::vector<std::string> Rows(const std::string& column)
{
    std::vector<std::string> rows;
    size_t at = 0;
    for (size_t end; (end = column.find('\n', at)) != std::string::npos; at = end + 1)
        rows.push_back(column.substr(at, end - at));
    return rows;
}

TEST_F(GainOffsetTest, ThreeCamerasShowTwelveRowsPerColumn)
{
    CAnalogGainOffset_Dialog dialog(nullptr, Recorder());
    dialog.SetScanner(&m_s);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Analog Offset/Gain");
    const std::vector<std::string> even = Rows(ControlText(dialog, 1021));
    ASSERT_EQ(even.size(), 14u);  // "Even", a blank line, 12 rows
    EXPECT_EQ(even[0], "Even");
    // The even column takes the entries 0, 2, 4 and so on: row r stands at index r + 2 and shows
    // entry 2r, so index 13 is row 11 and entry 22. The odd column shows entry 2r + 1 in the same
    // place.
    EXPECT_EQ(even[2], "0/1000");
    EXPECT_EQ(even[13], "22/1022");
    const std::vector<std::string> odd = Rows(ControlText(dialog, 1022));
    ASSERT_EQ(odd.size(), 14u);
    EXPECT_EQ(odd[2], "1/1001");
    // The label columns must have the same 14 lines as the value columns to stand beside them.
    // After two blank lines each camera name is on its Red row, with two blank lines for Green and
    // Blue; the last three lines are one Gray row per camera.
    EXPECT_EQ(ControlText(dialog, 1017),
              "\n\nCamera A Wolfson\n\n\nCamera B Wolfson\n\n\nCamera C Wolfson\n\n\n"
              "Camera A Wolfson\nCamera B Wolfson\nCamera C Wolfson\n");
    EXPECT_EQ(ControlText(dialog, 1018), "\n\nRed\nGreen\nBlue\nRed\nGreen\nBlue\nRed\nGreen\nBlue\nGray\nGray\nGray\n");
    // Only the first set was read: no differences.
    EXPECT_EQ(ControlText(dialog, 1025), "Even\ndiff");
    EXPECT_EQ(ControlText(dialog, 1026), "Odd\ndiff");
    for (int id : {1019, 1028, 1027, 1029, 1030})
        EXPECT_TRUE(Control(dialog, id)->isHidden()) << id;
    EXPECT_TRUE(Control(dialog, 1)->isHidden());
    EXPECT_TRUE(m_reported.empty());
}

TEST_F(GainOffsetTest, GetValuesGivesTheSecondSetAsZeros)
{
    CAnalogGainOffsetValues values;
    values.m_pScanner = &m_s;
    // A value other than zero, so that the clearing of the second set can be seen.
    for (auto& v : values.m_FirstValuesB)
        v = 77;
    int16_t t[4][kGainOffsetValues];
    // The outputs start as 0x5555, so an element that GetValues fails to write can't pass for a
    // zero or a scanner value.
    std::memset(t, 0x55, sizeof t);
    // Nothing has been read before this call, so GetValues has to fetch the first set from the
    // scanner itself. It returns gains before offsets: t[0][k] is 1000 + k and t[1][k] is k.
    EXPECT_EQ(values.GetValues(t[0], t[1], t[2], t[3]), 0);
    EXPECT_EQ(t[0][0], 1000);
    EXPECT_EQ(t[0][23], 1023);
    EXPECT_EQ(t[1][5], 5);
    for (int k = 0; k < 48; ++k) {
        EXPECT_EQ(t[2][k], 0) << k;
        EXPECT_EQ(t[3][k], 0) << k;
    }
    // Beyond the cleared part the table keeps what it held.
    EXPECT_EQ(t[3][48], 77);
}

TEST_F(GainOffsetTest, AgoRoundTripIsLittleEndianFirstValuesFirst)
{
    CAnalogGainOffsetValues values;
    values.m_pScanner = &m_s;
    values.ReadScannerValues();
    // A negative value checks the sign as well as the byte order: -2 is 0xFFFE and must be stored
    // as FE FF. The 24 offsets take the bytes 0 to 47, so the first gain, 1000, starts at byte 48
    // as E8 03.
    values.m_FirstValuesA[1] = -2;
    const std::vector<uint8_t> bytes = values.AgoBytes(0);
    ASSERT_EQ(bytes.size(), 96u);
    EXPECT_EQ(bytes[2], 0xFE);
    EXPECT_EQ(bytes[3], 0xFF);
    EXPECT_EQ(bytes[48], 1000 & 0xFF);
    EXPECT_EQ(bytes[49], 1000 >> 8);
    CAnalogGainOffsetValues loaded;
    // Set 1 is the B set. Loading into it must leave the A set's valid flag alone, and saving it
    // again must give the same bytes.
    EXPECT_TRUE(loaded.LoadAgo(1, bytes));
    EXPECT_TRUE(loaded.m_bSetBValid);
    EXPECT_FALSE(loaded.m_bSetAValid);
    EXPECT_EQ(loaded.m_FirstValuesB[1], -2);
    EXPECT_EQ(loaded.m_SecondValuesB[23], 1023);
    EXPECT_EQ(loaded.AgoBytes(1), bytes);
}

TEST_F(GainOffsetTest, AgoOfAnotherSizeChangesNothing)
{
    CAnalogGainOffsetValues values;
    // Only exactly 96 bytes are accepted, so even 192, twice the right size, is refused. The
    // filler 0x11 would show up in the values if anything were stored before the size check.
    for (size_t size : {0u, 95u, 97u, 192u}) {
        std::vector<uint8_t> bytes(size, 0x11);
        EXPECT_FALSE(values.LoadAgo(0, bytes)) << size;
    }
    EXPECT_FALSE(values.m_bSetAValid);
    EXPECT_EQ(values.m_FirstValuesA[0], 0);
}

// Answers a file request at once with the path set by the test, so that OnLoad runs to its end
// without a window.
class ScriptedFileDialog : public IFileDialogSeam {
public:
    std::string path;
    int Show(const FileDialogRequest&, std::string& chosen) override
    {
        chosen = path;
        return kDialogOk;
    }
};

TEST_F(GainOffsetTest, LoadedSecondSetShowsTheDifferences)
{
    ScriptedFileDialog files;
    files.path = m_root.sub("set.ago");
    SetFileDialogSeamForTesting(&files);
    CAnalogGainOffset_Dialog dialog(nullptr, Recorder());
    dialog.SetScanner(&m_s);
    dialog.OnInitDialog();
    // A 95-byte file is refused: nothing shown in the second columns.
    {
        // The stream is a temporary and closes at the end of this statement, so the bytes are on
        // disk before OnLoad reads the file.
        std::ofstream(files.path, std::ios::binary) << std::string(95, '\0');
    }
    dialog.OnLoad(1);
    EXPECT_EQ(ControlText(dialog, 1023), "Even");
    EXPECT_FALSE(dialog.Values().m_bSetBValid);
    {
        // These 96 zero bytes are 24 offsets and 24 gains of 0, so the difference equals the first
        // set: entry 1 gives 1 - 0 and 1001 - 0, shown as "1/1001".
        std::ofstream(files.path, std::ios::binary) << std::string(96, '\0');
    }
    dialog.OnLoad(1);
    EXPECT_TRUE(dialog.Values().m_bSetBValid);
    const std::vector<std::string> diff = Rows(ControlText(dialog, 1026));
    ASSERT_EQ(diff.size(), 14u);
    EXPECT_EQ(diff[0], "Odd");
    EXPECT_EQ(diff[1], "diff");
    EXPECT_EQ(diff[2], "1/1001");
    SetFileDialogSeamForTesting(nullptr);
}

TEST_F(GainOffsetTest, AFailedReadIsReportedWithItsOrigin)
{
    // Buffer 56 is where the gain and offset values come from. Its failure must give a result
    // other than 0 and exactly one report, with the dialog's origin text even though no dialog
    // exists here.
    m_scanner.failBuffer[56] = 2;
    m_scanner.lastAsc = 0x2400;
    CAnalogGainOffsetValues values(Recorder());
    values.m_pScanner = &m_s;
    EXPECT_NE(values.ReadScannerValues(), 0);
    ASSERT_EQ(m_reported.size(), 1u);
    EXPECT_EQ(m_reported[0].origin, "CAnalogGainOffset_Dialog::GetAnalogGainOffset()");
}

}  // namespace
