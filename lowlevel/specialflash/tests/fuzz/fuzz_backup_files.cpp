// The files of a calibration backup folder as a restore reads them: an item
// file (size and data) and info.dat. The input is written to a scratch file
// as well, so the bounded file reader sees it too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "specialflash/backup_files.h"

using namespace qln::lowlevel::sf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const BackupItem item = ParseBackupItem(bytes, 1u << 16);
    if (item.status == BackupItemStatus::Ok && item.data.size() != item.size)
        __builtin_trap();
    (void)ParseInfoSerial(std::string_view(reinterpret_cast<const char*>(data), size));

    static const std::string path = plat::testing::FuzzScratch::File("backup_item.dat");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const BackupItem fromFile = ReadBackupItem(path, 1u << 16);
    if (fromFile.status != item.status || fromFile.data != item.data)
        __builtin_trap();
    return 0;
}
