// The software oscilloscope against the network scanner emulator's optical
// model on the "ccd" preset: the test sets a continuous scan up, reads its
// blocks and hands each to the dialog's line update and view refresh, as
// the scan loop does; the views show the emulator's line, "&Print" gives
// one page with the header and "&Save" writes an oscilloscope file whose
// data are the line.
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ControlTestSupport.h"
#include "EmulatorStationTest.h"
#include "OscEmulatorRig.h"
#include "environment/ConHeader.h"
#include "environment/PathHelpers.h"
#include "operator/FileDialogs.h"
#include "optotune/oscilloscope/OscilloscopeDialog.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace {

using namespace qln::optotune;

struct Operations : IOscilloscopeOperations {
    void OnExecuteCorrectionButton(COscilloscope_Dialog&) override {}
    void ResetSwuAssistance(COscilloscope_Dialog&) override {}
    int SetUpScan(COscilloscope_Dialog& d) override
    {
        return d.m_ContScan.SetScanWindow(static_cast<int>(ScanModeType::RGB));
    }
    int DoScan(COscilloscope_Dialog&) override { return 0; }
    int MoveAndWait(COscilloscope_Dialog&) override { return 0; }
    void OnCommand(COscilloscope_Dialog&, int) override {}
    void MotorStep(COscilloscope_Dialog&, int) override {}
    void OnCancel(COscilloscope_Dialog& d) override { d.CloseDialog(); }
};

struct SaveDialog : IFileDialogSeam {
    std::string chosen;
    int Show(const FileDialogRequest&, std::string& out) override
    {
        out = chosen;
        return kDialogOk;
    }
};

class OscilloscopeEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        m_program.Enter(m_programFolder);
        StartStation("QLNEMU-OSC", "OSC000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s));
            s.optics.sheet = qlnemu::optics::SheetKind::Ruler;
        });
        HookLibrary("osc.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    }
    void TearDown() override
    {
        SetFileDialogSeamForTesting(nullptr);
        m_program.Leave();
        qlntest::EmulatorStationTest::TearDown();
    }
    std::string m_programFolder = m_root.sub("prog");
    CScanner m_s;
    osctest::OscEmulatorProgram m_program;
};

TEST_F(OscilloscopeEmulator, ViewsPrintAndSaveShowTheEmulatorsLine)
{
    Operations ops;
    COscilloscope_Dialog d(&m_s, ops);
    d.show();
    d.repaint();
    QCoreApplication::processEvents();
    ASSERT_TRUE(d.m_bViewsInitialised);
    d.m_ContScan.m_dTopInches = 19.6;
    ASSERT_EQ(ops.SetUpScan(d), 0);
    for (int picture = 0; picture < 3; ++picture) {
        ASSERT_EQ(d.m_ContScan.ReadNext(), 0);
        d.UpdateLine();
        d.RefreshViews();
    }
    // The views show the cameras' pixels of the line (the picture's width),
    // which on this four-camera scanner is less than the window read.
    const int length = d.m_ContScan.m_Pic.m_iWidth;
    ASSERT_GT(length, 1000);
    ASSERT_EQ(length, d.m_ContScan.m_Pic.SumCameraPixels(m_s.GetCameraCount() - 1));
    EXPECT_LE(length, d.m_ContScan.m_iLineLength);
    const uint8_t* line = d.m_ContScan.GetColorBuffer(d.m_ContScan.m_eColor == 4 ? 2 : d.m_ContScan.m_eColor);
    ASSERT_NE(line, nullptr);
    // The views hold the line; their cached images hold its columns at the
    // samples the reduction gives, in order and inside the line.
    ASSERT_EQ(d.m_pOverview->Length(), length);
    EXPECT_EQ(std::memcmp(d.m_pOverview->Profile(), line, static_cast<size_t>(length)), 0);
    EXPECT_EQ(std::memcmp(d.m_pLeftDetail->Profile(), line, static_cast<size_t>(length)), 0);
    d.m_pOverview->DrawVisibleRange();
    const std::vector<int>& columns = d.m_pOverview->ColumnSamples();
    ASSERT_FALSE(columns.empty());
    int previous = -1;
    for (int sample : columns) {
        if (sample < 0)
            continue;
        EXPECT_GE(sample, previous);
        EXPECT_LT(sample, length);
        previous = sample;
    }
    // The trace goes across the whole width: the last column shows the
    // line's last samples, and the last camera's pixels are drawn there.
    EXPECT_GE(previous, length - 2 * length / static_cast<int>(columns.size()) - 1);
    const QImage drawn = d.m_pOverview->grab().toImage();
    int traced = 0;
    // (The frame's rows and the zero line at the bottom left out.)
    for (int y = 4; y < drawn.height() - 6; ++y) {
        const QColor c = drawn.pixelColor(drawn.width() * 9 / 10, y);
        if (c.red() < 80 && c.green() < 80 && c.blue() < 80)
            ++traced;
    }
    EXPECT_GT(traced, 0) << "no trace at nine tenths of the overview's width";

    // "&Print" to a PDF printer: one page with the header lines.
    const std::string pdf = m_root.sub("osc.pdf");
    controlstest::PdfPrintDialog printer(pdf);
    controlstest::Recording recording(&printer);
    static_cast<QPushButton*>(d.Control(1094))->click();
    ASSERT_EQ(recording.journal.documents.size(), 1u);
    EXPECT_EQ(recording.journal.documents[0].pages, 1);
    EXPECT_TRUE(std::filesystem::exists(pdf));
    const std::string name = "Scanner name:  " + m_s.GetScannerName();
    EXPECT_NE(recording.texts.Find(name), nullptr) << name;

    // "&Save", then the loop's save after the next picture: the file's data
    // are the picture's line.
    SaveDialog files;
    files.chosen = m_root.sub("line.con");
    SetFileDialogSeamForTesting(&files);
    static_cast<QPushButton*>(d.Control(1097))->click();
    ASSERT_TRUE(d.m_bSaveRequested);
    QTimer::singleShot(0, [] {
        for (int i = 0; i < 200 && !QApplication::activeModalWidget(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (QWidget* w = QApplication::activeModalWidget())
            static_cast<QPushButton*>(w->findChild<QWidget*>("1071"))->click();
    });
    d.SaveLightProfile();
    EXPECT_FALSE(d.m_bSaveRequested);
    std::FILE* f = std::fopen(files.chosen.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    CConHeader header;
    ASSERT_TRUE(header.ReadFromFile(f));
    std::fclose(f);
    std::ifstream in(files.chosen, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The data: the camera bytes of the picture's first line.
    size_t bytes = 0;
    for (int32_t b : d.m_ContScan.m_Pic.m_BiC)
        bytes += static_cast<size_t>(std::max(b, 0));
    ASSERT_GT(bytes, static_cast<size_t>(length));
    const size_t pointer = static_cast<size_t>(header.GetDataPointer());
    ASSERT_GE(file.size(), pointer + bytes);
    EXPECT_EQ(std::memcmp(file.data() + pointer, d.m_ContScan.m_Pic.m_Buffer, bytes), 0);
    d.m_ContScan.StopScan();
}

}  // namespace
