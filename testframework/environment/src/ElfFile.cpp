#include "environment/ElfFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint16_t kSectionIndexExtended = 0xFFFF;
constexpr uint32_t kSectionNoBits = 8;
// A section table larger than this is damage (real files have a few dozen).
constexpr uint64_t kMaxSectionCount = 1u << 16;

bool AddFits(uint64_t offset, uint64_t size, uint64_t limit) {
    return offset <= limit && size <= limit - offset;
}

}  // namespace

CElfFile::~CElfFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CElfFile::Fail(const std::string& why) {
    m_error = why;
    m_sections.clear();
    return false;
}

bool CElfFile::Open(const std::string& path) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_bytes.clear();
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return Fail("cannot open " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Fail(path + " is not a regular file");
    m_fileSize = static_cast<uint64_t>(st.st_size);
    return Parse();
}

bool CElfFile::OpenBytes(std::span<const uint8_t> bytes) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_bytes.assign(bytes.begin(), bytes.end());
    m_fileSize = m_bytes.size();
    return Parse();
}

bool CElfFile::ReadAt(uint64_t offset, void* data, size_t size) const {
    if (!AddFits(offset, size, m_fileSize))
        return false;
    if (m_fd < 0) {
        if (size != 0)
            std::memcpy(data, m_bytes.data() + offset, size);
        return true;
    }
    auto* out = static_cast<uint8_t*>(data);
    while (size > 0) {
        ssize_t got = ::pread(m_fd, out, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;  // the file shrank under us
        out += got;
        offset += static_cast<uint64_t>(got);
        size -= static_cast<size_t>(got);
    }
    return true;
}

uint16_t CElfFile::U16(const uint8_t* p) const {
    return m_little ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t CElfFile::U32(const uint8_t* p) const {
    return m_little ? (uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24))
                    : ((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]});
}
uint64_t CElfFile::U64(const uint8_t* p) const {
    uint64_t lo = U32(m_little ? p : p + 4);
    uint64_t hi = U32(m_little ? p + 4 : p);
    return (hi << 32) | lo;
}

bool CElfFile::Parse() {
    m_sections.clear();
    m_error.clear();
    uint8_t ident[64] = {};
    if (!ReadAt(0, ident, 16) || std::memcmp(ident, "\x7F" "ELF", 4) != 0)
        return Fail("not an ELF file");
    if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2))
        return Fail("unknown ELF class or byte order");
    m_64 = ident[4] == 2;
    m_little = ident[5] == 1;
    const size_t headerSize = m_64 ? 64 : 52;
    if (!ReadAt(0, ident, headerSize))
        return Fail("ELF header cut short");
    const uint64_t shoff = m_64 ? U64(ident + 0x28) : U32(ident + 0x20);
    const uint16_t shentsize = U16(ident + (m_64 ? 0x3A : 0x2E));
    uint64_t shnum = U16(ident + (m_64 ? 0x3C : 0x30));
    uint32_t shstrndx = U16(ident + (m_64 ? 0x3E : 0x32));
    if (shoff == 0)
        return true;  // no section table: nothing to find, not damage
    const size_t entry = m_64 ? 64 : 40;
    if (shentsize < entry)
        return Fail("section header entries too small");
    uint8_t sh[64] = {};
    if (!ReadAt(shoff, sh, entry))
        return Fail("section table outside the file");
    if (shnum == 0)
        shnum = m_64 ? U64(sh + 0x20) : U32(sh + 0x14);  // many sections: count in entry 0
    if (shstrndx == kSectionIndexExtended)
        shstrndx = U32(sh + (m_64 ? 0x28 : 0x18));
    if (shnum > kMaxSectionCount || !AddFits(shoff, shnum * shentsize, m_fileSize))
        return Fail("section table outside the file");
    std::vector<Section> sections(static_cast<size_t>(shnum));
    std::vector<uint32_t> nameOffsets(sections.size());
    for (size_t i = 0; i < sections.size(); ++i) {
        if (!ReadAt(shoff + i * shentsize, sh, entry))
            return Fail("section table outside the file");
        Section& s = sections[i];
        nameOffsets[i] = U32(sh);
        s.type = U32(sh + 4);
        if (m_64) {
            s.flags = U64(sh + 8);
            s.offset = U64(sh + 0x18);
            s.size = U64(sh + 0x20);
            s.link = U32(sh + 0x28);
            s.align = U64(sh + 0x30);
            s.entrySize = U64(sh + 0x38);
        } else {
            s.flags = U32(sh + 8);
            s.offset = U32(sh + 0x10);
            s.size = U32(sh + 0x14);
            s.link = U32(sh + 0x18);
            s.align = U32(sh + 0x20);
            s.entrySize = U32(sh + 0x24);
        }
    }
    if (shstrndx != 0 && shstrndx < sections.size()) {
        std::vector<uint8_t> names;
        if (!ReadSection(sections[shstrndx], names))
            return Fail("section name table outside the file");
        for (size_t i = 0; i < sections.size(); ++i) {
            uint32_t at = nameOffsets[i];
            if (at >= names.size())
                continue;  // nameless, as readelf shows it
            const auto* start = reinterpret_cast<const char*>(names.data() + at);
            sections[i].name.assign(start, strnlen(start, names.size() - at));
        }
    }
    m_sections = std::move(sections);
    return true;
}

const CElfFile::Section* CElfFile::FindSection(const std::string& name) const {
    for (const auto& s : m_sections)
        if (s.name == name)
            return &s;
    return nullptr;
}

bool CElfFile::ReadSection(const Section& section, std::vector<uint8_t>& out) const {
    out.clear();
    if (section.type == kSectionNoBits)
        return true;
    if (section.size > kMaxSectionSize || !AddFits(section.offset, section.size, m_fileSize))
        return false;
    out.resize(static_cast<size_t>(section.size));
    if (!ReadAt(section.offset, out.data(), out.size())) {
        out.clear();
        return false;
    }
    return true;
}

bool CElfFile::ReadNotes(std::vector<Note>& out) const {
    out.clear();
    std::vector<Note> notes;
    std::vector<uint8_t> bytes;
    for (const auto& s : m_sections) {
        if (s.type != kSectionNote)
            continue;
        if (!ReadSection(s, bytes))
            return false;
        const uint64_t align = s.align == 8 ? 8 : 4;
        const auto padded = [align](uint64_t n) { return (n + align - 1) / align * align; };
        // Offsets are counted from the note's start: the description and the
        // next note begin at the section's alignment (4, or 8 for the
        // 64-bit property notes).
        uint64_t pos = 0;
        while (pos < bytes.size()) {
            if (bytes.size() - pos < 12)
                return false;
            const uint64_t namesz = U32(bytes.data() + pos);
            const uint64_t descsz = U32(bytes.data() + pos + 4);
            Note note;
            note.type = U32(bytes.data() + pos + 8);
            const uint64_t nameAt = pos + 12;
            if (namesz > bytes.size() - nameAt)
                return false;
            const auto* name = reinterpret_cast<const char*>(bytes.data() + nameAt);
            note.owner.assign(name, strnlen(name, static_cast<size_t>(namesz)));
            const uint64_t descAt = padded(nameAt + namesz);
            if (descAt > bytes.size() || descsz > bytes.size() - descAt)
                return false;
            note.desc.assign(bytes.begin() + static_cast<std::ptrdiff_t>(descAt),
                             bytes.begin() + static_cast<std::ptrdiff_t>(descAt + descsz));
            pos = std::min<uint64_t>(padded(descAt + descsz), bytes.size());
            notes.push_back(std::move(note));
        }
    }
    out = std::move(notes);
    return true;
}

bool CElfFile::FindNote(const std::string& owner, uint32_t type, std::vector<uint8_t>& desc) const {
    desc.clear();
    std::vector<Note> notes;
    if (!ReadNotes(notes))
        return false;
    for (auto& n : notes)
        if (n.owner == owner && n.type == type) {
            desc = std::move(n.desc);
            return true;
        }
    return false;
}

bool CElfFile::ReadSymbols(bool dynamic, std::vector<Symbol>& out) const {
    out.clear();
    const uint32_t wanted = dynamic ? kSectionDynamicSymbols : kSectionSymbols;
    for (const auto& s : m_sections) {
        if (s.type != wanted)
            continue;
        if (s.link >= m_sections.size())
            return false;
        std::vector<uint8_t> table, names;
        if (!ReadSection(s, table) || !ReadSection(m_sections[s.link], names))
            return false;
        const size_t entry = m_64 ? 24 : 16;
        std::vector<Symbol> symbols;
        for (size_t pos = 0; pos + entry <= table.size(); pos += entry) {
            const uint8_t* p = table.data() + pos;
            Symbol sym;
            const uint32_t nameAt = U32(p);
            if (m_64) {
                sym.info = p[4];
                sym.sectionIndex = U16(p + 6);
                sym.value = U64(p + 8);
                sym.size = U64(p + 16);
            } else {
                sym.value = U32(p + 4);
                sym.size = U32(p + 8);
                sym.info = p[12];
                sym.sectionIndex = U16(p + 14);
            }
            if (nameAt < names.size()) {
                const auto* start = reinterpret_cast<const char*>(names.data() + nameAt);
                sym.name.assign(start, strnlen(start, names.size() - nameAt));
            }
            symbols.push_back(std::move(sym));
        }
        out = std::move(symbols);
        return true;
    }
    return false;
}
