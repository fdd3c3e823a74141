// How the report's files are replaced: written to a temporary file beside
// the target (a hidden name with the process id), then renamed over it, so a
// reader never sees half a file.
#pragma once

#include <string>

class QImage;

namespace qln::calreport::detail {

// The temporary file beside `path` ("dir/.name.<pid>.tmp").
std::string TemporaryBeside(const std::string& path);
// Renames `temporary` over `path`; on failure removes it, false with the reason.
bool ReplaceFile(const std::string& temporary, const std::string& path, std::string& error);
// The image as a PNG file, written that way; false with the reason.
bool WritePngFile(const QImage& image, const std::string& path, std::string& error);

}  // namespace qln::calreport::detail
