// The wizard settings in "Lensguide.ini" and the two settings dialogs.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ControlRig.h"
#include "lensguide/SettingsDialogs.h"
#include "lensguide/WizardDialog.h"
#include "platform/profile_ini.h"

#include <unistd.h>

namespace controltest {
namespace {

// Load is exercised on a fresh object per case, so a key the ini lacks shows its default. Only
// upper-case TRUE switches a flag on. ShowBackground has one extra rule: missing gives false (the
// "all TRUE" case), present but empty gives true, and "true" gives false. An empty debug or
// quick-sheet key stays false.
TEST_F(ControlTest, LoadReadsTheFlagsByTheProfileRules)
{
    struct Case {
        const char* what;
        const char* ini;
        // Expected values, matched by position with the checks in the loop: false, false, true,
        // false, false means that only ShowBackground is on.
        bool measured, dontSkip, background, colour, quick;
    } cases[] = {
        {"empty ShowBackground turns it on", "[GUI]\r\nShowBackground=\r\n", false, false, true, false, false},
        {"lower-case true is off", "[GUI]\r\nShowBackground=true\r\n", false, false, false, false, false},
        {"only GUI leaves the debug flags off", "[GUI]\r\nShowBackground=TRUE\r\n", false, false, true, false, false},
        {"all TRUE",
         "[DEBUG_FEATURES]\r\nShowMeasuredData=TRUE\r\nDontSkipNotNeededSteps=TRUE\r\nAllowColorChange=TRUE\r\n"
         "[USE]\r\nUseQuickSheet=TRUE\r\n",
         true, true, false, true, true},
        {"empty debug keys are off", "[DEBUG_FEATURES]\r\nShowMeasuredData=\r\n[USE]\r\nUseQuickSheet=\r\n", false,
         false, false, false, false},
    };
    for (const Case& c : cases) {
        // The cases share one path, and their order matters: the last case expects
        // DontSkipNotNeededSteps off although the case before it wrote TRUE, so no key may survive
        // from one case to the next.
        WriteIni(c.ini);
        CWizardSettings s;
        s.Load();
        EXPECT_EQ(s.m_szIniPath, m_ini) << c.what;
        EXPECT_EQ(s.ShowMeasuredData, c.measured) << c.what;
        EXPECT_EQ(s.DontSkipNotNeededSteps, c.dontSkip) << c.what;
        EXPECT_EQ(s.ShowBackground, c.background) << c.what;
        EXPECT_EQ(s.AllowColorChange, c.colour) << c.what;
        EXPECT_EQ(s.UseQuickSheet, c.quick) << c.what;
    }
}

// A missing file differs from a missing key. Without a file Load leaves the members as they were,
// so the preset true survives; with a file, a key that isn't there reads as false. Load must not
// create the file either.
TEST_F(ControlTest, AMissingFileStaysMissingAndKeepsTheValues)
{
    CWizardSettings s;
    s.ShowMeasuredData = true;
    s.Load();
    EXPECT_TRUE(s.ShowMeasuredData);
    EXPECT_FALSE(s.ShowBackground);
    EXPECT_FALSE(std::filesystem::exists(m_ini));
}

TEST_F(ControlTest, SaveWritesTheThreeDebugKeysAndTheSettersTheirOwn)
{
    CWizardSettings s;
    s.ShowMeasuredData = true;
    s.ShowBackground = true;  // not written by Save
    s.Save();
    // The fallback "x" is neither TRUE nor FALSE, so a key that was never written can't pass for
    // one stored as FALSE.
    EXPECT_EQ(plat::ini::GetString("DEBUG_FEATURES", "ShowMeasuredData", "x", m_ini), "TRUE");
    EXPECT_EQ(plat::ini::GetString("DEBUG_FEATURES", "DontSkipNotNeededSteps", "x", m_ini), "FALSE");
    EXPECT_EQ(plat::ini::GetString("DEBUG_FEATURES", "AllowColorChange", "x", m_ini), "FALSE");
    EXPECT_EQ(plat::ini::GetString("GUI", "ShowBackground", "x", m_ini), "x");
    struct Setter {
        void (CWizardSettings::*set)(bool);
        const char* section;
        const char* key;
        bool CWizardSettings::*member;
    } setters[] = {
        {&CWizardSettings::SetShowMeasuredData, "DEBUG_FEATURES", "ShowMeasuredData", &CWizardSettings::ShowMeasuredData},
        {&CWizardSettings::SetDontSkipNotNeededSteps, "DEBUG_FEATURES", "DontSkipNotNeededSteps",
         &CWizardSettings::DontSkipNotNeededSteps},
        {&CWizardSettings::SetAllowColorChange, "DEBUG_FEATURES", "AllowColorChange", &CWizardSettings::AllowColorChange},
        {&CWizardSettings::SetShowBackground, "GUI", "ShowBackground", &CWizardSettings::ShowBackground},
        {&CWizardSettings::SetUseQuickSheet, "USE", "UseQuickSheet", &CWizardSettings::UseQuickSheet},
    };
    // Each setter has to reach both the member and the ini by itself, as Save isn't called here.
    // False comes before true so that every key ends up TRUE, which the read-back after the loop
    // relies on.
    for (const Setter& t : setters) {
        for (bool on : {false, true}) {
            CWizardSettings fresh;
            (fresh.*t.set)(on);
            EXPECT_EQ(fresh.*t.member, on) << t.key;
            EXPECT_EQ(plat::ini::GetString(t.section, t.key, "x", m_ini), on ? "TRUE" : "FALSE") << t.key;
        }
    }
    // Read back as written.
    CWizardSettings back;
    back.Load();
    EXPECT_TRUE(back.ShowMeasuredData && back.DontSkipNotNeededSteps && back.AllowColorChange &&
                back.ShowBackground && back.UseQuickSheet);
}

TEST_F(ControlTest, AFolderThatCannotBeWrittenLeavesTheSettingsInMemory)
{
    // A plain file where the data folder should be: nothing can be written
    // below it, whoever runs the test.
    const fs::path folder = fs::path(m_ini).parent_path();
    const fs::path aside = folder.string() + ".aside";
    // The real folder must move away first, because the plain file created next takes over its
    // name.
    fs::rename(folder, aside);
    std::ofstream(folder) << "not a folder";
    CWizardSettings s;
    s.SetShowBackground(true);
    s.SetUseQuickSheet(true);
    s.Save();
    s.Load();  // no file: the values stay
    EXPECT_TRUE(s.ShowBackground);
    EXPECT_TRUE(s.UseQuickSheet);
    // The plain file has to go before the folder can return, since a directory can't be renamed
    // onto an existing file. The ini is looked for only after that, in the real folder.
    fs::remove(folder);
    fs::rename(aside, folder);
    EXPECT_FALSE(fs::exists(m_ini));
}

// Unlike a missing file, a directory at the ini path makes Load overwrite the members, so the
// preset true turns false. A setter still changes its member when the write can't succeed.
TEST_F(ControlTest, AnIniThatIsAFolderReadsAsDefaultsAndTakesNoWrite)
{
    fs::create_directories(m_ini);
    CWizardSettings s;
    s.ShowBackground = true;
    s.Load();  // opens, but nothing can be read: the defaults "FALSE"
    EXPECT_FALSE(s.ShowBackground);
    s.SetUseQuickSheet(true);
    s.Save();
    EXPECT_TRUE(s.UseQuickSheet);
    EXPECT_TRUE(fs::is_directory(m_ini));
    fs::remove_all(m_ini);
}

TEST_F(ControlTest, AnUnreadableFileKeepsTheValues)
{
    WriteIni("[DEBUG_FEATURES]\r\nShowMeasuredData=TRUE\r\n");
    // Root bypasses the permission bits and would read TRUE from the file, so the check below
    // would not hold.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads everything";
    fs::permissions(m_ini, fs::perms::all, fs::perm_options::remove);
    CWizardSettings s;
    s.Load();
    EXPECT_FALSE(s.ShowMeasuredData);
    fs::permissions(m_ini, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(ControlTest, SettingsDialogShowsTheBoxesAndOkStoresThemInMemory)
{
    m_control->m_Settings.ShowMeasuredData = true;
    m_control->m_Settings.ShowBackground = true;
    m_control->m_bRedoFocusIfSwuChanged = true;
    CLensguide_Settings_Dialog d;
    d.m_pControle = m_control.get();
    // The control must be set before this. Showing the dialog also gives the isVisible checks
    // their meaning, as children of a window that isn't shown always report false.
    d.show();
    EXPECT_EQ(d.windowTitle(), "Settings");
    EXPECT_TRUE(d.Box(18015)->isChecked());
    EXPECT_FALSE(d.Box(18016)->isChecked());
    EXPECT_TRUE(d.Box(18017)->isChecked());
    EXPECT_FALSE(d.Box(18017)->isEnabled());
    EXPECT_FALSE(d.Box(18012)->isVisible());
    EXPECT_FALSE(d.Box(18018)->isVisible());
    EXPECT_EQ(d.Box(18016)->text(), "Don't skip not needed steps");
    EXPECT_EQ(d.Box(18012)->text(), "Do focus again if SWU changed more than limit");
    d.Box(18015)->setChecked(false);
    d.Box(18016)->setChecked(true);
    d.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(m_control->m_Settings.ShowMeasuredData);
    EXPECT_TRUE(m_control->m_Settings.DontSkipNotNeededSteps);
    EXPECT_TRUE(m_control->m_Settings.ShowBackground);
    EXPECT_TRUE(m_control->m_bRedoFocusIfSwuChanged);  // preset, so kept
    EXPECT_FALSE(fs::exists(m_ini));                    // memory only
}

// Escape drops the edit: the ticked box never reaches the settings, whereas the OK button copies
// the boxes over.
TEST_F(ControlTest, SettingsDialogEscapeChangesNothing)
{
    CLensguide_Settings_Dialog d;
    d.m_pControle = m_control.get();
    d.show();
    d.Box(18015)->setChecked(true);
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(m_control->m_Settings.ShowMeasuredData);
}

TEST_F(ControlTest, DebugDialogListsSteps0To73AndExitTakesTheChoiceOver)
{
    m_control->m_Step = 42;
    m_data.m_bShowPattern = false;
    {
        CDebugSettings_Dialog d;
        d.m_pControle = m_control.get();
        d.show();
        ASSERT_EQ(d.StepList()->count(), 74);
        EXPECT_EQ(d.StepList()->itemText(0).toStdString(), "CAC_WIZARD_STEP_SCREEN_DEFAULT");
        EXPECT_EQ(d.StepList()->itemText(73).toStdString(), GetStepName(73));
        // The list index is the step number itself, so step 42 selects entry 42. Filling and
        // preselecting the list must not write back to m_Step.
        EXPECT_EQ(d.StepList()->currentIndex(), 42);
        EXPECT_EQ(m_control->m_Step, 42);
        d.StepList()->setCurrentIndex(17);
        d.MarkLinesBox()->setChecked(true);
        // Button "2" takes over both choices: the list index goes to m_Step and the box state to
        // m_bShowPattern.
        d.findChild<QPushButton*>("2")->click();
        EXPECT_EQ(m_control->m_Step, 17);
        EXPECT_TRUE(m_data.m_bShowPattern);
    }
    {
        // Enter on the hidden default closes without taking anything over.
        CDebugSettings_Dialog d;
        d.m_pControle = m_control.get();
        d.show();
        EXPECT_TRUE(d.MarkLinesBox()->isChecked());
        EXPECT_FALSE(d.findChild<QPushButton*>("1")->isVisible());
        d.StepList()->setCurrentIndex(3);
        d.MarkLinesBox()->setChecked(false);
        QTest::keyClick(&d, Qt::Key_Return);
        EXPECT_FALSE(d.isVisible());
        // Still 17 from the first block, not the 3 just selected.
        EXPECT_EQ(m_control->m_Step, 17);
        EXPECT_TRUE(m_data.m_bShowPattern);
    }
    {
        // Step 74 is not in the list: none selected, Escape gives -1.
        m_control->m_Step = 74;
        CDebugSettings_Dialog d;
        d.m_pControle = m_control.get();
        d.show();
        EXPECT_EQ(d.StepList()->currentIndex(), -1);
        // Escape does store the choice in this dialog, unlike in the settings dialog, so an empty
        // selection ends up as step -1.
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_EQ(m_control->m_Step, -1);
    }
}

TEST_F(ControlTest, TheMenuOpensTheSettingsDialogModally)
{
    bool seen = false;
    // Queued before the call that blocks: the timer fires inside the dialog's own event loop,
    // where the dialog is the active modal widget and can be closed.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        seen = d->windowTitle() == "Settings";
        d->findChild<QPushButton*>("1")->click();
    });
    m_control->m_Settings.ShowMeasuredData = true;
    m_control->ShowSettingsDialog();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(m_control->m_Settings.ShowMeasuredData);
}

TEST_F(ControlTest, TheWizardsMenuItemsOpenTheTwoDialogs)
{
    CRigControle* control = nullptr;
    CCameraAdjustmentStepMachine* slot = nullptr;
    CCameraAdjustmentWizard_Dialog wizard(&m_scan, &m_worker, &slot, [&](QWidget* parent) {
        auto c = std::make_unique<CRigControle>(parent);
        // The raw pointer is taken before ownership passes to the wizard, so it's valid only while
        // the wizard lives.
        control = c.get();
        return c;
    });
    ASSERT_NE(control, nullptr);
    control->m_ptrCameraAdjustment_Thread = &m_worker;
    control->m_Step = 30;
    std::string seen;
    // Arms a reply for one dialog, so it must be called before each OnSysCommand. The button name
    // is captured by value because this call has returned by the time the timer fires.
    auto answer = [&](const char* button) {
        QTimer::singleShot(0, [&seen, button] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            seen = d->windowTitle().toStdString();
            // Only the debug dialog has a combo box under this name; in the settings dialog 18016
            // is a check box, so the typed lookup finds nothing and the step is left alone.
            if (auto* combo = d->findChild<QComboBox*>("18016"))
                combo->setCurrentIndex(12);
            d->findChild<QPushButton*>(button)->click();
        });
    };
    answer("1");
    wizard.OnSysCommand(SC_WIZARD_SETTINGS);
    EXPECT_EQ(seen, "Settings");
    answer("2");
    // Taken just before the command, so earlier ShowStep calls don't count. Closing the debug
    // dialog then moves the step from 30 to 12 and shows it exactly once.
    const int shown = control->Count("ShowStep");
    wizard.OnSysCommand(SC_WIZARD_DEBUG_SETTINGS);
    EXPECT_EQ(seen, "Debug Settings");
    EXPECT_EQ(control->m_Step, 12);
    EXPECT_EQ(control->Count("ShowStep"), shown + 1);
    EXPECT_EQ(control->Count("Handler DoScreenValidate01"), 0);
}

}  // namespace
}  // namespace controltest
