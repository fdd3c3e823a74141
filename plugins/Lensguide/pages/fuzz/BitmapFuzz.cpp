// Arbitrary bytes as a bitmap file of the wizard: the reader, then one draw
// of each kind of item from what it accepted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "lensguide/BitmapFile.h"
#include "lensguide/BlendItems.h"
#include "lensguide/DibBuffer.h"
#include "operator/OperatorPrompt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static qln::op::ScriptedPrompt prompt;
    static qln::op::ScopedOperatorPrompt scope(prompt);
    static const std::string path = "/tmp/lensguide_bitmap_fuzz_" + std::to_string(::getpid()) + ".bmp";
    const auto decoded = qln::lensguide::DecodeBmp24({data, size});
    if (!decoded || decoded->width * decoded->height > 512 * 512)
        return 0;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    qln::lensguide::CDibBuffer page(64, 48, 128);
    qln::lensguide::CBlend blend;
    blend.SetFileName(path);
    blend.SetCentre(60, 3);
    blend.Draw(page.Bits(), page.Width(), page.Height());
    qln::lensguide::CBlend_127 relief;
    relief.SetFileName(path);
    relief.m_iLeft = -5;
    relief.m_iTop = 40;
    relief.Draw(page.Bits(), page.Width(), page.Height());
    qln::lensguide::CReliefArea area(true);
    area.m_Bmp.SetFileName(path);
    area.SetRect(-3, 20, 80, 40);
    area.DrawFrame(page.Bits(), page.Width(), page.Height());
    std::remove(path.c_str());
    return 0;
}
