/*
 * Picks the base folder expected to hold Lensguide: the program path if that directory exists
 * there, otherwise the system data folder with a closing slash, or the bare program path when that
 * is empty.
 */
#include "lensguide/PictureFolder.h"

#include <filesystem>
#include <system_error>

#include "environment/PathHelpers.h"
#include "platform/folders.h"

namespace lensguide {

bool GetPictureBase(std::string& out)
{
    std::string program;
    if (GetProgramPath(program)) {
        std::error_code ec;
        if (std::filesystem::is_directory(program + "Lensguide", ec)) {
            out = program;
            return true;
        }
    }
    std::string data = plat::SystemDataFolder();
    if (data.empty()) {
        out = program;
        return !program.empty();
    }
    if (data.back() != '/')
        data += '/';
    out = data;
    return true;
}

}  // namespace lensguide
