// Builds small ELF files for the tests of the ELF reader and the version
// record: a 64-bit little-endian file with a section table holding the given
// sections and the section name table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ElfBuilderSection {
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
    uint64_t align = 4;
};

inline void ElfPut(std::vector<uint8_t>& out, uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One note: name, type, description, padded to four bytes.
inline std::vector<uint8_t> ElfNote(const std::string& owner, uint32_t type, const std::vector<uint8_t>& desc) {
    std::vector<uint8_t> out;
    ElfPut(out, owner.size() + 1, 4);
    ElfPut(out, desc.size(), 4);
    ElfPut(out, type, 4);
    out.insert(out.end(), owner.begin(), owner.end());
    out.push_back(0);
    while (out.size() % 4)
        out.push_back(0);
    out.insert(out.end(), desc.begin(), desc.end());
    while (out.size() % 4)
        out.push_back(0);
    return out;
}

inline std::vector<uint8_t> BuildElf(const std::vector<ElfBuilderSection>& sections) {
    std::vector<uint8_t> names{0};
    std::vector<uint32_t> nameAt;
    for (const auto& s : sections) {
        nameAt.push_back(static_cast<uint32_t>(names.size()));
        names.insert(names.end(), s.name.begin(), s.name.end());
        names.push_back(0);
    }
    const uint32_t shstrtabName = static_cast<uint32_t>(names.size());
    const std::string shstrtab = ".shstrtab";
    names.insert(names.end(), shstrtab.begin(), shstrtab.end());
    names.push_back(0);

    std::vector<uint8_t> body;  // section contents after the 64-byte header
    std::vector<uint64_t> offsets;
    for (const auto& s : sections) {
        while ((64 + body.size()) % 8)
            body.push_back(0);
        offsets.push_back(64 + body.size());
        body.insert(body.end(), s.bytes.begin(), s.bytes.end());
    }
    const uint64_t namesOffset = 64 + body.size();
    body.insert(body.end(), names.begin(), names.end());
    while ((64 + body.size()) % 8)
        body.push_back(0);
    const uint64_t shoff = 64 + body.size();
    const uint16_t shnum = static_cast<uint16_t>(sections.size() + 2);

    std::vector<uint8_t> out = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ElfPut(out, 1, 2);    // relocatable
    ElfPut(out, 62, 2);   // x86-64
    ElfPut(out, 1, 4);
    ElfPut(out, 0, 8);    // entry
    ElfPut(out, 0, 8);    // program headers
    ElfPut(out, shoff, 8);
    ElfPut(out, 0, 4);
    ElfPut(out, 64, 2);
    ElfPut(out, 0, 2);
    ElfPut(out, 0, 2);
    ElfPut(out, 64, 2);
    ElfPut(out, shnum, 2);
    ElfPut(out, shnum - 1, 2);
    out.insert(out.end(), body.begin(), body.end());
    auto header = [&](uint32_t name, uint32_t type, uint64_t offset, uint64_t size, uint64_t align) {
        ElfPut(out, name, 4);
        ElfPut(out, type, 4);
        ElfPut(out, 0, 8);  // flags
        ElfPut(out, 0, 8);  // address
        ElfPut(out, offset, 8);
        ElfPut(out, size, 8);
        ElfPut(out, 0, 4);  // link
        ElfPut(out, 0, 4);  // info
        ElfPut(out, align, 8);
        ElfPut(out, 0, 8);  // entry size
    };
    header(0, 0, 0, 0, 0);
    for (size_t i = 0; i < sections.size(); ++i)
        header(nameAt[i], sections[i].type, offsets[i], sections[i].bytes.size(), sections[i].align);
    header(shstrtabName, 3, namesOffset, names.size(), 1);
    return out;
}
