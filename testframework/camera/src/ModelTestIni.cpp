/*
 * Reads a setting for one scanner model, first from the section named by its hexadecimal model
 * code and then from the section named after the scanner; both public readers share ReadForModel
 * and differ in the section reader they pass.
 */
#include "camera/ModelTestIni.h"

#include <cstdio>
#include <memory>

#include "environment/LegacySettings.h"
#include "scanner/CScanner.h"

namespace qln::camera {
namespace {

// What the wrapper gives for a scanner whose name cannot be read.
constexpr char kUnknownScannerName[] = "Unknown Scanner";
constexpr uint8_t kModelCodeByte = 65;

using SectionReader = bool (*)(const std::string& section, const std::string& key, const std::string& def,
                               std::string& out);

bool ReadFactoryValue(const std::string& section, const std::string& key, const std::string& def, std::string& out)
{
    return ReadFactoryTestIniValue(section, key, def, out);
}

// The model code section wins over the name section. False means that neither gave a value, or
// that there is no scanner or no usable name, and in these last two cases out holds def.
bool ReadForModel(CScanner* scanner, const std::string& key, const std::string& def, std::string& out,
                  SectionReader read)
{
    out = def;
    if (scanner == nullptr)
        return false;
    const uint8_t code = scanner->InquiryPages().GetUInt8(PageC0, kModelCodeByte, 0);
    if (read(ModelSectionName(code), key, def, out))
        return true;
    // The name is a copy owned here, released as an array.
    const std::unique_ptr<char[]> name(scanner->GetScannerNameCopy());
    if (!name || name[0] == '\0' || std::string(name.get()) == kUnknownScannerName) {
        out = def;
        return false;
    }
    return read(name.get(), key, def, out);
}

}  // namespace

std::string ModelSectionName(unsigned modelCode)
{
    // Code 27 gives "0x1B", with capital digits and no leading zeros.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", modelCode);
    return text;
}

bool ReadTestIniValueForModel(CScanner* scanner, const std::string& key, const std::string& def, std::string& out)
{
    return ReadForModel(scanner, key, def, out, &ReadTestIniValue);
}

bool ReadFactoryTestIniValueForModel(CScanner* scanner, const std::string& key, const std::string& def,
                                     std::string& out)
{
    return ReadForModel(scanner, key, def, out, &ReadFactoryValue);
}

}  // namespace qln::camera
