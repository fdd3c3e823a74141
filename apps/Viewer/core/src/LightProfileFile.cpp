/*
 * Sorts a file by its first bytes and either loads it as a light profile or names the kind of
 * reader it should be handed on to. LoadPath reads the bytes and passes them to Load, which tests
 * the tags and the binary markers in a fixed order and ends in LoadTextHeaded or LoadBinary. Those
 * two fill the profile, the value count and the description kept in the object. Refusals, a
 * cancelled settings question and hand-ons decided from the header return before the stored
 * profile is replaced.
 */
#include "viewer/LightProfileFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <memory>
#include <new>
#include <string_view>

#include "environment/ConHeader.h"

namespace qln::viewer {

namespace {

LightProfileLoad Outcome(LightProfileLoad::Outcome outcome, ResultFileKind handOn = ResultFileKind::None) {
    LightProfileLoad r;
    r.outcome = outcome;
    r.handOn = handOn;
    return r;
}

LightProfileLoad TooShort(const std::string& path) {
    LightProfileLoad r;
    r.outcome = LightProfileLoad::Outcome::Refused;
    r.error = std::string(kTooShortText) + path;
    return r;
}

// The first bytes as text up to the first zero byte: the tag tests look only there.
CConHeader TagText(std::span<const uint8_t> first) {
    size_t n = 0;
    while (n < first.size() && first[n] != 0)
        ++n;
    CConHeader h;
    h.SetText(std::string_view(reinterpret_cast<const char*>(first.data()), n));
    return h;
}

}  // namespace

LightProfileLoad LightProfileFile::Load(std::span<const uint8_t> file, const ScannerSettingsSource& askSettings,
                                        const std::string& path) {
    // The kind is told by the first 48 bytes; a file without them is no
    // light profile of any kind (the old reader went on with what it had).
    if (file.size() < LegacyBinaryHeader::kSize)
        return TooShort(path);
    const std::span<const uint8_t> first = file.first(LegacyBinaryHeader::kSize);
    const CConHeader tags = TagText(first);
    // The result is dereferenced without a test, relying on the size check above having supplied a
    // full header.
    const LegacyBinaryHeader header = *ReadLegacyHeader(first);
    if (tags.IsRawtap())
        return Outcome(LightProfileLoad::Outcome::PickUnpacked);
    if (tags.IsNoiseTest())
        return Outcome(LightProfileLoad::Outcome::HandOn, ResultFileKind::NoiseTest);
    // The MTF tag counts as an oscilloscope file only under the dialog rules; otherwise such a
    // file goes on to the tests below.
    if (tags.IsOscilloscope() || (m_dialogRules && tags.Header().find("[MTF]") != std::string::npos))
        return Outcome(LightProfileLoad::Outcome::HandOn, ResultFileKind::Oscilloscope);
    // The binary marker is tested before the two light profile tags, so a file carrying both is
    // handed on as a camera check.
    if (header.fileMarker == LegacyBinaryHeader::kCameraCheckMarker)
        return Outcome(LightProfileLoad::Outcome::HandOn, ResultFileKind::LegacyCameraCheck);
    if (tags.IsG3LightProfile())
        return Outcome(LightProfileLoad::Outcome::HandOn, ResultFileKind::G3LightProfile);
    if (tags.IsLightProfile())
        return LoadTextHeaded(file, path);
    return LoadBinary(file, header, askSettings, path);
}

// Parses in two passes: the first 48 bytes must yield the DataPointer, then the header is parsed
// again over exactly that length so that the later fields are found. A DataPointer equal to the
// file size is accepted and gives an empty profile.
LightProfileLoad LightProfileFile::LoadTextHeaded(std::span<const uint8_t> file, const std::string& path) {
    CConHeader probe;
    probe.SetText(std::string_view(reinterpret_cast<const char*>(file.data()), LegacyBinaryHeader::kSize));
    const int dataPointer = probe.GetDataPointer();
    // A header longer than the file would leave a negative profile length.
    if (dataPointer < 0 || static_cast<size_t>(dataPointer) > file.size())
        return TooShort(path);
    const size_t headerLength = static_cast<size_t>(dataPointer);
    CConHeader header;
    header.SetText(std::string_view(reinterpret_cast<const char*>(file.data()), headerLength));

    LightProfileLoad r;
    // Work goes on in a copy of the current description, stored at the end. A field not set here
    // keeps its value from the load before, such as nameText without the dialog rules.
    LightProfileDescription d = m_description;
    d.settingsAsked = false;
    if (m_dialogRules) {
        if (!header.GetScannerName(d.scannerName))
            d.scannerName.clear();
        d.nameText = d.scannerName;
        if (!header.GetDate(d.date)) {
            d.date.clear();
            r.missing.emplace_back(kMissingDate);
        }
        if (!header.GetTime(d.time)) {
            d.time.clear();
            r.missing.emplace_back(kMissingTime);
        }
    }
    // A missing field doesn't stop the load: it gets a default and its message joins r.missing for
    // the caller. The defaults are set explicitly because d still holds the previous file's
    // values.
    if (!header.GetColorScanner(d.colorScanner)) {
        d.colorScanner = false;
        r.missing.emplace_back(kMissingColorScanner);
    }
    if (!header.GetColor(d.color)) {
        d.color = 0;
        r.missing.emplace_back(kMissingColor);
    }
    if (!header.GetCameraUsed(d.cameraUsed)) {
        d.cameraUsed = 0;
        r.missing.emplace_back(kMissingCameraUsed);
    }
    if (!header.GetCameraCount(d.cameraCount)) {
        d.cameraCount = 0;
        r.missing.emplace_back(kMissingCameraCount);
    }
    int scannerWidth = 0;
    if (header.GetScannerWidth(scannerWidth))
        d.widthFactor = scannerWidth / kSuPer1200Inch;
    else {
        // Reset so that the generation fallback below sees 0, not something a failed read left
        // behind. A missing width is not reported in r.missing.
        scannerWidth = 0;
        d.widthFactor = kLegacyWidthFactor;
    }
    if (!header.GetCorrected(d.corrected)) {
        d.corrected = false;
        r.missing.emplace_back(kMissingCorrected);
    }
    // Without a generation entry the width decides first: 48000 on a colour scanner gives 5, not
    // 4. At other widths a colour scanner gives 4 and the rest 0.
    if (!header.GetGeneration(d.generation))
        d.generation = (scannerWidth == 60000 || scannerWidth == 48000) ? 5 : (d.colorScanner ? 4 : 0);
    if (!header.GetFirmwareRevision(d.firmwareRevision))
        d.firmwareRevision = 0;
    if (m_dialogRules && !header.GetIsSigned32Profile(d.signedProfile))
        d.signedProfile = false;

    m_profile.assign(file.begin() + static_cast<std::ptrdiff_t>(headerLength), file.end());
    m_valueCount = m_profile.size();
    m_description = d;
    r.outcome = LightProfileLoad::Outcome::Shown;
    return r;
}

// Handles files known by their binary header alone. With a trailer the description comes from the
// file's last bytes; without one the caller is asked for it through askSettings.
LightProfileLoad LightProfileFile::LoadBinary(std::span<const uint8_t> file, const LegacyBinaryHeader& header,
                                              const ScannerSettingsSource& askSettings, const std::string& path) {
    if (header.kind == LegacyBinaryHeader::kNoiseTest)
        return Outcome(LightProfileLoad::Outcome::HandOn, ResultFileKind::LegacyNoise);
    const bool withTrailer = header.kind == LegacyBinaryHeader::kLightProfileWithTrailer;
    // Ensures that header and trailer don't overlap; the subtraction that yields `end` below could
    // otherwise fall inside the header or wrap.
    if (withTrailer && file.size() < LegacyBinaryHeader::kSize + kLegacyTrailerSize)
        return TooShort(path);

    LightProfileDescription d = m_description;
    if (withTrailer) {
        d.settingsAsked = false;
        d.thirdGenerationOrOlder = false;
    } else {
        d.settingsAsked = true;
        const std::optional<ScannerSettingsAnswer> answer = askSettings ? askSettings() : std::nullopt;
        // An empty callback and a declined question both end here, before a member has changed, so
        // the profile shown so far stays.
        if (!answer)
            return Outcome(LightProfileLoad::Outcome::Cancelled);
        d.scannerName = answer->scannerName;
        d.colorScanner = answer->colorScanner;
        d.color = answer->color;
        d.corrected = answer->corrected;
        d.cameraUsed = answer->cameraUsed;
        d.cameraCount = answer->cameraCount;
        d.thirdGenerationOrOlder = answer->thirdGenerationOrOlder;
        if (m_dialogRules)
            d.nameText = answer->scannerName;
    }

    const size_t end = withTrailer ? file.size() - kLegacyTrailerSize : file.size();
    m_profile.assign(file.begin() + LegacyBinaryHeader::kSize, file.begin() + static_cast<std::ptrdiff_t>(end));
    // Offset 28 counts the values when offset 16 says so; the file gives no
    // count otherwise, so every value it holds is shown. No count goes
    // beyond the values held.
    size_t count = m_profile.size();
    // Under the dialog rules the declared length outlives the file. After a file that declares
    // 5000, an 8000-byte profile without the count marker still shows 5000 values, while one of
    // 3000 bytes shows 3000.
    if (m_dialogRules) {
        if (header.countMarker == LegacyBinaryHeader::kProfileCountMarker)
            m_dialogLength = header.widthOrCount;
        count = m_dialogLength < 0 ? 0 : std::min<size_t>(count, static_cast<size_t>(m_dialogLength));
        d.signedProfile = false;
    } else if (header.countMarker == LegacyBinaryHeader::kProfileCountMarker)
        count = header.widthOrCount < 0 ? 0 : std::min(count, static_cast<size_t>(header.widthOrCount));
    m_valueCount = count;

    if (withTrailer) {
        const std::span<const uint8_t> t = file.subspan(end, kLegacyTrailerSize);
        size_t n = 0;
        // A name without its zero byte ends where the flags begin.
        while (n < kLegacyTrailerNameMax && t[n] != 0)
            ++n;
        d.nameText.assign(reinterpret_cast<const char*>(t.data()), n);
        // Flags are true only for the exact value 1; other nonzero bytes read as false.
        d.colorScanner = t[17] == 1;
        d.color = t[20];
        d.corrected = t[21] == 1;
        d.cameraUsed = t[22];
        d.cameraCount = t[23];
    }
    // Stored before the hand-on below, so a third generation or older file is handed on with its
    // profile and description already in this object.
    m_description = d;
    if (d.thirdGenerationOrOlder)
        return Outcome(LightProfileLoad::Outcome::HandOn, ResultFileKind::LegacyCameraCheck);
    return Outcome(LightProfileLoad::Outcome::Shown);
}

LightProfileLoad LightProfileFile::LoadPath(const std::string& path, const ScannerSettingsSource& askSettings) {
    std::vector<uint8_t> bytes;
    int error = 0;
    std::error_code sizeError;
    const uintmax_t size = std::filesystem::file_size(path, sizeError);
    // Asks for at most one byte beyond the limit. That extra byte is enough for the size test
    // below to recognise an oversized file without reading it whole. The minimum is taken in the
    // wide type before narrowing to size_t.
    const size_t wanted = sizeError ? 0 : static_cast<size_t>(std::min<uintmax_t>(size, kLightProfileFileMax + 1));
    if (sizeError || !ReadFileStart(path, wanted, bytes, error)) {
        LightProfileLoad r;
        r.error = "Cannot open file " + path + ".";
        return r;
    }
    if (bytes.size() > kLightProfileFileMax) {
        LightProfileLoad r;
        r.error = "The file is too large for a light profile: " + path;
        return r;
    }
    return Load(bytes, askSettings, path);
}

}  // namespace qln::viewer
