// Fuzz target of the ELF reader and the version note: any bytes as an ELF
// file, through the section table, the notes, the symbol tables and
// CFileVersionInfo::Read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "environment/ElfFile.h"
#include "environment/FileVersionInfo.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CElfFile elf;
    if (elf.OpenBytes(std::span<const uint8_t>(data, size))) {
        std::vector<CElfFile::Note> notes;
        elf.ReadNotes(notes);
        std::vector<CElfFile::Symbol> symbols;
        elf.ReadSymbols(false, symbols);
        elf.ReadSymbols(true, symbols);
        std::vector<uint8_t> bytes;
        for (const auto& s : elf.Sections())
            elf.ReadSection(s, bytes);
    }
    const std::string path = plat::testing::FuzzScratch::File("version_note");
    plat::testing::FuzzScratch::WriteFile(path, data, size);
    CFileVersionInfo info;
    info.Read(path, 1033, 1200);
    info.Read(path, 0, 1252);
    return 0;
}
