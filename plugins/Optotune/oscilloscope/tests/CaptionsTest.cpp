// Every caption of the oscilloscope dialogs fits its control at the dialogs'
// font (the font that stands in for it here), in every template and with
// the texts the dialogs set by scanner kind.
#include <QDialog>

#include "CaptionFit.h"
#include "OscRig.h"
#include "optotune/oscilloscope/SupportDialogs.h"

namespace osctest {
namespace {

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

TEST_F(OscTest, EveryTemplatesCaptionsFitTheirControls)
{
    const std::pair<const char*, const DialogTemplate*> templates[] = {
        {"main", &OscilloscopeTemplate()},
        {"older", &OldOscilloscopeTemplate()},
        {"A2", &A2OscilloscopeTemplate()},
        {"light profile type", &SelectLightProfileTypeTemplate()},
        {"wait", &WaitTemplate()},
        {"warning", &WarningTemplate()},
    };
    for (const auto& [name, t] : templates) {
        SCOPED_TRACE(name);
        QDialog d;
        const auto controls = BuildTemplate(d, *t);
        EXPECT_FALSE(controls.empty());
        const auto clipped = qlntest::ClippedCaptions(d);
        EXPECT_TRUE(clipped.empty()) << Joined(clipped);
    }
}

// The texts a dialog sets after its template ("Camera Adjust", the DPI
// buttons' resolutions) fit as well.
TEST_F(OscTest, TheMainDialogsCaptionsFitAfterItsSetUp)
{
    COscilloscope_Dialog d(&m_s, m_ops);
    d.show();
    const auto clipped = qlntest::ClippedCaptions(d);
    EXPECT_TRUE(clipped.empty()) << Joined(clipped);
    for (int id : {1108, 1002, 1004}) {
        d.SetText(id, id == 1108 ? "Camera Adjust" : "&1200");
        EXPECT_TRUE(qlntest::ClippedCaptions(d).empty()) << id << "\n" << Joined(qlntest::ClippedCaptions(d));
    }
}

}  // namespace
}  // namespace osctest
