// A plug-in built apart from the worker, against the published parameter
// records only, as a plug-in author builds one: each item takes a record as
// its host object, the way a plug-in proxy task hands it over, and echoes
// fields of the head and of the tail into the host data (a
// std::vector<std::string>), one "field=value" text each.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fidello/TaskParamRecords.h"
#include "plugins/BaseTestItem.h"

namespace {

using namespace qln::worker;
using Echo = std::vector<std::string>;

// Streams the value with default formatting, so a floating-point field keeps six significant
// digits: 0.1234567 becomes "0.123457". A test that compares echoes must expect the rounded text.
template <class T>
std::string Text(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Chosen over the template for an exact bool. A flag stored as an integer goes through the
// template and keeps its number, so 2 prints as "2".
std::string Text(bool value) { return value ? "1" : "0"; }

std::string Text(const std::vector<int32_t>& list) {
    std::string text;
    // The comma goes in only once there is text before it: 1, 2, 3 gives "1,2,3", and an empty
    // list gives an empty text.
    for (int32_t v : list) text += (text.empty() ? "" : ",") + Text(v);
    return text;
}

// The key is the field expression exactly as written at the call, so renaming a field in a record
// also changes its echoed key. The macro appends to whatever is called out in the calling
// function.
#define QLN_ECHO(record, field) out.push_back(#field "=" + Text((record).field))

void EchoHead(const TaskParamRecord& r, Echo& out) {
    QLN_ECHO(r, OutputFolder);
    QLN_ECHO(r, SaveScans);
    QLN_ECHO(r, LoadPath);
    // Written by hand because the value comes from a call; the macro would make the key
    // "Sheet.GetPartNumber()".
    out.push_back("Sheet=" + r.Sheet.GetPartNumber());
    QLN_ECHO(r, Value);
}

// The tail of the plain head record, which adds nothing. Overloads are chosen by static type, so a
// record derived from TaskParamRecord without an overload of its own would compile and land here
// silently, losing its tail.
void EchoTail(const TaskParamRecord&, Echo&) {}
void EchoTail(const AlignmentParamRecord& r, Echo& out) {
    QLN_ECHO(r, LimitDPI);
    QLN_ECHO(r, CheckDPIMode);
    QLN_ECHO(r, LimitStitching);
    QLN_ECHO(r, ScanSpeed);
}
void EchoTail(const DeltaEParamRecord& r, Echo& out) { QLN_ECHO(r, CheckDPIMode); }
void EchoTail(const QrCodeParamRecord& r, Echo& out) { QLN_ECHO(r, URL); }
void EchoTail(const A2CISPositionParamRecord& r, Echo& out) {
    QLN_ECHO(r, ScanResolution);
    QLN_ECHO(r, Wizard);
    QLN_ECHO(r, Step3_Turn);
    QLN_ECHO(r, RecheckDuration);
}
void EchoTail(const WavelengthParamRecord& r, Echo& out) {
    QLN_ECHO(r, SaveSpectrometerFiles);
    QLN_ECHO(r, LightLevelBlue);
    QLN_ECHO(r, Bins.size());
    // The first bin exists only in a filled list. An empty one echoes "Bins.size()=0" and no
    // "Bins[0]" keys, so the number of texts varies with the record.
    if (!r.Bins.empty()) {
        QLN_ECHO(r, Bins[0].Name);
        QLN_ECHO(r, Bins[0].LowPeak1);
    }
    QLN_ECHO(r, WriteDbRecord);
}
void EchoTail(const ScalingParamRecord& r, Echo& out) {
    QLN_ECHO(r, LimitDPI);
    QLN_ECHO(r, CheckDPIMode);
}
void EchoTail(const CameraAdjustmentParamRecord& r, Echo& out) {
    QLN_ECHO(r, LiftErrorCorrectionFactor);
    QLN_ECHO(r, CameraMotorForwardResponseLimit_msec);
    QLN_ECHO(r, LogVerticalAlignmentToCsvFile);
    QLN_ECHO(r, DisableAutoRequestOapPositioning);
    // Index 7 needs at least eight elements in both arrays of Results.
    QLN_ECHO(r, Results.m_iEndState[7]);
    QLN_ECHO(r, Results.m_bEndValuePassed[7]);
    QLN_ECHO(r, UseFloatingOap);
    QLN_ECHO(r, UseSimpleScanWidthCalculation);
}
void EchoTail(const FocusParamRecord& r, Echo& out) {
    QLN_ECHO(r, LimitCamera);
    QLN_ECHO(r, LimitMtf);
    QLN_ECHO(r, NoMotorMovement);
    QLN_ECHO(r, CheckDPIMode);
}
void EchoTail(const VibrationParamRecord& r, Echo& out) { QLN_ECHO(r, LimitDPI); }
void EchoTail(const GridScalingParamRecord& r, Echo& out) {
    QLN_ECHO(r, XAxisMax_Limit);
    QLN_ECHO(r, LineCurvature_Limit);
    QLN_ECHO(r, ScanResolution);
    QLN_ECHO(r, CalcResolutionCorrectionFactor);
    // Only whether it is set goes out, as "set" or "none"; the value itself is never printed.
    out.push_back(std::string("CompanionTask=") + (r.CompanionTask ? "set" : "none"));
}
void EchoTail(const MediaMovementParamRecord& r, Echo& out) {
    // The key follows the record's own spelling: CheckDpiMode here, but CheckDPIMode in the
    // scaling and focus records.
    QLN_ECHO(r, CheckDpiMode);
    QLN_ECHO(r, ScanSpeed);
    QLN_ECHO(r, FocusCheckLimit);
    QLN_ECHO(r, LauncherText);
}
void EchoTail(const VisualImageQualityParamRecord& r, Echo& out) {
    QLN_ECHO(r, XOffset_Inch);
    QLN_ECHO(r, Resolution);
    QLN_ECHO(r, CFC_Use);
    QLN_ECHO(r, DPIMode);
}
void EchoTail(const YcmScalingParamRecord& r, Echo& out) {
    QLN_ECHO(r, CheckDpiMode);
    QLN_ECHO(r, ScanSpeed);
    QLN_ECHO(r, MediaWidth_inch);
    QLN_ECHO(r, FocusCheckLimit);
}
void EchoTail(const CheckVisuallyParamRecord& r, Echo& out) {
    QLN_ECHO(r, BlackPoint);
    QLN_ECHO(r, StartText);
}
void EchoTail(const CheckSoundParamRecord& r, Echo& out) { QLN_ECHO(r, ContScanning); }
void EchoTail(const CheckUSB3ParamRecord& r, Echo& out) {
    QLN_ECHO(r, AutoRun);
    QLN_ECHO(r, Times4Mb);
    QLN_ECHO(r, AlwaysUseError);
}
// Both texts are echoed whatever TextCount says, so a count of 1 still yields a "Texts[1]" entry.
void EchoTail(const UserConfirmParamRecord& r, Echo& out) {
    QLN_ECHO(r, TextCount);
    QLN_ECHO(r, Texts[0]);
    QLN_ECHO(r, Texts[1]);
}
void EchoTail(const A2LightPathParamRecord& r, Echo& out) {
    QLN_ECHO(r, Scanline_Tilt_Limit);
    QLN_ECHO(r, KPlateRangePixels);
    QLN_ECHO(r, SWU);
    QLN_ECHO(r, SWU_Centering_Limit);
}
void EchoTail(const A2FirstLineParamRecord& r, Echo& out) { QLN_ECHO(r, Offset_inch); }
void EchoTail(const CombinedA2VibrationParamRecord& r, Echo& out) {
    QLN_ECHO(r, YAxisLimit_Pix);
    QLN_ECHO(r, YAxisIgnoreSpikesCount);
    QLN_ECHO(r, SlantLineSegmentLimit_Rest);
    QLN_ECHO(r, ScanUntillError);
}
void EchoTail(const A2VibrationParamRecord& r, Echo& out) {
    QLN_ECHO(r, YAxisLimit_Pix);
    QLN_ECHO(r, XAxisLimit_Pix);
    QLN_ECHO(r, IgnoreSpikesCount);
}
void EchoTail(const A2StarParamRecord& r, Echo& out) {
    QLN_ECHO(r, SegmentLimit_0);
    QLN_ECHO(r, SegmentLimit_Rest);
}

#undef QLN_ECHO

// One item class serves all records: Record fixes both the type the host object is cast to and, at
// compile time, the EchoTail overload that runs.
template <class Record>
class Probe : public BaseTestItem3 {
public:
    explicit Probe(std::string name) : m_name(std::move(name)) {}
    // Each call makes a new string and the item keeps no pointer to it, so releasing it falls to
    // the caller.
    std::string* GetName() override { return new std::string(m_name); }
    QlnResult Run(int) override
    {
        // Neither cast is checked at run time. The host must pass exactly the Record registered
        // under this item's name, and an Echo as host data; another type would be read with the
        // wrong layout.
        const auto* record = static_cast<const Record*>(m_pHostObject);
        auto* out = static_cast<Echo*>(m_pHostData);
        // Returns 1 before anything is written. On success the texts are appended, head first, and
        // entries already in the vector stay.
        if (!record || !out) return 1;
        EchoHead(*record, *out);
        EchoTail(*record, *out);
        return 0;
    }

private:
    std::string m_name;
};

// The list takes ownership of the new item, and the name is copied into it.
template <class Record>
void Add(CTestItemList& list, const char* name)
{
    list.AddTail(std::make_unique<Probe<Record>>(name));
}

}  // namespace

// C linkage keeps the symbol name unmangled, so a host can look it up by this exact spelling.
extern "C" CTestItemList* MakeInstanceOfDerrivedClass()
{
    // The list is returned as a raw pointer and nothing here keeps or deletes it.
    auto* list = new CTestItemList;
    // The name is all that tells a host which record to pass, so name and type must change
    // together.
    Add<ScalingParamRecord>(*list, "Scaling");
    Add<CameraAdjustmentParamRecord>(*list, "CameraAdjustment");
    Add<FocusParamRecord>(*list, "Focus");
    Add<VibrationParamRecord>(*list, "Vibration");
    Add<GridScalingParamRecord>(*list, "GridScaling");
    Add<MediaMovementParamRecord>(*list, "MediaMovement");
    Add<VisualImageQualityParamRecord>(*list, "VisualImageQuality");
    Add<YcmScalingParamRecord>(*list, "YcmScaling");
    Add<CheckVisuallyParamRecord>(*list, "CheckVisually");
    Add<CheckSoundParamRecord>(*list, "CheckSound");
    Add<CheckUSB3ParamRecord>(*list, "CheckUSB3");
    Add<UserConfirmParamRecord>(*list, "UserConfirm");
    Add<A2LightPathParamRecord>(*list, "A2LightPath");
    Add<A2FirstLineParamRecord>(*list, "A2FirstLine");
    Add<CombinedA2VibrationParamRecord>(*list, "CombinedA2Vibration");
    Add<A2VibrationParamRecord>(*list, "A2Vibration");
    Add<A2StarParamRecord>(*list, "A2Star");
    Add<AlignmentParamRecord>(*list, "Alignment");
    Add<DeltaEParamRecord>(*list, "DeltaE");
    Add<QrCodeParamRecord>(*list, "QrCode");
    Add<A2CISPositionParamRecord>(*list, "A2CISPosition");
    Add<WavelengthParamRecord>(*list, "Wavelength");
    // Uses the bare head record, so its echo is just the five head entries, OutputFolder to Value.
    Add<TaskParamRecord>(*list, "SetModel");
    return list;
}
