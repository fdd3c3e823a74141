#include "scanner/CScanner.h"

std::string CScanner::GetIccFileTemplate() {
    const std::vector<uint8_t> page = m_InquiryPages.GetBuffer(PageC0);
    if (page.size() < 4)
        return {};
    const int version = page[3];
    const size_t at = version >= 213 ? 198 : version >= 174 ? 159 : 0;
    if (at == 0 || page.size() < at + 20)
        return {};
    std::string text(reinterpret_cast<const char*>(page.data() + at), 20);
    // A shorter name ends at its first NUL.
    if (const size_t nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    return text;
}
