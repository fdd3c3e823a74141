// The scanner wrapper's own paper waits end their operation with the wait's
// result: a cancel with the user's cancel, a scanner that is gone with the
// library's lost connection, before the operation selects a table, sends a
// flash label, commits the flash or positions the paper. Each operation is
// run once to count its waits, then once for each wait with the stop there.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "PaperWaitStops.h"
#include "ScannerRig.h"
#include "errors/ErrorTables.h"
#include "scanner/ContScan.h"

namespace scannertest {
namespace {

using qlntest::PaperWaitStop;

constexpr int kCorrectionType = 131;
constexpr int kFlashType = 253;
constexpr int kPositioning = -1;

struct WaitOperation {
    const char* name;
    bool pipeline;  // a software-pipeline scanner (page 193 byte 124 bit 0)
    std::function<int(CScanner&)> run;
    std::set<int> work;  // the SEND data types (and -1, a positioning to a place) that are its work
};

class ScannerPaperWaitStopTest : public ScannerTest {
protected:
    void SetUp() override
    {
        ScannerTest::SetUp();
        // Generation 7 refeeds the paper with the refeed command and its waits.
        SetBE32(0xC0, 60, 7);
        Page(0xC1, 86) = 1;  // lens correction tables
    }

    qlntest::PaperWaitOutcome RunWith(const WaitOperation& op, int n, PaperWaitStop how)
    {
        AlwaysStatus(Status(4, 48));
        m_scanner.reads.erase(kStatusKey);
        m_scanner.lastAsc = 0;
        Page(0xC1, 124) = op.pipeline ? 1 : 0;
        m_s.ClearInquiryPages();
        return qlntest::RunWithPaperWaitStop(m_scanner, m_s, n, how, [&] { return op.run(m_s); }, false, {}, op.work);
    }
};

const WaitOperation kOperations[] = {
    {"SelectCorrectionTablePipeline", true, [](CScanner& s) { return s.SelectCorrectionTable(1); },
     {kCorrectionType}},
    {"ReselectCorrectionTablePipeline", true, [](CScanner& s) { return s.ReselectCorrectionTable(); },
     {kCorrectionType}},
    {"StoreToFlash", false, [](CScanner& s) { return s.StoreToFlash("label"); }, {kFlashType}},
    {"StoreToFlashPipeline", true, [](CScanner& s) { return s.StoreToFlash("label"); }, {kFlashType}},
    {"RefeedAndLoad", false,
     [](CScanner& s) {
         CContScan scan(&s);
         return scan.RefeedAndLoad();
     },
     {kPositioning}},
};

TEST_F(ScannerPaperWaitStopTest, EveryPaperWaitEndsItsOperationWithTheCancelOrTheLostConnection)
{
    for (const WaitOperation& op : kOperations)
        qlntest::ExpectEveryPaperWaitStops(
            op.name, [&](int n, PaperWaitStop how) { return RunWith(op, n, how); },
            static_cast<int>(ToQlnResult(120)));
}

// Without a stop each operation still does its work: the rows above see
// the work they look for.
TEST_F(ScannerPaperWaitStopTest, WithoutAStopEachOperationDoesItsWork)
{
    for (const WaitOperation& op : kOperations) {
        m_scanner.commands.clear();
        const qlntest::PaperWaitOutcome o = RunWith(op, 0, PaperWaitStop::Lost);
        EXPECT_EQ(o.result, 0) << op.name;
        bool worked = false;
        for (const qlntest::Command& c : m_scanner.commands)
            worked = worked || (c.op == "send" && op.work.count(c.a) != 0) ||
                     (c.op == "objpos" && op.work.count(kPositioning) != 0 && c.b != 0);
        EXPECT_TRUE(worked) << op.name;
    }
}

}  // namespace
}  // namespace scannertest
