// Every caption of the wizard's settings dialogs fits its control at the
// dialogs' font (the font that stands in for it here).
#include "CaptionFit.h"
#include "ControlRig.h"
#include "lensguide/SettingsDialogs.h"

namespace {

std::string Clipped(const QWidget& d)
{
    std::string all;
    for (const std::string& line : qlntest::ClippedCaptions(d))
        all += line + "\n";
    return all;
}

TEST(LensguideCaptions, TheSettingsDialogsCaptionsFitTheirControls)
{
    controltest::App();
    lensguide::CLensguide_Settings_Dialog settings;
    // Its hidden boxes are shown by later builds' settings: they count too.
    for (QWidget* w : settings.findChildren<QWidget*>())
        w->setVisible(true);
    EXPECT_EQ(Clipped(settings), "");
    lensguide::CDebugSettings_Dialog debug;
    EXPECT_EQ(Clipped(debug), "");
}

}  // namespace
