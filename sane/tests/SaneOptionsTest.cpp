// The SANE options of a handle over a scripted scanner: their order, names,
// constraints and capabilities, and what setting them answers.
#include <gtest/gtest.h>
#include <sane/saneopts.h>

#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SaneOptions.h"
#include "ScriptedDriver.h"

namespace qln::sane {
namespace {

using testing::ScannerModel;
using testing::ScriptedDriver;

// Fixture for the option tests. Each test calls Open first, then works by option name through the
// helpers, which turn names into indexes and go through Control as a SANE client would.
class SaneOptions : public ::testing::Test {
 protected:
  // The ASSERT here only leaves Open, not the test, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  // A test may call Open again with another model. Descriptor pointers taken before that belong to
  // the replaced set and must be fetched again.
  void Open(const ScannerModel& model = {}) {
    d = std::make_unique<ScriptedDriver>(model);
    ASSERT_TRUE(d->ok());
    options = std::make_unique<SaneOptionSet>(d->store, *d->driver, d->root);
    options->Build();
  }
  // The search starts one past "after", so the default skips option 0, the count. Two names occur
  // in both groups: "access-rights" at 4 and 49, "item-flags" at 8 and 51. A plain Find gives the
  // root one; Find("access-rights", 4) gives 49.
  SANE_Int Find(const std::string& name, int after = 0) const {
    for (SANE_Int i = after + 1; i < static_cast<SANE_Int>(options->Count()); ++i)
      if (name == options->Descriptor(i)->name) return i;
    // Control answers -1 with SANE_STATUS_INVAL, so a misspelt name in a test that expects a
    // refusal looks just like the refusal.
    return -1;
  }
  SANE_Word Word(const std::string& name) const {
    // The odd start value stands out in a failure message when the read did not fill it. Use this
    // only for options whose value is one SANE_Word, integers and booleans.
    SANE_Word w = -99999;
    EXPECT_EQ(options->Control(Find(name), SANE_ACTION_GET_VALUE, &w, nullptr), SANE_STATUS_GOOD) << name;
    return w;
  }
  std::string Text(const std::string& name) const {
    // The descriptor's size is the room the value needs, terminator included, so the buffer is
    // taken from it. The name must exist, because the descriptor is used without a null check.
    std::vector<char> text(static_cast<std::size_t>(options->Descriptor(Find(name))->size));
    EXPECT_EQ(options->Control(Find(name), SANE_ACTION_GET_VALUE, text.data(), nullptr), SANE_STATUS_GOOD);
    return text.data();
  }
  // The word is a copy, so a value that Control writes back is lost here. A test that wants to see
  // it calls Control itself, as the one for the info flags does.
  SANE_Status SetWord(const std::string& name, SANE_Word w, SANE_Int* info = nullptr) {
    return options->Control(Find(name), SANE_ACTION_SET_VALUE, &w, info);
  }
  SANE_Status SetText(const std::string& name, std::string text, SANE_Int* info = nullptr) {
    // Control takes a writable pointer, so the text is passed by value and its own buffer handed
    // over.
    return options->Control(Find(name), SANE_ACTION_SET_VALUE, text.data(), info);
  }
  // Every property value of the tree, to show that nothing changed.
  std::vector<std::int64_t> Values() const {
    // Four numbers stand for each property, in tree order. Two results are equal only if the
    // number of properties, their numeric values, the first GUID fields, the lengths of the valid
    // lists and the upper limits all agree. List entries and lower limits are not recorded.
    std::vector<std::int64_t> all;
    for (WiaDrvItem* item : d->store.TreeInOrder())
      for (const WiaProperty& p : item->Properties()) {
        all.push_back(p.value.lVal);
        all.push_back(p.value.puuid.data1);
        all.push_back(static_cast<std::int64_t>(p.valid.list.size()));
        all.push_back(p.valid.maximum.lVal);
      }
    return all;
  }

  // Members are destroyed in reverse order, so the option set goes before the scripted driver
  // whose store, driver and root it was built from. Keep this order.
  std::unique_ptr<ScriptedDriver> d;
  std::unique_ptr<SaneOptionSet> options;
};

TEST_F(SaneOptions, TheCountTheGroupsAndEveryNameInOrder) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // The count includes option 0 itself: 1 for the count, a group header and 22 options for the
  // root (1 to 23), a header and 33 options for the flatbed (24 to 57).
  ASSERT_EQ(options->Count(), 58u);
  SANE_Word count = 0;
  ASSERT_EQ(options->Control(0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_GOOD);
  EXPECT_EQ(count, 58);
  // Position is part of the contract, since SANE clients address options by index. The empty names
  // are the count at 0 and the group headers at 1 and 24. A new option shifts the indexes checked
  // below.
  const std::vector<std::string> names = {
      "", "", "horizontal-bed-size", "vertical-bed-size", "access-rights", "horizontal-optical-resolution",
      "vertical-optical-resolution", "firmware-version", "item-flags", "max-scan-time", "preview",
      "show-preview-control", "horizontal-sheet-feed-size", "minimum-horizontal-sheet-feed-size",
      "minimum-vertical-sheet-feed-size", "vertical-sheet-feed-size", "document-handling-capabilities",
      "document-handling-status", "document-handling-select", "pages", "sheet-feeder-registration",
      "horizontal-bed-registration", "vertical-bed-registration", "synchronize", "", "resolution", "y-resolution",
      "horizontal-extent", "vertical-extent", "horizontal-start-position", "vertical-start-position", "mode",
      "bits-per-pixel", "brightness", "contrast", "current-intent", "pixels-per-line", "number-of-lines",
      "preferred-format", "item-size", "threshold", "image-format", "filename-extension", "media-type",
      "channels-per-pixel", "bits-per-channel", "planar", "bytes-per-line", "buffer-size", "access-rights",
      "compression", "item-flags", "photometric-interpretation", "lamp-warm-up-time", "tl-x", "tl-y", "br-x", "br-y"};
  // Fatal on purpose: the loop below dereferences a descriptor for each name, and past the last
  // option Descriptor returns null.
  ASSERT_EQ(names.size(), options->Count());
  for (SANE_Int i = 0; i < static_cast<SANE_Int>(names.size()); ++i)
    EXPECT_EQ(options->Descriptor(i)->name, names[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(options->Descriptor(1)->type, SANE_TYPE_GROUP);
  EXPECT_STREQ(options->Descriptor(1)->title, "Root");
  EXPECT_EQ(options->Descriptor(24)->type, SANE_TYPE_GROUP);
  EXPECT_STREQ(options->Descriptor(24)->title, "Flatbed");
  EXPECT_EQ(options->Descriptor(23)->type, SANE_TYPE_BUTTON);
  EXPECT_STREQ(options->Descriptor(2)->title, "Horizontal Bed Size");
  EXPECT_STREQ(options->Descriptor(25)->title, "Horizontal Resolution");
  EXPECT_STREQ(options->Descriptor(31)->title, "Data Type");
  EXPECT_EQ(options->Descriptor(58), nullptr);
  EXPECT_EQ(options->Descriptor(-1), nullptr);
}

TEST_F(SaneOptions, TypesUnitsConstraintsAndCaps) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // One expected descriptor. The constraint is written as text so that all kinds share one column:
  // lists joined by spaces, a range as min..max/step, and empty for no constraint.
  struct Case {
    const char* name;
    SANE_Value_Type type;
    SANE_Unit unit;
    SANE_Constraint_Type constraint;
    bool writable;
    const char* values;  // the list or range as text
  };
  // The pixel ranges are those at the starting 100 dpi: the extent runs to 3600, so the last start
  // position is 3599. The intents are four image types (0, 1, 2, 4), each alone, with 0x10000 and
  // with 0x20000, twelve in all.
  const Case cases[] = {
      {"horizontal-bed-size", SANE_TYPE_INT, SANE_UNIT_NONE, SANE_CONSTRAINT_NONE, false, ""},
      {"firmware-version", SANE_TYPE_STRING, SANE_UNIT_NONE, SANE_CONSTRAINT_NONE, false, ""},
      {"item-flags", SANE_TYPE_INT, SANE_UNIT_NONE, SANE_CONSTRAINT_WORD_LIST, false, "76"},
      {"preview", SANE_TYPE_BOOL, SANE_UNIT_NONE, SANE_CONSTRAINT_NONE, true, ""},
      {"document-handling-select", SANE_TYPE_INT, SANE_UNIT_NONE, SANE_CONSTRAINT_WORD_LIST, true, "2"},
      {"pages", SANE_TYPE_INT, SANE_UNIT_NONE, SANE_CONSTRAINT_RANGE, true, "0..1/1"},
      {"resolution", SANE_TYPE_INT, SANE_UNIT_DPI, SANE_CONSTRAINT_WORD_LIST, true, "100 200 400"},
      {"y-resolution", SANE_TYPE_INT, SANE_UNIT_DPI, SANE_CONSTRAINT_WORD_LIST, true, "100 200 400"},
      {"horizontal-extent", SANE_TYPE_INT, SANE_UNIT_PIXEL, SANE_CONSTRAINT_RANGE, true, "1..3600/1"},
      {"horizontal-start-position", SANE_TYPE_INT, SANE_UNIT_PIXEL, SANE_CONSTRAINT_RANGE, true, "0..3599/1"},
      {"mode", SANE_TYPE_STRING, SANE_UNIT_NONE, SANE_CONSTRAINT_STRING_LIST, true, "Lineart Gray Color"},
      {"bits-per-pixel", SANE_TYPE_INT, SANE_UNIT_BIT, SANE_CONSTRAINT_NONE, false, ""},
      {"brightness", SANE_TYPE_INT, SANE_UNIT_NONE, SANE_CONSTRAINT_RANGE, true, "-1000..1000/1"},
      {"threshold", SANE_TYPE_INT, SANE_UNIT_NONE, SANE_CONSTRAINT_RANGE, true, "-1000..1000/1"},
      {"current-intent", SANE_TYPE_INT, SANE_UNIT_NONE, SANE_CONSTRAINT_WORD_LIST, true,
       "0 65536 131072 1 65537 131073 2 65538 131074 4 65540 131076"},
      {"preferred-format", SANE_TYPE_STRING, SANE_UNIT_NONE, SANE_CONSTRAINT_NONE, false, ""},
      {"image-format", SANE_TYPE_STRING, SANE_UNIT_NONE, SANE_CONSTRAINT_STRING_LIST, true, "MEMORYBMP"},
      {"media-type", SANE_TYPE_STRING, SANE_UNIT_NONE, SANE_CONSTRAINT_STRING_LIST, true,
       "file callback multipage-callback"},
      {"lamp-warm-up-time", SANE_TYPE_INT, SANE_UNIT_NONE, SANE_CONSTRAINT_NONE, false, ""},
      {"tl-x", SANE_TYPE_INT, SANE_UNIT_PIXEL, SANE_CONSTRAINT_RANGE, true, "0..3599/1"},
      {"br-x", SANE_TYPE_INT, SANE_UNIT_PIXEL, SANE_CONSTRAINT_RANGE, true, "1..3600/1"},
      {"br-y", SANE_TYPE_INT, SANE_UNIT_PIXEL, SANE_CONSTRAINT_RANGE, true, "1..1000/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SANE_Option_Descriptor* o = options->Descriptor(Find(c.name));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->type, c.type);
    EXPECT_EQ(o->unit, c.unit);
    EXPECT_EQ(o->constraint_type, c.constraint);
    // Compared as a whole, so an additional capability bit fails too. A read-only option can be
    // detected but not selected.
    EXPECT_EQ(o->cap, c.writable ? SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT : SANE_CAP_SOFT_DETECT);
    std::string values;
    // A SANE word list holds its length in element 0 and the values from element 1, while a string
    // list ends with a null pointer.
    if (o->constraint_type == SANE_CONSTRAINT_WORD_LIST)
      for (SANE_Int k = 1; k <= o->constraint.word_list[0]; ++k)
        values += (k > 1 ? " " : "") + std::to_string(o->constraint.word_list[k]);
    if (o->constraint_type == SANE_CONSTRAINT_STRING_LIST)
      for (const SANE_String_Const* s = o->constraint.string_list; *s != nullptr; ++s)
        values += (values.empty() ? "" : " ") + std::string(*s);
    if (o->constraint_type == SANE_CONSTRAINT_RANGE)
      values = std::to_string(o->constraint.range->min) + ".." + std::to_string(o->constraint.range->max) + "/" +
               std::to_string(o->constraint.range->quant);
    EXPECT_EQ(values, c.values);
    // A string's size counts its terminator, so 1 would leave room for empty text only.
    if (o->type == SANE_TYPE_STRING) EXPECT_GT(o->size, 1);
    else EXPECT_EQ(o->size, static_cast<SANE_Int>(sizeof(SANE_Word)));
  }
  // A grey scanner offers no colour.
  ASSERT_NO_FATAL_FAILURE(Open(ScannerModel{false}));
  const SANE_Option_Descriptor* mode = options->Descriptor(Find("mode"));
  EXPECT_STREQ(mode->constraint.string_list[1], "Gray");
  EXPECT_EQ(mode->constraint.string_list[2], nullptr);
  EXPECT_EQ(SetText("mode", "Color"), SANE_STATUS_INVAL);
  // Element 0 is the length: without colour, three image types with three size choices each
  // remain, 9 instead of 12.
  EXPECT_EQ(options->Descriptor(Find("current-intent"))->constraint.word_list[0], 9);
}

TEST_F(SaneOptions, RefusalsChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const auto before = Values();
  // Starts at -1 so that the 0 expected below proves a refused set still writes the flags.
  SANE_Int info = -1;
  EXPECT_EQ(SetWord("horizontal-bed-size", 5, &info), SANE_STATUS_INVAL);        // read-only
  EXPECT_EQ(info, 0);
  EXPECT_EQ(SetWord("brightness", 2000), SANE_STATUS_INVAL);                     // outside its range
  EXPECT_EQ(SetWord("resolution", 150), SANE_STATUS_INVAL);                      // outside its list
  EXPECT_EQ(SetWord("resolution", INT_MIN), SANE_STATUS_INVAL);
  // 3 joins the type bits 1 and 2, and 0x30000 below joins both size bits. Each bit is valid
  // alone, but the combinations are not in the list.
  EXPECT_EQ(SetWord("current-intent", 3), SANE_STATUS_INVAL);                    // unknown type
  EXPECT_EQ(SetWord("current-intent", 0x30000), SANE_STATUS_INVAL);              // unknown size
  EXPECT_EQ(SetWord("preview", 2), SANE_STATUS_INVAL);                           // not a bool
  EXPECT_EQ(SetText("mode", "Halftone"), SANE_STATUS_INVAL);
  EXPECT_EQ(SetText("media-type", std::string(60, 'f')), SANE_STATUS_INVAL);      // longer than its size
  // 200 is in the resolution list, so the refusal of SANE_ACTION_SET_AUTO comes from the action
  // and not from the value.
  SANE_Word w = 200;
  EXPECT_EQ(options->Control(Find("resolution"), SANE_ACTION_SET_AUTO, &w, nullptr), SANE_STATUS_INVAL);
  EXPECT_EQ(options->Control(Find("resolution"), SANE_ACTION_SET_VALUE, nullptr, nullptr), SANE_STATUS_INVAL);
  EXPECT_EQ(options->Control(Find("resolution"), SANE_ACTION_GET_VALUE, nullptr, nullptr), SANE_STATUS_INVAL);
  EXPECT_EQ(options->Control(-1, SANE_ACTION_GET_VALUE, &w, nullptr), SANE_STATUS_INVAL);
  EXPECT_EQ(options->Control(200, SANE_ACTION_SET_VALUE, &w, nullptr), SANE_STATUS_INVAL);
  EXPECT_EQ(options->Control(1, SANE_ACTION_GET_VALUE, &w, nullptr), SANE_STATUS_INVAL);  // a group
  EXPECT_EQ(options->Control(0, SANE_ACTION_SET_VALUE, &w, nullptr), SANE_STATUS_INVAL);  // the count
  // 10 000 bytes without a terminator: read no further than the option's size.
  std::unique_ptr<char[]> unterminated(new char[10000]);
  // The fill letter is also the first of "Gray", so a match on the beginning alone would be
  // noticed.
  std::memset(unterminated.get(), 'G', 10000);
  EXPECT_EQ(options->Control(Find("mode"), SANE_ACTION_SET_VALUE, unterminated.get(), nullptr), SANE_STATUS_INVAL);
  // One comparison covers all the refusals above, so a failure here does not tell which call
  // changed the tree.
  EXPECT_EQ(Values(), before);
  EXPECT_EQ(Text("mode"), "Gray");
  EXPECT_EQ(Word("resolution"), 100);
}

TEST_F(SaneOptions, TheInfoFlagsOfAChange) {
  ASSERT_NO_FATAL_FAILURE(Open());
  SANE_Int info = -1;
  ASSERT_EQ(SetWord("resolution", 400, &info), SANE_STATUS_GOOD);
  // A new resolution rescales the pixel ranges and the image size, so the client has to reload
  // both. The extent goes from 3600 at 100 dpi to 3600 * 400 / 100 = 14400.
  EXPECT_EQ(info, SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS);
  EXPECT_EQ(Word("horizontal-extent"), 14400);
  EXPECT_EQ(options->Descriptor(Find("br-x"))->constraint.range->max, 14400);
  ASSERT_EQ(SetWord("brightness", 100, &info), SANE_STATUS_GOOD);
  // Brightness affects no other option. The variable still held the flags of the resolution
  // change, so 0 shows that they are replaced, not added to.
  EXPECT_EQ(info, 0);
  EXPECT_EQ(Word("brightness"), 100);
  // An extent beyond its range is cut to the maximum and reported as inexact, whereas brightness
  // beyond its range is refused.
  SANE_Word wide = 20000;
  ASSERT_EQ(options->Control(Find("horizontal-extent"), SANE_ACTION_SET_VALUE, &wide, &info), SANE_STATUS_GOOD);
  EXPECT_TRUE(info & SANE_INFO_INEXACT);
  EXPECT_EQ(wide, 14400);  // the value taken goes back to the client
  // The geometry views: tl-x keeps the far edge, br-x moves it.
  ASSERT_EQ(SetWord("tl-x", 400, &info), SANE_STATUS_GOOD);
  // The far edge stays at 14400, so a start of 400 leaves an extent of 14400 - 400 = 14000.
  EXPECT_EQ(Word("horizontal-start-position"), 400);
  EXPECT_EQ(Word("horizontal-extent"), 14000);
  EXPECT_EQ(Word("br-x"), 14400);
  ASSERT_EQ(SetWord("br-x", 1400, &info), SANE_STATUS_GOOD);
  // The start stays at 400, so the new far edge gives 1400 - 400 = 1000 pixels, and the line width
  // follows.
  EXPECT_EQ(Word("horizontal-extent"), 1000);
  EXPECT_EQ(Word("pixels-per-line"), 1000);
  EXPECT_TRUE(info & SANE_INFO_RELOAD_PARAMS);
}

TEST_F(SaneOptions, TheClientsIntentAndModeGiveTheDriversValues) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(SetWord("current-intent", WIA_INTENT_IMAGE_TYPE_TEXT | WIA_INTENT_MINIMIZE_SIZE), SANE_STATUS_GOOD);
  EXPECT_EQ(Text("mode"), "Lineart");
  EXPECT_EQ(Word("bits-per-pixel"), 1);
  // The intent brings 150 dpi, although the starting list offers the client only 100, 200 and 400.
  EXPECT_EQ(Word("resolution"), 150);
  EXPECT_EQ(Word("y-resolution"), 150);
  EXPECT_EQ(Word("pixels-per-line"), Word("horizontal-extent"));
  EXPECT_EQ(Word("number-of-lines"), Word("vertical-extent"));
  ASSERT_EQ(SetText("mode", "Color"), SANE_STATUS_GOOD);
  EXPECT_EQ(Word("bits-per-pixel"), 24);
  EXPECT_EQ(Word("channels-per-pixel"), 3);
  EXPECT_EQ(Word("bits-per-channel"), 8);
  ASSERT_EQ(SetText("media-type", "file"), SANE_STATUS_GOOD);
  // Choosing the file medium also switches the format from the in-memory bitmap to BMP, and the
  // page range narrows from 0..1 to 1..1.
  EXPECT_EQ(Text("image-format"), "BMP");
  EXPECT_EQ(Word("pages"), 1);
  const SANE_Range* pages = options->Descriptor(Find("pages"))->constraint.range;
  EXPECT_EQ(pages->min, 1);
  EXPECT_EQ(pages->max, 1);
  // The feeder: refused, its mode kept for the paper checks of a scan.
  EXPECT_EQ(SetWord("document-handling-select", 1), SANE_STATUS_INVAL);
  // Unlike the refusals tested above, this one leaves a trace: the driver is in feeder mode while
  // the option still reads 2. The mode is off again after the accepted preview change below.
  EXPECT_TRUE(d->driver->FeederMode());
  EXPECT_EQ(Word("document-handling-select"), 2);
  ASSERT_EQ(SetWord("preview", SANE_TRUE), SANE_STATUS_GOOD);
  EXPECT_EQ(Word("preview"), SANE_TRUE);
  EXPECT_FALSE(d->driver->FeederMode());
}

}  // namespace
}  // namespace qln::sane
