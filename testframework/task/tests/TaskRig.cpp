#include "TaskRig.h"

#include <algorithm>
#include <fstream>

#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportClock.h"
#include "errors/ErrorTables.h"

namespace tasktest {

Bytes Status(int state, int paper, size_t length)
{
    Bytes r(length, 0);
    if (length > 0) r[0] = static_cast<uint8_t>(state);
    if (length > 1) r[1] = static_cast<uint8_t>(paper);
    return r;
}

int Code(int entry) { return static_cast<int>(ToQlnResult(entry)); }

void TaskTest::SetUp()
{
    ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    CCancel::Reset();
    m_previousClock = Calport_SetClock(&m_clock.clock());
    m_promptScope = std::make_unique<qln::op::ScopedOperatorPrompt>(m_prompt);
    m_log = m_root.sub("task.log");
    SetLogFile(m_log);
    TheLog().SetLogLevel(5);
    m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
        m_scanner.pages[page] = qlntest::MakePage(page, 255);
    Page(0xC1, 128) = 17;
    Page(0xC1, 66) = 0x48 + 8;
    for (int i = 0; i < 4; ++i)
        Page(0xC0, 191 + i) = 0;  // a paper transport
    AlwaysStatus(Status(4, QLN_PS_READY));
    m_s.AttachHandle(100);
    m_results.Load(m_root.sub("result.ini"));
    ASSERT_EQ(m_progress.Init(), 0);
    m_task = std::make_unique<StandInTask>(&m_s);
    m_task->m_strSection = "Task1";
    m_task->m_iTaskNumber = 4;
    m_task->SetResultStore(true, &m_results);
    m_task->m_ptrProgressFile = &m_progress;
}

void TaskTest::TearDown()
{
    m_task.reset();
    CScanner().CloseScanner(false);
    Calport_SetClock(m_previousClock);
    SetLogFile("");
    CCancel::Reset();
    m_promptScope.reset();
    InstallFakeScanner(nullptr);
}

std::string TaskTest::Result(const std::string& key)
{
    // The raw lines, so that the padding of the keys is seen as written.
    std::ifstream in(m_root.sub("result.ini"));
    std::string line;
    const std::string head = key + " = ";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(head, 0) == 0)
            return line.substr(head.size());
        if (line == key + " =")
            return "";
    }
    return "<none>";
}

std::vector<Command> TaskTest::Sends(int dataType, int qualifier) const
{
    std::vector<Command> out;
    for (const Command& c : m_scanner.Of("send"))
        if (c.a == dataType && c.b == qualifier)
            out.push_back(c);
    return out;
}

bool TaskTest::Logged(const std::string& part) const
{
    TheLog().Flush();
    const auto lines = qlntest::ReadLogLines(m_log);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

}  // namespace tasktest
