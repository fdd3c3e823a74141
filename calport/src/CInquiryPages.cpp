/*
 * Keeps the scanner's inquiry data in memory and takes typed values out of it. The standard
 * inquiry and each of sixteen further pages have a buffer of their own, filled by the first access
 * that needs it and kept until Clear. Getters return the caller's default when the page cannot be
 * read or the field lies outside it; setters change only the copy in memory. CInquiryPages picks
 * the page for a type and passes the call on.
 */
#include "calport/CInquiryPages.h"

#include "Sharedstate/Logger.h"

namespace {

class CInquiry final : public CInquiryBase {
public:
    using CInquiryBase::CInquiryBase;

protected:
    int ReadIntoBuffer(uint8_t* buffer) override { return m_scanner.ScanInquiry(buffer, BufferSize); }
};

// Differs from CInquiry only in the command that fetches the data; caching, locking and range
// checks are in the base class.
class CInquiryPage final : public CInquiryBase {
public:
    CInquiryPage(CScannerInterface& scanner, uint8_t page) : CInquiryBase(scanner), m_page(page) {}

protected:
    int ReadIntoBuffer(uint8_t* buffer) override { return m_scanner.ScanInquiryPage(buffer, BufferSize, m_page); }

private:
    uint8_t m_page;
};

}  // namespace

int CInquiryBase::Read()
{
    const std::lock_guard lock(m_lock);
    // An empty buffer is the mark for not yet read. It is therefore emptied again after a failure,
    // so that the next access asks the scanner once more instead of serving zeros.
    if (!m_buffer.empty())
        return 0;
    m_buffer.assign(BufferSize, 0);
    const int result = ReadIntoBuffer(m_buffer.data());
    if (result != 0)
        m_buffer.clear();
    return result;
}

bool CInquiryBase::IsAvailable() const
{
    const std::lock_guard lock(m_lock);
    return !m_buffer.empty();
}

void CInquiryBase::Clear()
{
    const std::lock_guard lock(m_lock);
    m_buffer.clear();
}

std::vector<uint8_t> CInquiryBase::GetBuffer()
{
    const std::lock_guard lock(m_lock);
    // Read takes m_lock again while it is held here, so the mutex has to be a recursive one. The
    // error is dropped: a failed read gives BufferSize zeros.
    Read();
    return m_buffer.empty() ? std::vector<uint8_t>(BufferSize, 0) : m_buffer;
}

bool CInquiryBase::SetBuffer(const std::vector<uint8_t>& data)
{
    const std::lock_guard lock(m_lock);
    // Data that is too long is refused with nothing changed. Shorter data replaces only the front;
    // the rest keeps its bytes, or zeros if the page was never read. Afterwards the page counts as
    // read, so Read no longer asks the scanner until Clear.
    if (data.size() > BufferSize)
        return false;
    if (m_buffer.empty())
        m_buffer.assign(BufferSize, 0);
    std::copy(data.begin(), data.end(), m_buffer.begin());
    return true;
}

bool CInquiryBase::TakeValue(uint8_t offset, int width, uint32_t& value)
{
    const std::lock_guard lock(m_lock);
    if (Read() != 0)
        return false;
    // Byte 3 holds the number of bytes that follow the four-byte head. With 31 there, 35 bytes are
    // valid: a two-byte value at offset 33 is given, one at 34 is not.
    const int valid = m_buffer[3] + 4;
    if (offset + width - 1 >= valid || offset + width > BufferSize)
        return false;
    value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | m_buffer[offset + i];
    return true;
}

bool CInquiryBase::RangeValid(uint8_t offset, uint8_t length)
{
    if (Read() != 0)
        return false;
    const int valid = m_buffer[3] + 4;
    const int last = offset + length - 1;
    return last <= valid && offset + length <= BufferSize;
}

uint8_t CInquiryBase::GetUInt8(uint8_t offset, uint8_t defaultValue)
{
    uint32_t v = 0;
    return TakeValue(offset, 1, v) ? static_cast<uint8_t>(v) : defaultValue;
}

int8_t CInquiryBase::GetInt8(uint8_t offset, int8_t defaultValue)
{
    // The default goes through the unsigned type and back unchanged: -1 becomes 0xFF and then -1
    // again.
    return static_cast<int8_t>(GetUInt8(offset, static_cast<uint8_t>(defaultValue)));
}

uint16_t CInquiryBase::GetUInt16(uint8_t offset, uint16_t defaultValue)
{
    uint32_t v = 0;
    return TakeValue(offset, 2, v) ? static_cast<uint16_t>(v) : defaultValue;
}

int16_t CInquiryBase::GetInt16(uint8_t offset, int16_t defaultValue)
{
    return static_cast<int16_t>(GetUInt16(offset, static_cast<uint16_t>(defaultValue)));
}

uint32_t CInquiryBase::GetUInt32(uint8_t offset, uint32_t defaultValue)
{
    uint32_t v = 0;
    return TakeValue(offset, 4, v) ? v : defaultValue;
}

int32_t CInquiryBase::GetInt32(uint8_t offset, int32_t defaultValue)
{
    return static_cast<int32_t>(GetUInt32(offset, static_cast<uint32_t>(defaultValue)));
}

bool CInquiryBase::GetFlag(uint8_t offset, uint8_t bit, bool defaultValue)
{
    uint32_t v = 0;
    // The default is spread over a whole byte, so the same bit test serves both cases. A bit
    // number above 7 gives false whatever the default.
    const uint8_t byte = TakeValue(offset, 1, v) ? static_cast<uint8_t>(v) : (defaultValue ? 0xFF : 0x00);
    return bit < 8 && (byte & (1u << bit)) != 0;
}

std::vector<uint8_t> CInquiryBase::GetData(uint8_t offset, uint8_t length, const std::vector<uint8_t>& defaultValue)
{
    // Held over both the check and the copy; otherwise a Clear from another thread could empty the
    // buffer in between.
    const std::lock_guard lock(m_lock);
    if (length == 0)
        return {};
    if (!RangeValid(offset, length))
        return defaultValue;
    return {m_buffer.begin() + offset, m_buffer.begin() + offset + length};
}

std::string CInquiryBase::GetString(uint8_t offset, uint8_t length, const std::string& defaultValue)
{
    const std::lock_guard lock(m_lock);
    if (length == 0)
        return {};
    if (!RangeValid(offset, length))
        return defaultValue;
    std::string text;
    // Ends at the first zero byte or after `length` characters, whichever comes first.
    for (int i = 0; i < length && m_buffer[offset + i] != 0; ++i)
        text.push_back(static_cast<char>(m_buffer[offset + i]));
    return text;
}

void CInquiryBase::SetBytes(uint8_t offset, uint32_t value, int width)
{
    const std::lock_guard lock(m_lock);
    // A page that was not read yet is not fetched for a write; the value is dropped without
    // notice.
    if (m_buffer.empty() || offset + width > BufferSize)
        return;
    // Filled from the last byte backwards, which gives big-endian order: 0x1234 at offset 10 puts
    // 0x12 in byte 10 and 0x34 in byte 11. The length in byte 3 is not raised, so a value written
    // beyond it is not returned by the number getters.
    for (int i = width - 1; i >= 0; --i) {
        m_buffer[offset + i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

CInquiryPages::CInquiryPages(CScannerInterface& scanner) : m_inquiry(std::make_unique<CInquiry>(scanner))
{
    for (int i = 0; i < 16; ++i)
        m_pages[i] = std::make_unique<CInquiryPage>(scanner, static_cast<uint8_t>(0xC0 + i));
}

CInquiryPages::~CInquiryPages() = default;

CInquiryBase* CInquiryPages::GetPage(PageType type)
{
    if (type == PageInquiry)
        return m_inquiry.get();
    // The index relies on PageC0 to PageC8 having consecutive values. Pages above C8 are read and
    // cleared with the others but cannot be picked by type.
    if (type >= PageC0 && type <= PageC8)
        return m_pages[type - PageC0].get();
    Log_Msg_Hex("CInquiryPages: unknown page type", type);
    // Null stands for an unknown type; the methods below check for it and answer with the default,
    // false or kCalportParameterError.
    return nullptr;
}

// Goes on after a failure, so one page the scanner refuses does not keep the others from being
// read. The first error is returned.
int CInquiryPages::Read()
{
    int first = m_inquiry->Read();
    for (auto& page : m_pages) {
        const int result = page->Read();
        if (first == 0)
            first = result;
    }
    return first;
}

void CInquiryPages::Clear()
{
    m_inquiry->Clear();
    for (auto& page : m_pages)
        page->Clear();
}

int CInquiryPages::Read(PageType type)
{
    CInquiryBase* page = GetPage(type);
    return page ? page->Read() : kCalportParameterError;
}

void CInquiryPages::Clear(PageType type)
{
    if (CInquiryBase* page = GetPage(type))
        page->Clear();
}

bool CInquiryPages::IsAvailable(PageType type)
{
    CInquiryBase* page = GetPage(type);
    return page && page->IsAvailable();
}

bool CInquiryPages::Supports(PageType type)
{
    CInquiryBase* page = GetPage(type);
    // Reads the page if necessary, whereas IsAvailable looks only at what is already in memory.
    return page && page->Read() == 0 && page->IsAvailable();
}

std::vector<uint8_t> CInquiryPages::GetBuffer(PageType type)
{
    CInquiryBase* page = GetPage(type);
    return page ? page->GetBuffer() : std::vector<uint8_t>(CInquiryBase::BufferSize, 0);
}

bool CInquiryPages::SetBuffer(PageType type, const std::vector<uint8_t>& data)
{
    CInquiryBase* page = GetPage(type);
    return page && page->SetBuffer(data);
}

std::vector<uint8_t> CInquiryPages::GetData(PageType type, uint8_t offset, uint8_t length,
                                            const std::vector<uint8_t>& defaultValue)
{
    CInquiryBase* page = GetPage(type);
    return page ? page->GetData(offset, length, defaultValue) : defaultValue;
}

std::string CInquiryPages::GetString(PageType type, uint8_t offset, uint8_t length, const std::string& defaultValue)
{
    CInquiryBase* page = GetPage(type);
    return page ? page->GetString(offset, length, defaultValue) : defaultValue;
}

bool CInquiryPages::GetFlag(PageType type, uint8_t offset, uint8_t bit, bool defaultValue)
{
    CInquiryBase* page = GetPage(type);
    return page ? page->GetFlag(offset, bit, defaultValue) : defaultValue;
}

// The name serves twice, for the method defined here and for the CInquiryBase method it calls, so
// both classes must use the same names. The setters below are made in the same way and ignore an
// unknown page type.
#define CALPORT_PAGE_GETTER(Name, T)                                       \
    T CInquiryPages::Name(PageType type, uint8_t offset, T defaultValue)   \
    {                                                                      \
        CInquiryBase* page = GetPage(type);                                \
        return page ? page->Name(offset, defaultValue) : defaultValue;     \
    }
CALPORT_PAGE_GETTER(GetInt8, int8_t)
CALPORT_PAGE_GETTER(GetUInt8, uint8_t)
CALPORT_PAGE_GETTER(GetInt16, int16_t)
CALPORT_PAGE_GETTER(GetUInt16, uint16_t)
CALPORT_PAGE_GETTER(GetInt32, int32_t)
CALPORT_PAGE_GETTER(GetUInt32, uint32_t)
#undef CALPORT_PAGE_GETTER

#define CALPORT_PAGE_SETTER(Name, T)                                       \
    void CInquiryPages::Name(PageType type, uint8_t offset, T value)       \
    {                                                                      \
        if (CInquiryBase* page = GetPage(type))                            \
            page->Name(offset, value);                                     \
    }
CALPORT_PAGE_SETTER(SetInt8, int8_t)
CALPORT_PAGE_SETTER(SetUInt8, uint8_t)
CALPORT_PAGE_SETTER(SetInt16, int16_t)
CALPORT_PAGE_SETTER(SetUInt16, uint16_t)
CALPORT_PAGE_SETTER(SetInt32, int32_t)
CALPORT_PAGE_SETTER(SetUInt32, uint32_t)
#undef CALPORT_PAGE_SETTER
