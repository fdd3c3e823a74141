// The fixture of the check task tests: a CScanner on the scripted stand-in
// library (handle 100) with chosen DPI modes, cameras and colour, a result
// ini, a result-database record, an input folder the tests fill with
// pictures, and the manual clock.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportClock.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"
#include "task/TaskBase.h"

namespace checktest {

inline int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

class CheckTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        CCancel::Reset();
        m_previousClock = Calport_SetClock(&m_clock.clock());
        m_log = m_root.sub("task.log");
        SetLogFile(m_log);
        TheLog().SetLogLevel(1);
        m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
        for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
            m_scanner.pages[page] = qlntest::MakePage(page, 255);
        Page(0xC1, 128) = 17;
        Page(0xC1, 66) = 0x48 + 8;  // the window descriptor
        for (int i = 0; i < 4; ++i)
            Page(0xC0, 191 + i) = 0;
        m_scanner.lastRead[0x80 << 16] = {0, Status()};
        Modes({300, 600, 1200});
        Cameras(5);
        Colour(true);
        SetBE32(0xC1, 28, 36 * 1200);
        m_s.AttachHandle(100);
        m_results.Load(m_root.sub("result.ini"));
        m_record.InitValues();
        m_eol.InitValues();
    }
    void TearDown() override
    {
        CScanner().CloseScanner(false);
        Calport_SetClock(m_previousClock);
        SetLogFile("");
        CCancel::Reset();
        InstallFakeScanner(nullptr);
    }

    static qlntest::Bytes Status()
    {
        qlntest::Bytes r(21, 0);
        r[0] = 4;
        r[1] = QLN_PS_READY;
        return r;
    }
    uint8_t& Page(int page, int byte) { return m_scanner.pages[page][static_cast<size_t>(byte)]; }
    void SetBE32(int page, int byte, int32_t value)
    {
        for (int i = 0; i < 4; ++i)
            Page(page, byte + i) = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * i));
        m_s.ClearInquiryPages();
    }
    // The DPI modes, lowest first; the first is the scanner's own resolution.
    void Modes(const std::vector<int>& dpis)
    {
        Page(0xC1, 125) = static_cast<uint8_t>(dpis.size() == 1 ? 0 : (1u << dpis.size()) - 1);
        for (size_t i = 0; i < dpis.size(); ++i) {
            Page(0xC1, static_cast<int>(135 + 2 * i)) = static_cast<uint8_t>(dpis[i] >> 8);
            Page(0xC1, static_cast<int>(136 + 2 * i)) = static_cast<uint8_t>(dpis[i]);
        }
        SetBE32(0xC3, 8, dpis.front());
    }
    void Cameras(int n)
    {
        Page(0xC1, 19) = static_cast<uint8_t>(n);
        m_s.ClearInquiryPages();
    }
    void Colour(bool colour)
    {
        Page(0xC1, 8) = colour ? 1 : 0;
        m_s.ClearInquiryPages();
    }

    // The task on the scanner, the result ini, the record and the folders.
    void Prepare(CTaskBase& task, const std::string& section)
    {
        task.m_ptrScanner = &m_s;
        task.m_strSection = section;
        task.SetResultStore(true, &m_results);
        task.SetResultFolder(m_root.sub("out"));
        task.m_ptrResultDb = &m_record;
        task.m_bCheckOriginal = false;
    }
    std::string InputFolder() { return m_root.sub("in"); }
    void WriteInput(const std::string& name, const CPicture& picture)
    {
        std::filesystem::create_directories(InputFolder());
        ASSERT_EQ(picture.WriteTiff((InputFolder() + "/" + name).c_str()), 0u);
    }

    // The value of a key of the result file as written, "<none>" without it.
    std::string Result(const std::string& section, const std::string& key) const
    {
        std::ifstream in(m_root.sub("result.ini"));
        std::string line;
        bool inside = false;
        const std::string head = key + " = ";
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty() && line.front() == '[') {
                inside = line == "[" + section + "]";
                continue;
            }
            if (!inside)
                continue;
            if (line.rfind(head, 0) == 0)
                return line.substr(head.size());
            if (line == key + " =")
                return "";
        }
        return "<none>";
    }
    // The decimal field `id` of the record, its occurrence-th; empty when unset.
    static std::string Field(const qln::worker::CResultDbDataStructure& record, int id, int occurrence = 0)
    {
        int index = record.FindField(id);
        for (int k = 0; k < occurrence && index >= 0; ++k)
            index = record.FindField(id, index + 1);
        if (index < 0)
            return "<no field>";
        return record.Values()[static_cast<size_t>(index)];
    }
    std::string Field(int id) const { return Field(m_record, id); }
    std::string Log() const
    {
        std::ifstream in(m_log, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool Logged(const std::string& part) const { return Log().find(part) != std::string::npos; }
    // A value of the last window sent: 16 bits from byte 10 (resolution),
    // 32 bits from byte 14 (left), 18 (top), 22 (width) or 26 (length), in
    // 1/1200 inch.
    int WindowValue(int byte) const
    {
        const auto windows = m_scanner.Of("setwindow");
        if (windows.empty() || windows.back().data.size() < static_cast<size_t>(byte + 4))
            return -1;
        const auto& d = windows.back().data;
        const auto at = [&](int i) { return static_cast<int>(d[static_cast<size_t>(i)]); };
        if (byte == 10 || byte == 12)
            return at(byte) << 8 | at(byte + 1);
        return at(byte) << 24 | at(byte + 1) << 16 | at(byte + 2) << 8 | at(byte + 3);
    }

    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock;
    qlntest::ScriptedScanner m_scanner;
    CScanner m_s;
    CIni m_results;
    // Fields 19, 20, 43 and 45 once each.
    qln::worker::CResultDbDataStructureCvr1 m_record;
    // Fields 51 to 60 once each.
    qln::worker::CResultDbDataStructureCvr2 m_eol{1};
    std::string m_log;
    plat::Clock* m_previousClock = nullptr;
};

}  // namespace checktest
