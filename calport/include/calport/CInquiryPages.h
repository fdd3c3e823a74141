// The scanner's INQUIRY data and vendor pages 0xC0-0xCF, each read from the
// scanner at its first use and kept until cleared, with typed getters.
//
// Valid length of a page: byte 3 + 4. Single values are taken only from
// bytes inside it; GetData and GetString also accept a range ending at index
// L. Every value is big-endian. A page that cannot be read gives the getters'
// defaults and is asked for again at the next access.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "calport/CScannerInterface.h"
#include "calport/CalportExport.h"

// Page codes; 0xFF stands for the standard INQUIRY data.
enum PageType : uint8_t {
    PageInquiry = 0xFF,
    PageC0 = 0xC0,
    PageC1 = 0xC1,
    PageC2 = 0xC2,
    PageC3 = 0xC3,
    PageC4 = 0xC4,
    PageC5 = 0xC5,
    PageC6 = 0xC6,
    PageC7 = 0xC7,
    PageC8 = 0xC8,
};

class CALPORT_API CInquiryBase {
public:
    static constexpr uint8_t BufferSize = 255;

    explicit CInquiryBase(CScannerInterface& scanner) : m_scanner(scanner) {}
    virtual ~CInquiryBase() = default;
    CInquiryBase(const CInquiryBase&) = delete;
    CInquiryBase& operator=(const CInquiryBase&) = delete;

    // The page is read once and kept; a scanner object is shared between a
    // dialog and its measuring thread, so every access holds the page's lock
    // (a reader never sees a page while it is being filled).
    int Read();
    bool IsAvailable() const;
    void Clear();

    std::vector<uint8_t> GetBuffer();
    // Copies the bytes to the start of the page, which then counts as read.
    // More than BufferSize bytes are refused (false, nothing changes).
    bool SetBuffer(const std::vector<uint8_t>& data);

    uint8_t GetUInt8(uint8_t offset, uint8_t defaultValue);
    int8_t GetInt8(uint8_t offset, int8_t defaultValue);
    uint16_t GetUInt16(uint8_t offset, uint16_t defaultValue);
    int16_t GetInt16(uint8_t offset, int16_t defaultValue);
    uint32_t GetUInt32(uint8_t offset, uint32_t defaultValue);
    int32_t GetInt32(uint8_t offset, int32_t defaultValue);
    bool GetFlag(uint8_t offset, uint8_t bit, bool defaultValue);
    std::vector<uint8_t> GetData(uint8_t offset, uint8_t length, const std::vector<uint8_t>& defaultValue);
    std::string GetString(uint8_t offset, uint8_t length, const std::string& defaultValue);

    void SetUInt8(uint8_t offset, uint8_t value) { SetBytes(offset, value, 1); }
    void SetInt8(uint8_t offset, int8_t value) { SetBytes(offset, static_cast<uint8_t>(value), 1); }
    void SetUInt16(uint8_t offset, uint16_t value) { SetBytes(offset, value, 2); }
    void SetInt16(uint8_t offset, int16_t value) { SetBytes(offset, static_cast<uint16_t>(value), 2); }
    void SetUInt32(uint8_t offset, uint32_t value) { SetBytes(offset, value, 4); }
    void SetInt32(uint8_t offset, int32_t value) { SetBytes(offset, static_cast<uint32_t>(value), 4); }

protected:
    virtual int ReadIntoBuffer(uint8_t* buffer) = 0;
    CScannerInterface& m_scanner;

private:
    // The value of `width` bytes at offset when they lie inside the valid length.
    bool TakeValue(uint8_t offset, int width, uint32_t& value);
    bool RangeValid(uint8_t offset, uint8_t length);
    void SetBytes(uint8_t offset, uint32_t value, int width);
    mutable std::recursive_mutex m_lock;
    std::vector<uint8_t> m_buffer;
};

class CALPORT_API CInquiryPages {
public:
    explicit CInquiryPages(CScannerInterface& scanner);
    ~CInquiryPages();
    CInquiryPages(const CInquiryPages&) = delete;
    CInquiryPages& operator=(const CInquiryPages&) = delete;

    // Reads the standard data and pages 0xC0-0xCF; the first failure's code.
    int Read();
    void Clear();
    int Read(PageType type);
    void Clear(PageType type);
    bool IsAvailable(PageType type);
    bool Supports(PageType type);

    std::vector<uint8_t> GetBuffer(PageType type);
    bool SetBuffer(PageType type, const std::vector<uint8_t>& data);
    std::vector<uint8_t> GetData(PageType type, uint8_t offset, uint8_t length,
                                 const std::vector<uint8_t>& defaultValue);
    std::string GetString(PageType type, uint8_t offset, uint8_t length, const std::string& defaultValue);
    bool GetFlag(PageType type, uint8_t offset, uint8_t bit, bool defaultValue);
    int8_t GetInt8(PageType type, uint8_t offset, int8_t defaultValue);
    uint8_t GetUInt8(PageType type, uint8_t offset, uint8_t defaultValue);
    int16_t GetInt16(PageType type, uint8_t offset, int16_t defaultValue);
    uint16_t GetUInt16(PageType type, uint8_t offset, uint16_t defaultValue);
    int32_t GetInt32(PageType type, uint8_t offset, int32_t defaultValue);
    uint32_t GetUInt32(PageType type, uint8_t offset, uint32_t defaultValue);
    void SetInt8(PageType type, uint8_t offset, int8_t value);
    void SetUInt8(PageType type, uint8_t offset, uint8_t value);
    void SetInt16(PageType type, uint8_t offset, int16_t value);
    void SetUInt16(PageType type, uint8_t offset, uint16_t value);
    void SetInt32(PageType type, uint8_t offset, int32_t value);
    void SetUInt32(PageType type, uint8_t offset, uint32_t value);

private:
    // Null for a type outside 0xFF and 0xC0-0xC8.
    CInquiryBase* GetPage(PageType type);

    std::unique_ptr<CInquiryBase> m_inquiry;
    std::unique_ptr<CInquiryBase> m_pages[16];
};
