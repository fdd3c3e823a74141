#include "controls/ReferenceProfile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

#include "Sharedstate/Logger.h"
#include "environment/ConHeader.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "operator/OperatorPrompt.h"

namespace qln::controls {

namespace {

constexpr size_t kFirstHeaderBytes = 100;

void MissingInformation(const std::string& what) { qln::op::ShowOk("", "Missing Information:\n" + what); }

}  // namespace

ReferenceRead ReadReferenceProfile(std::FILE* file, ReferenceProfile& out) {
    if (!file)
        return ReferenceRead::Failed;
    char first[kFirstHeaderBytes];
    const size_t got = std::fread(first, 1, sizeof first, file);
    if (std::string_view(first, got).find("[Oscilloscope]") == std::string_view::npos)
        return ReferenceRead::NotOscilloscope;
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return ReferenceRead::Failed;
    CConHeader header;
    if (!header.ReadFromFile(file)) {
        Log_Msg("Reference profile: the header cannot be read");
        return ReferenceRead::Failed;
    }
    struct stat st {};
    if (::fstat(fileno(file), &st) != 0) {
        Log_Msg("Reference profile: the file size cannot be read");
        return ReferenceRead::Failed;
    }
    const long long headerLength = header.GetDataPointer();
    const long long dataSize = static_cast<long long>(st.st_size) - headerLength;
    // A header that claims more than the file holds leaves no data to trust.
    if (dataSize < 0 || static_cast<long long>(header.GetHeaderLength()) != headerLength) {
        Log_Msg("Reference profile: the file is shorter than its header");
        return ReferenceRead::Failed;
    }
    // Three bytes per sample, and room for the ten spare bytes of every channel.
    if (dataSize / 3 > INT32_MAX - 10) {
        Log_Msg("Reference profile: the data part is too large");
        return ReferenceRead::Failed;
    }

    int cameraCount = 0;
    if (!header.GetCameraCount(cameraCount)) {
        MissingInformation("Camera Count");
        cameraCount = 0;
    }
    cameraCount = std::clamp(cameraCount, 0, kCameras);
    int cameraPix[kCameras] = {};
    for (int n = 0; n < cameraCount; ++n) {
        if (!header.GetCameraPix(n, cameraPix[n])) {
            MissingInformation(std::string("Get Camera ") + static_cast<char>('A' + n) + " Pix");
            cameraPix[n] = 0;
        }
    }
    SegmentEndsFromCameraPix(cameraPix, out.segmentEnd);

    out.length = static_cast<int>(dataSize / 3);
    out.center = static_cast<int>(dataSize / 6);
    std::vector<uint8_t> data(static_cast<size_t>(out.length) * 3);
    if (std::fseek(file, static_cast<long>(headerLength), SEEK_SET) != 0 ||
        std::fread(data.data(), 1, data.size(), file) != data.size()) {
        Log_Msg("Reference profile: the data cannot be read");
        return ReferenceRead::Failed;
    }
    for (int c = 0; c < 3; ++c) {
        out.channel[c].assign(static_cast<size_t>(out.length) + 10, 0);
        for (int i = 0; i < out.length; ++i)
            out.channel[c][static_cast<size_t>(i)] = data[static_cast<size_t>(i) * 3 + static_cast<size_t>(c)];
    }
    return ReferenceRead::Loaded;
}

std::string ReferenceProfileFileName(uint8_t model) {
    char section[8];
    std::snprintf(section, sizeof section, "0x%X", static_cast<unsigned>(model));
    std::string name;
    ReadTestIniValue(section, "OpticalAdjust_Ref", "Not Found", name);
    if (name.size() > 259)
        name.resize(259);
    return name;
}

ReferenceRead LoadReferenceProfileOfModel(uint8_t model, bool showMissingKey, ReferenceProfile& out) {
    const std::string name = ReferenceProfileFileName(model);
    if (name == "Not Found") {
        static const char kText[] = "OpticalAdjust_Ref FileName not found in Kaldor6.ini";
        if (showMissingKey)
            qln::op::ShowOk("", kText);
        Log_Msg(kText);
        return ReferenceRead::Failed;
    }
    std::string folder;
    GetProgramPath(folder);
    const std::string path = folder + name;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        Log_Msg("Could not find :: " + path);
        return ReferenceRead::Failed;
    }
    const ReferenceRead result = ReadReferenceProfile(file, out);
    std::fclose(file);
    return result;
}

}  // namespace qln::controls
