// The plug-in's list and its items' run slots, offscreen on the scripted
// stand-in scanner: two items, lamp first; Run shows the standard dialogs and
// RunDirect those of the 593 family; every slot ends with 0, also on a
// scanner that refuses every diagnostic command.
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include "BasicTestSupport.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "basic/Items.h"
#include "environment/PathHelpers.h"
#include "qln_test_root.h"

namespace {

using namespace basictest;

// Closes whatever dialog of the plug-in is shown through its Exit button and
// remembers its id.
class ExitWhenShown {
public:
    ExitWhenShown()
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (d == nullptr || !d->isVisible() || m_shown == d->objectName()) return;
            m_shown = d->objectName();
            const char* exitId = m_shown == "160" ? "1024" : "2";
            if (auto* b = d->findChild<QPushButton*>(exitId)) b->click();
        });
        m_poll.start(5);
    }
    QString Shown() const { return m_shown; }

private:
    QTimer m_poll;
    QString m_shown;
};

class BasicItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)App();
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        Boxes().clear();
        m_previousNotify = plat::SetNotifyHandler(&RecordBox);
        SetProgramFolderForTesting(m_root.path() + "/");
        SetLogFile(m_root.path() + "/basic.log");
    }
    void TearDown() override
    {
        SetLogFile("");
        SetProgramFolderForTesting("");
        plat::SetNotifyHandler(m_previousNotify);
        InstallFakeScanner(nullptr);
    }
    qlntest::ScriptedScanner m_scanner;
    plat::testing::TempRoot m_root;
    plat::NotifyHandler m_previousNotify = nullptr;
};

TEST_F(BasicItems, TheListHoldsTheLampThenTheMotorTest)
{
    std::unique_ptr<CTestItemList> list(basic::MakeBasicItems());
    ASSERT_EQ(list->GetCount(), 2u);
    std::unique_ptr<std::string> first(list->GetAt(0)->GetName());
    std::unique_ptr<std::string> second(list->GetAt(1)->GetName());
    EXPECT_EQ(*first, "5. Lamp Test");
    EXPECT_EQ(*second, "6. Motor Test");
}

TEST_F(BasicItems, RunShowsTheStandardAndRunDirectThe593DialogsAndAllEndWithZero)
{
    struct Case {
        const char* name;
        bool refusing;
        int item;
        bool direct;
        const char* dialog;
    };
    const Case cases[] = {
        {"lamp, standard", false, 0, false, "160"}, {"lamp, 593", false, 0, true, "166"},
        {"motor, standard", false, 1, false, "162"}, {"motor, 593", false, 1, true, "168"},
        {"lamp, standard, refused", true, 0, false, "160"}, {"lamp, 593, refused", true, 0, true, "166"},
        {"motor, standard, refused", true, 1, false, "162"}, {"motor, 593, refused", true, 1, true, "168"},
    };
    std::unique_ptr<CTestItemList> list(basic::MakeBasicItems());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_scanner.commands.clear();
        m_scanner.diagnostics.clear();
        m_scanner.sendDiagnosticResult = c.refusing ? -5 : 0;
        if (c.refusing)
            for (int i = 0; i < 2000; ++i) m_scanner.diagnostics.push_back({-5, {}});
        ExitWhenShown closer;
        BaseTestItem* item = list->GetAt(static_cast<std::size_t>(c.item));
        const QlnResult result = c.direct ? item->RunDirect(kHandle) : item->Run(kHandle);
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(closer.Shown(), c.dialog);
        EXPECT_GT(m_scanner.Count("senddiag"), 0u);
        EXPECT_EQ(m_scanner.Count("close"), 0u);  // the host's handle stays open
        // The 593 lamp thread reports nothing; the others show the refusal.
        if (c.refusing && !(c.item == 0 && c.direct)) EXPECT_FALSE(Boxes().empty());
        Boxes().clear();
    }
}

// A host's cancel closes every dialog through its own Exit path (the 593
// lamp dialog once its thread has stopped); the run still ends with 0.
TEST_F(BasicItems, AHostCancelClosesEachDialog)
{
    std::unique_ptr<CTestItemList> list(basic::MakeBasicItems());
    for (int item : {0, 1})
        for (bool direct : {false, true}) {
            SCOPED_TRACE(item * 2 + direct);
            CCancel::Reset();
            QTimer cancel;
            QObject::connect(&cancel, &QTimer::timeout, [] {
                if (QApplication::activeModalWidget() != nullptr) CCancel::RequestCancel();
            });
            cancel.start(5);
            BaseTestItem* it = list->GetAt(static_cast<std::size_t>(item));
            EXPECT_EQ(direct ? it->RunDirect(kHandle) : it->Run(kHandle), 0u);
            EXPECT_TRUE(CCancel::m_bIsCancelled);
        }
    CCancel::Reset();
}

}  // namespace
