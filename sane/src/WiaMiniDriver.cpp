// The driver object's image acquisition operations outside the property
// tables and the transfer: the item tree, the value lists the properties
// take, the capability list with its one command, and the small calls
// around a client's connection.
#include <cstdlib>
#include <cstring>
#include <string>

#include "qlnsane/DriverTrace.h"
#include "qlnsane/WiaDriver.h"

namespace qln::sane {
namespace {

// Pairs a resource id with its text. LoadStringResource takes the first entry whose id matches, so
// the order is free but a repeated id would hide the later entry.
struct StringResource {
  int id;
  const char* text;
};
constexpr StringResource kStrings[] = {
    {IDS_SYNCHRONIZE_NAME, "Synchronize"},
    {IDS_SYNCHRONIZE_DESC, "Synchronize Command"},
};

// At most max bytes of text, not splitting a UTF-8 character.
std::string CutToWholeCharacters(std::string text, std::size_t max) {
  if (text.size() <= max) return text;
  // The byte at end is the first to be dropped. While it is a continuation byte, the cut would
  // fall inside a character, so end moves back to the lead byte and the whole character goes. With
  // the bytes 61 C3 A9 and max 2, text[2] is A9, end becomes 1, C3 is a lead byte, and 61 alone
  // remains.
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

// Returns null for an id that is not in the table. BuildCapabilities hands the result straight to
// strncpy, so the two ids it uses must stay in kStrings.
const char* LoadStringResource(int id) {
  for (const StringResource& s : kStrings)
    if (s.id == id) return s.text;
  return nullptr;
}

// The block comes back zero-filled. A request for 0 bytes still gets one byte, because calloc may
// return null for an empty block and BuildList would take that for lack of memory. An empty
// resolution list depends on this.
void* ListAllocator::Allocate(std::size_t bytes) { return std::calloc(1, bytes == 0 ? 1 : bytes); }
// std::free accepts null, which BuildCapabilities needs when it cleans up after getting just one
// of its two text blocks.
void ListAllocator::Free(void* block) { std::free(block); }

// Hands out one shared allocator, constructed on the first call.
ListAllocator& TaskMemory() {
  static ListAllocator memory;
  return memory;
}

// Without a scanner each capability word reads as 0, so the lists are then built without colour
// and the check on word 41 in drvInitializeWia passes.
std::uint32_t CCQlnWiaDriver::ScannerCapability(int word) const {
  return m_scanner ? m_scanner->Capability(word) : 0;
}

// Copies count values into a block from m_allocator, which the list then owns until FreeList. A
// list that is already built stays as it is, so repeated calls are cheap, but new values get in
// only after the old list was freed. If the allocation fails, the list is left unbuilt and a later
// call can try again.
template <class T>
HRESULT CCQlnWiaDriver::BuildList(ValueList<T>& list, const T* values, std::size_t count) {
  if (list.Built()) return S_OK;
  T* items = static_cast<T*>(m_allocator->Allocate(sizeof(T) * count));
  if (items == nullptr) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < count; ++i) items[i] = values[i];
  list.items = items;
  list.count = static_cast<std::int32_t>(count);
  return S_OK;
}

// Resetting the list after the free drops the stale pointer and count. A second call then frees
// nothing, and BuildList can fill the list afresh.
template <class T>
void CCQlnWiaDriver::FreeList(ValueList<T>& list) {
  if (list.items != nullptr) m_allocator->Free(list.items);
  list = {};
}

// The text blocks are freed before the array, because the array holds the only pointers to them.
// The icon is not freed: it was set from kSynchronizeIcon, not allocated with the entry.
void CCQlnWiaDriver::FreeCapabilities() {
  if (m_capabilities.items != nullptr)
    for (std::int32_t i = 0; i < m_capabilities.count; ++i) {
      m_allocator->Free(m_capabilities.items[i].wszName);
      m_allocator->Free(m_capabilities.items[i].wszDescription);
    }
  FreeList(m_capabilities);
  m_commandCount = 0;
  m_eventCount = 0;
}

void CCQlnWiaDriver::ReleaseRootLists() { FreeList(m_previewModes); }

// The lists can be built again afterwards; drvGetWiaFormatInfo does so itself when it finds
// m_formats gone.
void CCQlnWiaDriver::ReleaseChildLists() {
  FreeList(m_formats);
  FreeList(m_dataTypes);
  FreeList(m_tymed);
  FreeList(m_compressions);
  FreeList(m_initialFormats);
  FreeList(m_resolutions);
}

// Leaves out the intents and the capability list, so pointers handed out by drvGetCapabilities
// outlive this call. FreeAllLists releases those two as well.
void CCQlnWiaDriver::ReleaseHandedOverLists() {
  ReleaseRootLists();
  ReleaseChildLists();
}

void CCQlnWiaDriver::FreeAllLists() {
  ReleaseHandedOverLists();
  FreeList(m_intents);
  FreeCapabilities();
}

// Fills a local array first and stores it in m_capabilities as the last step, so a failure on the
// way leaves the member unbuilt and the next call starts over.
HRESULT CCQlnWiaDriver::BuildCapabilities() {
  DriverTrace::Trace("BuildCapabilities", 0, kTraceInfo);
  if (m_capabilities.Built()) return S_OK;
  // The events (none) come first, then the commands.
  constexpr std::int32_t kEvents = 0;
  constexpr std::int32_t kCommands = 1;
  auto* list = static_cast<WiaDevCap*>(m_allocator->Allocate(sizeof(WiaDevCap) * (kEvents + kCommands)));
  if (list == nullptr) return E_OUTOFMEMORY;
  WiaDevCap& sync = list[kEvents];
  sync = WiaDevCap{};
  sync.guid = WIA_CMD_SYNCHRONIZE;
  sync.ulFlags = 0;
  sync.wszIcon = kSynchronizeIcon;
  sync.wszName = static_cast<char*>(m_allocator->Allocate(kCapabilityTextBytes));
  sync.wszDescription = static_cast<char*>(m_allocator->Allocate(kCapabilityTextBytes));
  // Both texts are requested before this one check, so either pointer may be null here. The array
  // is not yet in m_capabilities, and FreeCapabilities would not find it, so it is freed here too.
  if (sync.wszName == nullptr || sync.wszDescription == nullptr) {
    m_allocator->Free(sync.wszName);
    m_allocator->Free(sync.wszDescription);
    m_allocator->Free(list);
    return E_OUTOFMEMORY;
  }
  // LoadString into 255 characters.
  std::strncpy(sync.wszName, LoadStringResource(IDS_SYNCHRONIZE_NAME), kCapabilityTextBytes / 2 - 1);
  // strncpy pads a shorter text with zeros up to its limit, so the 19 characters of "Synchronize
  // Command" end in a terminator. A text that reached the limit would depend on the block being
  // zero-filled beyond it.
  std::strncpy(sync.wszDescription, LoadStringResource(IDS_SYNCHRONIZE_DESC), kCapabilityTextBytes / 2 - 1);
  m_capabilities.items = list;
  m_capabilities.count = kEvents + kCommands;
  m_eventCount = kEvents;
  m_commandCount = kCommands;
  return S_OK;
}

// Ties each format to one transfer medium: the memory bitmap to the callback, the BMP to the file.
// A caller that filters by lTymed therefore finds one format for either medium.
HRESULT CCQlnWiaDriver::BuildSupportedFormats() {
  CallTrace trace("CCQlnWiaDriver::BuildSupportedFormats");
  const WiaFormatInfo formats[] = {{WiaImgFmt_MEMORYBMP, TYMED_CALLBACK}, {WiaImgFmt_BMP, TYMED_FILE}};
  return BuildList(m_formats, formats, std::size(formats));
}

// Colour stands last so that a count of 2 cuts it off when capability word 13 is 0. A new type
// that does not need colour has to go before it, and both counts have to grow.
HRESULT CCQlnWiaDriver::BuildSupportedDataTypes() {
  CallTrace trace("CCQlnWiaDriver::BuildSupportedDataTypes");
  const std::int32_t types[] = {WIA_DATA_THRESHOLD, WIA_DATA_GRAYSCALE, WIA_DATA_COLOR};
  return BuildList(m_dataTypes, types, ScannerCapability(13) != 0 ? 3 : 2);
}

// Colour sits inside this list, not at its end, so it cannot be dropped by a shorter count as in
// BuildSupportedDataTypes. The two arrays differ in that one entry; a change to the other intents
// belongs in both.
HRESULT CCQlnWiaDriver::BuildSupportedIntents() {
  CallTrace trace("CCQlnWiaDriver::BuildSupportedIntents");
  if (ScannerCapability(13) != 0) {
    const std::int32_t intents[] = {WIA_INTENT_NONE,          WIA_INTENT_IMAGE_TYPE_COLOR, WIA_INTENT_IMAGE_TYPE_GRAYSCALE,
                                    WIA_INTENT_IMAGE_TYPE_TEXT, WIA_INTENT_MINIMIZE_SIZE,  WIA_INTENT_MAXIMIZE_QUALITY};
    return BuildList(m_intents, intents, std::size(intents));
  }
  const std::int32_t intents[] = {WIA_INTENT_NONE, WIA_INTENT_IMAGE_TYPE_GRAYSCALE, WIA_INTENT_IMAGE_TYPE_TEXT,
                                  WIA_INTENT_MINIMIZE_SIZE, WIA_INTENT_MAXIMIZE_QUALITY};
  return BuildList(m_intents, intents, std::size(intents));
}

HRESULT CCQlnWiaDriver::BuildSupportedTYMED() {
  CallTrace trace("CCQlnWiaDriver::BuildSupportedTYMED");
  const std::int32_t media[] = {TYMED_FILE, TYMED_CALLBACK, TYMED_MULTIPAGE_CALLBACK};
  return BuildList(m_tymed, media, std::size(media));
}

HRESULT CCQlnWiaDriver::BuildSupportedCompressions() {
  CallTrace trace("CCQlnWiaDriver::BuildSupportedCompressions");
  const std::int32_t compressions[] = {WIA_COMPRESSION_NONE};
  return BuildList(m_compressions, compressions, std::size(compressions));
}

HRESULT CCQlnWiaDriver::BuildSupportedPreviewModes() {
  CallTrace trace("CCQlnWiaDriver::BuildSupportedPreviewModes");
  const std::int32_t modes[] = {WIA_FINAL_SCAN, WIA_PREVIEW_SCAN};
  return BuildList(m_previewModes, modes, std::size(modes));
}

// Holds the one format that BuildSupportedFormats pairs with TYMED_CALLBACK.
HRESULT CCQlnWiaDriver::BuildInitialFormats() {
  CallTrace trace("CCQlnWiaDriver::BuildInitialFormats");
  const Guid formats[] = {WiaImgFmt_MEMORYBMP};
  return BuildList(m_initialFormats, formats, std::size(formats));
}

// Reads the scanner's table by position. Entries of 300, 600 and 0 give a list of two. Without a
// scanner, or when the first entry is 0, the list is built with a count of 0.
HRESULT CCQlnWiaDriver::BuildSupportedResolutions() {
  CallTrace trace("CCQlnWiaDriver::BuildSupportedResolutions");
  // BuildList makes the same test, but doing it here spares the queries to the scanner.
  if (m_resolutions.Built()) return S_OK;
  // Items until the first 0; a position past the list's end reads 0.
  std::int32_t values[kMaxResolutions] = {};
  std::size_t count = 0;
  if (m_scanner)
    while (count < kMaxResolutions && m_scanner->Resolution(count) != 0) {
      values[count] = static_cast<std::int32_t>(m_scanner->Resolution(count));
      ++count;
    }
  return BuildList(m_resolutions, values, count);
}

// Opens a client's connection in a fixed order: check the arguments and the scanner, remember the
// device, build the value lists, then create the root item and its one child. The client is
// counted at the very end, so a connection that failed on the way does not raise
// m_connectedClients.
HRESULT CCQlnWiaDriver::drvInitializeWia(WiaPropertyStore* service, std::int32_t flags, const std::string* deviceId,
                                         const std::string* rootFullItemName, StiDevice* stiDevice, void* /*outer*/,
                                         WiaDrvItem** rootItem, void** inner, std::int32_t* deviceError) {
  CallTrace trace("CCQlnWiaDriver::drvInitializeWia");
  if (service == nullptr || deviceError == nullptr) return E_INVALIDARG;
  // A scanner whose image processing runs in software is not served.
  if (ScannerCapability(41) != 0) return STG_E_INVALIDFUNCTION;
  DriverTrace::TraceWide("drvInitializeWia, bstrDeviceID         = %s", deviceId ? deviceId->c_str() : nullptr,
                         kTraceInfo);
  DriverTrace::TraceWide("drvInitializeWia, bstrRootFullItemName = %s",
                         rootFullItemName ? rootFullItemName->c_str() : nullptr, kTraceInfo);
  DriverTrace::Trace("drvInitializeWia, lFlags               = ", flags, kTraceInfo);
  *deviceError = 0;
  if (rootItem != nullptr) *rootItem = nullptr;
  if (inner != nullptr) *inner = nullptr;
  // The first device pointer is kept. A later connection does not replace it, even if it passes
  // another one, and drvLockWiaDevice and drvUnLockWiaDevice work on the stored one.
  if (m_pStiDevice == nullptr) {
    DriverTrace::Trace("m_pStiDevice", 0, kTraceErrors);
    m_pStiDevice = stiDevice;
  }
  struct Build {
    HRESULT (CCQlnWiaDriver::*run)();
    const char* failure;
  };
  // Pairs each builder with the text to trace when it fails, so a new list needs just one more row
  // here.
  static constexpr Build kBuilds[] = {
      {&CCQlnWiaDriver::BuildCapabilities, "drvInitializeWia, BuildCapabilities failed"},
      {&CCQlnWiaDriver::BuildSupportedFormats, "drvInitializeWia, BuildSupportedFormats failed"},
      {&CCQlnWiaDriver::BuildSupportedDataTypes, "drvInitializeWia, BuildSupportedDataTypes failed"},
      {&CCQlnWiaDriver::BuildSupportedIntents, "drvInitializeWia, BuildSupportedIntents failed"},
      {&CCQlnWiaDriver::BuildSupportedTYMED, "drvInitializeWia, BuildSuportedTYMED failed"},
      {&CCQlnWiaDriver::BuildSupportedCompressions, "drvInitializeWia, BuildSupportedCompressions"},
      {&CCQlnWiaDriver::BuildSupportedPreviewModes, "drvInitializeWia, BuildSupportedPreviewModes"},
      {&CCQlnWiaDriver::BuildInitialFormats, "drvInitializeWia, BuildInitialFormats failed"},
      {&CCQlnWiaDriver::BuildSupportedResolutions, "drvInitializeWia, BuildSupportedResolutions failed"},
  };
  // Stops at the first failure. Lists built before it stay in place, and the next connection
  // passes over them because a builder returns S_OK for a built list.
  for (const Build& build : kBuilds) {
    const HRESULT hr = (this->*build.run)();
    if (Failed(hr)) {
      DriverTrace::Trace(build.failure, hr, kTraceErrors);
      DriverTrace::TraceErrorText(hr);
      return hr;
    }
  }
  const std::string rootName = rootFullItemName ? *rootFullItemName : std::string();
  WiaDrvItem* root = nullptr;
  std::uint8_t* context = nullptr;
  HRESULT hr = service->wiasCreateDrvItem(kRootItemFlags, kRootItemName, rootName, this, kItemContextSize, &context,
                                          &root);
  if (Failed(hr)) return hr;
  if (rootItem != nullptr) *rootItem = root;
  std::string childName;
  try {
    // The child's full name is the root's, a backslash and the item name, cut to kMaxFullItemName
    // bytes. A long root name therefore shortens the item name at the end.
    childName = CutToWholeCharacters(rootName + "\\" + kImageItemName, kMaxFullItemName);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  WiaDrvItem* child = nullptr;
  // The context pointer of the root is overwritten here; the driver keeps neither of them, since
  // the blocks belong to the items in the store.
  hr = service->wiasCreateDrvItem(kImageItemFlags, kImageItemName, childName, this, kItemContextSize, &context, &child);
  if (Succeeded(hr)) {
    hr = child->AddItemToFolder(root);
    child->Release();
  }
  // Counted only once the child hangs in the tree. drvUnInitializeWia takes the count down again.
  if (Succeeded(hr)) ++m_connectedClients;
  return hr;
}

// The item must be given but is not otherwise looked at: the lock covers the device. The result of
// LockDevice goes back to the caller unchanged.
HRESULT CCQlnWiaDriver::drvLockWiaDevice(WiaDrvItem* item, std::int32_t /*flags*/, std::int32_t* deviceError) {
  CallTrace trace("CCQlnWiaDriver::drvLockWiaDevice");
  if (item == nullptr || deviceError == nullptr) return E_INVALIDARG;
  *deviceError = 0;
  // Only a connection made by drvInitializeWia has the service's device.
  if (m_pStiDevice == nullptr) return HR_NOT_READY;
  return m_pStiDevice->LockDevice(kStiLockTimeout);
}

HRESULT CCQlnWiaDriver::drvUnLockWiaDevice(WiaDrvItem* item, std::int32_t /*flags*/, std::int32_t* deviceError) {
  CallTrace trace("CCQlnWiaDriver::drvUnLockWiaDevice");
  if (item == nullptr || deviceError == nullptr) return E_INVALIDARG;
  *deviceError = 0;
  if (m_pStiDevice == nullptr) return HR_NOT_READY;
  return m_pStiDevice->UnLockDevice();
}

HRESULT CCQlnWiaDriver::drvAnalyzeItem(WiaDrvItem* item, std::int32_t /*flags*/, std::int32_t* deviceError) {
  CallTrace trace("CCQlnWiaDriver::drvAnalyzeItem");
  if (item == nullptr || deviceError == nullptr) return E_INVALIDARG;
  *deviceError = 0;
  return E_NOTIMPL;
}

HRESULT CCQlnWiaDriver::drvGetDeviceErrorStr(std::int32_t /*flags*/, std::int32_t /*error*/, const char** text,
                                             std::int32_t* deviceError) {
  CallTrace trace("CCQlnWiaDriver::drvGetDeviceErrorStr");
  if (text == nullptr || deviceError == nullptr) return E_INVALIDARG;
  // No error texts of its own: the client's (sane_strstatus) are used.
  *text = nullptr;
  *deviceError = 0;
  return S_OK;
}

// Synchronize is the one command accepted, the same one that BuildCapabilities announces. A
// command added to that list needs a branch here, or it ends in E_NOTIMPL.
HRESULT CCQlnWiaDriver::drvDeviceCommand(WiaDrvItem* item, std::int32_t /*flags*/, const Guid* command,
                                         WiaDrvItem** newItem, std::int32_t* deviceError) {
  CallTrace trace("CCQlnWiaDriver::drvDeviceCommand");
  if (item == nullptr || command == nullptr || deviceError == nullptr) return E_INVALIDARG;
  *deviceError = 0;
  if (*command == WIA_CMD_SYNCHRONIZE) {
    // Nothing to bring in line: the items hold no state of the scanner.
    if (newItem != nullptr) *newItem = nullptr;
    return S_OK;
  }
  DriverTrace::Trace("drvDeviceCommand, unknown command sent to this device", 0, kTraceErrors);
  return E_NOTIMPL;
}

// Returns pointers into m_capabilities, not copies, so they hold until FreeCapabilities runs. With
// no events and one command, the count is 1 for commands, 0 for events and 1 for both together.
HRESULT CCQlnWiaDriver::drvGetCapabilities(WiaDrvItem* /*item*/, std::int32_t flags, std::int32_t* count,
                                           WiaDevCap** capabilities, std::int32_t* deviceError) {
  CallTrace trace("CCQlnWiaDriver::drvGetCapabilites");
  if (count == nullptr || capabilities == nullptr || deviceError == nullptr) return E_INVALIDARG;
  *deviceError = 0;
  const HRESULT hr = BuildCapabilities();
  if (Failed(hr)) {
    DriverTrace::Trace("drvGetCapabilities, BuildCapabilities failed", hr, kTraceErrors);
    DriverTrace::TraceErrorText(hr);
    return hr;
  }
  // Compares the whole flags value, so a further bit beside the two known ones leads to
  // E_INVALIDARG. The commands start m_eventCount entries into the array, which relies on the
  // events being stored first.
  switch (flags) {
    case WIA_DEVICE_COMMANDS:
      DriverTrace::Trace("drvGetCapabilities, (WIA_DEVICE_COMMANDS)", 0, kTraceInfo);
      *count = m_commandCount;
      *capabilities = m_capabilities.items + m_eventCount;
      return S_OK;
    case WIA_DEVICE_EVENTS:
      DriverTrace::Trace("drvGetCapabilities, (WIA_DEVICE_EVENTS)", 0, kTraceInfo);
      *count = m_eventCount;
      *capabilities = m_capabilities.items;
      return S_OK;
    case WIA_DEVICE_COMMANDS | WIA_DEVICE_EVENTS:
      DriverTrace::Trace("drvGetCapabilities, (WIA_DEVICE_COMMANDS|WIA_DEVICE_EVENTS)", 0, kTraceInfo);
      *count = m_eventCount + m_commandCount;
      *capabilities = m_capabilities.items;
      return S_OK;
    default:
      DriverTrace::Trace("drvGetCapabilities, invalid flags", 0, kTraceErrors);
      return E_INVALIDARG;
  }
}

// Refuses each deletion, so a client cannot take items out of the tree that drvInitializeWia
// built.
HRESULT CCQlnWiaDriver::drvDeleteItem(WiaDrvItem* item, std::int32_t /*flags*/, std::int32_t* deviceError) {
  CallTrace trace("CCQlnWiaDriver::drvDeleteItem");
  if (item == nullptr || deviceError == nullptr) return E_INVALIDARG;
  *deviceError = 0;
  return STG_E_ACCESSDENIED;
}

HRESULT CCQlnWiaDriver::drvFreeDrvItemContext(std::int32_t /*flags*/, std::uint8_t* context,
                                              std::int32_t* deviceError) {
  CallTrace trace("CCQlnWiaDriver::drvFreeDrvItemContext");
  if (deviceError == nullptr) return E_INVALIDARG;
  *deviceError = 0;
  // The block holds nothing the driver allocated; the store frees it.
  if (context != nullptr)
    DriverTrace::Trace("drvFreeDrvItemContext, Freeing my allocated context members", 0, kTraceInfo);
  return S_OK;
}

// Hands out the driver's own array, which stays valid until ReleaseChildLists. If rebuilding the
// list fails, the count and pointer of the unbuilt list are returned along with the error, so the
// caller has to look at the result first.
HRESULT CCQlnWiaDriver::drvGetWiaFormatInfo(WiaDrvItem* item, std::int32_t /*flags*/, std::int32_t* count,
                                            WiaFormatInfo** formats, std::int32_t* deviceError) {
  CallTrace trace("CCQlnWiaDriver::drvGetWiaFormatInfo");
  if (item == nullptr || count == nullptr || formats == nullptr || deviceError == nullptr) return E_INVALIDARG;
  *deviceError = 0;
  HRESULT hr = S_OK;
  if (!m_formats.Built()) hr = BuildSupportedFormats();
  *count = m_formats.count;
  *formats = m_formats.items;
  DriverTrace::Trace("drvGetWiaFormatInfo, m_NumSupportedFormats = ", m_formats.count, kTraceInfo);
  // Traces the medium of the first format, not the array's address, and 0 when the list is empty.
  DriverTrace::Trace("drvGetWiaFormatInfo, m_pSupportedFormats   = ",
                     m_formats.count > 0 ? m_formats.items[0].lTymed : 0, kTraceInfo);
  return hr;
}

// Events are accepted and have no effect on the driver's state; only the arguments are checked.
HRESULT CCQlnWiaDriver::drvNotifyPnpEvent(const Guid* event, const std::string* deviceId, std::uint32_t /*reserved*/) {
  CallTrace trace("CCQlnWiaDriver::DrvNotifyPnpEvent");
  if (event == nullptr || deviceId == nullptr) return E_INVALIDARG;
  return S_OK;
}

// Lowers the client count and nothing else. The value lists and the stored device stay for the
// next connection.
HRESULT CCQlnWiaDriver::drvUnInitializeWia(WiaDrvItem* item) {
  if (item == nullptr) return E_INVALIDARG;
  CallTrace trace("CCQlnWiaDriver::drvUnInitializeWia");
  // Decrement and clamp: a connection ended twice leaves no client.
  if (--m_connectedClients < 0) m_connectedClients.store(0);
  return S_OK;
}

}  // namespace qln::sane
