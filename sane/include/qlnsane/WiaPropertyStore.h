// The image acquisition service's item and property store, in the Linux form
// of the service: one per open handle, it owns the item tree the driver
// creates (the driver keeps no pointer to it) and each item's properties.
// These are the service helpers the driver calls (wiasCreateDrvItem and the
// rest); texts are UTF-8 where the service has wide strings.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qlnsane/hresult.h"

namespace qln::sane {

struct MINIDRV_TRANSFER_CONTEXT;

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};
  friend bool operator==(const Guid&, const Guid&) = default;
};

inline constexpr Guid GUID_NULL{};
inline constexpr Guid WIA_CMD_SYNCHRONIZE{0x9b26b7b2, 0xacad, 0x11d2, {0xa0, 0x93, 0x00, 0xc0, 0x4f, 0x72, 0xdc, 0x3c}};
inline constexpr Guid WiaImgFmt_MEMORYBMP{0xb96b3caa, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr Guid WiaImgFmt_BMP{0xb96b3cab, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

// Item flags.
inline constexpr std::int32_t WiaItemTypeFree = 0;
inline constexpr std::int32_t WiaItemTypeImage = 0x01;
inline constexpr std::int32_t WiaItemTypeFile = 0x02;
inline constexpr std::int32_t WiaItemTypeFolder = 0x04;
inline constexpr std::int32_t WiaItemTypeRoot = 0x08;
inline constexpr std::int32_t WiaItemTypeDevice = 0x40;
inline constexpr std::int32_t WiaItemTypeDeleted = 0x80;

// PROPVARIANT value types the driver's properties take.
inline constexpr std::uint16_t VT_EMPTY = 0;
inline constexpr std::uint16_t VT_I4 = 3;
inline constexpr std::uint16_t VT_BSTR = 8;
inline constexpr std::uint16_t VT_UI4 = 19;
inline constexpr std::uint16_t VT_CLSID = 72;

// Property access flags (WIA_PROP_*).
inline constexpr std::uint32_t WIA_PROP_READ = 0x01;
inline constexpr std::uint32_t WIA_PROP_WRITE = 0x02;
inline constexpr std::uint32_t WIA_PROP_NONE = 0x08;
inline constexpr std::uint32_t WIA_PROP_RANGE = 0x10;
inline constexpr std::uint32_t WIA_PROP_LIST = 0x20;
inline constexpr std::uint32_t WIA_PROP_FLAG = 0x40;

struct PropVariant {
  std::uint16_t vt = VT_EMPTY;
  std::int32_t lVal = 0;
  std::uint32_t ulVal = 0;
  std::string bstrVal;  // UTF-8
  Guid puuid;
};

// The valid values of a property by its access flags: a range (minimum,
// nominal, maximum, step), a list (nominal and entries) or flags (nominal
// and valid bits).
struct WiaValidValues {
  PropVariant minimum, nominal, maximum, step;
  std::vector<PropVariant> list;
  std::uint32_t validBits = 0;
};

struct WiaFormatInfo {
  Guid guidFormatID;
  std::int32_t lTymed = 0;
};

// A property's access flags and valid values (WIA_PROPERTY_INFO).
struct WiaPropertyInfo {
  std::uint32_t access = 0;
  WiaValidValues valid;
};

struct WiaProperty {
  std::string name;
  std::uint32_t id = 0;
  PropVariant value;
  std::uint32_t access = 0;
  WiaValidValues valid;
};

// One item of the tree: flags, name, full name, the minidriver that made it,
// its device-specific block and its properties.
class WiaDrvItem {
 public:
  std::int32_t Flags() const { return m_flags; }
  const std::string& Name() const { return m_name; }
  const std::string& FullName() const { return m_fullName; }
  const void* Minidriver() const { return m_minidriver; }
  std::uint8_t* DeviceSpecificContext() { return m_context.data(); }
  std::size_t DeviceSpecificContextSize() const { return m_context.size(); }
  WiaDrvItem* Parent() const { return m_parent; }
  const std::vector<WiaDrvItem*>& Children() const { return m_children; }
  std::vector<WiaProperty>& Properties() { return m_properties; }

  // Makes this item a child of folder (a folder item of the same store);
  // E_INVALIDARG for a folder that is not one or an item already placed.
  HRESULT AddItemToFolder(WiaDrvItem* folder);
  // The creator's reference; the store keeps the item while it is in the tree.
  void Release() {}

 private:
  friend class WiaPropertyStore;
  std::int32_t m_flags = 0;
  std::string m_name;
  std::string m_fullName;
  const void* m_minidriver = nullptr;
  std::vector<std::uint8_t> m_context;
  WiaDrvItem* m_parent = nullptr;
  std::vector<WiaDrvItem*> m_children;
  std::vector<WiaProperty> m_properties;
};

// The changed-property list of one validation: the properties given and
// whether each counts as changed.
struct WiaPropContext {
  std::vector<std::uint32_t> ids;
  std::vector<bool> changed;
};

// What wiasGetChangedValueLong answers.
struct WiasChangedValueLong {
  bool bChanged = false;
  std::int32_t lVal = 0;
  std::int32_t oldLVal = 0;
};

class WiaPropertyStore {
 public:
  // Items whose device-specific blocks are larger are refused.
  static constexpr std::size_t kMaxContextSize = 4096;

  WiaPropertyStore() = default;
  virtual ~WiaPropertyStore() = default;
  WiaPropertyStore(const WiaPropertyStore&) = delete;
  WiaPropertyStore& operator=(const WiaPropertyStore&) = delete;

  // A new item with a zeroed device-specific block of contextSize bytes.
  // The first item created without a parent becomes the root when it has
  // the root flag. E_INVALIDARG for a missing out-argument, an empty name
  // or a block beyond kMaxContextSize.
  HRESULT wiasCreateDrvItem(std::int32_t flags, const std::string& name, const std::string& fullName,
                            const void* minidriver, std::size_t contextSize, std::uint8_t** context,
                            WiaDrvItem** item);
  // The item's flags; E_INVALIDARG for a null or foreign item.
  HRESULT wiasGetDrvItem(const WiaDrvItem* item, std::int32_t* flags) const;
  HRESULT wiasGetItemType(const WiaDrvItem* item, std::int32_t* type) const;
  // The root of the tree item belongs to.
  HRESULT wiasGetRootItem(const WiaDrvItem* item, WiaDrvItem** root) const;

  // The property helpers (the table calls virtual: tests make them fail).
  // Ids not yet named are refused by the writes
  // (E_INVALIDARG); a read of a missing property answers S_FALSE unless it
  // is required (E_INVALIDARG).
  virtual HRESULT wiasSetItemPropNames(WiaDrvItem* item, std::size_t count, const std::uint32_t* ids,
                               const char* const* names);
  virtual HRESULT wiasWriteMultiple(WiaDrvItem* item, std::size_t count, const std::uint32_t* ids,
                            const PropVariant* values);
  virtual HRESULT wiasSetItemPropAttribs(WiaDrvItem* item, std::size_t count, const std::uint32_t* ids,
                                 const WiaPropertyInfo* infos);
  HRESULT wiasReadPropLong(WiaDrvItem* item, std::uint32_t id, std::int32_t* value, bool required) const;
  virtual HRESULT wiasWritePropLong(WiaDrvItem* item, std::uint32_t id, std::int32_t value);
  HRESULT wiasReadPropStr(WiaDrvItem* item, std::uint32_t id, std::string* value, bool required) const;
  HRESULT wiasWritePropStr(WiaDrvItem* item, std::uint32_t id, const std::string& value);
  HRESULT wiasReadPropGuid(WiaDrvItem* item, std::uint32_t id, Guid* value, bool required) const;
  HRESULT wiasWritePropGuid(WiaDrvItem* item, std::uint32_t id, const Guid& value);
  // Each value as VT_I4; S_FALSE when one is missing (its value stays empty).
  HRESULT wiasReadMultiple(WiaDrvItem* item, std::size_t count, const std::uint32_t* ids, PropVariant* values) const;
  // Every given property counts as changed at first.
  HRESULT wiasCreatePropContext(std::size_t count, const std::uint32_t* ids, WiaPropContext* context) const;
  HRESULT wiasFreePropContext(WiaPropContext* context) const;
  // The current value, the value before the client's change and whether it
  // counts as changed (a property outside the list never does).
  HRESULT wiasGetChangedValueLong(WiaDrvItem* item, const WiaPropContext* context, bool noValidation,
                                  std::uint32_t id, WiasChangedValueLong* info) const;
  // Marks a property changed (added to the list when missing) or not.
  HRESULT wiasSetPropChanged(WiaDrvItem* item, WiaPropContext* context, std::uint32_t id, bool changed) const;
  HRESULT wiasSetValidRangeLong(WiaDrvItem* item, std::uint32_t id, std::int32_t minimum, std::int32_t nominal,
                                std::int32_t maximum, std::int32_t step);
  HRESULT wiasSetValidListLong(WiaDrvItem* item, std::uint32_t id, std::size_t count, std::int32_t nominal,
                               const std::int32_t* values);
  // The formats of the item's current medium (from the minidriver's format
  // information) become the format's valid list; the value stays when it is
  // in it, else the first is taken. A medium with no format of its own
  // keeps the list and the value.
  using FormatInfoSource = std::function<HRESULT(WiaDrvItem*, std::int32_t*, WiaFormatInfo**)>;
  HRESULT wiasUpdateValidFormat(WiaDrvItem* item, WiaPropContext* context, const FormatInfoSource& formats);
  // Each given property against its valid values; a read-only one refuses
  // a change by the client.
  HRESULT wiasValidateItemProperties(WiaDrvItem* item, std::size_t count, const std::uint32_t* ids) const;
  // The scan area from the bed (1/1000 inch) and the current resolutions.
  HRESULT wiasUpdateScanRect(WiaDrvItem* item, WiaPropContext* context, std::int32_t bedWidth,
                             std::int32_t bedHeight);

  // The image helpers of the transfer. wiasGetImageInformation fills the
  // record from the item (size, depth, format, medium) and writes the bitmap
  // header at the start of its buffer (E_INVALIDARG when it does not fit);
  // wiasWritePageBufToFile appends lItemSize bytes of the buffer to the
  // record's file; wiasSendEndOfPage tells the callback a page ended.
  virtual HRESULT wiasGetImageInformation(WiaDrvItem* item, std::int32_t flags, MINIDRV_TRANSFER_CONTEXT* transfer);
  virtual HRESULT wiasWritePageBufToFile(MINIDRV_TRANSFER_CONTEXT* transfer);
  virtual HRESULT wiasSendEndOfPage(WiaDrvItem* item, std::int32_t page, MINIDRV_TRANSFER_CONTEXT* transfer);

  // A client's change: the value before it is kept for the validation until
  // it is kept or put back.
  HRESULT WriteFromClient(WiaDrvItem* item, std::uint32_t id, const PropVariant& value);
  void KeepClientChanges() {
    m_before.clear();
    m_written.clear();
  }
  bool ClientChanged(const WiaDrvItem* item, std::uint32_t id) const;
  WiaProperty* Find(WiaDrvItem* item, std::uint32_t id) const;

  WiaDrvItem* Root() const { return m_root; }
  bool Owns(const WiaDrvItem* item) const;
  // The tree in order: the root, then each child after its parent.
  std::vector<WiaDrvItem*> TreeInOrder() const;
  // Drops every item (the service's end of the connection).
  void DestroyTree();

 private:
  std::vector<std::unique_ptr<WiaDrvItem>> m_items;
  WiaDrvItem* m_root = nullptr;
  std::map<std::pair<const WiaDrvItem*, std::uint32_t>, PropVariant> m_before;
  std::set<std::pair<const WiaDrvItem*, std::uint32_t>> m_written;
};

}  // namespace qln::sane
