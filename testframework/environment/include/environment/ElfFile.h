// Reader of ELF files (programs, shared libraries, object files): the section
// table, the notes and the symbol tables. Every offset and size taken from the
// file is checked against the file before anything is read, so a damaged or
// hostile file gives false, never a read outside it. 32- and 64-bit files of
// either byte order are read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CElfFile {
public:
    struct Section {
        std::string name;
        uint32_t type = 0;
        uint64_t flags = 0;
        uint64_t offset = 0;
        uint64_t size = 0;
        uint32_t link = 0;
        uint64_t align = 0;
        uint64_t entrySize = 0;
    };
    struct Note {
        std::string owner;  // without its terminating zero
        uint32_t type = 0;
        std::vector<uint8_t> desc;
    };
    struct Symbol {
        std::string name;
        uint64_t value = 0;
        uint64_t size = 0;
        uint8_t info = 0;
        uint16_t sectionIndex = 0;
    };

    // Largest section the reader loads (symbol tables of big programs are
    // tens of MiB; anything larger is taken as damage).
    static constexpr uint64_t kMaxSectionSize = 256ull << 20;
    static constexpr uint32_t kSectionNote = 7;
    static constexpr uint32_t kSectionSymbols = 2;
    static constexpr uint32_t kSectionDynamicSymbols = 11;

    CElfFile() = default;
    ~CElfFile();
    CElfFile(const CElfFile&) = delete;
    CElfFile& operator=(const CElfFile&) = delete;

    // Opens a file and reads its header and section table; false (with
    // Error() telling why) when it cannot be opened, is no ELF file or its
    // tables lie outside it.
    bool Open(const std::string& path);
    // The same over bytes in memory (the bytes are copied).
    bool OpenBytes(std::span<const uint8_t> bytes);
    const std::string& Error() const { return m_error; }

    bool Is64Bit() const { return m_64; }
    bool IsLittleEndian() const { return m_little; }
    const std::vector<Section>& Sections() const { return m_sections; }
    const Section* FindSection(const std::string& name) const;

    // The section's bytes; false when it lies outside the file or is larger
    // than kMaxSectionSize. A section without file content (NOBITS) is empty.
    bool ReadSection(const Section& section, std::vector<uint8_t>& out) const;
    // Every note of every note section, in file order; false when a note
    // section is damaged (its notes are then not given).
    bool ReadNotes(std::vector<Note>& out) const;
    // The first note of this owner and type; false when there is none.
    bool FindNote(const std::string& owner, uint32_t type, std::vector<uint8_t>& desc) const;
    // The symbols of the static (.symtab) or dynamic (.dynsym) table; false
    // when the file has no such table or it is damaged.
    bool ReadSymbols(bool dynamic, std::vector<Symbol>& out) const;

    // Numbers in the file's byte order.
    uint16_t U16(const uint8_t* p) const;
    uint32_t U32(const uint8_t* p) const;
    uint64_t U64(const uint8_t* p) const;

private:
    bool ReadAt(uint64_t offset, void* data, size_t size) const;
    bool Parse();
    bool Fail(const std::string& why);

    int m_fd = -1;
    std::vector<uint8_t> m_bytes;  // OpenBytes
    uint64_t m_fileSize = 0;
    bool m_64 = false;
    bool m_little = true;
    std::vector<Section> m_sections;
    std::string m_error;
};
