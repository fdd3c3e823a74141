// Label decoding over arbitrary cell grids and thresholds, then a write of
// the decoded fields and a second decoding: no access outside the grid, no
// undefined arithmetic, a decoded IT8 name is always a plain file name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "colourstitchlens/SheetBarCode.h"
#include "platform/notify.h"

namespace {
void Quiet(plat::NotifyKind, const std::string&, const std::string&) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    plat::SetNotifyHandler(&Quiet);
    CSheetBarCode code;
    code.m_iThreshold = static_cast<int>(static_cast<int8_t>(data[0])) * 4 + data[1];
    data += 2;
    size -= 2;
    // One byte per cell, repeated when the input is short.
    for (int r = 0; r < CSheetBarCode::kRows; ++r)
        for (int c = 0; c < CSheetBarCode::kColumns; ++c) {
            const size_t i = static_cast<size_t>(r * CSheetBarCode::kColumns + c);
            code.m_iCell[r][c] = size == 0 ? 0 : data[i % size];
        }
    code.DecodeSheetBarCode();
    if (code.m_bIt8Ok && !code.m_strIt8RefFile.empty()) {
        for (const char ch : code.m_strIt8RefFile)
            if (ch == '/' || ch == '\\' || static_cast<unsigned char>(ch) < 32)
                std::abort();
    }
    CSheetBarCode writer;
    SheetLabelRecord label;
    label.iVersion = code.m_iVersion;
    std::memcpy(label.dWhiteLab, code.m_dWhiteLab, sizeof label.dWhiteLab);
    std::memcpy(label.dBlackLab, code.m_dBlackLab, sizeof label.dBlackLab);
    label.wFlags = code.m_wFlags;
    label.strIt8RefFile = code.m_strIt8RefFile;
    label.strBatch = code.m_strBatch;
    label.iSheetIdSec = code.m_iSheetIdSec;
    label.iSheetIdNo = code.m_iSheetIdNo;
    label.iSheetKind = code.m_iSheetKind;
    writer.SetLabel(label);
    writer.DecodeSheetBarCode();
    SheetTypeByPartNumber(code.m_strBatch);
    return 0;
}
