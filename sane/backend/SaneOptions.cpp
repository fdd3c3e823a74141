/*
 * Presents the driver's property tree as a flat list of SANE options. Build walks the tree once
 * and fixes the order and kind of the options; Refresh then derives each descriptor from the
 * property's present access, limits and value. Control checks a request and hands it to Get or
 * Set. Set writes through the property store, lets the driver validate, and either restores the
 * whole tree or reports which side effects the client must reload. Descriptors point into their
 * own Option, so the list must not be moved or resized after they are filled.
 */
#include "SaneOptions.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "qlnsane/DriverTrace.h"

namespace qln::sane {
namespace {

// Pairs a property value with the word the client sees; the tables serve both directions, reading
// in CurrentText and Refresh, writing in Set.
struct Named {
  std::int32_t value;
  const char* name;
};
constexpr Named kModes[] = {{WIA_DATA_THRESHOLD, SANE_VALUE_SCAN_MODE_LINEART},
                            {WIA_DATA_GRAYSCALE, SANE_VALUE_SCAN_MODE_GRAY},
                            {WIA_DATA_COLOR, SANE_VALUE_SCAN_MODE_COLOR}};
constexpr Named kMedia[] = {
    {TYMED_FILE, "file"}, {TYMED_CALLBACK, "callback"}, {TYMED_MULTIPAGE_CALLBACK, "multipage-callback"}};
struct NamedFormat {
  Guid format;
  const char* name;
};
constexpr NamedFormat kFormats[] = {{WiaImgFmt_MEMORYBMP, "MEMORYBMP"}, {WiaImgFmt_BMP, "BMP"}};

// Gives null for a value outside the table; Refresh leaves such a value out of the choices and
// CurrentText shows it as empty text.
const char* NameOf(const Named* table, std::size_t n, std::int32_t value) {
  for (std::size_t i = 0; i < n; ++i)
    if (table[i].value == value) return table[i].name;
  return nullptr;
}
const char* FormatName(const Guid& g) {
  for (const NamedFormat& f : kFormats)
    if (f.format == g) return f.name;
  return nullptr;
}

PropVariant LongValue(std::int32_t value) {
  PropVariant v;
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// Signed and unsigned longs count as one type here, so LongOf should follow a successful IsLong or
// a kind known to be numeric; for other types it simply reads lVal.
bool IsLong(const PropVariant& v) { return v.vt == VT_I4 || v.vt == VT_UI4; }
std::int32_t LongOf(const PropVariant& v) { return v.vt == VT_UI4 ? static_cast<std::int32_t>(v.ulVal) : v.lVal; }

// Numbers are compared by value even if one is VT_I4 and the other VT_UI4. Types other than
// numbers, strings and class ids are equal as soon as their type tags match.
bool Same(const PropVariant& a, const PropVariant& b) {
  if (IsLong(a) && IsLong(b)) return LongOf(a) == LongOf(b);
  if (a.vt != b.vt) return false;
  if (a.vt == VT_BSTR) return a.bstrVal == b.bstrVal;
  if (a.vt == VT_CLSID) return a.puuid == b.puuid;
  return true;
}

// Compares what a descriptor's constraint is built from: access, flag bits, list and range. The
// order of the list counts, so a reordered list is a change. Set uses it to decide whether the
// client must reload the options.
bool SameValid(const WiaProperty& a, const WiaProperty& b) {
  if (a.access != b.access || a.valid.validBits != b.valid.validBits || a.valid.list.size() != b.valid.list.size())
    return false;
  for (std::size_t i = 0; i < a.valid.list.size(); ++i)
    if (!Same(a.valid.list[i], b.valid.list[i])) return false;
  return Same(a.valid.minimum, b.valid.minimum) && Same(a.valid.maximum, b.valid.maximum) &&
         Same(a.valid.step, b.valid.step);
}

// Lower case, blanks as dashes, nothing outside [a-z0-9-].
std::string OptionNameOf(const std::string& text) {
  // For example "Scan Area (Left)" becomes "scan-area-left": the brackets vanish and each blank
  // gives one dash.
  std::string name;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') name += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') name += c;
    else if (c == ' ') name += '-';
  }
  return name;
}

// The ids whose values make the image's size or kind.
constexpr std::uint32_t kImageIds[] = {WIA_IPS_XRES,         WIA_IPS_YRES,        WIA_IPS_XEXTENT,
                                       WIA_IPS_YEXTENT,      WIA_IPA_DATATYPE,    WIA_IPA_DEPTH,
                                       WIA_IPA_CHANNELS_PER_PIXEL, WIA_IPA_BITS_PER_CHANNEL, WIA_IPA_PIXELS_PER_LINE,
                                       WIA_IPA_NUMBER_OF_LINES};

}  // namespace

// Option 0 must be the option count, as SANE demands. After it each item gives a group, its
// properties, the command buttons if it is the root, and four corners if it is an image item.
// Indices are what clients use, so the order here is part of the interface.
void SaneOptionSet::Build() {
  m_options.clear();
  Option count;
  count.kind = Kind::Count;
  count.title = SANE_TITLE_NUM_OPTIONS;
  count.description = SANE_DESC_NUM_OPTIONS;
  m_options.push_back(count);
  std::int32_t commands = 0;
  WiaDevCap* caps = nullptr;
  std::int32_t error = 0;
  // A driver that cannot list its commands costs only the buttons; the other options are still
  // built.
  if (Failed(m_driver.drvGetCapabilities(m_root, WIA_DEVICE_COMMANDS, &commands, &caps, &error))) commands = 0;
  for (WiaDrvItem* item : m_store.TreeInOrder()) {
    Option group;
    group.kind = Kind::Group;
    group.title = item->Name();
    m_options.push_back(group);
    for (const WiaProperty& p : item->Properties()) {
      Option o;
      o.item = item;
      o.id = p.id;
      o.title = p.name;
      o.description = p.name;
      o.name = OptionNameOf(p.name);
      // The value's type picks a first kind; the switch below overrides it for properties with a
      // special meaning, such as a number shown as a word.
      o.kind = p.value.vt == VT_BSTR ? Kind::Text : p.value.vt == VT_CLSID ? Kind::Format : Kind::Int;
      switch (p.id) {
        case WIA_IPS_XRES:
          o.name = SANE_NAME_SCAN_RESOLUTION;
          break;
        case WIA_IPS_YRES:
          o.name = SANE_NAME_SCAN_Y_RESOLUTION;
          break;
        case WIA_DPS_PREVIEW:
          o.name = SANE_NAME_PREVIEW;
          o.kind = Kind::Bool;
          break;
        case WIA_IPA_DATATYPE:
          o.name = SANE_NAME_SCAN_MODE;
          o.kind = Kind::Mode;
          break;
        case WIA_IPA_TYMED:
          o.kind = Kind::Media;
          break;
        case WIA_IPA_FORMAT:
          // scanimage's own --format (pnm, tiff) would be taken by it.
          o.name = "image-format";
          break;
        case WIA_IPS_BRIGHTNESS:
          o.name = SANE_NAME_BRIGHTNESS;
          break;
        case WIA_IPS_CONTRAST:
          o.name = SANE_NAME_CONTRAST;
          break;
        case WIA_IPS_THRESHOLD:
          o.name = SANE_NAME_THRESHOLD;
          break;
        default:
          break;
      }
      m_options.push_back(o);
    }
    // Commands belong to the device, so their buttons follow the root's properties.
    if (item == m_root)
      for (std::int32_t i = 0; i < commands; ++i) {
        Option button;
        button.kind = Kind::Button;
        button.name = OptionNameOf(caps[i].wszName != nullptr ? caps[i].wszName : "");
        button.title = caps[i].wszName != nullptr ? caps[i].wszName : "";
        button.description = caps[i].wszDescription != nullptr ? caps[i].wszDescription : "";
        button.command = caps[i].guid;
        m_options.push_back(button);
      }
    if ((item->Flags() & WiaItemTypeImage) != 0) {
      const char* names[] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y};
      const char* titles[] = {SANE_TITLE_SCAN_TL_X, SANE_TITLE_SCAN_TL_Y, SANE_TITLE_SCAN_BR_X, SANE_TITLE_SCAN_BR_Y};
      const char* descs[] = {SANE_DESC_SCAN_TL_X, SANE_DESC_SCAN_TL_Y, SANE_DESC_SCAN_BR_X, SANE_DESC_SCAN_BR_Y};
      // i runs through left, top, right and bottom: the axis is 0, 1, 0, 1 and far is set for the
      // last two.
      for (int i = 0; i < 4; ++i) {
        Option g;
        g.kind = Kind::Geometry;
        g.item = item;
        g.axis = i % 2;
        g.far = i >= 2;
        g.name = names[i];
        g.title = titles[i];
        g.description = descs[i];
        m_options.push_back(g);
      }
    }
  }
  // Only now, with the list complete: a push_back may move the options, and descriptors filled
  // earlier would keep pointers to the old strings and ranges.
  for (Option& o : m_options) Refresh(o);
}

// Gives false if the option has no numeric value to show. A corner has no property of its own and
// is computed from position and extent: position 100 with extent 200 gives 100 for the near edge
// and 300 for the far one.
bool SaneOptionSet::CurrentWord(const Option& o, SANE_Word* word) const {
  if (o.kind == Kind::Geometry) {
    std::int32_t pos = 0, extent = 0;
    if (m_store.wiasReadPropLong(o.item, o.axis == 0 ? WIA_IPS_XPOS : WIA_IPS_YPOS, &pos, true) != S_OK ||
        m_store.wiasReadPropLong(o.item, o.axis == 0 ? WIA_IPS_XEXTENT : WIA_IPS_YEXTENT, &extent, true) != S_OK)
      return false;
    *word = o.far ? static_cast<SANE_Word>(std::int64_t{pos} + extent) : pos;
    return true;
  }
  const WiaProperty* p = Property(o);
  if (p == nullptr || !IsLong(p->value)) return false;
  *word = LongOf(p->value);
  // Any nonzero value becomes SANE_TRUE, as Set accepts only the two SANE constants.
  if (o.kind == Kind::Bool) *word = *word != 0 ? SANE_TRUE : SANE_FALSE;
  return true;
}

// Returns empty text for a missing property, an unnamed value or a kind that has no text.
std::string SaneOptionSet::CurrentText(const Option& o) const {
  const WiaProperty* p = Property(o);
  if (p == nullptr) return {};
  const char* name = nullptr;
  switch (o.kind) {
    case Kind::Text:
      return p->value.bstrVal;
    case Kind::Mode:
      name = NameOf(kModes, std::size(kModes), LongOf(p->value));
      break;
    case Kind::Media:
      name = NameOf(kMedia, std::size(kMedia), LongOf(p->value));
      break;
    case Kind::Format:
      name = FormatName(p->value.puuid);
      break;
    default:
      break;
  }
  return name != nullptr ? name : "";
}

// Rebuilds the descriptor in place, so a pointer handed out by Descriptor stays good and shows the
// new state. Its name, constraint and lists point to members of the same Option and live as long
// as those are left alone. Called for every option after each Set, since one write may change the
// limits of others.
void SaneOptionSet::Refresh(Option& o) {
  SANE_Option_Descriptor& d = o.descriptor;
  d = SANE_Option_Descriptor{};
  d.name = o.name.c_str();
  d.title = o.title.c_str();
  d.desc = o.description.c_str();
  d.unit = SANE_UNIT_NONE;
  d.constraint_type = SANE_CONSTRAINT_NONE;
  o.words.clear();
  o.strings.clear();
  o.stringList.clear();
  switch (o.kind) {
    case Kind::Count:
      d.type = SANE_TYPE_INT;
      d.size = sizeof(SANE_Word);
      d.cap = SANE_CAP_SOFT_DETECT;
      return;
    case Kind::Group:
      d.type = SANE_TYPE_GROUP;
      return;
    case Kind::Button:
      d.type = SANE_TYPE_BUTTON;
      d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
      return;
    case Kind::Geometry: {
      d.type = SANE_TYPE_INT;
      d.unit = SANE_UNIT_PIXEL;
      d.size = sizeof(SANE_Word);
      d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
      const WiaProperty* pos = m_store.Find(o.item, o.axis == 0 ? WIA_IPS_XPOS : WIA_IPS_YPOS);
      // The far edge lies one past the last pixel, so its range is shifted by one: a largest
      // position of 2549 gives 0 to 2549 for the near edge and 1 to 2550 for the far edge.
      const std::int32_t last = pos != nullptr ? LongOf(pos->valid.maximum) : 0;
      o.range = o.far ? SANE_Range{1, last + 1, 1} : SANE_Range{0, last, 1};
      d.constraint_type = SANE_CONSTRAINT_RANGE;
      d.constraint.range = &o.range;
      return;
    }
    default:
      break;
  }
  const WiaProperty* p = Property(o);
  // The property is gone from the item: the option keeps its index but is inactive, and Control
  // refuses it.
  if (p == nullptr) {
    d.cap = SANE_CAP_INACTIVE;
    return;
  }
  // Without the write right the option can be read but not set; Control checks this through
  // SANE_OPTION_IS_SETTABLE.
  d.cap = (p->access & WIA_PROP_WRITE) != 0 ? SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT : SANE_CAP_SOFT_DETECT;
  switch (o.kind) {
    case Kind::Bool:
      d.type = SANE_TYPE_BOOL;
      d.size = sizeof(SANE_Word);
      return;
    case Kind::Text: {
      d.type = SANE_TYPE_STRING;
      d.size = static_cast<SANE_Int>(p->value.bstrVal.size() + 1);
      return;
    }
    case Kind::Mode:
    case Kind::Media:
    case Kind::Format: {
      d.type = SANE_TYPE_STRING;
      std::vector<PropVariant> entries = p->valid.list;
      // A property without a list offers its present value alone, which then serves only to find
      // the size.
      if ((p->access & WIA_PROP_LIST) == 0) entries = {p->value};
      for (const PropVariant& v : entries) {
        const char* name = o.kind == Kind::Mode    ? NameOf(kModes, std::size(kModes), LongOf(v))
                           : o.kind == Kind::Media ? NameOf(kMedia, std::size(kMedia), LongOf(v))
                                                   : FormatName(v.puuid);
        if (name != nullptr) o.strings.push_back(name);
      }
      // The size must hold the longest choice as well as the present text, each with its closing
      // zero. With all three media offered it is 19, for the 18 letters of "multipage-callback".
      std::size_t size = CurrentText(o).size() + 1;
      for (const std::string& s : o.strings) {
        size = std::max(size, s.size() + 1);
        // These pointers lead into o.strings, which is complete by now; growing it later would
        // leave them dangling.
        o.stringList.push_back(s.c_str());
      }
      // SANE ends a string list with a null pointer, and data() is taken only after this last
      // push.
      o.stringList.push_back(nullptr);
      d.size = static_cast<SANE_Int>(size);
      if ((p->access & WIA_PROP_LIST) != 0) {
        d.constraint_type = SANE_CONSTRAINT_STRING_LIST;
        d.constraint.string_list = o.stringList.data();
      }
      return;
    }
    default:
      break;
  }
  d.type = SANE_TYPE_INT;
  d.size = sizeof(SANE_Word);
  switch (o.id) {
    case WIA_IPS_XRES:
    case WIA_IPS_YRES:
    case WIA_DPS_OPTICAL_XRES:
    case WIA_DPS_OPTICAL_YRES:
      d.unit = SANE_UNIT_DPI;
      break;
    case WIA_IPS_XEXTENT:
    case WIA_IPS_YEXTENT:
    case WIA_IPS_XPOS:
    case WIA_IPS_YPOS:
    case WIA_IPA_PIXELS_PER_LINE:
    case WIA_IPA_NUMBER_OF_LINES:
      d.unit = SANE_UNIT_PIXEL;
      break;
    case WIA_IPA_DEPTH:
      d.unit = SANE_UNIT_BIT;
      break;
    default:
      break;
  }
  if ((p->access & WIA_PROP_RANGE) != 0) {
    // A negative step is raised to 0, which in SANE means that any value within the range will do.
    o.range = {LongOf(p->valid.minimum), LongOf(p->valid.maximum), std::max(0, LongOf(p->valid.step))};
    d.constraint_type = SANE_CONSTRAINT_RANGE;
    d.constraint.range = &o.range;
  } else if ((p->access & WIA_PROP_LIST) != 0) {
    // A SANE word list begins with its length. The place is kept here and filled once the entries
    // are in: 75, 150, 300 becomes 3, 75, 150, 300.
    o.words.push_back(0);
    for (const PropVariant& v : p->valid.list) o.words.push_back(LongOf(v));
    o.words[0] = static_cast<SANE_Word>(o.words.size() - 1);
    d.constraint_type = SANE_CONSTRAINT_WORD_LIST;
    d.constraint.word_list = o.words.data();
  } else if ((p->access & WIA_PROP_FLAG) != 0) {
    o.words.push_back(0);
    // A combination is offered only if it has no bit outside this mask; with a mask of 3, the
    // value 2 passes and 4 does not.
    const std::uint32_t bits = p->valid.validBits;
    if (o.id == WIA_IPS_CUR_INTENT) {
      // What CheckIntent accepts: one image type with one size.
      for (std::int32_t type : {0, WIA_INTENT_IMAGE_TYPE_COLOR, WIA_INTENT_IMAGE_TYPE_GRAYSCALE, WIA_INTENT_IMAGE_TYPE_TEXT})
        for (std::int32_t size : {0, WIA_INTENT_MINIMIZE_SIZE, WIA_INTENT_MAXIMIZE_QUALITY})
          if ((static_cast<std::uint32_t>(type | size) & ~bits) == 0) o.words.push_back(type | size);
    } else if (o.id == WIA_DPS_DOCUMENT_HANDLING_SELECT) {
      // What CheckADFStatus accepts within the valid bits.
      for (std::int32_t select : {FEEDER, FLATBED})
        if ((static_cast<std::uint32_t>(select) & ~bits) == 0) o.words.push_back(select);
    } else {
      // For other flag properties no combinations are worked out, and the present value is the
      // only entry.
      o.words.push_back(LongOf(p->value));
    }
    o.words[0] = static_cast<SANE_Word>(o.words.size() - 1);
    d.constraint_type = SANE_CONSTRAINT_WORD_LIST;
    d.constraint.word_list = o.words.data();
  }
}

// Null for an index out of range, which is how a client finds the end of the list.
const SANE_Option_Descriptor* SaneOptionSet::Descriptor(SANE_Int option) const {
  if (option < 0 || static_cast<std::size_t>(option) >= m_options.size()) return nullptr;
  return &m_options[static_cast<std::size_t>(option)].descriptor;
}

// Has the driver read the property first and then takes the value from the store. The caller's
// buffer must hold the descriptor's size.
SANE_Status SaneOptionSet::Get(const Option& o, void* value) const {
  const SANE_Option_Descriptor& d = o.descriptor;
  if (o.item != nullptr) {
    const std::uint32_t id = o.kind == Kind::Geometry ? (o.axis == 0 ? WIA_IPS_XPOS : WIA_IPS_YPOS) : o.id;
    std::int32_t error = 0;
    if (Failed(m_driver.drvReadItemProperties(&m_store, o.item, 0, 1, &id, &error))) return SANE_STATUS_IO_ERROR;
  }
  if (d.type == SANE_TYPE_STRING) {
    const std::string text = CurrentText(o);
    // Text longer than the descriptor promised is cut, keeping one byte for the closing zero.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(d.size) - 1);
    std::memcpy(value, text.data(), n);
    static_cast<char*>(value)[n] = 0;
    return SANE_STATUS_GOOD;
  }
  SANE_Word word = 0;
  if (!CurrentWord(o, &word)) return SANE_STATUS_INVAL;
  std::memcpy(value, &word, sizeof word);
  return SANE_STATUS_GOOD;
}

// Checks in a fixed order: index, then activity, then buttons, then the value pointer. Only what
// passes reaches Get or Set.
SANE_Status SaneOptionSet::Control(SANE_Int option, SANE_Action action, void* value, SANE_Int* info) {
  if (info != nullptr) *info = 0;
  if (option < 0 || static_cast<std::size_t>(option) >= m_options.size()) return SANE_STATUS_INVAL;
  Option& o = m_options[static_cast<std::size_t>(option)];
  const SANE_Option_Descriptor& d = o.descriptor;
  if (o.kind == Kind::Group || (d.cap & SANE_CAP_INACTIVE) != 0) return SANE_STATUS_INVAL;
  // Buttons are handled before the null check on value because pressing one needs no value.
  if (o.kind == Kind::Button) {
    if (action != SANE_ACTION_SET_VALUE) return SANE_STATUS_INVAL;
    std::int32_t error = 0;
    const HRESULT hr = m_driver.drvDeviceCommand(m_root, 0, &o.command, nullptr, &error);
    if (Failed(hr)) {
      DriverTrace::TraceErrorText(hr);
      return hr == E_NOTIMPL ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_IO_ERROR;
    }
    return SANE_STATUS_GOOD;
  }
  if (value == nullptr) return SANE_STATUS_INVAL;
  if (action == SANE_ACTION_GET_VALUE) {
    // The count has no item or property behind it and is answered from the list itself.
    if (o.kind == Kind::Count) {
      const SANE_Word n = static_cast<SANE_Word>(m_options.size());
      std::memcpy(value, &n, sizeof n);
      return SANE_STATUS_GOOD;
    }
    return Get(o, value);
  }
  // No option is automatic; a read-only one cannot be set.
  if (action != SANE_ACTION_SET_VALUE || !SANE_OPTION_IS_SETTABLE(d.cap)) return SANE_STATUS_INVAL;
  return Set(o, value, info);
}

// Works in four steps: turn the client's value into a property value, save the tree, write and
// validate, then restore or report. On a refusal the properties are put back and the client gets
// SANE_STATUS_INVAL.
SANE_Status SaneOptionSet::Set(Option& o, void* value, SANE_Int* info) {
  const SANE_Option_Descriptor& d = o.descriptor;
  // The value as the client gave it, read only within the descriptor's size.
  PropVariant wanted;
  SANE_Word word = 0;
  std::string text;
  if (d.type == SANE_TYPE_STRING) {
    const char* s = static_cast<const char*>(value);
    // If no closing zero lies within the descriptor's size the text is refused, not cut.
    const std::size_t n = strnlen(s, static_cast<std::size_t>(d.size));
    if (n >= static_cast<std::size_t>(d.size)) return SANE_STATUS_INVAL;
    text.assign(s, n);
    const WiaProperty* p = Property(o);
    if (p == nullptr) return SANE_STATUS_INVAL;
    bool known = false;
    if (o.kind == Kind::Format) {
      for (const NamedFormat& f : kFormats)
        if (text == f.name) wanted.vt = VT_CLSID, wanted.puuid = f.format, known = true;
    } else if (o.kind == Kind::Mode || o.kind == Kind::Media) {
      const Named* table = o.kind == Kind::Mode ? kModes : kMedia;
      const std::size_t count = o.kind == Kind::Mode ? std::size(kModes) : std::size(kMedia);
      for (std::size_t i = 0; i < count; ++i)
        if (text == table[i].name) wanted.vt = VT_I4, wanted.lVal = table[i].value, known = true;
    } else {
      wanted.vt = VT_BSTR, wanted.bstrVal = text, known = true;
    }
    // A word outside the table is refused before anything is written, so nothing has to be
    // restored.
    if (!known) return SANE_STATUS_INVAL;
  } else {
    std::memcpy(&word, value, sizeof word);
    if (d.type == SANE_TYPE_BOOL && word != SANE_TRUE && word != SANE_FALSE) return SANE_STATUS_INVAL;
    wanted.vt = VT_I4;
    wanted.lVal = word;
  }

  // Every property of the tree as it was, to be put back on a refusal.
  std::vector<std::pair<WiaDrvItem*, std::vector<WiaProperty>>> before;
  // The whole tree is copied, not just this property, because validation may change others; the
  // same copy later shows what did change.
  for (WiaDrvItem* item : m_store.TreeInOrder()) before.emplace_back(item, item->Properties());
  std::vector<std::uint32_t> touched;
  HRESULT hr = S_OK;
  if (o.kind == Kind::Geometry) {
    const std::uint32_t posId = o.axis == 0 ? WIA_IPS_XPOS : WIA_IPS_YPOS;
    const std::uint32_t extentId = o.axis == 0 ? WIA_IPS_XEXTENT : WIA_IPS_YEXTENT;
    std::int32_t pos = 0, extent = 0;
    hr = m_store.wiasReadPropLong(o.item, posId, &pos, true);
    if (hr == S_OK) hr = m_store.wiasReadPropLong(o.item, extentId, &extent, true);
    // Added in 64 bits, since two large 32-bit values could overflow; the new extents are clamped
    // back into 32 bits.
    const std::int64_t farEdge = std::int64_t{pos} + extent;
    if (hr == S_OK && !o.far) {
      // The far corner stays where it was.
      const std::int64_t newExtent = std::clamp<std::int64_t>(farEdge - word, INT_MIN, INT_MAX);
      // Moving the near edge changes two properties. With position 100 and extent 200 the far edge
      // is 300; a new near edge of 150 gives the extent 150. Both are written before the driver
      // validates, so it judges them as a pair.
      hr = m_store.WriteFromClient(o.item, posId, LongValue(word));
      if (hr == S_OK) hr = m_store.WriteFromClient(o.item, extentId, LongValue(static_cast<std::int32_t>(newExtent)));
      touched = {posId, extentId};
    } else if (hr == S_OK) {
      // Moving the far edge changes only the extent: a far edge of 250 with position 100 gives
      // 150. An edge before the position gives a negative extent, which is left to the store and
      // the driver to judge.
      const std::int64_t newExtent = std::clamp<std::int64_t>(std::int64_t{word} - pos, INT_MIN, INT_MAX);
      hr = m_store.WriteFromClient(o.item, extentId, LongValue(static_cast<std::int32_t>(newExtent)));
      touched = {extentId};
    }
  } else {
    hr = m_store.WriteFromClient(o.item, o.id, wanted);
    touched = {o.id};
  }
  std::int32_t error = 0;
  if (hr == S_OK)
    hr = m_driver.drvValidateItemProperties(&m_store, o.item, 0, touched.size(), touched.data(), &error);
  // Anything but S_OK is a refusal, including success codes such as S_FALSE.
  if (Failed(hr) || hr != S_OK) {
    for (auto& [item, properties] : before) item->Properties() = std::move(properties);
    m_store.KeepClientChanges();
    // The descriptors are rebuilt from the restored properties, so they match the tree again.
    for (Option& each : m_options) Refresh(each);
    return SANE_STATUS_INVAL;
  }
  m_store.KeepClientChanges();

  SANE_Int flags = 0;
  // Compares the saved tree with the present one to find the side effects the client must hear
  // about.
  for (auto& [item, properties] : before)
    for (const WiaProperty& old : properties) {
      const WiaProperty* now = m_store.Find(item, old.id);
      if (now == nullptr) continue;
      const bool valueChanged = !Same(old.value, now->value);
      const bool isTouched = item == o.item && std::find(touched.begin(), touched.end(), old.id) != touched.end();
      // The client expects the properties it set to change, so their new values alone ask for no
      // reload. A changed value elsewhere does, and so do changed limits anywhere, even on the
      // property just set.
      if ((valueChanged && !isTouched) || !SameValid(old, *now)) flags |= SANE_INFO_RELOAD_OPTIONS;
      if (valueChanged && item == o.item && std::find(std::begin(kImageIds), std::end(kImageIds), old.id) != std::end(kImageIds))
        flags |= SANE_INFO_RELOAD_PARAMS;
    }
  for (Option& each : m_options) Refresh(each);
  // The driver may have settled on another number than the one asked for. The client then finds
  // the actual value in its own buffer, together with SANE_INFO_INEXACT. This must follow
  // validation, which may still adjust the value.
  if (d.type != SANE_TYPE_STRING) {
    SANE_Word now = 0;
    if (CurrentWord(o, &now) && now != word) {
      flags |= SANE_INFO_INEXACT;
      std::memcpy(value, &now, sizeof now);
    }
  }
  if (info != nullptr) *info = flags;
  return SANE_STATUS_GOOD;
}

}  // namespace qln::sane
