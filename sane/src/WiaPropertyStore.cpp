/*
 * Keeps a tree of items and their properties in memory and applies the rules for reading, writing
 * and validating them. The store owns the items through m_items, while parent, child and root
 * links are plain pointers into it. A property has to be named before it can get a value or
 * attributes, and it needs its access flags before a range or list can be set. A client's write
 * saves the item's earlier values in m_before and marks the property in m_written. The driver's
 * validation then compares old and new values, adjusts dependent ones, and checks the result
 * against the stored limits.
 */
#include "qlnsane/WiaPropertyStore.h"

#include "qlnsane/WiaPropertyIds.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <new>

namespace qln::sane {

// Links an item below a folder. An item gets one parent for good: a second call fails because
// m_parent is set. The walk up starts at the folder itself, so adding an item to itself is refused
// too.
HRESULT WiaDrvItem::AddItemToFolder(WiaDrvItem* folder) {
  if (folder == nullptr || (folder->m_flags & WiaItemTypeFolder) == 0 || m_parent != nullptr) return E_INVALIDARG;
  // A folder below this item would close a loop.
  for (const WiaDrvItem* at = folder; at != nullptr; at = at->m_parent)
    if (at == this) return E_INVALIDARG;
  m_parent = folder;
  folder->m_children.push_back(this);
  return S_OK;
}

// Creates an item that is owned by the store but not yet part of the tree; AddItemToFolder links
// it. The first item with the root flag becomes m_root, and later ones do not replace it. The
// context pointer refers to the item's own zero-filled buffer and ends with the item.
HRESULT WiaPropertyStore::wiasCreateDrvItem(std::int32_t flags, const std::string& name, const std::string& fullName,
                                            const void* minidriver, std::size_t contextSize,
                                            std::uint8_t** context, WiaDrvItem** item) {
  if (item == nullptr || name.empty() || contextSize > kMaxContextSize) return E_INVALIDARG;
  *item = nullptr;
  if (context != nullptr) *context = nullptr;
  auto made = std::make_unique<WiaDrvItem>();
  try {
    made->m_flags = flags;
    made->m_name = name;
    made->m_fullName = fullName;
    made->m_minidriver = minidriver;
    made->m_context.assign(contextSize, 0);
    // Room is made before the caller receives the pointers, so running out of memory is reported
    // while nothing has been handed out yet.
    m_items.reserve(m_items.size() + 1);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (m_root == nullptr && (flags & WiaItemTypeRoot) != 0) m_root = made.get();
  if (context != nullptr) *context = made->m_context.data();
  *item = made.get();
  m_items.push_back(std::move(made));  // reserved above: cannot throw
  return S_OK;
}

// Compares addresses without following the pointer, so an item is not read until it is known to be
// in m_items.
bool WiaPropertyStore::Owns(const WiaDrvItem* item) const {
  return item != nullptr &&
         std::any_of(m_items.begin(), m_items.end(), [item](const auto& owned) { return owned.get() == item; });
}

HRESULT WiaPropertyStore::wiasGetDrvItem(const WiaDrvItem* item, std::int32_t* flags) const {
  if (flags == nullptr || !Owns(item)) return E_INVALIDARG;
  *flags = item->Flags();
  return S_OK;
}

HRESULT WiaPropertyStore::wiasGetItemType(const WiaDrvItem* item, std::int32_t* type) const {
  return wiasGetDrvItem(item, type);
}

// Climbs from the given item and does not use m_root, so an item that was not linked to a folder
// is its own root.
HRESULT WiaPropertyStore::wiasGetRootItem(const WiaDrvItem* item, WiaDrvItem** root) const {
  if (root == nullptr || !Owns(item)) return E_INVALIDARG;
  const WiaDrvItem* at = item;
  while (at->Parent() != nullptr) at = at->Parent();
  *root = const_cast<WiaDrvItem*>(at);
  return S_OK;
}

// Lists a parent before its children, and children in the order they were added. A root with
// children A and B, where A holds C, gives root, A, C, B. Items not linked below m_root are left
// out.
std::vector<WiaDrvItem*> WiaPropertyStore::TreeInOrder() const {
  std::vector<WiaDrvItem*> order;
  std::function<void(WiaDrvItem*)> walk = [&](WiaDrvItem* at) {
    order.push_back(at);
    for (WiaDrvItem* child : at->Children()) walk(child);
  };
  if (m_root != nullptr) walk(m_root);
  return order;
}

// Each item pointer and context pointer handed out before is invalid after this. m_root is cleared
// along with the items so that the next root item can take its place.
void WiaPropertyStore::DestroyTree() {
  m_root = nullptr;
  m_items.clear();
  KeepClientChanges();
}

namespace {

bool IsLong(const PropVariant& v) { return v.vt == VT_I4 || v.vt == VT_UI4; }
// Gives a meaningful result only where IsLong holds. An unsigned value keeps its bits, so
// 0xFFFFFFFF reads as -1.
std::int32_t LongOf(const PropVariant& v) { return v.vt == VT_UI4 ? static_cast<std::int32_t>(v.ulVal) : v.lVal; }

PropVariant Long(std::int32_t value) {
  PropVariant v;
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// Signed and unsigned longs compare by their bits, so a client may write one type where the driver
// stored the other. Strings and GUIDs compare by content; other values count as equal when their
// types match.
bool SameValue(const PropVariant& a, const PropVariant& b) {
  if (IsLong(a) && IsLong(b)) return LongOf(a) == LongOf(b);
  if (a.vt != b.vt) return false;
  if (a.vt == VT_BSTR) return a.bstrVal == b.bstrVal;
  if (a.vt == VT_CLSID) return a.puuid == b.puuid;
  return true;
}

}  // namespace

// Includes the ownership check, which is why several writers below call it without asking Owns
// first. The pointer leads into the item's property list, so it should not be kept while
// properties are being added.
WiaProperty* WiaPropertyStore::Find(WiaDrvItem* item, std::uint32_t id) const {
  if (!Owns(item)) return nullptr;
  for (WiaProperty& p : item->Properties())
    if (p.id == id) return &p;
  return nullptr;
}

// The one place here that adds properties, so it must run before values or attributes are set. An
// id that exists already just gets the new name and keeps its value. When a null name ends the
// call, the entries before it remain.
HRESULT WiaPropertyStore::wiasSetItemPropNames(WiaDrvItem* item, std::size_t count, const std::uint32_t* ids,
                                               const char* const* names) {
  if (!Owns(item) || (count > 0 && (ids == nullptr || names == nullptr))) return E_INVALIDARG;
  try {
    for (std::size_t i = 0; i < count; ++i) {
      if (names[i] == nullptr) return E_INVALIDARG;
      if (WiaProperty* p = Find(item, ids[i])) {
        p->name = names[i];
        continue;
      }
      WiaProperty p;
      p.id = ids[i];
      p.name = names[i];
      item->Properties().push_back(std::move(p));
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The ids are all looked up before the first value is written, so an unknown id leaves the item
// unchanged. A value replaces the old one together with its type, and for a repeated id the last
// one stands.
HRESULT WiaPropertyStore::wiasWriteMultiple(WiaDrvItem* item, std::size_t count, const std::uint32_t* ids,
                                            const PropVariant* values) {
  if (!Owns(item) || (count > 0 && (ids == nullptr || values == nullptr))) return E_INVALIDARG;
  for (std::size_t i = 0; i < count; ++i)
    if (Find(item, ids[i]) == nullptr) return E_INVALIDARG;
  for (std::size_t i = 0; i < count; ++i) Find(item, ids[i])->value = values[i];
  return S_OK;
}

// Checks the ids first, as wiasWriteMultiple does. The access flags set here decide which check
// wiasValidateItemProperties applies and whether a range or list can be set later.
HRESULT WiaPropertyStore::wiasSetItemPropAttribs(WiaDrvItem* item, std::size_t count, const std::uint32_t* ids,
                                                 const WiaPropertyInfo* infos) {
  if (!Owns(item) || (count > 0 && (ids == nullptr || infos == nullptr))) return E_INVALIDARG;
  for (std::size_t i = 0; i < count; ++i)
    if (Find(item, ids[i]) == nullptr) return E_INVALIDARG;
  for (std::size_t i = 0; i < count; ++i) {
    WiaProperty* p = Find(item, ids[i]);
    p->access = infos[i].access;
    p->valid = infos[i].valid;
  }
  return S_OK;
}

// A missing property or one of another type is an error when required, otherwise S_FALSE. In both
// cases *value is left alone, so the caller can preset a default.
HRESULT WiaPropertyStore::wiasReadPropLong(WiaDrvItem* item, std::uint32_t id, std::int32_t* value,
                                           bool required) const {
  if (value == nullptr || !Owns(item)) return E_INVALIDARG;
  const WiaProperty* p = Find(item, id);
  if (p == nullptr || !IsLong(p->value)) return required ? E_INVALIDARG : S_FALSE;
  *value = LongOf(p->value);
  return S_OK;
}

// Keeps an unsigned property unsigned. Any other type, also an empty one, becomes VT_I4.
HRESULT WiaPropertyStore::wiasWritePropLong(WiaDrvItem* item, std::uint32_t id, std::int32_t value) {
  WiaProperty* p = Find(item, id);
  if (p == nullptr) return E_INVALIDARG;
  if (p->value.vt == VT_UI4) p->value.ulVal = static_cast<std::uint32_t>(value);
  else p->value = Long(value);
  return S_OK;
}

HRESULT WiaPropertyStore::wiasReadPropStr(WiaDrvItem* item, std::uint32_t id, std::string* value,
                                          bool required) const {
  if (value == nullptr || !Owns(item)) return E_INVALIDARG;
  const WiaProperty* p = Find(item, id);
  if (p == nullptr || p->value.vt != VT_BSTR) return required ? E_INVALIDARG : S_FALSE;
  *value = p->value.bstrVal;
  return S_OK;
}

HRESULT WiaPropertyStore::wiasWritePropStr(WiaDrvItem* item, std::uint32_t id, const std::string& value) {
  WiaProperty* p = Find(item, id);
  if (p == nullptr) return E_INVALIDARG;
  try {
    // The new value is complete before it is moved in, so lack of memory leaves the old string in
    // place.
    PropVariant v;
    v.vt = VT_BSTR;
    v.bstrVal = value;
    p->value = std::move(v);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT WiaPropertyStore::wiasReadPropGuid(WiaDrvItem* item, std::uint32_t id, Guid* value, bool required) const {
  if (value == nullptr || !Owns(item)) return E_INVALIDARG;
  const WiaProperty* p = Find(item, id);
  if (p == nullptr || p->value.vt != VT_CLSID) return required ? E_INVALIDARG : S_FALSE;
  *value = p->value.puuid;
  return S_OK;
}

HRESULT WiaPropertyStore::wiasWritePropGuid(WiaDrvItem* item, std::uint32_t id, const Guid& value) {
  WiaProperty* p = Find(item, id);
  if (p == nullptr) return E_INVALIDARG;
  PropVariant v;
  v.vt = VT_CLSID;
  v.puuid = value;
  p->value = v;
  return S_OK;
}

// Reads long values only. Another type or an unknown id gives an empty entry and S_FALSE, and the
// loop goes on, so the remaining entries are still filled. Unsigned values come out as VT_I4.
HRESULT WiaPropertyStore::wiasReadMultiple(WiaDrvItem* item, std::size_t count, const std::uint32_t* ids,
                                           PropVariant* values) const {
  if (!Owns(item) || (count > 0 && (ids == nullptr || values == nullptr))) return E_INVALIDARG;
  HRESULT hr = S_OK;
  for (std::size_t i = 0; i < count; ++i) {
    const WiaProperty* p = Find(item, ids[i]);
    if (p == nullptr || !IsLong(p->value)) {
      values[i] = PropVariant{};
      hr = S_FALSE;
      continue;
    }
    values[i] = Long(LongOf(p->value));
  }
  return hr;
}

// Starts with each listed property marked as changed; wiasSetPropChanged can take a mark back. The
// ids and marks are parallel arrays and must keep the same length.
HRESULT WiaPropertyStore::wiasCreatePropContext(std::size_t count, const std::uint32_t* ids,
                                                WiaPropContext* context) const {
  if (context == nullptr || (count > 0 && ids == nullptr)) return E_INVALIDARG;
  try {
    context->ids.assign(ids, ids + count);
    context->changed.assign(count, true);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT WiaPropertyStore::wiasFreePropContext(WiaPropContext* context) const {
  if (context == nullptr) return E_INVALIDARG;
  context->ids.clear();
  context->changed.clear();
  return S_OK;
}

// Combines two sources: the old value comes from m_before, the changed mark from the context. If a
// client writes 400 and then 600 over 300, lVal is 600 and oldLVal 300, as the snapshot predates
// the first write. Without a snapshot both are the current value, and an id missing from the
// context counts as unchanged.
HRESULT WiaPropertyStore::wiasGetChangedValueLong(WiaDrvItem* item, const WiaPropContext* context,
                                                  bool /*noValidation*/, std::uint32_t id,
                                                  WiasChangedValueLong* info) const {
  if (context == nullptr || info == nullptr) return E_INVALIDARG;
  std::int32_t value = 0;
  const HRESULT hr = wiasReadPropLong(item, id, &value, true);
  if (hr != S_OK) return hr;
  info->lVal = value;
  info->oldLVal = value;
  const auto before = m_before.find({item, id});
  if (before != m_before.end() && IsLong(before->second)) info->oldLVal = LongOf(before->second);
  info->bChanged = false;
  for (std::size_t i = 0; i < context->ids.size(); ++i)
    if (context->ids[i] == id) info->bChanged = context->changed[i];
  return S_OK;
}

// An id the context does not list yet is added, so the driver can also mark a property that it
// changed itself.
HRESULT WiaPropertyStore::wiasSetPropChanged(WiaDrvItem* item, WiaPropContext* context, std::uint32_t id,
                                             bool changed) const {
  if (context == nullptr || !Owns(item)) return E_INVALIDARG;
  for (std::size_t i = 0; i < context->ids.size(); ++i)
    if (context->ids[i] == id) {
      context->changed[i] = changed;
      return S_OK;
    }
  try {
    context->ids.push_back(id);
    context->changed.push_back(changed);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Sets the limits only; the current value is neither checked nor moved. The property must already
// have the range flag.
HRESULT WiaPropertyStore::wiasSetValidRangeLong(WiaDrvItem* item, std::uint32_t id, std::int32_t minimum,
                                                std::int32_t nominal, std::int32_t maximum, std::int32_t step) {
  WiaProperty* p = Find(item, id);
  if (p == nullptr || (p->access & WIA_PROP_RANGE) == 0) return E_INVALIDARG;
  p->valid.minimum = Long(minimum);
  p->valid.nominal = Long(nominal);
  p->valid.maximum = Long(maximum);
  p->valid.step = Long(step);
  return S_OK;
}

HRESULT WiaPropertyStore::wiasSetValidListLong(WiaDrvItem* item, std::uint32_t id, std::size_t count,
                                               std::int32_t nominal, const std::int32_t* values) {
  WiaProperty* p = Find(item, id);
  if (p == nullptr || (p->access & WIA_PROP_LIST) == 0 || (count > 0 && values == nullptr)) return E_INVALIDARG;
  try {
    // Built aside and moved in at the end, so a failed allocation leaves the old list valid.
    std::vector<PropVariant> list;
    for (std::size_t i = 0; i < count; ++i) list.push_back(Long(values[i]));
    p->valid.list = std::move(list);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  p->valid.nominal = Long(nominal);
  return S_OK;
}

// Narrows the format list to the formats of the current medium and repairs the format value if it
// no longer fits. With a memory bitmap for the callback and a BMP for the file, switching the
// medium to file leaves the BMP alone in the list and makes it the value.
HRESULT WiaPropertyStore::wiasUpdateValidFormat(WiaDrvItem* item, WiaPropContext* context,
                                                const FormatInfoSource& formats) {
  if (context == nullptr || !formats) return E_INVALIDARG;
  std::int32_t tymed = 0;
  HRESULT hr = wiasReadPropLong(item, WIA_IPA_TYMED, &tymed, true);
  if (hr != S_OK) return Failed(hr) ? hr : E_INVALIDARG;
  WiaProperty* format = Find(item, WIA_IPA_FORMAT);
  if (format == nullptr || (format->access & WIA_PROP_LIST) == 0) return E_INVALIDARG;
  std::int32_t count = 0;
  WiaFormatInfo* infos = nullptr;
  hr = formats(item, &count, &infos);
  if (Failed(hr)) return hr;
  std::vector<PropVariant> list;
  try {
    for (std::int32_t i = 0; infos != nullptr && i < count; ++i)
      if (infos[i].lTymed == tymed) {
        PropVariant v;
        v.vt = VT_CLSID;
        v.puuid = infos[i].guidFormatID;
        list.push_back(v);
      }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // When no format fits the medium, the earlier list and value stay.
  if (list.empty()) return S_OK;
  const bool kept = format->value.vt == VT_CLSID &&
                    std::any_of(list.begin(), list.end(), [&](const PropVariant& v) { return v.puuid == format->value.puuid; });
  // A format that is still allowed is kept, so the client's choice is replaced only when it has to
  // be. This and the nominal value read list.front(), so both must come before the list is moved
  // away.
  if (!kept) format->value = list.front();
  format->valid.nominal = list.front();
  format->valid.list = std::move(list);
  return S_OK;
}

HRESULT WiaPropertyStore::wiasValidateItemProperties(WiaDrvItem* item, std::size_t count,
                                                     const std::uint32_t* ids) const {
  if (!Owns(item) || (count > 0 && ids == nullptr)) return E_INVALIDARG;
  for (std::size_t i = 0; i < count; ++i) {
    const WiaProperty* p = Find(item, ids[i]);
    if (p == nullptr) return E_INVALIDARG;
    // A read-only property fails only if the client wrote it and its value now differs from the
    // saved one. Values the driver wrote itself pass, and so does a client writing back the same
    // value.
    if ((p->access & WIA_PROP_WRITE) == 0) {
      const auto before = m_before.find({item, ids[i]});
      if (ClientChanged(item, ids[i]) && before != m_before.end() && !SameValue(before->second, p->value))
        return E_INVALIDARG;
      continue;
    }
    if ((p->access & WIA_PROP_RANGE) != 0) {
      if (!IsLong(p->value)) return E_INVALIDARG;
      // Held in 64 bits because v - lo can exceed the 32-bit range.
      const std::int64_t v = LongOf(p->value);
      const std::int64_t lo = LongOf(p->valid.minimum);
      const std::int64_t hi = LongOf(p->valid.maximum);
      const std::int64_t step = LongOf(p->valid.step);
      if (v < lo || v > hi) return E_INVALIDARG;
      // Steps count from the minimum, not from 0. With a minimum of 50 and a step of 25, 100
      // passes and 110 fails with a remainder of 10. A step of 0 or less turns this test off.
      if (step > 0 && (v - lo) % step != 0) return E_INVALIDARG;
    } else if ((p->access & WIA_PROP_LIST) != 0) {
      // An empty list rejects each value.
      if (std::none_of(p->valid.list.begin(), p->valid.list.end(),
                       [&](const PropVariant& entry) { return SameValue(entry, p->value); }))
        return E_INVALIDARG;
    } else if ((p->access & WIA_PROP_FLAG) != 0) {
      if (!IsLong(p->value)) return E_INVALIDARG;
      // Fails on a bit outside the valid ones: with valid bits 0x3, the value 0x5 is refused
      // because of 0x4.
      if ((static_cast<std::uint32_t>(LongOf(p->value)) & ~p->valid.validBits) != 0) return E_INVALIDARG;
    }
  }
  return S_OK;
}

// Fits the scan area to the bed after a change of resolution, position or extent, first across and
// then down. The six position, extent and size properties must exist, with the range flag on
// positions and extents. The horizontal results are already written if the vertical pass fails.
HRESULT WiaPropertyStore::wiasUpdateScanRect(WiaDrvItem* item, WiaPropContext* context, std::int32_t bedWidth,
                                             std::int32_t bedHeight) {
  if (context == nullptr || !Owns(item)) return E_INVALIDARG;
  struct Axis {
    std::uint32_t res, pos, extent, size;
    std::int32_t bed;
  };
  const Axis axes[] = {{WIA_IPS_XRES, WIA_IPS_XPOS, WIA_IPS_XEXTENT, WIA_IPA_PIXELS_PER_LINE, bedWidth},
                       {WIA_IPS_YRES, WIA_IPS_YPOS, WIA_IPS_YEXTENT, WIA_IPA_NUMBER_OF_LINES, bedHeight}};
  for (const Axis& a : axes) {
    WiasChangedValueLong res, pos, extent;
    HRESULT hr = wiasGetChangedValueLong(item, context, false, a.res, &res);
    if (hr == S_OK) hr = wiasGetChangedValueLong(item, context, false, a.pos, &pos);
    if (hr == S_OK) hr = wiasGetChangedValueLong(item, context, false, a.extent, &extent);
    if (hr != S_OK) return Failed(hr) ? hr : E_INVALIDARG;
    // The bed size is in thousandths of an inch: 8500 at 300 dots per inch gives 2550 pixels. The
    // product is taken in 64 bits, and the result is at least 1 so that the limits below stay in
    // order.
    const std::int64_t full = std::max<std::int64_t>(1, std::int64_t{res.lVal} * std::max(0, a.bed) / 1000);
    std::int64_t p = pos.lVal;
    std::int64_t e = extent.lVal;
    // A new resolution keeps the area on the bed: the values the client did
    // not set move with it.
    if (res.bChanged && res.oldLVal > 0 && res.oldLVal != res.lVal) {
      // Going from 300 to 600 moves a position of 100 to 200. A value marked as changed is already
      // meant for the new resolution and is not scaled.
      if (!pos.bChanged) p = p * res.lVal / res.oldLVal;
      if (!extent.bChanged) e = e * res.lVal / res.oldLVal;
    }
    const std::int64_t maxFull = std::min<std::int64_t>(full, INT32_MAX);
    // The position leaves room for at least one pixel, so the upper limit for the extent cannot
    // fall below 1. On 2550 pixels, a position of 2000 cuts an extent of 1000 to 550. The position
    // has to be settled first because the extent's limit depends on it.
    p = std::clamp<std::int64_t>(p, 0, maxFull - 1);
    e = std::clamp<std::int64_t>(e, 1, maxFull - p);
    hr = wiasSetValidRangeLong(item, a.pos, 0, 0, static_cast<std::int32_t>(maxFull - 1), 1);
    if (hr == S_OK)
      hr = wiasSetValidRangeLong(item, a.extent, 1, static_cast<std::int32_t>(maxFull - p),
                                 static_cast<std::int32_t>(maxFull - p), 1);
    if (hr == S_OK) hr = wiasWritePropLong(item, a.pos, static_cast<std::int32_t>(p));
    if (hr == S_OK) hr = wiasWritePropLong(item, a.extent, static_cast<std::int32_t>(e));
    // The size in pixels or lines is the extent itself, so both are written from the same value.
    if (hr == S_OK) hr = wiasWritePropLong(item, a.size, static_cast<std::int32_t>(e));
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

// Stores a client's value without checking it against type or limits; that is left to
// wiasValidateItemProperties.
HRESULT WiaPropertyStore::WriteFromClient(WiaDrvItem* item, std::uint32_t id, const PropVariant& value) {
  WiaProperty* p = Find(item, id);
  if (p == nullptr) return E_INVALIDARG;
  try {
    // The service keeps the item's values as they were before the client's
    // first change: the old values of every property, also of those the
    // driver writes while it validates.
    if (m_written.find({item, id}) == m_written.end()) {
      bool saved = false;
      // One snapshot covers the whole item. If the client writes the resolution and then the
      // position, the second write finds the snapshot and adds just its mark, so the position's
      // old value also dates from before the resolution was set.
      for (const auto& [key, old] : m_before) saved |= key.first == item;
      if (!saved)
        for (const WiaProperty& each : item->Properties()) m_before.try_emplace({item, each.id}, each.value);
      m_written.insert({item, id});
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  p->value = value;
  return S_OK;
}

// Tells whether the client wrote the property, even if with the same value; a caller that needs a
// real difference has to compare with m_before.
bool WiaPropertyStore::ClientChanged(const WiaDrvItem* item, std::uint32_t id) const {
  return m_written.contains({item, id});
}

}  // namespace qln::sane
