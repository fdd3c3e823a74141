// The focus wizard offscreen, compared with the reference pictures in
// reference/: screw 1 at step 1, screw 3 at step 2 (tick and
// counter-clockwise arrow) and screw 6 at step 3 with "Finish".
// QLN_WRITE_SIDETRIM_REFERENCES=1 writes them anew (after a change of the
// wizard's look, to be looked at and committed).
#include <QApplication>
#include <QImage>
#include <QPixmap>

#include "ReferenceImage.h"
#include "WizardFixture.h"

namespace {

using namespace wizardtest;
using sidetrimtest::ExpectLooksLike;

struct WizardScreens : WizardTest {
    // Runs the first pass until the wizard stands at `screw` and `step` for
    // `linesThere` lines and takes its picture.
    QImage At(int screw, int step, int linesThere)
    {
        settings.DoRecheck = false;
        Make(false);
        wizard->resize(wizard->sizeHint());
        wizard->show();
        QApplication::processEvents();
        EXPECT_TRUE(wizard->OnInitDialog());
        QImage shot;
        int there = 0;
        script = [&, screw, step, linesThere](int) {
            if (wizard->Screw() == screw && wizard->Step() == step && ++there == linesThere) {
                QApplication::processEvents();
                shot = wizard->grab().toImage();
                wizard->reject();
                return true;
            }
            return false;
        };
        Run();
        return shot;
    }
};

TEST_F(WizardScreens, ScrewOneStepOne)
{
    const QImage shot = At(1, 1, 3);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(wizard->Text(Wizard::kNextScrew).toStdString(), "Next Screw");
    ExpectLooksLike(shot, "wizard_screw1_step1");
}

TEST_F(WizardScreens, ScrewThreeStepTwo)
{
    const QImage shot = At(3, 2, 8);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(wizard->ShownResource(Wizard::kStepIcon[0]), Wizard::kIconTick);
    EXPECT_EQ(wizard->ShownResource(Wizard::kStepIcon[1]), Wizard::kIconCounterClockwise);
    ExpectLooksLike(shot, "wizard_screw3_step2");
}

TEST_F(WizardScreens, ScrewSixStepThreeWithFinish)
{
    const QImage shot = At(6, 3, 5);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(wizard->Text(Wizard::kNextScrew).toStdString(), "Finish");
    EXPECT_TRUE(wizard->IsEnabled(Wizard::kNextScrew));
    ExpectLooksLike(shot, "wizard_screw6_step3");
}

}  // namespace
