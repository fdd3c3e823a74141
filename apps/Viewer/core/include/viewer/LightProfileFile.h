// A stored light profile as the light-profile viewer reads it: a text-headed
// "[Light Profile]" file or an older binary profile (48-byte header, with a
// 44-byte trailer for kind 16), and the files of other kinds it recognises
// while loading and hands on to their own viewer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "viewer/ResultFile.h"

namespace qln::viewer {

// What describes a profile: from the text header, the legacy trailer or the
// scanner settings dialog.
struct LightProfileDescription {
    std::string nameText;     // the trailer's name; begins the title
    std::string scannerName;  // from the settings dialog
    bool settingsAsked = false;
    bool thirdGenerationOrOlder = false;
    bool colorScanner = false;
    bool corrected = false;
    int color = 1;       // 0 red, 1 green, 2 blue, others as the header gives them
    int cameraUsed = 0;  // 0-7 cameras A-H, 255 all cameras
    int cameraCount = 1;
    int generation = 0;
    int firmwareRevision = 0;
    double widthFactor = 8.5;  // scan width in SU
    // What the light profile dialog reads besides (its rules, below).
    std::string date;
    std::string time;
    bool signedProfile = false;  // "IsSigned_32_Profile=" beginning with t or T
};

// The answers of the scanner settings dialog a binary profile without any
// description asks for.
struct ScannerSettingsAnswer {
    std::string scannerName;
    bool colorScanner = false;
    int color = 1;
    bool corrected = false;
    int cameraUsed = 255;
    int cameraCount = 4;
    bool thirdGenerationOrOlder = false;
};
// Asks the user; nothing when the dialog was not left with OK.
using ScannerSettingsSource = std::function<std::optional<ScannerSettingsAnswer>()>;

inline constexpr size_t kLegacyTrailerSize = 44;
inline constexpr size_t kLegacyTrailerNameMax = 17;  // the bytes before the colour-scanner flag
inline constexpr double kSuPer1200Inch = 5088.0;
inline constexpr double kLegacyWidthFactor = 8.5;

inline constexpr char kMissingColorScanner[] = "Missing Information:\nIs Color or B/W Scanner";
inline constexpr char kMissingColor[] = "Missing Information:\nColor";
inline constexpr char kMissingCameraUsed[] = "Missing Information:\nCamera Used";
inline constexpr char kMissingCameraCount[] = "Missing Information:\nCamera Count";
inline constexpr char kMissingCorrected[] = "Missing Information:\nIs Corrected/Uncorrected";
inline constexpr char kMissingDate[] = "Missing Information:\nDate";
inline constexpr char kMissingTime[] = "Missing Information:\nTime";
inline constexpr char kTooShortText[] = "The file is too short for a light profile: ";

struct LightProfileLoad {
    enum class Outcome {
        Shown,         // the profile and its description are filled
        Refused,       // unreadable or too short (error says why); the viewer ends
        Cancelled,     // the scanner settings dialog was cancelled; the viewer ends
        PickUnpacked,  // a raw dump: unpack it, then let the user pick a member
        HandOn,        // another viewer shows it (handOn); the viewer ends
    };
    Outcome outcome = Outcome::Refused;
    // NoiseTest, Oscilloscope, G3LightProfile or LegacyCameraCheck (the
    // camera adjustment check dialog).
    ResultFileKind handOn = ResultFileKind::None;
    std::string error;
    // The "Missing Information:" texts, one box each, in the order of the keys.
    std::vector<std::string> missing;
};

class LightProfileFile {
public:
    // Reads the file's bytes (the first 48 decide its kind). The settings
    // source is asked only for a binary profile of a kind other than 16.
    LightProfileLoad Load(std::span<const uint8_t> file, const ScannerSettingsSource& askSettings,
                          const std::string& path = {});
    // The same for a file on disk; `path` names it in the refusal.
    LightProfileLoad LoadPath(const std::string& path, const ScannerSettingsSource& askSettings);

    // The light profile dialog's rules: "[MTF]" goes to the oscilloscope
    // too; the text header's scanner name, date, time and signed flag are
    // read (date and time with their boxes); a binary profile counts its
    // values by offset 28 only when offset 16 holds 100 and otherwise keeps
    // the previous file's count (0 for the first), always cut to the values
    // held.
    void UseDialogRules(bool on) { m_dialogRules = on; }

    const std::vector<uint8_t>& Profile() const { return m_profile; }
    // The values shown: never more than the values held.
    size_t ValueCount() const { return m_valueCount; }
    const LightProfileDescription& Description() const { return m_description; }

private:
    LightProfileLoad LoadTextHeaded(std::span<const uint8_t> file, const std::string& path);
    LightProfileLoad LoadBinary(std::span<const uint8_t> file, const LegacyBinaryHeader& header,
                                const ScannerSettingsSource& askSettings, const std::string& path);

    std::vector<uint8_t> m_profile;
    size_t m_valueCount = 0;
    // The dialog's profile length as the files gave it, kept across loads.
    long long m_dialogLength = 0;
    bool m_dialogRules = false;
    LightProfileDescription m_description;
};

// The files the loader reads at most (a light profile is a scan line).
inline constexpr size_t kLightProfileFileMax = 64u * 1024u * 1024u;

}  // namespace qln::viewer
