// The fixture of the worker tests: a CScanner on the scripted stand-in
// library (handle 100), a continuous scan whose line the test draws, the
// camera adjustment data over both, the worker linked to them, the pacing
// function without sleeping, the bell recorded and the log caught.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "camera/CameraAdjustmentData.h"
#include "environment/PathHelpers.h"
#include "lensguide/CameraAdjustmentThread.h"
#include "operator/OperatorPrompt.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace workertest {

namespace fs = std::filesystem;

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "lensguide_worker_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Never destroyed: the platform's devices must outlive every widget.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

inline void NoSleep(int) {}

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
        for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
            m_scanner.pages[page] = qlntest::MakePage(page, 255);
        SetCameras(2);
        fs::create_directories(m_program);
        SetProgramFolderForTesting(m_program.string() + "/");
        SetLogFile(m_log.string());
        lensguide::SetPaceForTesting(&NoSleep);
        m_s.AttachHandle(100);
        m_data.m_pScanner = &m_s;
        m_data.m_pContScan = &m_scan;
        m_worker.m_ptrCACA = &m_data;
        m_worker.m_ptrContScan = &m_scan;
        fs::create_directories(fs::path(lensguide::CCameraAdjustment_Thread::DataFilePath("x")).parent_path());
    }
    void TearDown() override
    {
        SetLogFile("");
        lensguide::SetPaceForTesting(nullptr);
        SetProgramFolderForTesting("");
        InstallFakeScanner(nullptr);
    }

    void SetCameras(int cameras) { m_scanner.pages[0xC1][19] = static_cast<uint8_t>(cameras); }
    // The status record the scanner answers: byte 1 the paper status, byte 6
    // the flags (bit 3 extended thickness).
    void SetStatus(int paper, int flags = 0)
    {
        qlntest::Bytes record(21, 0);
        record[1] = static_cast<uint8_t>(paper);
        record[6] = static_cast<uint8_t>(flags);
        m_scanner.lastRead[128 << 16] = {0, record};
    }

    // One line of `pixels` per camera at dpi, RGB or gray, all `fill` (the
    // camera counts in bytes, as the scan holds them): the
    // block's first line and the colour planes hold the same values.
    void MakeLine(const std::vector<int>& pixels, bool rgb, uint8_t fill, int dpi = 100)
    {
        CPicture& pic = m_scan.m_Pic;
        int width = 0;
        for (int i = 0; i < 8; ++i)
            pic.m_BiC[i] = i < static_cast<int>(pixels.size()) ? pixels[static_cast<size_t>(i)] * (rgb ? 3 : 1) : 0;
        for (int p : pixels)
            width += p;
        pic.m_PicData = rgb ? PIC_RGB : PIC_GRAY;
        pic.m_iWidth = width;
        pic.m_iHeight = 1;
        pic.m_iResolution = dpi;
        const int bytes = width * (rgb ? 3 : 1);
        pic.Alloc(bytes);
        pic.m_iReceived = bytes;
        std::fill_n(pic.m_Buffer, bytes, fill);
        m_scan.AllocateLineBuffers(width);
        for (int x = 0; x < width; ++x)
            m_scan.m_pRed[x] = m_scan.m_pGreen[x] = m_scan.m_pBlue[x] = fill;
        m_scan.m_eColor = rgb ? QLN_COLOR_GREEN : QLN_COLOR_GRAY;
    }
    // Positions [from, to) to value in every plane and in the block.
    void Paint(int from, int to, uint8_t value)
    {
        const int bpp = m_scan.m_Pic.IsRGB() ? 3 : 1;
        for (int x = from; x < to; ++x) {
            m_scan.m_pRed[x] = m_scan.m_pGreen[x] = m_scan.m_pBlue[x] = value;
            for (int k = 0; k < bpp; ++k)
                m_scan.m_Pic.m_Buffer[bpp * x + k] = value;
        }
    }

    int Request(int request)
    {
        m_worker.SetRequest(request);
        m_worker.ExecuteRequest();
        return m_worker.m_iAnswer[m_scan.m_iSelectedCamera].load();
    }

    std::string LogText() const
    {
        std::ifstream in(m_log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }

    void WriteKaldor6(const std::string& text) { std::ofstream(m_program / "Kaldor6.ini", std::ios::binary) << text; }

    bool m_appReady = (App(), true);  // before any widget
    plat::testing::TempRoot m_root;
    fs::path m_program = fs::path(m_root.path()) / "prog";
    fs::path m_log = fs::path(m_root.path()) / "worker.log";
    qlntest::ScriptedScanner m_scanner;
    qln::op::ScriptedPrompt m_prompt;
    qln::op::ScopedOperatorPrompt m_promptScope{m_prompt};
    CScanner m_s;
    CContScan m_scan{&m_s};
    CCameraAdjustmentData m_data;
    lensguide::CCameraAdjustment_Thread m_worker;
};

}  // namespace workertest
