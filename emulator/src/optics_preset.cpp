#include "emulator/optics_preset.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace qlnemu {

namespace {

struct PresetRow {
    const char* name;
    std::uint32_t type;
    std::uint8_t family;
    int cameras;
    int dpi;
    bool sharedFrontEnd;
    optics::LightKind light;
    bool blackPatch;   // the family's black patch (scan option 22)
    bool secondWhite;  // the family's second white patch
    double ledScale;   // the LEDs' light against the others'
    int defaultDrive;  // the drives the scanner starts with
    int defaultPanDrive;  // the grey drives it starts with
    bool firstLine;    // may keep a first-line offset (page 0xC1 byte 151 bit 2)
    optics::GainLaw gainLaw;  // the front end's amplifier
};

// The families are chosen so that the wrapper's family defaults agree with
// each preset's targets (second white patch, black patch).
// The bin family's LEDs are brighter: at gain 0 and offset 120 the white
// reaches 220 with drives of about 100 to 180, and the drives it starts with
// (24, grey 23) give the light the other presets give at 160 (grey 150).
// The light level family's front end (cis-level) has an amplifier whose gain
// is reciprocal in its code: its light level calibration measures at gain 200
// and offset 201 aiming at no more than 150, and its analogue calibration
// then needs half as much gain again to bring the same white to 225. With the
// linear law code 255 gives only 1.23 times the gain of code 200: the light
// level left drives of about 40, which no gain could lift to 225.
constexpr auto kLinear = optics::GainLaw::Linear;
constexpr auto kReciprocal = optics::GainLaw::Reciprocal;
constexpr PresetRow kPresets[] = {
    {"cis-current", 7, 24, 4, 300, true, optics::LightKind::Currents, false, false, 1.0, 160, 150, false, kLinear},
    {"cis-level", 8, 13, 4, 300, true, optics::LightKind::Levels, true, true, 1.0, 160, 150, true, kReciprocal},
    {"cis-dark", 7, 21, 4, 300, true, optics::LightKind::Currents, true, false, 1.0, 160, 150, false, kLinear},
    {"cis-bin", 7, 15, 4, 300, false, optics::LightKind::Currents, false, false, 3.74, 24, 23, false, kLinear},
    {"ccd", 3, 10, 4, 300, false, optics::LightKind::FixedLamp, true, true, 1.0, 160, 150, false, kLinear},
    {"cis-full", 7, 24, 6, 1200, true, optics::LightKind::Currents, false, false, 1.0, 160, 150, false, kLinear},
    // The stitching presets: a CIS scanner with the DPI modes 300, 600 and
    // 1200 dpi, and a scanner of the second family group with camera motors.
    {"cis-modes", 7, 24, 4, 1200, true, optics::LightKind::Currents, false, false, 1.0, 160, 150, false, kLinear},
    {"ccd-motors", 2, 28, 4, 300, false, optics::LightKind::FixedLamp, true, false, 1.0, 160, 150, false, kLinear},
    // The CIS test jig (family 4): a loose CIS module of the light level
    // kind in its jig, one camera of 17 inches (more with the cameras switch).
    {"cis-jig", 8, 4, 1, 300, true, optics::LightKind::Levels, false, false, 1.0, 160, 150, false, kReciprocal},
};

// The pitch of every preset's cameras, inch; the jig's module is 17 inches.
constexpr double kPresetCameraInch = 8.0;
constexpr double kJigCameraInch = 17.0;
double PresetCameraInch(const PresetRow& p) {
    return std::string(p.name) == "cis-jig" ? kJigCameraInch : kPresetCameraInch;
}

// The presets whose scanner offers the DPI modes 300, 600 and 1200 dpi.
bool HasDpiModes(const PresetRow& p) { return std::string(p.name) == "cis-modes"; }

// The light level family's calibration sheet is wider than the scan width
// (half an inch of paper beyond either side): its first and last cameras
// see the sheet up to the ends of their light, and the start/stop's edge
// analysis places the page's outer ends from the scanner's width. The other
// presets keep a sheet of the scanner's width (the analysis without a black
// patch finds camera A's start at the sheet's edge).
constexpr double kLightLevelSheetOverhangInch = 0.5;
bool HasWideCalibrationSheet(const PresetRow& p) { return std::string(p.name) == "cis-level"; }

// The light level family's scanner comes to its first calibration after the
// mechanical camera adjustment (the camera alignment tool): the adjustment
// has set every camera's sideways offset within a quarter pixel at 300 dpi,
// which no calibration step could measure (the start/stop places the outer
// ends from the scanner's width, the stitching only the joins). Its other
// mounting errors (vertical offset, tilt, distortion) stay as the seed
// chooses them. The other presets keep cameras as they were mounted.
constexpr double kAdjustedSidewaysSpreadInch = 0.25 / 300;
bool HasAdjustedCameras(const PresetRow& p) { return std::string(p.name) == "cis-level"; }

// The preset whose scanner supports the lens correction (ALE) of the basic
// calibration (page 0xC1 byte 86 bit 0): its calibration sheet carries the
// ruler the correction measures.
bool SupportsLensCorrection(const PresetRow& p) { return std::string(p.name) == "cis-full"; }

// The light level family's chart is seen spectrally: its first calibration
// calibrates colour, whose goal is then the error the best matrix leaves.
// The other presets keep the linear mix their tests were measured with.
bool SeesColourSpectrally(const PresetRow& p) { return std::string(p.name) == "cis-level"; }

const PresetRow* Find(const std::string& name) {
    for (const auto& p : kPresets)
        if (name == p.name) return &p;
    return nullptr;
}

}  // namespace

std::string OpticsPresetCameraBoard(const std::string& name) {
    // One board per preset: the family's code and the preset's own letter.
    static const struct {
        const char* preset;
        const char* board;
    } kBoards[] = {{"cis-current", "C24A"}, {"cis-level", "C13L"}, {"cis-dark", "C21D"}, {"cis-bin", "C15B"},
                   {"ccd", "D10F"},         {"cis-full", "C24F"},  {"cis-modes", "C24M"}, {"ccd-motors", "D28M"},
                   {"cis-jig", "C04J"}};
    for (const auto& b : kBoards)
        if (name == b.preset) return b.board;
    return {};
}

std::vector<std::string> OpticsPresetNames() {
    std::vector<std::string> out;
    for (const auto& p : kPresets) out.emplace_back(p.name);
    return out;
}

optics::OpticsConfig OpticsConfigOf(const ScannerSettings& s) {
    const PresetRow* p = Find(s.optics.preset);
    if (!p) throw std::invalid_argument("unknown optical preset");
    optics::OpticsConfig c;
    c.cameras = s.optics.cameras > 0 ? s.optics.cameras : p->cameras;
    c.cameraInch = s.optics.cameraInch > 0 ? s.optics.cameraInch : PresetCameraInch(*p);
    c.xScaleErrorPercent = s.optics.cameraXScalePercent;
    c.opticalDpi = s.optics.opticalDpi > 0 ? s.optics.opticalDpi : p->dpi;
    c.blackPatch = p->blackPatch && !s.optics.endWhiteSensor;
    c.endBlackPatch = !s.optics.stitchWireSensor;
    c.secondWhite = p->secondWhite;
    c.sharedFrontEnd = p->sharedFrontEnd;
    c.light = p->light;
    c.gain16 = s.optics.gain16;
    c.panchromaticSum = s.optics.panchromaticSum;
    c.maskedLeadIn = s.optics.maskedLeadIn;
    c.stitchWires = s.optics.stitchWires && (s.processingFlags & 0x01) == 0;
    c.xScale = s.optics.xScale;
    c.noise = s.optics.noise;
    c.deadPixels = s.optics.deadPixels;
    c.dust = s.optics.dust;
    c.deadSubCis = s.optics.deadSubCis;
    c.darkCameras = s.optics.darkCameras;
    c.brightSubCis = s.optics.brightSubCis;
    c.strongLeds = s.optics.strongLeds;
    c.endGain = s.optics.endGain;
    c.gainLaw = p->gainLaw;
    // The light level family's contact sensor at 8 bits: about 0.6 level rms
    // in the dark and 1.1 on the white at 225. The other presets keep the
    // stronger noise their calibrations were measured with.
    if (p->light == optics::LightKind::Levels) {
        c.readNoise = 0.6;
        c.shotNoise = 0.004;
    }
    c.ledScale = p->ledScale;
    c.defaultDrive = p->defaultDrive;
    c.defaultPanDrive = p->defaultPanDrive;
    c.seed = s.optics.seed;
    if (HasAdjustedCameras(*p)) c.xOffsetSpreadInch = kAdjustedSidewaysSpreadInch;
    c.colourShift = s.optics.colourShift;
    c.spectralColour = s.optics.spectralColour < 0 ? SeesColourSpectrally(*p) : s.optics.spectralColour != 0;
    // The joins' truth replaces what the seed would choose for the cameras.
    if (!s.optics.stitchErrors.empty() || !s.optics.verticalOffsets.empty()) {
        const double dpi = s.optics.joinDpi > 0 ? s.optics.joinDpi : c.opticalDpi;
        const auto n = static_cast<std::size_t>(c.cameras);
        c.xOffsetInch.assign(n, 0.0);
        c.tilt.assign(n, 0.0);
        c.distortionInch.assign(n, 0.0);
        c.yOffsetInch.assign(n, 0.0);
        // A join's left camera sees the sheet `offset` lower: the right one is that much further on.
        for (std::size_t j = 1; j < n; ++j)
            c.yOffsetInch[j] = c.yOffsetInch[j - 1] +
                               (j - 1 < s.optics.verticalOffsets.size() ? s.optics.verticalOffsets[j - 1] : 0.0) / dpi;
        for (const double e : s.optics.stitchErrors) c.stitchErrorInch.push_back(e / dpi);
    }
    // The cameras' focus and noise.
    c.blurInch = s.optics.blurInch;
    c.blurDipInch = s.optics.blurDipInch;
    c.lateralOffsetInch = s.optics.lateralOffsetInch;
    c.planeOffsetInch = s.optics.planeOffsetInch;
    c.noiseFactor = s.optics.noiseFactor;
    // The sensor checks' defects.
    c.deadPixelAt = s.optics.deadPixelAt;
    c.hotPixels = s.optics.hotPixels;
    c.glassDust = s.optics.glassDust;
    c.lampDriftPer1000 = s.optics.lampDriftPer1000;
    c.feedShiftInch = s.optics.feedShiftInch;
    c.looseDustPerFeed = s.optics.looseDustPerFeed;
    // The camera measurements' drift, fields, offsets and width.
    c.lightDriftPerBlock = s.optics.lightDriftPerBlock;
    c.lightDriftBlockLines = s.optics.lightDriftBlockLines;
    c.fieldInch = s.optics.fieldInch;
    if (!s.optics.xOffsetInch.empty()) {
        const auto n = static_cast<std::size_t>(c.cameras);
        c.xOffsetInch = s.optics.xOffsetInch;
        c.xOffsetInch.resize(n, 0.0);
        // What the joins' truth set stays; the seed chooses nothing.
        if (c.yOffsetInch.empty()) c.yOffsetInch.assign(n, 0.0);
        if (c.tilt.empty()) c.tilt.assign(n, 0.0);
        if (c.distortionInch.empty()) c.distortionInch.assign(n, 0.0);
    }
    if (s.optics.widthInch > 0) c.cameraInch = s.optics.widthInch / c.cameras;
    if (s.optics.firstLine) {
        if (!p->firstLine) throw std::invalid_argument("this optical preset keeps no first-line offset");
        c.firstLineErrorInch = s.optics.firstLineErrorUnits / 1200.0;
    }
    return c;
}

bool ApplyOpticsPreset(const std::string& name, ScannerSettings& s) {
    const PresetRow* p = Find(name);
    if (!p) return false;
    s.optics.preset = name;
    s.pipelineScanner = false;
    s.scannerType = p->type;
    s.familyCode = p->family;
    s.cameraCount = static_cast<std::uint32_t>(s.optics.cameras > 0 ? s.optics.cameras : p->cameras);
    s.widthUnits = static_cast<std::uint32_t>(
        s.optics.widthInch > 0
            ? std::lround(s.optics.widthInch * 1200)
            : std::lround(s.cameraCount * (s.optics.cameraInch > 0 ? s.optics.cameraInch : PresetCameraInch(*p)) *
                          1200));
    if (HasDpiModes(*p)) {
        s.dpiModes = 0x07;
        s.dpiModeResolutions = {300, 600, 1200};
    } else {
        s.dpiModes = 0x01;
        s.dpiModeResolutions = {static_cast<std::uint16_t>(s.optics.opticalDpi > 0 ? s.optics.opticalDpi : p->dpi)};
    }
    s.secondWhitePatch = p->secondWhite;
    s.optics.calibrationOverhangInch = HasWideCalibrationSheet(*p) ? kLightLevelSheetOverhangInch : 0.0;
    s.colourCapability = 1;
    // Page 0xC1 byte 151 bit 0: light currents (clear: light levels, with
    // byte 95 bit 7); page 0xC4 bytes 58-59 the stagger of the odd cameras in
    // 1/100 mm (one inch).
    // Bit 2: the scanner keeps a first-line offset (the switch, where the preset has it).
    const std::uint8_t lightFlags = static_cast<std::uint8_t>((p->light == optics::LightKind::Currents ? 0x01 : 0x00) |
                                                              (p->firstLine && s.optics.firstLine ? 0x04 : 0x00));
    s.inquiryBytes.push_back({0xC1, 151, {lightFlags}});
    if (p->light == optics::LightKind::Levels) s.inquiryBytes.push_back({0xC1, 95, {0x80}});
    s.inquiryBytes.push_back({0xC4, 58, {0x09, 0xEC}});
    // Page 0xC1 byte 86 bit 0: lens correction (ALE) supported.
    if (SupportsLensCorrection(*p)) s.inquiryBytes.push_back({0xC1, 86, {0x01}});
    const std::string board = OpticsPresetCameraBoard(name);
    s.inquiryBytes.push_back({0xC0, 141, std::vector<std::uint8_t>(board.begin(), board.end())});
    return true;
}

}  // namespace qlnemu
