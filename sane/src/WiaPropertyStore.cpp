#include "qlnsane/WiaPropertyStore.h"

#include <algorithm>
#include <functional>
#include <new>

namespace qln::sane {

HRESULT WiaDrvItem::AddItemToFolder(WiaDrvItem* folder) {
  if (folder == nullptr || (folder->m_flags & WiaItemTypeFolder) == 0 || m_parent != nullptr) return E_INVALIDARG;
  // A folder below this item would close a loop.
  for (const WiaDrvItem* at = folder; at != nullptr; at = at->m_parent)
    if (at == this) return E_INVALIDARG;
  m_parent = folder;
  folder->m_children.push_back(this);
  return S_OK;
}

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

HRESULT WiaPropertyStore::wiasGetRootItem(const WiaDrvItem* item, WiaDrvItem** root) const {
  if (root == nullptr || !Owns(item)) return E_INVALIDARG;
  const WiaDrvItem* at = item;
  while (at->Parent() != nullptr) at = at->Parent();
  *root = const_cast<WiaDrvItem*>(at);
  return S_OK;
}

std::vector<WiaDrvItem*> WiaPropertyStore::TreeInOrder() const {
  std::vector<WiaDrvItem*> order;
  std::function<void(WiaDrvItem*)> walk = [&](WiaDrvItem* at) {
    order.push_back(at);
    for (WiaDrvItem* child : at->Children()) walk(child);
  };
  if (m_root != nullptr) walk(m_root);
  return order;
}

void WiaPropertyStore::DestroyTree() {
  m_root = nullptr;
  m_items.clear();
}

}  // namespace qln::sane
