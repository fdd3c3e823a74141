/*
 * Decides which kind of result file a block of leading bytes belongs to, and turns start arguments
 * into a file name. ClassifyResultFile asks the text header first and falls back on the fixed
 * fields of a binary header, so the start of a file, as ReadFileStart delivers it, is enough. The
 * resulting kind then selects window behaviour through two small predicates. The name helpers work
 * on one joined command line: FileNameFromArguments settles slash paths and relative paths itself
 * and hands the rest to FileNameFromCommandLine.
 */
#include "viewer/ResultFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "environment/ConHeader.h"
#include "environment/StandardFolders.h"
#include "platform/regular_file.h"

namespace qln::viewer {

namespace {

// The caller has to make sure that four bytes exist from at onwards. They are joined as unsigned,
// so a high top byte does not shift into a sign bit; the bytes 10 27 00 00 (hex) give 10000.
int32_t LittleEndian32(std::span<const uint8_t> bytes, size_t at) {
    const uint32_t v = static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
                       static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    return static_cast<int32_t>(v);
}

}  // namespace

// The size is checked once here for all the fixed offsets below. The last field ends at byte 35,
// so kSize must not drop below 36.
std::optional<LegacyBinaryHeader> ReadLegacyHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < LegacyBinaryHeader::kSize)
        return std::nullopt;
    LegacyBinaryHeader h;
    h.kind = bytes[11];
    h.countMarker = LittleEndian32(bytes, 16);
    h.fileMarker = LittleEndian32(bytes, 20);
    h.resolution = LittleEndian32(bytes, 24);
    h.widthOrCount = LittleEndian32(bytes, 28);
    h.height = LittleEndian32(bytes, 32);
    return h;
}

const char* ResultFileKindName(ResultFileKind kind) {
    switch (kind) {
    case ResultFileKind::None: return "None";
    case ResultFileKind::LightProfile: return "LightProfile";
    case ResultFileKind::G3LightProfile: return "G3LightProfile";
    case ResultFileKind::Oscilloscope: return "Oscilloscope";
    case ResultFileKind::StitchTest: return "StitchTest";
    case ResultFileKind::NoiseTest: return "NoiseTest";
    case ResultFileKind::Rawtap: return "Rawtap";
    case ResultFileKind::AdjustCenterCcd: return "AdjustCenterCcd";
    case ResultFileKind::VerticalCameraVerification: return "VerticalCameraVerification";
    case ResultFileKind::StarTest: return "StarTest";
    case ResultFileKind::TonalResolution: return "TonalResolution";
    case ResultFileKind::LegacyLightProfile: return "LegacyLightProfile";
    case ResultFileKind::LegacyStitch: return "LegacyStitch";
    case ResultFileKind::LegacyNoise: return "LegacyNoise";
    case ResultFileKind::LegacyCameraCheck: return "LegacyCameraCheck";
    }
    return "None";
}

// The first test that matches decides, so the order counts when a header satisfies more than one.
// Binary fields are looked at after every text test has failed.
ResultFileKind ClassifyResultFile(std::span<const uint8_t> firstBytes) {
    const std::span<const uint8_t> looked = firstBytes.first(std::min(firstBytes.size(), kClassifyBytes));
    size_t textLength = 0;
    // The text ends at the first zero byte or at the end of the block, so no terminator is needed
    // in the input.
    while (textLength < looked.size() && looked[textLength] != 0)
        ++textLength;
    CConHeader header;
    header.SetText(std::string_view(reinterpret_cast<const char*>(looked.data()), textLength));
    if (header.IsLightProfile())
        return ResultFileKind::LightProfile;
    if (header.IsG3LightProfile())
        return ResultFileKind::G3LightProfile;
    if (header.IsOscilloscope() || header.IsMtf())
        return ResultFileKind::Oscilloscope;
    if (header.IsStitchTest())
        return ResultFileKind::StitchTest;
    if (header.IsNoiseTest())
        return ResultFileKind::NoiseTest;
    if (header.IsRawtap())
        return ResultFileKind::Rawtap;
    if (header.IsAdjustCenterCcd())
        return ResultFileKind::AdjustCenterCcd;
    if (header.IsVerticalCameraVerification())
        return ResultFileKind::VerticalCameraVerification;
    if (header.IsStarTest())
        return ResultFileKind::StarTest;
    if (header.IsTonalResolution())
        return ResultFileKind::TonalResolution;

    const std::optional<LegacyBinaryHeader> legacy = ReadLegacyHeader(looked);
    if (!legacy)
        return ResultFileKind::None;
    // The kind byte takes precedence over the file marker, which is compared last.
    if (legacy->kind == LegacyBinaryHeader::kLightProfileWithTrailer)
        return ResultFileKind::LegacyLightProfile;
    if (legacy->kind == LegacyBinaryHeader::kStitchGrey)
        return ResultFileKind::LegacyStitch;
    if (legacy->kind == LegacyBinaryHeader::kNoiseTest)
        return ResultFileKind::LegacyNoise;
    if (legacy->fileMarker == LegacyBinaryHeader::kCameraCheckMarker)
        return ResultFileKind::LegacyCameraCheck;
    return ResultFileKind::None;
}

bool ShrinksMainWindow(ResultFileKind kind) { return kind != ResultFileKind::NoiseTest; }

// LegacyCameraCheck is the one binary kind that answers true; for Rawtap the brand decides.
bool PumpsAfterRestore(ResultFileKind kind, int brandIndex) {
    switch (kind) {
    case ResultFileKind::LightProfile:
    case ResultFileKind::G3LightProfile:
    case ResultFileKind::Oscilloscope:
    case ResultFileKind::LegacyCameraCheck:
        return true;
    case ResultFileKind::Rawtap:
        return brandIndex == 2;
    default:
        return false;
    }
}

// Reads up to count bytes. A shorter file is no error: out then holds what there was. After a
// failed read out is empty and error carries the errno value.
bool ReadFileStart(const std::string& path, size_t count, std::vector<uint8_t>& out, int& error) {
    out.clear();
    struct stat st {};
    const int fd = plat::OpenRegularFileForRead(path, st, error);
    if (fd < 0)
        return false;
    out.resize(count);
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, out.data() + got, count - got);
        // A signal that interrupts the read before it delivered data is no failure, so the same
        // piece is asked for again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved before close, which may overwrite errno.
            error = errno;
            ::close(fd);
            out.clear();
            return false;
        }
        if (n == 0)
            break;
        // read may deliver less than asked for, so the loop goes on until count is reached or the
        // file ends.
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return true;
}

std::string FileNameFromCommandLine(std::string_view line) {
    // A drive colon at index 1 (C:\a) or at index 2 behind a quote ("C:\a") returns the line as it
    // is, quotes included.
    if ((line.size() > 1 && line[1] == ':') || (line.size() > 2 && line[2] == ':'))
        return std::string(line);
    std::string name;
    // Backslashes at index 1 and 2 mean a network path behind one leading character, usually a
    // quote, which is dropped.
    if (line.size() > 2 && line[1] == '\\' && line[2] == '\\') {
        name.assign(line.substr(1));
    } else {
        const size_t colon = line.find(':');
        // Starts one character before the colon to keep the drive letter: in -x C:\a the colon is
        // at 4, so the name starts at 3.
        const size_t start = colon == std::string_view::npos || colon == 0 ? 0 : colon - 1;
        name.assign(line.substr(start, 259));
    }
    for (char& c : name)
        if (c == '"')
            c = ' ';
    return name;
}

// Arguments are joined by single blanks without quoting, so a path that was split at a blank comes
// together again: /a/my and file give "/a/my file".
std::string CommandLineFromArguments(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& a : arguments) {
        if (!line.empty())
            line += ' ';
        line += a;
    }
    return line;
}

std::string FileNameFromArguments(const std::vector<std::string>& arguments) {
    const std::string line = CommandLineFromArguments(arguments);
    const size_t first = line.find_first_not_of('"');
    if (first == std::string::npos)
        return FileNameFromCommandLine(line);
    if (line[first] == '/')
        return line;
    // A relative path is made absolute now: the viewers make other folders
    // current (the working folder) before they open the file.
    if (line.find(':') == std::string::npos && line[first] != '\\') {
        std::error_code ec;
        const std::filesystem::path here = std::filesystem::current_path(ec);
        // If the current folder can't be determined, the line goes through the general rules below
        // instead.
        if (!ec)
            return (here / line.substr(first)).string();
    }
    return FileNameFromCommandLine(line);
}

std::string PendingFileName(std::string_view text) {
    std::string name;
    // The cut comes before the quotes are dropped, so quotes count towards the limit.
    for (const char c : text.substr(0, kPendingNameMax))
        if (c != '"')
            name += c;
    return name;
}

// The closing slash is kept so that a file name can be appended: /a/b.txt gives /a/. A path
// without a slash gives an empty text.
std::string FolderOfPath(const std::string& path) {
    const size_t at = path.find_last_of('/');
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string ViewerIniPath() { return (qln::environment::GetUserDataFolder() / "Viewer.ini").string(); }

}  // namespace qln::viewer
