// The catalogue tables: one table per kind, one row per model, in the order
// of eModelId. Read by the base class and the family bases.
#pragma once
#include <cstdint>
#include <span>

#include "models/conf_mgr_models.h"

namespace pipral::tables {

inline constexpr int kNrModels = static_cast<int>(eModelId::Count);
inline constexpr int kNoFamilyCode = -1;

struct tIdentityRow {
    eModelId id;
    const char* familyName;
    int familyCode;
    int simNumber;
    int cameras;
    int opticalDpi;
    int pixelsPerCamera;
    double width;
    int segments;
    int subSegments;
    int binning;
    int coarseDelay;
    int centreOffset;
    double memoryFactor;
};

struct tAddListRow {
    eModelId id;
    uint32_t calcs;  // bit n: eCalc n applies
};

struct tSwitchRow {
    eModelId id;
    eConfShift confShift;
    eLGOType lgo;
    eScannerType scannerType;
    eLinearityType linearity;
    eEHAorALESupportType ehaAle;
    bool keepAlive;
    bool gapPixels;
    double unstitched;
    int gammaSlope;
    double stitchMm;
    bool extThick;
    uint8_t patches;  // bit n: area type n
    uint8_t pageC4;
    char c1Letter;
    uint8_t c1Byte127;
    uint8_t simBytes[8];
    // Further switches.
    bool ccdBitRules;      // 600 dpi always 8 bits, 1200 dpi always 16 bits, odd/even padding right to left
    bool tableFeatures;    // flash files on disc, saw-tooth workaround, same sizes overlap
    int nrLasers;
    eStopStartAction stopStart;
    int garbageLines;
    int expectedNrSF;
    bool liveAlignmentV2;
    bool independentDpiXY;
};

struct tDpiValue {
    int dpi;
    int value;
};

// dpi <= limit gives value; above the last limit -1.
struct tDpiLimit {
    int limit;
    int value;
};

struct tOddEvenRule {
    int above;       // applies when dpi > above
    bool grayOnly;   // only for gray scans
    int gap;
    eOddEvenPixels result;
};

struct tRuleRow {
    eModelId id;
    std::span<const tDpiValue> stitchArea;
    std::span<const tDpiLimit> restrictedXY;   // empty: none
    bool hideArtifactsX;                       // 200 -> 300, 400 -> 600 with the switch set
    std::span<const tDpiValue> kplateLeftToZero;
    const tOddEvenRule* oddEven;               // null: base answer
    const tFilterPars* filter;
};

// ---- Sensor layouts ----

struct tSegmentRow {
    int dpi;
    tSegment gray[3];
    tSegment color[3];
};

struct tSubSegmentRow {
    int dpi;
    int firstSub;   // segment 0, sub-segment 0
    int lastSub;    // last segment, last sub-segment
    int other;
    bool strict;    // a pair outside the sensor fails instead of answering `other`
};

struct tGapRow {
    int dpi;
    int length;     // sub-segment length L
    int gap;        // G
    int pixels;     // P
    int step;       // every joint (1) or every second joint (2)
};

enum class eCell : uint8_t { Range, NoneZero, None, Fails, False, Computed };

struct tAreaCell {
    eCell kind;
    int first[3];  // first camera, middle cameras, last camera
    int last[3];
};

struct tCisAreaRow {
    int dpi;
    tAreaCell cells[kNrAreaTypes + 1];  // index area + 1
};

struct tRange {
    int first;
    int last;
};

struct tCcdAreaRow {
    int baseDpi;  // the ranges; doubled at twice this resolution
    tRange imFirst, imMiddle, imLast, kpLeft, kpRight, ccdBlack;
};

struct tLayoutRow {
    eModelId id;
    std::span<const tSegmentRow> segmentsEven;  // CIS: even cameras (all cameras when odd is empty)
    std::span<const tSegmentRow> segmentsOdd;
    std::span<const tSubSegmentRow> subSegments;
    std::span<const tGapRow> gaps;
    std::span<const tCisAreaRow> cisAreas;
    const tCcdAreaRow* ccdAreas;
    std::span<const tDpiValue> areaToFixStart;  // start of the range per dpi
    std::span<const tDpiValue> areaToFixNr;
    bool drumelAreas;  // image and reference areas computed from the camera's real pixels
};

const tIdentityRow& Identity(eModelId id);
const tAddListRow& AddList(eModelId id);
const tSwitchRow& Switches(eModelId id);
const tRuleRow& Rules(eModelId id);
const tLayoutRow& Layout(eModelId id);

std::span<const tIdentityRow> IdentityTable();
std::span<const tAddListRow> AddListTable();
std::span<const tSwitchRow> SwitchTable();
std::span<const tRuleRow> RuleTable();
std::span<const tLayoutRow> LayoutTable();

// Value of a dpi -> value list, or `otherwise`.
int Lookup(std::span<const tDpiValue> list, int dpi, int otherwise);
// Vertical resolution rule of the Oskin manager.
std::span<const tDpiLimit> OskinRestrictedY();
// Value of a threshold list, -1 above the last limit.
int LookupLimit(std::span<const tDpiLimit> list, int dpi);

}  // namespace pipral::tables
