// Fuzz target of the plug-in check of discovery: any bytes as a file whose
// dynamic symbol table is read for the plug-in entry, through the file and
// through bytes in memory; both must agree.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "environment/ElfFile.h"
#include "fuzz_scratch.h"
#include "service/TestEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = plat::testing::FuzzScratch::File("fuzz.so");
    plat::testing::FuzzScratch::WriteFile(path, data, size);
    const bool exported = ExportsPluginEntry(path);
    CElfFile elf;
    bool inMemory = false;
    std::vector<CElfFile::Symbol> symbols;
    if (elf.OpenBytes(std::span<const uint8_t>(data, size)) && elf.ReadSymbols(true, symbols))
        for (const CElfFile::Symbol& s : symbols)
            inMemory = inMemory || (s.name == "MakeInstanceOfDerrivedClass" && s.sectionIndex != 0 &&
                                    (s.info & 0x0F) == 2 && ((s.info >> 4) == 1 || (s.info >> 4) == 2));
    if (exported != inMemory)
        __builtin_trap();
    return 0;
}
