// The fixture of the task tests: a CScanner on the scripted stand-in library
// (handle 100), a stand-in task that records its steps, a result ini and a
// progress file below the test's own root, the manual clock and a scripted
// operator.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "environment/Ini.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "task/TaskBase.h"

namespace tasktest {

using qlntest::Bytes;
using qlntest::Command;

inline constexpr int kStatusKey = 0x80 << 16;

Bytes Status(int state, int paper, size_t length = 21);
int Code(int entry);

// Records every step; each step's result and side effect is chosen by the test.
class StandInTask : public CTaskBase {
public:
    using CTaskBase::CTaskBase;
    int PreTask() override { return Step("PreTask", preTask, preResult); }
    int PostTask() override { return Step("PostTask", postTask, postResult); }
    int DoTaskUnsafe() override
    {
        steps.push_back("DoTaskUnsafe");
        if (work)
            return work();
        return workResult;
    }
    void SaveResultSpecial() override
    {
        steps.push_back("SaveResultSpecial");
        if (m_ptrResultStore != nullptr)
            m_ptrResultStore->SetValue(m_strSection, "Special", "yes");
    }
    void OnTaskEnd() override { steps.push_back("OnTaskEnd"); }

    int preResult = 0;
    int postResult = 0;
    int workResult = 0;
    std::function<void()> preTask;
    std::function<void()> postTask;
    std::function<int()> work;
    std::vector<std::string> steps;

private:
    int Step(const char* name, const std::function<void()>& effect, int result)
    {
        steps.push_back(name);
        if (effect)
            effect();
        return result;
    }
};

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    uint8_t& Page(int page, int byte) { return m_scanner.pages[page][static_cast<size_t>(byte)]; }
    void AlwaysStatus(const Bytes& record) { m_scanner.lastRead[kStatusKey] = {0, record}; }
    void QueueStatus(const Bytes& record, int code = 0) { m_scanner.reads[kStatusKey].push_back({code, record}); }
    // The result ini as written to disk.
    std::string Result(const std::string& key);
    std::vector<Command> Sends(int dataType, int qualifier) const;
    bool Logged(const std::string& part) const;
    uint64_t Now() { return m_clock.clock().NowMs(); }

    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock;
    qlntest::ScriptedScanner m_scanner;
    qln::op::ScriptedPrompt m_prompt;
    std::unique_ptr<qln::op::ScopedOperatorPrompt> m_promptScope;
    CScanner m_s;
    CIni m_results;
    CProgressFile m_progress;
    std::unique_ptr<StandInTask> m_task;
    std::string m_log;
    plat::Clock* m_previousClock = nullptr;
};

}  // namespace tasktest
