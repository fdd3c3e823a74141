// Sources of ICC profile bytes that the TIFF writer embeds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class CIccProfileReader {
public:
    virtual ~CIccProfileReader() = default;
    // 0 when the source is open.
    virtual int Open() { return 0; }
    // Size of the profile in bytes.
    virtual uint32_t GetSize() = 0;
    // Reads up to length bytes; the number of bytes delivered (0 at the end or on failure).
    virtual size_t Read(void* buffer, size_t length) = 0;
    virtual int Close() { return 0; }
};

// A profile from a file. A bare name (no folder in it) is looked up in the
// system colour folders: /usr/share/color/icc first, then the folder "icc" in
// the user's data folder. A name with a folder is used unchanged.
class CFileIccProfileReader : public CIccProfileReader {
public:
    CFileIccProfileReader() = default;
    explicit CFileIccProfileReader(std::u16string_view path) { SetPath(path); }
    ~CFileIccProfileReader() override;
    CFileIccProfileReader(const CFileIccProfileReader&) = delete;
    CFileIccProfileReader& operator=(const CFileIccProfileReader&) = delete;

    void SetPath(std::u16string_view name);
    const std::u16string& Path() const { return m_path; }

    int Open() override;
    // Size from the file system; 0 when the file cannot be examined or is 4 GiB or more.
    uint32_t GetSize() override;
    size_t Read(void* buffer, size_t length) override;
    int Close() override;

    // The folders searched for a bare name, in order.
    static std::vector<std::string> ColourFolders();

private:
    std::u16string m_path;
    FILE* m_file = nullptr;
};
