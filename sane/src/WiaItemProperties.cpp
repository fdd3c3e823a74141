// The driver object's property tables of its two items, their validation
// and the hand-over of the scan settings to the scanner access object.
#include <algorithm>
#include <new>

#include "qlnsane/DriverTrace.h"
#include "qlnsane/WiaDriver.h"

namespace qln::sane {
namespace {

// Sets the type tag together with the matching member. Code that holds a PropVariant picks the
// member by vt, so the two must agree. The three helpers after this one keep the same rule for
// their types.
PropVariant Long(std::int32_t value) {
  PropVariant v;
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

PropVariant Unsigned(std::uint32_t value) {
  PropVariant v;
  v.vt = VT_UI4;
  v.ulVal = value;
  return v;
}

// A null pointer becomes an empty string, so a scanner that gives no firmware version still yields
// a valid text property.
PropVariant Text(const char* value) {
  PropVariant v;
  v.vt = VT_BSTR;
  v.bstrVal = value != nullptr ? value : "";
  return v;
}

PropVariant Clsid(const Guid& value) {
  PropVariant v;
  v.vt = VT_CLSID;
  v.puuid = value;
  return v;
}

// The vt argument has to match the type of the value it is paired with in Add, because the default
// describes a 32-bit signed number. Text therefore goes with VT_BSTR, Unsigned with VT_UI4 and
// Clsid with VT_CLSID.
WiaPropertyInfo ReadOnly(std::uint16_t vt = VT_I4) {
  WiaPropertyInfo info;
  info.access = kAccessReadOnly;
  info.valid.nominal.vt = vt;
  return info;
}

// Takes the nominal value between the two bounds, not last: Range(0, 1, 50, 1) allows 0 to 50 and
// names 1 as the nominal value.
WiaPropertyInfo Range(std::int32_t minimum, std::int32_t nominal, std::int32_t maximum, std::int32_t step) {
  WiaPropertyInfo info;
  info.access = kAccessRange;
  info.valid.minimum = Long(minimum);
  info.valid.nominal = Long(nominal);
  info.valid.maximum = Long(maximum);
  info.valid.step = Long(step);
  return info;
}

WiaPropertyInfo RangeOf(const PropertyRange& r) { return Range(r.minimum, r.nominal, r.maximum, r.step); }

// Copies the values, so the result does not depend on the source array afterwards. A null array or
// a count of zero gives an empty list, and whether the nominal value is among the entries is not
// checked.
WiaPropertyInfo List(const ValueList<std::int32_t>& list, std::int32_t nominal) {
  WiaPropertyInfo info;
  info.access = kAccessList;
  info.valid.nominal = Long(nominal);
  for (std::int32_t i = 0; list.items != nullptr && i < list.count; ++i) info.valid.list.push_back(Long(list.items[i]));
  return info;
}

// The access mode is a parameter because both fixed and writable flag properties use this helper.
// validBits is the mask of bits a value may contain, kept apart from the nominal value.
WiaPropertyInfo Flags(std::uint32_t access, std::int32_t nominal, std::uint32_t validBits) {
  WiaPropertyInfo info;
  info.access = access;
  info.valid.nominal = Long(nominal);
  info.valid.validBits = validBits;
  return info;
}

// Appends one property to four parallel vectors, where the same index must mean the same property.
// A push_back that throws part way leaves them with different lengths, which is why both builders
// throw away the whole table when they catch bad_alloc.
void Add(WiaPropertyTable& table, std::uint32_t id, const char* name, PropVariant value, WiaPropertyInfo info) {
  // Only a missing type is filled in from the value. A type that the helper building the info has
  // already set is left as it is.
  info.valid.nominal.vt = info.valid.nominal.vt == VT_EMPTY ? value.vt : info.valid.nominal.vt;
  table.piPropIDs.push_back(id);
  table.pszPropNames.push_back(name);
  table.pvPropVars.push_back(std::move(value));
  table.pPropInfos.push_back(std::move(info));
}

// Only writes to the trace, first the message with the code and then the text of the error. The
// caller still has to return hr itself.
void TraceFailure(const char* text, HRESULT hr) {
  DriverTrace::Trace(text, hr, kTraceErrors);
  DriverTrace::TraceErrorText(hr);
}

}  // namespace

// Fills m_RootItemInitInfo from a fresh query of the scanner. The table is only a staging area:
// drvInitItemProperties passes it to the service and then empties it. Without a scanner object the
// result is E_FAIL.
HRESULT CCQlnWiaDriver::BuildRootItemProperties() {
  CallTrace trace("CCQlnWiaDriver::BuildRootItemProperties");
  // The number comes from a constant and is traced before anything is built, so it does not show
  // how many entries the table really gets.
  DriverTrace::Trace("CMicroDriverAPI::BuildRootItemProperties, Number of Properties = ",
                     static_cast<std::int32_t>(kRootPropertyCount), kTraceInfo);
  RootPropertyInfo r;
  const HRESULT hr = m_scanner ? m_scanner->GetRootPropertyInfo(r) : E_FAIL;
  if (Failed(hr)) {
    TraceFailure("BuildRootItemProperties, FakeScanner_GetRootPropertyInfo failed", hr);
    return hr;
  }
  // Has to run before the table is filled, because the Preview entry copies its allowed values out
  // of m_previewModes.
  HRESULT built = BuildSupportedPreviewModes();
  if (Failed(built)) {
    DriverTrace::Trace("BuildRootItemProperties, memory allocation failed", built, kTraceErrors);
    return built;
  }
  // Switches on the CheckADFStatus step of drvValidateItemProperties. It is set once the scanner
  // has answered, and it stays set when the table is deleted.
  m_feederCapable = 1;
  try {
    WiaPropertyTable& t = m_RootItemInitInfo;
    // Starts from an empty table. Without this, a second initialisation would append every
    // property again under the same identifiers.
    t = {};
    Add(t, WIA_DPS_HORIZONTAL_BED_SIZE, "Horizontal Bed Size", Long(r.bedWidth), ReadOnly());
    Add(t, WIA_DPS_VERTICAL_BED_SIZE, "Vertical Bed Size", Long(r.bedHeight), ReadOnly());
    Add(t, WIA_IPA_ACCESS_RIGHTS, "Access Rights", Unsigned(WIA_ITEM_RW), ReadOnly(VT_UI4));
    Add(t, WIA_DPS_OPTICAL_XRES, "Horizontal Optical Resolution", Long(r.opticalXResolution), ReadOnly());
    Add(t, WIA_DPS_OPTICAL_YRES, "Vertical Optical Resolution", Long(r.opticalYResolution), ReadOnly());
    Add(t, WIA_DPA_FIRMWARE_VERSION, "Firmware Version", Text(r.firmwareVersion), ReadOnly(VT_BSTR));
    Add(t, WIA_IPA_ITEM_FLAGS, "Item Flags", Long(kRootItemFlags), Flags(kAccessFlagRead, kRootItemFlags, kRootItemFlags));
    Add(t, WIA_DPS_MAX_SCAN_TIME, "Max Scan Time", Long(r.maxScanTime), ReadOnly());
    Add(t, WIA_DPS_PREVIEW, "Preview", Long(WIA_FINAL_SCAN), List(m_previewModes, WIA_FINAL_SCAN));
    Add(t, WIA_DPS_SHOW_PREVIEW_CONTROL, "Show preview control", Long(WIA_SHOW_PREVIEW_CONTROL), ReadOnly());
    // The feeder's properties are always there.
    Add(t, WIA_DPS_HORIZONTAL_SHEET_FEED_SIZE, "Horizontal Sheet Feed Size", Long(r.sheetFeedWidth), ReadOnly());
    Add(t, WIA_DPS_MIN_HORIZONTAL_SHEET_FEED_SIZE, "Minimum Horizontal Sheet Feed Size", Long(r.minSheetFeedWidth),
        ReadOnly());
    Add(t, WIA_DPS_MIN_VERTICAL_SHEET_FEED_SIZE, "Minimum Vertical Sheet Feed Size", Long(r.minSheetFeedHeight),
        ReadOnly());
    Add(t, WIA_DPS_VERTICAL_SHEET_FEED_SIZE, "Vertical Sheet Feed Size", Long(r.sheetFeedHeight), ReadOnly());
    Add(t, WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES, "Document Handling Capabilities",
        Long(r.documentHandlingCapabilities),
        Flags(kAccessFlagRead, r.documentHandlingCapabilities, static_cast<std::uint32_t>(r.documentHandlingCapabilities)));
    Add(t, WIA_DPS_DOCUMENT_HANDLING_STATUS, "Document Handling Status", Long(r.documentHandlingStatus),
        Flags(kAccessFlagRead, r.documentHandlingStatus, static_cast<std::uint32_t>(r.documentHandlingStatus)));
    Add(t, WIA_DPS_DOCUMENT_HANDLING_SELECT, "Document Handling Select", Long(FLATBED),
        Flags(kAccessFlagWrite, FLATBED, FLATBED));
    // One page is the nominal value and the scanner supplies the upper bound. UpdateValidPages
    // later narrows this range according to the media type and format of the child item.
    Add(t, WIA_DPS_PAGES, "Pages", Long(1), Range(0, 1, r.pageMaximum, 1));
    Add(t, WIA_DPS_SHEET_FEEDER_REGISTRATION, "Sheet Feeder Registration", Long(r.sheetFeederRegistration), ReadOnly());
    Add(t, WIA_DPS_HORIZONTAL_BED_REGISTRATION, "Horizontal Bed Registration", Long(r.horizontalBedRegistration),
        ReadOnly());
    Add(t, WIA_DPS_VERTICAL_BED_REGISTRATION, "Vertical Bed Registration", Long(r.verticalBedRegistration), ReadOnly());
  } catch (const std::bad_alloc&) {
    // The vectors report lack of memory by throwing, while callers of this method expect an
    // HRESULT. The exception is turned into a code here, after the half-filled table and its lists
    // are dropped.
    DriverTrace::Trace("BuildRootItemProperties, memory allocation failed", E_OUTOFMEMORY, kTraceErrors);
    DeleteRootItemProperties();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Builds the table of the image item in three stages: query the scanner, build the value lists,
// then derive the defaults. The defaults must agree with each other, since the service receives
// them as one set: full bed, first listed resolution, 8-bit greyscale, BMP extension.
HRESULT CCQlnWiaDriver::BuildChildItemProperties() {
  CallTrace trace("CCQlnWiaDriver::BuildChildItemProperties");
  RootPropertyInfo r;
  HRESULT hr = m_scanner ? m_scanner->GetRootPropertyInfo(r) : E_FAIL;
  if (Failed(hr)) {
    TraceFailure("BuildChildItemProperties, FakeScanner_GetRootPropertyInfo failed", hr);
    return hr;
  }
  TopPropertyInfo top;
  // m_scanner can be used without another test here, because a missing scanner has already led to
  // E_FAIL and a return.
  hr = m_scanner->GetTopPropertyInfo(top);
  if (Failed(hr)) {
    TraceFailure("BuildChildItemProperties, FakeScanner_GetTopPropertyInfo failed", hr);
    return hr;
  }
  // The lists the table takes, built again after an earlier hand-over.
  HRESULT (CCQlnWiaDriver::*const builds[])() = {
      &CCQlnWiaDriver::BuildSupportedFormats,   &CCQlnWiaDriver::BuildSupportedDataTypes,
      &CCQlnWiaDriver::BuildSupportedTYMED,     &CCQlnWiaDriver::BuildSupportedCompressions,
      &CCQlnWiaDriver::BuildInitialFormats,     &CCQlnWiaDriver::BuildSupportedResolutions};
  // Stops at the first list that fails. Lists built before it are not released here but by
  // DeleteChildItemProperties, which drvInitItemProperties also calls after a failed build.
  for (auto build : builds) {
    hr = (this->*build)();
    if (Failed(hr)) {
      DriverTrace::Trace("BuildRootItemProperties, memory allocation failed", hr, kTraceErrors);
      return hr;
    }
  }
  // A scanner that lists no resolution scans at its optical one; both
  // resolution lists then hold that one value.
  std::int32_t fallback = r.opticalXResolution > 0 ? r.opticalXResolution : kFallbackResolution;
  ValueList<std::int32_t> resolutions = m_resolutions;
  // Points the list at the local variable, which works because List copies the values into the
  // table before this method returns. m_resolutions itself stays empty.
  if (resolutions.count == 0) resolutions = {1, &fallback};
  // The first entry becomes the default resolution, so the order of the scanner's list matters.
  // The line before guarantees that at least one entry exists.
  const std::int32_t R = resolutions.items[0];
  const std::int32_t W = r.bedWidth;
  const std::int32_t H = r.bedHeight;
  // The bed size is in thousandths of an inch, so resolution times size divided by 1000 gives
  // pixels: 300 dpi on a bed of 8500 gives 2550. The product is formed in 64 bits because it can
  // exceed 32 bits before the division. A fraction of a pixel is cut off.
  const std::int32_t X = static_cast<std::int32_t>(std::int64_t{R} * W / 1000);
  const std::int32_t Y = static_cast<std::int32_t>(std::int64_t{R} * H / 1000);
  const bool colour = ColourCapable();
  try {
    WiaPropertyTable& t = m_ChildItemInitInfo;
    t = {};
    // Both directions get the same list and the same default. The extents below are computed from
    // this R, so a different default here would no longer match them.
    Add(t, WIA_IPS_XRES, "Horizontal Resolution", Long(R), List(resolutions, R));
    Add(t, WIA_IPS_YRES, "Vertical Resolution", Long(R), List(resolutions, R));
    Add(t, WIA_IPS_XEXTENT, "Horizontal Extent", Long(X), Range(1, X, X, 1));
    Add(t, WIA_IPS_YEXTENT, "Vertical Extent", Long(Y), Range(1, Y, Y, 1));
    // Positions count from zero, so the last valid one is one less than the extent: with 2550
    // pixels per line it is 2549.
    Add(t, WIA_IPS_XPOS, "Horizontal Start Position", Long(0), Range(0, 0, X - 1, 1));
    Add(t, WIA_IPS_YPOS, "Vertical Start Position", Long(0), Range(0, 0, Y - 1, 1));
    // Greyscale goes with the depth of 8, the one channel and the 8 bits per channel further down.
    // Changing this default means changing those three as well, in line with UpdateValidDepth and
    // CheckDataType.
    Add(t, WIA_IPA_DATATYPE, "Data Type", Long(WIA_DATA_GRAYSCALE), List(m_dataTypes, WIA_DATA_GRAYSCALE));
    Add(t, WIA_IPA_DEPTH, "Bits Per Pixel", Long(8), ReadOnly());
    Add(t, WIA_IPS_BRIGHTNESS, "Brightness", Long(top.brightness.nominal), RangeOf(top.brightness));
    Add(t, WIA_IPS_CONTRAST, "Contrast", Long(top.contrast.nominal), RangeOf(top.contrast));
    // The low bits of the mask are the image types and the high bits the size and quality wishes.
    // Colour is the lowest bit, so a scanner without colour gets the mask ending in 6 instead of
    // 7, which leaves greyscale and text.
    Add(t, WIA_IPS_CUR_INTENT, "Current Intent", Long(WIA_INTENT_NONE),
        Flags(kAccessFlagWrite, WIA_INTENT_NONE, colour ? 0x30007u : 0x30006u));
    // Repeats the horizontal extent, as the default area is the full width of the bed. The number
    // of lines does the same with the vertical extent.
    Add(t, WIA_IPA_PIXELS_PER_LINE, "Pixels Per Line", Long(X), ReadOnly());
    Add(t, WIA_IPA_NUMBER_OF_LINES, "Number of Lines", Long(Y), ReadOnly());
    // Needs at least one entry in m_initialFormats. The first entry serves as preferred format, as
    // current format and as nominal value of the format list, so the three start out equal.
    Add(t, WIA_IPA_PREFERRED_FORMAT, "Preferred Format", Clsid(m_initialFormats.items[0]), ReadOnly(VT_CLSID));
    Add(t, WIA_IPA_ITEM_SIZE, "Item Size", Long(0), ReadOnly());
    Add(t, WIA_IPS_THRESHOLD, "Threshold", Long(top.threshold.nominal), RangeOf(top.threshold));
    // Built by hand because List only handles 32-bit numbers, while formats are identified by
    // GUIDs.
    WiaPropertyInfo formats;
    formats.access = kAccessList;
    formats.valid.nominal = Clsid(m_initialFormats.items[0]);
    for (std::int32_t i = 0; i < m_initialFormats.count; ++i) formats.valid.list.push_back(Clsid(m_initialFormats.items[i]));
    Add(t, WIA_IPA_FORMAT, "Format", Clsid(m_initialFormats.items[0]), std::move(formats));
    // Must suit the first initial format. CheckPreferredFormat writes the same text again when one
    // of the two BMP formats is chosen.
    Add(t, WIA_IPA_FILENAME_EXTENSION, "Filename extension", Text("BMP"), ReadOnly(VT_BSTR));
    Add(t, WIA_IPA_TYMED, "Media Type", Long(TYMED_CALLBACK), List(m_tymed, TYMED_CALLBACK));
    Add(t, WIA_IPA_CHANNELS_PER_PIXEL, "Channels Per Pixel", Long(1), ReadOnly());
    Add(t, WIA_IPA_BITS_PER_CHANNEL, "Bits Per Channel", Long(8), ReadOnly());
    Add(t, WIA_IPA_PLANAR, "Planar", Long(WIA_PACKED_PIXEL), ReadOnly());
    Add(t, WIA_IPA_BYTES_PER_LINE, "Bytes Per Line", Long(0), ReadOnly());
    Add(t, WIA_IPA_BUFFER_SIZE, "Buffer Size", Long(top.minBufferSize), ReadOnly());
    Add(t, WIA_IPA_ACCESS_RIGHTS, "Access Rights", Long(WIA_ITEM_RW), ReadOnly());
    Add(t, WIA_IPA_COMPRESSION, "Compression", Long(WIA_COMPRESSION_NONE), List(m_compressions, WIA_COMPRESSION_NONE));
    Add(t, WIA_IPA_ITEM_FLAGS, "Item Flags", Long(kImageItemFlags),
        Flags(kAccessFlagRead, kImageItemFlags, kImageItemFlags));
    Add(t, WIA_IPS_PHOTOMETRIC_INTERP, "Photometric Interpretation", Long(WIA_PHOTO_WHITE_1), ReadOnly());
    Add(t, WIA_IPS_WARM_UP_TIME, "Lamp Warm up Time", Long(top.lampWarmUpMs), ReadOnly());
  } catch (const std::bad_alloc&) {
    DriverTrace::Trace("BuildRootItemProperties, memory allocation failed", E_OUTOFMEMORY, kTraceErrors);
    DeleteChildItemProperties();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Empties the table and releases the lists it was built from. The next initialisation builds both
// again.
void CCQlnWiaDriver::DeleteRootItemProperties() {
  m_RootItemInitInfo = {};
  ReleaseRootLists();
}

void CCQlnWiaDriver::DeleteChildItemProperties() {
  m_ChildItemInitInfo = {};
  ReleaseChildLists();
}

// Called at initialisation and again in each validation of a child item that gets this far, so the
// size goes back to zero after settings change.
HRESULT CCQlnWiaDriver::SetItemSize(WiaPropertyStore* service, WiaDrvItem* item) {
  CallTrace trace("CCQlnWiaDriver::SetItemSize");
  if (service == nullptr || item == nullptr) return E_INVALIDARG;
  // The size is not known before the scan.
  const HRESULT hr = service->wiasWritePropLong(item, WIA_IPA_ITEM_SIZE, 0);
  if (Failed(hr)) TraceFailure("SetItemSize, wiasWritePropLong Failed to read WIA_IPA_ITEM_SIZE", hr);
  return hr;
}

HRESULT CCQlnWiaDriver::drvInitItemProperties(WiaPropertyStore* service, WiaDrvItem* item, std::int32_t /*flags*/,
                                              std::int32_t* deviceError) {
  CallTrace trace("CCQlnWiaDriver::drvInitItemProperties");
  if (service == nullptr || item == nullptr || deviceError == nullptr) return E_INVALIDARG;
  *deviceError = 0;
  std::int32_t itemFlags = 0;
  HRESULT hr = service->wiasGetDrvItem(item, &itemFlags);
  if (Failed(hr)) {
    TraceFailure("drvInitItemProperties, wiasGetDrvItem failed", hr);
    return hr;
  }
  const bool isRoot = (itemFlags & WiaItemTypeRoot) != 0;
  // A reference to the member, not a copy: the build call on the next line fills the very table
  // that t names.
  WiaPropertyTable& t = isRoot ? m_RootItemInitInfo : m_ChildItemInitInfo;
  hr = isRoot ? BuildRootItemProperties() : BuildChildItemProperties();
  if (Failed(hr)) {
    TraceFailure(isRoot ? "drvInitItemProperties, BuildRootItemProperties failed"
                        : "drvInitItemProperties, BuildChildItemProperties failed",
                 hr);
  }
  // The size and first entry of the table after its names or values failed.
  auto traceFirst = [&]() {
    DriverTrace::Trace(isRoot ? "drvInitItemProperties, m_NumRootItemPropeties = "
                              : "drvInitItemProperties, m_NumItemPropeties = ",
                       static_cast<std::int32_t>(t.Count()), kTraceInfo);
    // A failed build or an empty table has no entry 0, and the traces below index all the vectors
    // there.
    if (t.Empty()) return;
    DriverTrace::TraceWide(isRoot ? "drvInitItemProperties, m_RootItemInitInfo.pszPropNames  = %s"
                                  : "drvInitItemProperties, m_ChildItemInitInfo.pszPropNames  = %s",
                           t.pszPropNames[0], kTraceInfo);
    DriverTrace::Trace("drvInitItemProperties, m_ChildItemInitInfo.piPropIDs   = ",
                       static_cast<std::int32_t>(t.piPropIDs[0]), kTraceInfo);
    // Reads lVal without looking at vt. That fits because the first entry of either table is a
    // Long: the horizontal bed size for the root, the horizontal resolution for the child.
    DriverTrace::Trace(isRoot ? "drvInitItemProperties, m_RootItemInitInfo.pvPropVars   = "
                              : "drvInitItemProperties, m_ChildItemInitInfo.pvPropVars   = ",
                       t.pvPropVars[0].lVal, kTraceInfo);
    DriverTrace::Trace("drvInitItemProperties, m_ChildItemInitInfo.psPropSpec   = ",
                       static_cast<std::int32_t>(t.piPropIDs[0]), kTraceInfo);
  };
  if (Succeeded(hr)) {
    // Names come first, then values, then attributes, and each step runs only if the one before
    // succeeded. The service gets pointers into the table's vectors, so the table must stay
    // unchanged until the last of the three calls returns.
    hr = service->wiasSetItemPropNames(item, t.Count(), t.piPropIDs.data(), t.pszPropNames.data());
    if (Failed(hr)) {
      TraceFailure("drvInitItemProperties, wiasSetItemPropNames failed", hr);
      traceFirst();
    }
  }
  if (Succeeded(hr)) {
    hr = service->wiasWriteMultiple(item, t.Count(), t.piPropIDs.data(), t.pvPropVars.data());
    if (Failed(hr)) {
      TraceFailure("drvInitItemProperties, wiasWriteMultiple failed", hr);
      traceFirst();
    }
  }
  if (Succeeded(hr)) {
    hr = service->wiasSetItemPropAttribs(item, t.Count(), t.piPropIDs.data(), t.pPropInfos.data());
    if (Failed(hr)) TraceFailure("drvInitItemProperties, wiasSetItemPropAttribs failed", hr);
  }
  // Only the image item has an item size; the root table holds no such property.
  if (Succeeded(hr) && !isRoot) {
    hr = SetItemSize(service, item);
    if (Failed(hr)) TraceFailure("drvInitItemProperties, SetItemSize failed", hr);
  }
  // Reached after success and after failure alike, so neither the table nor the lists outlive this
  // call. hr is not touched and still reports the first failure.
  if (isRoot) DeleteRootItemProperties();
  else DeleteChildItemProperties();
  return hr;
}

// Copies the paper source chosen on the root item into m_feederMode and writes the matching
// status. The stored mode changes only if the selection is valid, so a rejected value leaves the
// previous mode in place.
HRESULT CCQlnWiaDriver::CheckADFStatus(WiaPropertyStore& service, WiaDrvItem* item) {
  CallTrace trace("CCQlnWiaDriver::CheckADFStatus");
  WiaDrvItem* root = nullptr;
  if (Failed(service.wiasGetRootItem(item, &root)) || root == nullptr) return E_FAIL;
  std::int32_t select = FLATBED;
  HRESULT hr = service.wiasReadPropLong(root, WIA_DPS_DOCUMENT_HANDLING_SELECT, &select, false);
  if (Failed(hr)) return hr;
  // S_FALSE counts as success but means that no value was read, so the flatbed is assumed.
  if (hr == S_FALSE) select = FLATBED;
  // Compares the whole value and not single bits. A combination such as FEEDER with DUPLEX, 1 + 4
  // = 5, equals neither constant and is rejected.
  if (select == FEEDER) m_feederMode = 1;
  else if (select == FLATBED) m_feederMode = 0;
  else return E_INVALIDARG;
  return service.wiasWritePropLong(item, WIA_DPS_DOCUMENT_HANDLING_STATUS, m_feederMode ? FEED_READY : FLAT_READY);
}

// Only checks the setting and stores nothing. The property belongs to the root item, hence the
// lookup of the root first. A property without a value is accepted.
HRESULT CCQlnWiaDriver::CheckPreview(WiaPropertyStore& service, WiaDrvItem* item) {
  CallTrace trace("CCQlnWiaDriver::CheckPreview");
  WiaDrvItem* root = nullptr;
  if (Failed(service.wiasGetRootItem(item, &root)) || root == nullptr) return E_FAIL;
  std::int32_t preview = 0;
  const HRESULT hr = service.wiasReadPropLong(root, WIA_DPS_PREVIEW, &preview, false);
  if (hr == S_FALSE) return S_OK;
  if (Failed(hr)) return hr;
  switch (preview) {
    case WIA_FINAL_SCAN:
      DriverTrace::Trace("CheckPreview, Set to WIA_FINAL_SCAN", 0, kTraceInfo);
      return S_OK;
    case WIA_PREVIEW_SCAN:
      DriverTrace::Trace("CheckPreview, Set to WIA_PREVIEW_SCAN", 0, kTraceInfo);
      return S_OK;
    default:
      DriverTrace::Trace("CheckPreview, Set to invalid argument = ", preview, kTraceInfo);
      return E_INVALIDARG;
  }
}

// Translates an intent into concrete settings. The low four bits select data type and depth, the
// bits under 0xF0000 the resolution. For example 0x20002 asks for greyscale and best quality,
// which gives a depth of 8 and 300 dpi. If the intent has not changed, nothing is written.
HRESULT CCQlnWiaDriver::CheckIntent(WiaPropertyStore& service, WiaDrvItem* item, WiaPropContext& context) {
  CallTrace trace("CCQlnWiaDriver::CheckIntent");
  WiasChangedValueLong intent;
  HRESULT hr = service.wiasGetChangedValueLong(item, &context, false, WIA_IPS_CUR_INTENT, &intent);
  if (Failed(hr)) {
    TraceFailure("CheckIntent, wiasGetChangedValue (intent) failed", hr);
    return hr;
  }
  if (!intent.bChanged) return S_OK;
  const std::int32_t type = intent.lVal & 0xF;
  // -1 marks that the intent names no image type, in which case data type and depth keep their
  // values.
  std::int32_t dataType = -1, depth = 0;
  switch (type) {
    case 0:
      break;
    case WIA_INTENT_IMAGE_TYPE_COLOR:
      dataType = WIA_DATA_COLOR, depth = 24;
      break;
    case WIA_INTENT_IMAGE_TYPE_GRAYSCALE:
      dataType = WIA_DATA_GRAYSCALE, depth = 8;
      break;
    case WIA_INTENT_IMAGE_TYPE_TEXT:
      dataType = WIA_DATA_THRESHOLD, depth = 1;
      break;
    default:
      DriverTrace::Trace("CheckIntent, unknown intent (TYPE)", type, kTraceErrors);
      return E_INVALIDARG;
  }
  if (dataType >= 0) {
    hr = service.wiasWritePropLong(item, WIA_IPA_DATATYPE, dataType);
    // The depth is written only after a plain S_OK. An S_FALSE from the first write skips it and
    // is not treated as an error by the next line.
    if (hr == S_OK) hr = service.wiasWritePropLong(item, WIA_IPA_DEPTH, depth);
    if (Failed(hr)) return hr;
  }
  const std::int32_t size = intent.lVal & 0xF0000;
  std::int32_t dpi = 0;
  // The wishes exclude each other here: both bits together give 0x30000, which matches no case and
  // ends in E_INVALIDARG.
  switch (size) {
    case 0:
      return S_OK;
    case WIA_INTENT_MINIMIZE_SIZE:
      dpi = 150;
      break;
    case WIA_INTENT_MAXIMIZE_QUALITY:
      dpi = 300;
      break;
    default:
      DriverTrace::Trace("CheckIntent, unknown intent (SIZE)", size, kTraceErrors);
      return E_INVALIDARG;
  }
  hr = service.wiasWritePropLong(item, WIA_IPS_XRES, dpi);
  if (Succeeded(hr)) hr = service.wiasWritePropLong(item, WIA_IPS_YRES, dpi);
  if (Failed(hr)) return hr;
  // Marks what was just written as changed in the context, because the later steps look there.
  // CheckDataType, for one, acts only on a data type or depth reported as changed.
  for (std::uint32_t id : {WIA_IPS_XRES, WIA_IPS_YRES, WIA_IPA_DATATYPE}) {
    hr = service.wiasSetPropChanged(item, &context, id, true);
    if (Failed(hr)) return hr;
  }
  std::int32_t extent = 0;
  // Pixels per line and number of lines are separate read-only properties that mirror the extents,
  // so they are copied over from the current extents here.
  hr = service.wiasReadPropLong(item, WIA_IPS_YEXTENT, &extent, true);
  if (Failed(hr)) return TraceFailure("CheckIntent, could not read WIA_IPS_YEXTENT", hr), hr;
  hr = service.wiasWritePropLong(item, WIA_IPA_NUMBER_OF_LINES, extent);
  if (Failed(hr)) return TraceFailure("CheckIntent, could not write WIA_IPA_NUMBER_OF_LINES", hr), hr;
  hr = service.wiasReadPropLong(item, WIA_IPS_XEXTENT, &extent, true);
  if (Failed(hr)) return TraceFailure("CheckIntent, could not read WIA_IPS_XEXTENT", hr), hr;
  hr = service.wiasWritePropLong(item, WIA_IPA_PIXELS_PER_LINE, extent);
  if (Failed(hr)) return TraceFailure("CheckIntent, could not write WIA_IPA_PIXELS_PER_LINE", hr), hr;
  return S_OK;
}

// Gives the depth that belongs to a data type, the same pairs CheckIntent writes. An unknown type
// leaves the output untouched. The pointer must not be null.
HRESULT CCQlnWiaDriver::UpdateValidDepth(std::int32_t dataType, std::int32_t* depth) {
  CallTrace trace("CCQlnWiaDriver::UpdateValidDepth");
  switch (dataType) {
    case WIA_DATA_THRESHOLD:
      *depth = 1;
      return S_OK;
    case WIA_DATA_GRAYSCALE:
      *depth = 8;
      return S_OK;
    case WIA_DATA_COLOR:
      *depth = 24;
      return S_OK;
    default:
      DriverTrace::Trace("UpdateValidDepth, unknown data type", dataType, kTraceErrors);
      return E_INVALIDARG;
  }
}

HRESULT CCQlnWiaDriver::CheckDataType(WiaPropertyStore& service, WiaDrvItem* item, WiaPropContext& context) {
  CallTrace trace("CCQlnWiaDriver::CheckDataType");
  WiasChangedValueLong dataType, depth;
  HRESULT hr = service.wiasGetChangedValueLong(item, &context, false, WIA_IPA_DATATYPE, &dataType);
  if (Failed(hr)) return hr;
  // The third argument tells the service to skip validation of the depth when the data type has
  // changed, since the stored depth may still belong to the old type.
  hr = service.wiasGetChangedValueLong(item, &context, dataType.bChanged, WIA_IPA_DEPTH, &depth);
  if (Failed(hr)) return hr;
  if (dataType.bChanged) {
    std::int32_t chosen = 0;
    hr = UpdateValidDepth(dataType.lVal, &chosen);
    if (Failed(hr)) return hr;
    // A depth that was changed along with the data type is kept; otherwise the one that goes with
    // the type is written.
    if (!depth.bChanged) {
      hr = service.wiasWritePropLong(item, WIA_IPA_DEPTH, chosen);
      if (Failed(hr)) return hr;
    }
  }
  // Also runs when only the depth has changed, and then relies on dataType.lVal holding the
  // current type. Channels times bits gives the depth: 1 x 1 for black and white, 1 x 8 for
  // greyscale, 3 x 8 = 24 for colour.
  if (dataType.bChanged || depth.bChanged) {
    std::int32_t channels = 1, bits = 8;
    if (dataType.lVal == WIA_DATA_THRESHOLD) bits = 1;
    else if (dataType.lVal == WIA_DATA_COLOR) channels = 3;
    hr = service.wiasWritePropLong(item, WIA_IPA_CHANNELS_PER_PIXEL, channels);
    if (Succeeded(hr)) hr = service.wiasWritePropLong(item, WIA_IPA_BITS_PER_CHANNEL, bits);
  }
  return hr;
}

// Makes the preferred format follow the chosen one, and the file extension too for the two BMP
// formats. With another format the extension stays as it is.
HRESULT CCQlnWiaDriver::CheckPreferredFormat(WiaPropertyStore& service, WiaDrvItem* item) {
  CallTrace trace("CCQlnWiaDriver::CheckPreferredFormat");
  Guid format;
  HRESULT hr = service.wiasReadPropGuid(item, WIA_IPA_FORMAT, &format, true);
  if (hr != S_OK) {
    DriverTrace::Trace("CheckIntent, could not read WIA_IPA_FORMAT", hr, kTraceErrors);
    // S_FALSE, a format without a value, ends the check without failing the validation, and
    // nothing is written.
    return Failed(hr) ? hr : S_OK;
  }
  if (format == WiaImgFmt_BMP || format == WiaImgFmt_MEMORYBMP) {
    hr = service.wiasWritePropStr(item, WIA_IPA_FILENAME_EXTENSION, "BMP");
    if (Failed(hr)) return hr;
  }
  hr = service.wiasWritePropGuid(item, WIA_IPA_PREFERRED_FORMAT, format);
  if (Failed(hr)) DriverTrace::Trace("CheckPreferredFormat, could not write WIA_IPA_PREFERRED_FORMAT", hr, kTraceErrors);
  return hr;
}

// The page count lives on the root item but depends on the transfer settings of the child, so
// validating the child changes a range on its parent. A file transfer in a format other than BMP
// leaves the range alone.
HRESULT CCQlnWiaDriver::UpdateValidPages(WiaPropertyStore& service, WiaDrvItem* item) {
  CallTrace trace("CCQlnWiaDriver::UpdateValidPages");
  WiaDrvItem* root = nullptr;
  HRESULT hr = service.wiasGetRootItem(item, &root);
  if (Failed(hr) || root == nullptr) return Failed(hr) ? hr : E_FAIL;
  std::int32_t tymed = 0;
  hr = service.wiasReadPropLong(item, WIA_IPA_TYMED, &tymed, true);
  if (hr != S_OK) return Failed(hr) ? hr : S_OK;
  Guid format;
  if (tymed == TYMED_FILE && service.wiasReadPropGuid(item, WIA_IPA_FORMAT, &format, true) == S_OK &&
      format == WiaImgFmt_BMP) {
    // A BMP file holds a single image, so the range shrinks to the value 1. The property is then
    // written as well, because an earlier value could lie outside the new range.
    hr = service.wiasSetValidRangeLong(root, WIA_DPS_PAGES, 1, 1, 1, 1);
    if (Succeeded(hr)) hr = service.wiasWritePropLong(root, WIA_DPS_PAGES, 1);
  } else if (tymed == TYMED_CALLBACK) {
    hr = service.wiasSetValidRangeLong(root, WIA_DPS_PAGES, 0, 1, 1, 1);
  }
  return hr;
}

// Brings dependent properties in line before the service checks the result. Root items get the
// paper source and preview checks; child items go through a chain in which each step builds on
// values written by earlier ones. The first failure ends the call, and values already written by
// then stay written.
HRESULT CCQlnWiaDriver::drvValidateItemProperties(WiaPropertyStore* service, WiaDrvItem* item, std::int32_t /*flags*/,
                                                  std::size_t count, const std::uint32_t* propSpecs,
                                                  std::int32_t* deviceError) {
  CallTrace trace("CCQlnWiaDriver::drvValidateItemProperties");
  if (service == nullptr || item == nullptr || propSpecs == nullptr || deviceError == nullptr) return E_INVALIDARG;
  *deviceError = 0;
  std::int32_t type = 0;
  HRESULT hr = service->wiasGetItemType(item, &type);
  if (Failed(hr)) {
    TraceFailure("drvValidateItemProperties, wiasGetItemType failed", hr);
    return hr;
  }
  WiaPropContext context;
  hr = service->wiasCreatePropContext(count, propSpecs, &context);
  // Frees the context on each of the returns below. It refers to the local context, so it must be
  // declared after it in order to be destroyed first.
  struct ContextRelease {
    WiaPropertyStore& store;
    WiaPropContext& context;
    ~ContextRelease() { store.wiasFreePropContext(&context); }
  } release{*service, context};
  // Traces a failure and passes the result through unchanged, so a call, its message and the test
  // fit into one condition.
  const auto step = [&](HRESULT result, const char* failure) {
    if (Failed(result)) TraceFailure(failure, result);
    return result;
  };
  if ((type & WiaItemTypeRoot) != 0) {
    if (Failed(step(hr, "drvValidateItemProperties, wiasCreatePropContext failed (Root Item)"))) return hr;
    // The feeder check is skipped until BuildRootItemProperties has set the flag.
    if (m_feederCapable != 0 &&
        Failed(hr = step(CheckADFStatus(*service, item), "drvValidateItemProperties, CheckADFStatus failed")))
      return hr;
    if (Failed(hr = step(CheckPreview(*service, item), "drvValidateItemProperties, CheckPreview failed"))) return hr;
    return step(service->wiasValidateItemProperties(item, count, propSpecs),
                "drvValidateItemProperties, wiasValidateItemProperties failed.");
  }
  if (Failed(step(hr, "drvValidateItemProperties, wiasCreatePropContext failed (Child Item)"))) return hr;
  // Must come before CheckDataType and the scan area update, because an intent can replace the
  // data type and both resolutions and mark them as changed.
  if (Failed(hr = step(CheckIntent(*service, item, context), "drvValidateItemProperties, CheckIntent failed")))
    return hr;
  if (Failed(hr = step(CheckDataType(*service, item, context), "drvValidateItemProperties, CheckDataType failed")))
    return hr;
  std::int32_t width = 0, height = 0;
  hr = m_scanner ? m_scanner->GetBedWidthAndHeight(&width, &height) : E_FAIL;
  if (Failed(step(hr, "drvValidateItemProperties, FakeScanner_GetBedWidthAndHeight failed"))) return hr;
  // The bed size limits the scan area. This step follows the intent check so that it works with
  // the resolution that check may have written.
  if (Failed(hr = step(service->wiasUpdateScanRect(item, &context, width, height),
                       "drvValidateItemProperties, wiasUpdateScanRect failed")))
    return hr;
  // Lets the service ask this driver for its formats. The device error of that query is dropped,
  // and only the HRESULT gets back.
  const auto formats = [this](WiaDrvItem* at, std::int32_t* n, WiaFormatInfo** list) {
    std::int32_t error = 0;
    return drvGetWiaFormatInfo(at, 0, n, list, &error);
  };
  if (Failed(hr = step(service->wiasUpdateValidFormat(item, &context, formats),
                       "drvValidateItemProperties, wiasUpdateValidFormat failed")))
    return hr;
  // Runs after the format update, so that the preferred format and the extension are taken from
  // the format as it stands after that step.
  if (Failed(hr = step(CheckPreferredFormat(*service, item), "drvValidateItemProperties, CheckPreferredFormat failed")))
    return hr;
  if (Failed(hr = step(SetItemSize(service, item), "drvValidateItemProperties, SetItemSize failed"))) return hr;
  if (Failed(hr = step(UpdateValidPages(*service, item), "drvValidateItemProperties, UpdateValidPages failed")))
    return hr;
  // Comes last because the steps above change values and valid ranges. An earlier check would
  // judge settings that are about to be replaced.
  return step(service->wiasValidateItemProperties(item, count, propSpecs),
              "drvValidateItemProperties, wiasValidateItemProperties failed.");
}

// Reads ten settings from the store in one call and passes them to the scanner one after another.
// The first setter that does not return S_OK ends the call, and the settings already passed on
// remain in the scanner.
HRESULT CCQlnWiaDriver::drvWriteItemProperties(WiaPropertyStore* service, WiaDrvItem* item, std::int32_t /*flags*/,
                                               void* /*transferContext*/, std::int32_t* deviceError) {
  CallTrace trace("CCQlnWiaDriver::drvWriteItemProperties");
  if (service == nullptr || item == nullptr || deviceError == nullptr) return E_INVALIDARG;
  *deviceError = 0;
  static constexpr std::uint32_t kIds[] = {WIA_IPS_XRES,     WIA_IPS_YRES,       WIA_IPS_XPOS,      WIA_IPS_YPOS,
                                           WIA_IPS_XEXTENT,  WIA_IPS_YEXTENT,    WIA_IPA_DATATYPE,  WIA_IPS_BRIGHTNESS,
                                           WIA_IPS_CONTRAST, WIA_IPS_THRESHOLD};
  // Filled in the order of kIds, so the indexes below depend on that order: 0 and 1 are the
  // resolutions, 2 to 5 the area, 6 the data type, 7 brightness, 8 contrast and 9 the threshold. A
  // new identifier belongs at the end.
  PropVariant v[std::size(kIds)];
  HRESULT hr = service->wiasReadMultiple(item, std::size(kIds), kIds, v);
  // Stricter than Failed: S_FALSE is returned too, and then no setting reaches the scanner.
  if (hr != S_OK) return hr;
  if (!m_scanner) return HR_NOT_READY;
  GenericScanner& s = *m_scanner;
  auto check = [](HRESULT result, const char* failure) {
    if (result != S_OK) TraceFailure(failure, result);
    return result;
  };
  if ((hr = check(s.SetXYResolution(v[0].lVal, v[1].lVal), "ScanItem, Setting x any y resolutions failed")) != S_OK)
    return hr;
  if ((hr = check(s.SetDataType(v[6].lVal), "ScanItem, Setting data type failed")) != S_OK) return hr;
  if ((hr = check(s.SetThreshold(v[9].lVal), "ScanItem, Setting data threshold failed")) != S_OK) return hr;
  if ((hr = check(s.SetIntensity(v[7].lVal), "ScanItem, Setting intensity failed")) != S_OK) return hr;
  if ((hr = check(s.SetContrast(v[8].lVal), "ScanItem, Setting contrast failed")) != S_OK) return hr;
  // Takes position first and extent second, all in pixels. These numbers only have a meaning at a
  // given resolution, which was set at the start.
  if ((hr = check(s.SetSelectionArea(v[2].lVal, v[3].lVal, v[4].lVal, v[5].lVal),
                  "ScanItem, Setting selection area (extents) failed")) != S_OK)
    return hr;
  return S_OK;
}

// Only the pointers are checked and the device error cleared. propSpecs must not be null even
// though the list is not read.
HRESULT CCQlnWiaDriver::drvReadItemProperties(WiaPropertyStore* service, WiaDrvItem* item, std::int32_t /*flags*/,
                                              std::size_t /*count*/, const std::uint32_t* propSpecs,
                                              std::int32_t* deviceError) {
  CallTrace trace("CCQlnWiaDriver::drvReadItemProperties");
  // The store holds every value: nothing is read from the scanner.
  if (service == nullptr || item == nullptr || propSpecs == nullptr || deviceError == nullptr) return E_INVALIDARG;
  *deviceError = 0;
  return S_OK;
}

}  // namespace qln::sane
