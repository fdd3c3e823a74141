#pragma once
// The picture an E0 calibration line scan reads into: twice the scanner's
// half buffer (page 0xC1 bytes 24-27), allocated once and kept between scans.

#include <algorithm>
#include <cstdint>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"

namespace qln::cis {

// Sets the picture's width, resolution and kind for a pass and allocates its
// buffer if it has none. False (length 0, both lines logged) when the length
// is not a positive 32-bit size or the memory cannot be had.
inline bool PrepareE0Picture(CScanner& s, CPicture& pic, bool colour, const char* lengthLine, const char* failLine) {
    pic.m_iWidth = 0;
    pic.m_iResolution = s.GetResolution();
    pic.m_PicData = colour ? PIC_RGB : PIC_GRAY;
    if (pic.m_Buffer != nullptr) return true;
    const int64_t length = 2LL * s.InquiryPages().GetInt32(PageC1, 24, 0);
    pic.m_iLength = static_cast<int32_t>(std::clamp<int64_t>(length, INT32_MIN, INT32_MAX));
    Log_Msg_Int(lengthLine, pic.m_iLength);
    bool allocated = false;
    if (length > 0 && length <= INT32_MAX) {
        try {
            allocated = pic.Alloc(length) != nullptr;
        } catch (...) {
            allocated = false;
        }
    }
    if (!allocated) {
        Log_Msg_Int(failLine, pic.m_iLength);
        pic.m_iLength = 0;
    }
    return allocated;
}

}  // namespace qln::cis
