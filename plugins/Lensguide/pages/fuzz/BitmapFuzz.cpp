// Arbitrary bytes as a bitmap file of the wizard: the reader, then one draw
// of a blended item, a relief frame, a bitmap button and a sprite from what
// it accepted, each partly off the page.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "lensguide/BitmapFile.h"
#include "lensguide/BlendItems.h"
#include "lensguide/DibBuffer.h"
#include "lensguide/DrawingHelpers.h"
#include "operator/OperatorPrompt.h"

namespace {
QApplication& App()
{
    // QApplication keeps references to argc and argv for its whole life, so these are static, and
    // the application itself is created once and never deleted.
    static int argc = 1;
    static char name[] = "lensguide_bitmap_fuzz";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    App();
    static qln::op::ScriptedPrompt prompt;
    static qln::op::ScopedOperatorPrompt scope(prompt);
    // The process id keeps fuzzers running side by side from overwriting each other's file.
    static const std::string path = "/tmp/lensguide_bitmap_fuzz_" + std::to_string(::getpid()) + ".bmp";
    const auto decoded = qln::lensguide::DecodeBmp24({data, size});
    // Sides stop at 8192, so the product fits an int; 8192 x 8 is exactly the limit and still
    // drawn, 8192 x 9 is skipped before any file is written.
    if (!decoded || decoded->width * decoded->height > 256 * 256)
        return 0;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    using namespace qln::lensguide;
    CDibBuffer page(64, 48, 128);
    CBlend blend;
    blend.SetFileName(path);
    blend.SetCentre(60, 3);
    blend.Draw(page.Bits(), page.Width(), page.Height());
    CBlend_127 relief;
    relief.SetFileName(path);
    // On the 64 x 48 page, five columns fall off the left and only rows 40 to 47 remain below the
    // top edge.
    relief.m_iLeft = -5;
    relief.m_iTop = 40;
    relief.Draw(page.Bits(), page.Width(), page.Height());
    CReliefArea area(true);
    area.m_Bmp.SetFileName(path);
    // Spans x from -3 to about 77 and y from 20 to about 60, past the left, right and bottom
    // edges.
    area.SetRect(-3, 20, 80, 40);
    area.DrawFrame(page.Bits(), page.Width(), page.Height());

    QImage picture = DibToImage(page);
    QPainter dc(&picture);
    CButtonControle button;
    button.SetFileName(path);
    button.Show(60, 2, "Next", &dc);
    button.Hide(&dc);
    CSprite sprite;
    sprite.SetFileName(path);
    for (int rotation = 0; rotation < 4; ++rotation)
        sprite.Draw(2, 45, rotation, &dc);
    dc.end();
    // Items load on first use, not in SetFileName, so the file must stay until the last draw.
    std::remove(path.c_str());
    return 0;
}
