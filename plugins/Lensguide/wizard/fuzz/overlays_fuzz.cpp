// Arbitrary bytes as a picture-set file: the photograph of a few steps, the
// records of every letter and every item's position for both options are
// read from it (the position parser and the per-step tables), and the bytes
// are parsed line by line as position texts. No owner and no data folder: nothing is
// written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "lensguide/PictureOverlays.h"
#include "qln_test_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static plat::testing::TempRoot root;
    static const std::string folder = [] {
        const std::string f = root.path() + "/prog/Lensguide/";
        std::filesystem::create_directories(f);
        return f;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Every line as a position text: a position read is within the limits
    // and reads back the same from its own text.
    for (size_t from = 0; from <= text.size();) {
        const size_t end = std::min(text.find('\n', from), text.size());
        lensguide::CPackedPosition p;
        if (lensguide::ParsePosition(text.substr(from, end - from), p)) {
            if (p.x < -lensguide::kPositionLimit || p.x > lensguide::kPositionLimit ||
                p.y < -lensguide::kPositionLimit || p.y > lensguide::kPositionLimit)
                __builtin_trap();
            lensguide::CPackedPosition again;
            if (!lensguide::ParsePosition(lensguide::FormatPosition(p), again) || !(again == p))
                __builtin_trap();
        } else if (!(p == lensguide::CPackedPosition{})) {
            __builtin_trap();
        }
        from = end + 1;
    }

    {
        std::ofstream out(folder + "CAMERA_5093J_INS_07.ini", std::ios::binary | std::ios::trunc);
        out << text;
    }
    lensguide::CPictureOverlays overlays;
    overlays.SetFolders(folder, "");
    for (int step : {-1, 0, 1, 20, 44, 74, 999, 1000}) {
        overlays.m_iStep = step;
        const char letter = overlays.GetCameraLetter();
        if ((step < 0 || step >= lensguide::kOverlaySteps) && letter != 0)
            __builtin_trap();
        for (char l = 'A'; l <= 'H'; ++l) {
            const lensguide::CCameraPicRecord* record = overlays.GetCameraRecord(l);
            if ((record == nullptr) != (l == 'H'))
                __builtin_trap();
            if (record)
                for (const auto& pos : record->pos)
                    if (pos.x < -lensguide::kPositionLimit || pos.x > lensguide::kPositionLimit)
                        __builtin_trap();
        }
        for (int item = -1; item <= lensguide::kOverlayItemCount; ++item)
            for (int option : {1, 2})
                (void)overlays.GetItemPosition(item, option);
    }
    return 0;
}
