// The item property tables of the driver object, their validation and the
// hand-over of the scan settings, on an item store over a scripted scanner.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ScriptedDriver.h"
#include "TraceFolder.h"
#include "qlnsane/DriverTrace.h"

namespace qln::sane {
namespace {

using testing::ScannerModel;
using testing::ScriptedDriver;
using testing::TraceFolder;

// One expected table entry: id, name, type, value (a number, or the text /
// format), access, and the valid values as text.
struct Row {
  std::uint32_t id;
  const char* name;
  std::uint16_t vt;
  std::int64_t value;
  std::uint32_t access;
  const char* valid;
};

std::string ValidText(const WiaProperty& p) {
  std::ostringstream s;
  if ((p.access & WIA_PROP_RANGE) != 0)
    s << "range " << p.valid.minimum.lVal << " " << p.valid.nominal.lVal << " " << p.valid.maximum.lVal << " "
      << p.valid.step.lVal;
  else if ((p.access & WIA_PROP_LIST) != 0) {
    s << "list";
    for (const PropVariant& v : p.valid.list)
      s << " " << (v.vt == VT_CLSID ? (v.puuid == WiaImgFmt_BMP ? "BMP" : "MEMORYBMP") : std::to_string(v.lVal));
    if (p.valid.nominal.vt != VT_CLSID) s << " nominal " << p.valid.nominal.lVal;
  } else if ((p.access & WIA_PROP_FLAG) != 0)
    s << "flag " << p.valid.nominal.lVal << " bits " << p.valid.validBits;
  return s.str();
}

void ExpectTable(WiaDrvItem* item, const std::vector<Row>& rows) {
  const auto& props = item->Properties();
  ASSERT_EQ(props.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const WiaProperty& p = props[i];
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(p.id, r.id);
    EXPECT_EQ(p.name, r.name);
    EXPECT_EQ(p.value.vt, r.vt);
    if (r.vt == VT_I4) EXPECT_EQ(p.value.lVal, r.value);
    if (r.vt == VT_UI4) EXPECT_EQ(p.value.ulVal, static_cast<std::uint32_t>(r.value));
    if (r.vt == VT_CLSID) EXPECT_EQ(p.value.puuid, WiaImgFmt_MEMORYBMP);
    EXPECT_EQ(p.access, r.access);
    EXPECT_EQ(ValidText(p), r.valid);
  }
}

TEST(SaneItemProperties, TheRootTableEntryByEntry) {
  ScriptedDriver d;
  ASSERT_TRUE(d.ok());
  // The root record of a 36 x 10 inch bed at 1200 dpi optical.
  const std::vector<Row> rows = {
      {WIA_DPS_HORIZONTAL_BED_SIZE, "Horizontal Bed Size", VT_I4, 36000, 9, ""},
      {WIA_DPS_VERTICAL_BED_SIZE, "Vertical Bed Size", VT_I4, 10000, 9, ""},
      {WIA_IPA_ACCESS_RIGHTS, "Access Rights", VT_UI4, 3, 9, ""},
      {WIA_DPS_OPTICAL_XRES, "Horizontal Optical Resolution", VT_I4, 1200, 9, ""},
      {WIA_DPS_OPTICAL_YRES, "Vertical Optical Resolution", VT_I4, 1200, 9, ""},
      {WIA_DPA_FIRMWARE_VERSION, "Firmware Version", VT_BSTR, 0, 9, ""},
      {WIA_IPA_ITEM_FLAGS, "Item Flags", VT_I4, 76, 65, "flag 76 bits 76"},
      {WIA_DPS_MAX_SCAN_TIME, "Max Scan Time", VT_I4, 400000, 9, ""},
      {WIA_DPS_PREVIEW, "Preview", VT_I4, 0, 35, "list 0 1 nominal 0"},
      {WIA_DPS_SHOW_PREVIEW_CONTROL, "Show preview control", VT_I4, 0, 9, ""},
      {WIA_DPS_HORIZONTAL_SHEET_FEED_SIZE, "Horizontal Sheet Feed Size", VT_I4, 36000, 9, ""},
      {WIA_DPS_MIN_HORIZONTAL_SHEET_FEED_SIZE, "Minimum Horizontal Sheet Feed Size", VT_I4, 0, 9, ""},
      {WIA_DPS_MIN_VERTICAL_SHEET_FEED_SIZE, "Minimum Vertical Sheet Feed Size", VT_I4, 1000, 9, ""},
      {WIA_DPS_VERTICAL_SHEET_FEED_SIZE, "Vertical Sheet Feed Size", VT_I4, 47000, 9, ""},
      {WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES, "Document Handling Capabilities", VT_I4, 2, 65, "flag 2 bits 2"},
      {WIA_DPS_DOCUMENT_HANDLING_STATUS, "Document Handling Status", VT_I4, 2, 65, "flag 2 bits 2"},
      {WIA_DPS_DOCUMENT_HANDLING_SELECT, "Document Handling Select", VT_I4, 2, 67, "flag 2 bits 2"},
      {WIA_DPS_PAGES, "Pages", VT_I4, 1, 19, "range 0 1 1 1"},
      {WIA_DPS_SHEET_FEEDER_REGISTRATION, "Sheet Feeder Registration", VT_I4, 1, 9, ""},
      {WIA_DPS_HORIZONTAL_BED_REGISTRATION, "Horizontal Bed Registration", VT_I4, 1, 9, ""},
      {WIA_DPS_VERTICAL_BED_REGISTRATION, "Vertical Bed Registration", VT_I4, 0, 9, ""},
  };
  ExpectTable(d.root, rows);
  EXPECT_EQ(d.root->Properties()[5].value.bstrVal, "1.0a");
  EXPECT_TRUE(d.driver->FeederCapable());
  // Handed over: the tables and the lists they took are gone.
  EXPECT_TRUE(d.driver->RootItemInitInfo().Empty());
  EXPECT_TRUE(d.driver->ChildItemInitInfo().Empty());
  EXPECT_FALSE(d.driver->SupportedPreviewModes().Built());
  EXPECT_FALSE(d.driver->SupportedResolutions().Built());
  EXPECT_FALSE(d.driver->SupportedDataTypes().Built());
  EXPECT_FALSE(d.driver->SupportedFormats().Built());
  EXPECT_TRUE(d.driver->SupportedIntents().Built());
}

std::vector<Row> ChildRows(bool colour, std::int64_t bufferSize) {
  // Resolutions 100, 200, 400 and a 36 x 10 inch bed: 3600 x 1000 pixels.
  return {
      {WIA_IPS_XRES, "Horizontal Resolution", VT_I4, 100, 35, "list 100 200 400 nominal 100"},
      {WIA_IPS_YRES, "Vertical Resolution", VT_I4, 100, 35, "list 100 200 400 nominal 100"},
      {WIA_IPS_XEXTENT, "Horizontal Extent", VT_I4, 3600, 19, "range 1 3600 3600 1"},
      {WIA_IPS_YEXTENT, "Vertical Extent", VT_I4, 1000, 19, "range 1 1000 1000 1"},
      {WIA_IPS_XPOS, "Horizontal Start Position", VT_I4, 0, 19, "range 0 0 3599 1"},
      {WIA_IPS_YPOS, "Vertical Start Position", VT_I4, 0, 19, "range 0 0 999 1"},
      {WIA_IPA_DATATYPE, "Data Type", VT_I4, 2, 35, colour ? "list 0 2 3 nominal 2" : "list 0 2 nominal 2"},
      {WIA_IPA_DEPTH, "Bits Per Pixel", VT_I4, 8, 9, ""},
      {WIA_IPS_BRIGHTNESS, "Brightness", VT_I4, 0, 19, "range -1000 0 1000 1"},
      {WIA_IPS_CONTRAST, "Contrast", VT_I4, 0, 19, "range -1000 0 1000 1"},
      {WIA_IPS_CUR_INTENT, "Current Intent", VT_I4, 0, 67, colour ? "flag 0 bits 196615" : "flag 0 bits 196614"},
      {WIA_IPA_PIXELS_PER_LINE, "Pixels Per Line", VT_I4, 3600, 9, ""},
      {WIA_IPA_NUMBER_OF_LINES, "Number of Lines", VT_I4, 1000, 9, ""},
      {WIA_IPA_PREFERRED_FORMAT, "Preferred Format", VT_CLSID, 0, 9, ""},
      {WIA_IPA_ITEM_SIZE, "Item Size", VT_I4, 0, 9, ""},
      {WIA_IPS_THRESHOLD, "Threshold", VT_I4, 0, 19, "range -1000 0 1000 1"},
      {WIA_IPA_FORMAT, "Format", VT_CLSID, 0, 35, "list MEMORYBMP"},
      {WIA_IPA_FILENAME_EXTENSION, "Filename extension", VT_BSTR, 0, 9, ""},
      {WIA_IPA_TYMED, "Media Type", VT_I4, 128, 35, "list 2 128 512 nominal 128"},
      {WIA_IPA_CHANNELS_PER_PIXEL, "Channels Per Pixel", VT_I4, 1, 9, ""},
      {WIA_IPA_BITS_PER_CHANNEL, "Bits Per Channel", VT_I4, 8, 9, ""},
      {WIA_IPA_PLANAR, "Planar", VT_I4, 0, 9, ""},
      {WIA_IPA_BYTES_PER_LINE, "Bytes Per Line", VT_I4, 0, 9, ""},
      {WIA_IPA_BUFFER_SIZE, "Buffer Size", VT_I4, bufferSize, 9, ""},
      {WIA_IPA_ACCESS_RIGHTS, "Access Rights", VT_I4, 3, 9, ""},
      {WIA_IPA_COMPRESSION, "Compression", VT_I4, 0, 35, "list 0 nominal 0"},
      {WIA_IPA_ITEM_FLAGS, "Item Flags", VT_I4, 67, 65, "flag 67 bits 67"},
      {WIA_IPS_PHOTOMETRIC_INTERP, "Photometric Interpretation", VT_I4, 0, 9, ""},
      {WIA_IPS_WARM_UP_TIME, "Lamp Warm up Time", VT_I4, 0, 9, ""},
  };
}

TEST(SaneItemProperties, TheChildTableEntryByEntryForColourAndGrey) {
  for (bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "colour" : "grey");
    ScannerModel m;
    m.colour = colour;
    ScriptedDriver d(m);
    ASSERT_TRUE(d.ok());
    // The top record: the adjustments, the transfer size the window sends.
    ExpectTable(d.child, ChildRows(colour, d.driver->Scanner()->TransferBufferSize()));
    EXPECT_EQ(d.child->Properties()[17].value.bstrVal, "BMP");
  }
}

TEST(SaneItemProperties, AnEmptyResolutionListTakesTheOpticalResolutionOr300) {
  struct Case {
    std::uint32_t optical;
    std::int32_t resolution;
  };
  for (const Case c : {Case{600, 600}, Case{0, 300}}) {
    ScannerModel m;
    m.resolutions = {};
    m.optical = c.optical;
    ScriptedDriver d(m);
    ASSERT_TRUE(d.ok());
    const WiaProperty* x = d.store.Find(d.child, WIA_IPS_XRES);
    const WiaProperty* y = d.store.Find(d.child, WIA_IPS_YRES);
    ASSERT_EQ(x->valid.list.size(), 1u);
    ASSERT_EQ(y->valid.list.size(), 1u);
    EXPECT_EQ(x->valid.list[0].lVal, c.resolution);
    EXPECT_EQ(d.Long(d.child, WIA_IPS_XRES), c.resolution);
    EXPECT_EQ(d.Long(d.child, WIA_IPS_XEXTENT), c.resolution * 36);
    EXPECT_LT(d.Long(d.child, WIA_IPS_XPOS), d.Long(d.child, WIA_IPS_XEXTENT));
  }
}

TEST(SaneItemProperties, ANewResolutionRescalesTheAreaAndItsRanges) {
  ScriptedDriver d;
  ASSERT_TRUE(d.ok());
  // A smaller area first, so that the scaling shows.
  ASSERT_EQ(d.Set(d.child, WIA_IPS_XPOS, 100), S_OK);
  ASSERT_EQ(d.Set(d.child, WIA_IPS_XEXTENT, 1000), S_OK);
  ASSERT_EQ(d.Set(d.child, WIA_IPS_XRES, 400), S_OK);
  const WiaProperty* extent = d.store.Find(d.child, WIA_IPS_XEXTENT);
  const WiaProperty* pos = d.store.Find(d.child, WIA_IPS_XPOS);
  EXPECT_EQ(pos->value.lVal, 400);
  EXPECT_EQ(extent->value.lVal, 4000);
  EXPECT_EQ(pos->valid.maximum.lVal, 14399);
  EXPECT_EQ(extent->valid.minimum.lVal, 1);
  EXPECT_EQ(extent->valid.maximum.lVal, 14400 - 400);
  EXPECT_EQ(d.Long(d.child, WIA_IPA_PIXELS_PER_LINE), 4000);
  // Back at 100 dpi with the area at the start: the full range again.
  ASSERT_EQ(d.Set(d.child, WIA_IPS_XPOS, 0), S_OK);
  ASSERT_EQ(d.Set(d.child, WIA_IPS_XRES, 100), S_OK);
  EXPECT_EQ(d.store.Find(d.child, WIA_IPS_XEXTENT)->valid.maximum.lVal, 3600);
  EXPECT_EQ(d.Long(d.child, WIA_IPS_XEXTENT), 1000);
  // An extent beyond the bed is clamped, a resolution outside the list refused.
  ASSERT_EQ(d.Set(d.child, WIA_IPS_XEXTENT, 99999), S_OK);
  EXPECT_EQ(d.Long(d.child, WIA_IPS_XEXTENT), 3600);
  EXPECT_EQ(d.Set(d.child, WIA_IPS_XRES, 150), E_INVALIDARG);
}

TEST(SaneItemProperties, TheIntentSetsModeDepthAndResolution) {
  ScriptedDriver d;
  ASSERT_TRUE(d.ok());
  ASSERT_EQ(d.Set(d.child, WIA_IPS_CUR_INTENT, WIA_INTENT_IMAGE_TYPE_TEXT | WIA_INTENT_MINIMIZE_SIZE), S_OK);
  EXPECT_EQ(d.Long(d.child, WIA_IPA_DATATYPE), 0);
  EXPECT_EQ(d.Long(d.child, WIA_IPA_DEPTH), 1);
  EXPECT_EQ(d.Long(d.child, WIA_IPS_XRES), 150);
  EXPECT_EQ(d.Long(d.child, WIA_IPS_YRES), 150);
  // The area moves with the resolution the intent chose: 36 inches at 150 dpi.
  EXPECT_EQ(d.Long(d.child, WIA_IPS_XEXTENT), 5400);
  EXPECT_EQ(d.store.Find(d.child, WIA_IPS_XEXTENT)->valid.maximum.lVal, 5400);
  EXPECT_EQ(d.Long(d.child, WIA_IPA_PIXELS_PER_LINE), d.Long(d.child, WIA_IPS_XEXTENT));
  EXPECT_EQ(d.Long(d.child, WIA_IPA_NUMBER_OF_LINES), d.Long(d.child, WIA_IPS_YEXTENT));
  EXPECT_EQ(d.Long(d.child, WIA_IPA_CHANNELS_PER_PIXEL), 1);
  EXPECT_EQ(d.Long(d.child, WIA_IPA_BITS_PER_CHANNEL), 1);

  TraceFolder trace;
  EXPECT_EQ(d.Set(d.child, WIA_IPS_CUR_INTENT, 3), E_INVALIDARG);
  EXPECT_NE(trace.Take().find("CheckIntent, unknown intent (TYPE) (3)"), std::string::npos);
  EXPECT_EQ(d.Set(d.child, WIA_IPS_CUR_INTENT, 0x30000), E_INVALIDARG);
  const std::string size = trace.Take();
  EXPECT_NE(size.find("CheckIntent, unknown intent (SIZE) (196608)"), std::string::npos) << size;
  EXPECT_NE(size.find("drvValidateItemProperties, CheckIntent failed"), std::string::npos) << size;
}

TEST(SaneItemProperties, TheModeSetsDepthAndChannels) {
  struct Case {
    std::int32_t type, depth, channels, bits;
  };
  ScriptedDriver d;
  ASSERT_TRUE(d.ok());
  for (const Case c : {Case{3, 24, 3, 8}, Case{0, 1, 1, 1}, Case{2, 8, 1, 8}}) {
    ASSERT_EQ(d.Set(d.child, WIA_IPA_DATATYPE, c.type), S_OK) << c.type;
    EXPECT_EQ(d.Long(d.child, WIA_IPA_DEPTH), c.depth);
    EXPECT_EQ(d.Long(d.child, WIA_IPA_CHANNELS_PER_PIXEL), c.channels);
    EXPECT_EQ(d.Long(d.child, WIA_IPA_BITS_PER_CHANNEL), c.bits);
  }
  ScannerModel grey;
  grey.colour = false;
  ScriptedDriver g(grey);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g.Set(g.child, WIA_IPA_DATATYPE, 3), E_INVALIDARG);
  // An unknown type fails before the standard check.
  TraceFolder trace;
  EXPECT_EQ(g.Set(g.child, WIA_IPA_DATATYPE, 1), E_INVALIDARG);
  EXPECT_NE(trace.Take().find("UpdateValidDepth, unknown data type (1)"), std::string::npos);
}

TEST(SaneItemProperties, TheMediumDecidesFormatsAndPages) {
  ScriptedDriver d;
  ASSERT_TRUE(d.ok());
  const WiaProperty* pages = d.store.Find(d.root, WIA_DPS_PAGES);
  const WiaProperty* format = d.store.Find(d.child, WIA_IPA_FORMAT);
  ASSERT_EQ(d.Set(d.child, WIA_IPA_TYMED, TYMED_FILE), S_OK);
  EXPECT_EQ(format->value.puuid, WiaImgFmt_BMP);
  ASSERT_EQ(format->valid.list.size(), 1u);
  EXPECT_EQ(format->valid.list[0].puuid, WiaImgFmt_BMP);
  EXPECT_EQ(d.store.Find(d.child, WIA_IPA_PREFERRED_FORMAT)->value.puuid, WiaImgFmt_BMP);
  EXPECT_EQ(pages->valid.minimum.lVal, 1);
  EXPECT_EQ(pages->valid.maximum.lVal, 1);
  EXPECT_EQ(pages->value.lVal, 1);
  ASSERT_EQ(d.Set(d.child, WIA_IPA_TYMED, TYMED_CALLBACK), S_OK);
  EXPECT_EQ(format->value.puuid, WiaImgFmt_MEMORYBMP);
  EXPECT_EQ(pages->valid.minimum.lVal, 0);
  EXPECT_EQ(pages->valid.maximum.lVal, 1);
  ASSERT_EQ(d.Set(d.root, WIA_DPS_PAGES, 0), S_OK);
  // The multipage medium has no format of its own: format and pages stay.
  ASSERT_EQ(d.Set(d.child, WIA_IPA_TYMED, TYMED_MULTIPAGE_CALLBACK), S_OK);
  EXPECT_EQ(pages->value.lVal, 0);
  EXPECT_EQ(pages->valid.minimum.lVal, 0);
  EXPECT_EQ(format->value.puuid, WiaImgFmt_MEMORYBMP);
  // A format outside the medium's list is refused.
  PropVariant bmp;
  bmp.vt = VT_CLSID;
  bmp.puuid = WiaImgFmt_BMP;
  ASSERT_EQ(d.Set(d.child, WIA_IPA_TYMED, TYMED_CALLBACK), S_OK);
  ASSERT_EQ(d.store.WriteFromClient(d.child, WIA_IPA_FORMAT, bmp), S_OK);
  std::int32_t error = 0;
  const std::uint32_t id = WIA_IPA_FORMAT;
  EXPECT_EQ(d.driver->drvValidateItemProperties(&d.store, d.child, 0, 1, &id, &error), S_OK);
  // The service takes the medium's first format for one it does not list.
  EXPECT_EQ(format->value.puuid, WiaImgFmt_MEMORYBMP);
  d.store.KeepClientChanges();
}

TEST(SaneItemProperties, TheFeederSelectionSetsTheModeBeforeTheStandardCheckRefusesIt) {
  ScriptedDriver d;
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.Set(d.root, WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER), E_INVALIDARG);
  EXPECT_TRUE(d.driver->FeederMode());
  EXPECT_EQ(d.Long(d.root, WIA_DPS_DOCUMENT_HANDLING_STATUS), FEED_READY);
  // It stays through the child's validation, until the next root validation.
  ASSERT_EQ(d.Set(d.child, WIA_IPS_BRIGHTNESS, 10), S_OK);
  EXPECT_TRUE(d.driver->FeederMode());
  EXPECT_EQ(d.Set(d.root, WIA_DPS_DOCUMENT_HANDLING_SELECT, FLATBED), S_OK);
  EXPECT_FALSE(d.driver->FeederMode());
  EXPECT_EQ(d.Long(d.root, WIA_DPS_DOCUMENT_HANDLING_STATUS), FLAT_READY);
  TraceFolder trace;
  EXPECT_EQ(d.Set(d.root, WIA_DPS_DOCUMENT_HANDLING_SELECT, 3), E_INVALIDARG);
  EXPECT_NE(trace.Take().find("drvValidateItemProperties, CheckADFStatus failed"), std::string::npos);
}

TEST(SaneItemProperties, PreviewTwoIsRefused) {
  ScriptedDriver d;
  ASSERT_TRUE(d.ok());
  TraceFolder trace;
  EXPECT_EQ(d.Set(d.root, WIA_DPS_PREVIEW, 2), E_INVALIDARG);
  const std::string text = trace.Take();
  EXPECT_NE(text.find("CheckPreview, Set to invalid argument =  (2)"), std::string::npos) << text;
  EXPECT_NE(text.find("drvValidateItemProperties, CheckPreview failed"), std::string::npos) << text;
  EXPECT_EQ(d.Set(d.root, WIA_DPS_PREVIEW, 1), S_OK);
  EXPECT_NE(trace.Take().find("CheckPreview, Set to WIA_PREVIEW_SCAN"), std::string::npos);
  // A read-only property refuses a change.
  EXPECT_EQ(d.Set(d.root, WIA_DPS_HORIZONTAL_BED_SIZE, 5), E_INVALIDARG);
  EXPECT_EQ(d.Set(d.child, WIA_IPA_DEPTH, 24), E_INVALIDARG);
}

TEST(SaneItemProperties, TheWriteHandsTheTenValuesToTheSettersInOrder) {
  ScriptedDriver d;
  ASSERT_TRUE(d.ok());
  ASSERT_EQ(d.Set(d.child, WIA_IPS_XRES, 200), S_OK);
  ASSERT_EQ(d.Set(d.child, WIA_IPS_YRES, 400), S_OK);
  ASSERT_EQ(d.Set(d.child, WIA_IPA_DATATYPE, WIA_DATA_COLOR), S_OK);
  ASSERT_EQ(d.Set(d.child, WIA_IPS_BRIGHTNESS, 500), S_OK);
  ASSERT_EQ(d.Set(d.child, WIA_IPS_CONTRAST, 1000), S_OK);
  ASSERT_EQ(d.Set(d.child, WIA_IPS_THRESHOLD, -1000), S_OK);
  std::int32_t error = -1;
  ASSERT_EQ(d.driver->drvWriteItemProperties(&d.store, d.child, 0, nullptr, &error), S_OK);
  EXPECT_EQ(error, 0);
  GenericScanner& s = *d.driver->Scanner();
  EXPECT_EQ(s.WindowParameters().Get(0), 200);
  EXPECT_EQ(s.WindowParameters().Get(1), 400);
  EXPECT_EQ(s.BitsPerPixel(), 24);
  EXPECT_EQ(s.Intensity(), 63);
  EXPECT_EQ(s.Contrast(), 127);
  EXPECT_EQ(s.Threshold(), 0);
  EXPECT_EQ(d.driver->drvWriteItemProperties(&d.store, nullptr, 0, nullptr, &error), E_INVALIDARG);
  EXPECT_EQ(d.driver->drvWriteItemProperties(&d.store, d.child, 0, nullptr, nullptr), E_INVALIDARG);

  // A threshold written around the validation stops the hand-over there.
  ASSERT_EQ(d.store.wiasWritePropLong(d.child, WIA_IPS_THRESHOLD, 2000), S_OK);
  ASSERT_EQ(d.store.wiasWritePropLong(d.child, WIA_IPS_BRIGHTNESS, -500), S_OK);
  TraceFolder trace;
  EXPECT_EQ(d.driver->drvWriteItemProperties(&d.store, d.child, 0, nullptr, &error), E_INVALIDARG);
  EXPECT_NE(trace.Take().find("ScanItem, Setting data threshold failed"), std::string::npos);
  EXPECT_EQ(s.Intensity(), 63);  // not reached
}

TEST(SaneItemProperties, ReadingTouchesNoScannerAndTheInitFailuresAreTraced) {
  ScriptedDriver d(ScannerModel{}, false);
  std::int32_t error = -1;
  const std::uint32_t id = WIA_IPS_XRES;
  EXPECT_EQ(d.driver->drvReadItemProperties(&d.store, d.child, 0, 1, &id, &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(d.driver->drvReadItemProperties(&d.store, d.child, 0, 1, nullptr, &error), E_INVALIDARG);
  // A scanner that is not ready gives no records.
  d.driver->Scanner()->SetReady(false);
  TraceFolder trace;
  EXPECT_EQ(d.driver->drvInitItemProperties(&d.store, d.root, 0, &error), E_FAIL);
  EXPECT_EQ(d.driver->drvInitItemProperties(&d.store, d.child, 0, &error), E_FAIL);
  const std::string text = trace.Take();
  for (const char* line : {"BuildRootItemProperties, FakeScanner_GetRootPropertyInfo failed",
                           "drvInitItemProperties, BuildRootItemProperties failed",
                           "BuildChildItemProperties, FakeScanner_GetRootPropertyInfo failed",
                           "drvInitItemProperties, BuildChildItemProperties failed"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  EXPECT_TRUE(d.root->Properties().empty());
  // An item of another store: its names cannot be set.
  d.driver->Scanner()->SetReady(true);
  WiaPropertyStore other;
  WiaDrvItem* foreign = nullptr;
  ASSERT_EQ(other.wiasCreateDrvItem(kRootItemFlags, "Root", "x", nullptr, 0, nullptr, &foreign), S_OK);
  EXPECT_EQ(d.driver->drvInitItemProperties(&d.store, foreign, 0, &error), E_INVALIDARG);
  EXPECT_NE(trace.Take().find("drvInitItemProperties, wiasGetDrvItem failed"), std::string::npos);
  EXPECT_EQ(d.driver->drvInitItemProperties(&d.store, d.root, 0, &error), S_OK);
  EXPECT_EQ(d.root->Properties().size(), kRootPropertyCount);
}

// A service whose n-th table call fails.
class FailingService : public WiaPropertyStore {
 public:
  int failNames = 0, failValues = 0, failAttribs = 0, failItemSize = 0;
  HRESULT wiasSetItemPropNames(WiaDrvItem* item, std::size_t count, const std::uint32_t* ids,
                               const char* const* names) override {
    return failNames ? E_OUTOFMEMORY : WiaPropertyStore::wiasSetItemPropNames(item, count, ids, names);
  }
  HRESULT wiasWriteMultiple(WiaDrvItem* item, std::size_t count, const std::uint32_t* ids,
                            const PropVariant* values) override {
    return failValues ? E_OUTOFMEMORY : WiaPropertyStore::wiasWriteMultiple(item, count, ids, values);
  }
  HRESULT wiasSetItemPropAttribs(WiaDrvItem* item, std::size_t count, const std::uint32_t* ids,
                                 const WiaPropertyInfo* infos) override {
    return failAttribs ? E_OUTOFMEMORY : WiaPropertyStore::wiasSetItemPropAttribs(item, count, ids, infos);
  }
  HRESULT wiasWritePropLong(WiaDrvItem* item, std::uint32_t id, std::int32_t value) override {
    return failItemSize && id == WIA_IPA_ITEM_SIZE ? E_FAIL : WiaPropertyStore::wiasWritePropLong(item, id, value);
  }
};

TEST(SaneItemProperties, EachFailingServiceCallIsTracedWithTheTablesFirstEntry) {
  struct Case {
    int FailingService::*fail;
    bool root;
    std::vector<const char*> lines;
  };
  const std::vector<Case> cases = {
      {&FailingService::failNames, true,
       {"drvInitItemProperties, wiasSetItemPropNames failed", "drvInitItemProperties, m_NumRootItemPropeties =  (21)",
        "drvInitItemProperties, m_RootItemInitInfo.pszPropNames  = Horizontal Bed Size",
        "drvInitItemProperties, m_ChildItemInitInfo.piPropIDs   =  (3074)",
        "drvInitItemProperties, m_RootItemInitInfo.pvPropVars   =  (36000)",
        "drvInitItemProperties, m_ChildItemInitInfo.psPropSpec   =  (3074)"}},
      {&FailingService::failValues, false,
       {"drvInitItemProperties, wiasWriteMultiple failed", "drvInitItemProperties, m_NumItemPropeties =  (29)",
        "drvInitItemProperties, m_ChildItemInitInfo.pszPropNames  = Horizontal Resolution",
        "drvInitItemProperties, m_ChildItemInitInfo.pvPropVars   =  (100)"}},
      {&FailingService::failAttribs, true, {"drvInitItemProperties, wiasSetItemPropAttribs failed"}},
      {&FailingService::failItemSize, false,
       {"SetItemSize, wiasWritePropLong Failed to read WIA_IPA_ITEM_SIZE", "drvInitItemProperties, SetItemSize failed"}},
  };
  for (const Case& c : cases) {
    FailingService service;
    ScriptedDriver d(ScannerModel{}, false, &service);
    service.*c.fail = 1;
    TraceFolder trace;
    std::int32_t error = -1;
    const HRESULT expected = c.fail == &FailingService::failItemSize ? E_FAIL : E_OUTOFMEMORY;
    EXPECT_EQ(d.driver->drvInitItemProperties(&service, c.root ? d.root : d.child, 0, &error), expected);
    const std::string text = trace.Take();
    for (const char* line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // Whatever failed, the table and the lists it took are released; the
    // other item's lists stay for its own table.
    EXPECT_TRUE(d.driver->RootItemInitInfo().Empty());
    EXPECT_TRUE(d.driver->ChildItemInitInfo().Empty());
    EXPECT_EQ(d.driver->SupportedPreviewModes().Built(), !c.root);
    EXPECT_EQ(d.driver->SupportedResolutions().Built(), c.root);
  }
}

}  // namespace
}  // namespace qln::sane
