// The SANE entry points of the backend. libsane's dll loader looks them up as
// sane_qln_<op>; a client that links the backend directly calls sane_<op>.
// Everything else of the shared object is hidden (sane-qln.map).
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "binding/ScanFwd.h"
#include "qlnsane/ConfigFile.h"
#include "qlnsane/DriverTrace.h"
#include "qlnsane/WiaDriver.h"
#include "SaneAcquisition.h"
#include "SaneOptions.h"

#ifndef QLN_SANE_BUILD
#error "QLN_SANE_BUILD must be defined by the build"
#endif

namespace {

using qln::sane::CallTrace;
using qln::sane::DriverTrace;
using qln::sane::HRESULT;

constexpr const char kNamePrefix[] = "qln:";
// The display name buffer the library fills (the remote scan server's size).
constexpr unsigned char kDisplayNameSize = 72;
// A guard against a library whose list never ends.
constexpr int kMaxListedScanners = 256;
// The library's answer while another process holds it.
constexpr int kLibraryHeldElsewhere = -151;

// One open handle: the device control the driver object keeps, the service's
// item store, the driver object and the service's device object over it, and
// the options made from the item tree and the capability list.
struct OpenDevice {
  qln::sane::DeviceControl control;
  qln::sane::WiaPropertyStore store;
  std::unique_ptr<qln::sane::CCQlnWiaDriver> driver;
  std::unique_ptr<qln::sane::StiDevice> sti;
  qln::sane::WiaDrvItem* root = nullptr;
  std::unique_ptr<qln::sane::SaneOptionSet> options;
  std::unique_ptr<qln::sane::SaneAcquisition> scan;
  ~OpenDevice() {
    // A scan still running is cancelled and its thread ended first.
    scan.reset();
    // The connection ends before the driver object goes.
    if (driver && root != nullptr) driver->drvUnInitializeWia(root);
  }
};

struct ListedScanner {
  int scanner = 0;
  int hardwareType = 0;
  std::string name;
  std::string model;
};

// The backend's one instance: made at init under the lock, dropped at exit.
struct Backend {
  bool libraryOpen = false;
  std::string config;
  // What the last device list handed out: valid until the next call or exit.
  std::vector<ListedScanner> listed;
  std::vector<SANE_Device> devices;
  std::vector<const SANE_Device*> deviceList{nullptr};
  std::vector<std::unique_ptr<OpenDevice>> open;
  // Scanners this driver cannot serve (their image processing runs in
  // software), learnt when one was opened: left out of the device list.
  std::set<int> unservable;
};

std::mutex g_lock;
Backend* g_backend = nullptr;

// Network scanners (4) count as remote; USB scanners (1, 5) are served
// through their access class like the others.
bool Servable(int hardwareType, bool localOnly) {
  return !(localOnly && hardwareType == 4);
}

std::vector<ListedScanner> WalkLibrary(const Backend& backend, bool localOnly) {
  std::vector<ListedScanner> found;
  if (!backend.libraryOpen) return found;
  int scanner = 0;
  int info = 0;
  int walked = 0;
  for (int rc = ScanFwd_GetNextScanner(&scanner, &info, 1); rc == 0 && walked < kMaxListedScanners;
       rc = ScanFwd_GetNextScanner(&scanner, &info, 0), ++walked) {
    const int type = ScanFwd_GetHardwareType(scanner);
    if (!Servable(type, localOnly) || backend.unservable.contains(scanner)) continue;
    char display[kDisplayNameSize + 1] = {};
    if (ScanFwd_GetScannerNameToDisplay(scanner, display, kDisplayNameSize) != 0) display[0] = 0;
    display[kDisplayNameSize] = 0;
    found.push_back({scanner, type, std::to_string(scanner), display});
  }
  return found;
}

// "<n>" or "qln:<n>" with n a scanner number of at most nine digits; -1 otherwise.
int ScannerNumberOf(std::string_view name) {
  if (name.substr(0, sizeof kNamePrefix - 1) == kNamePrefix) name.remove_prefix(sizeof kNamePrefix - 1);
  if (name.empty() || name.size() > 9) return -1;
  int n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

SANE_Status OpenStatus(HRESULT hr) {
  if (hr == qln::sane::E_INVALIDARG) return SANE_STATUS_INVAL;
  if (hr == static_cast<HRESULT>(0x80070000u | (static_cast<std::uint32_t>(kLibraryHeldElsewhere) & 0xFFFFu)))
    return SANE_STATUS_ACCESS_DENIED;
  return SANE_STATUS_IO_ERROR;
}

SANE_Status LockStatus(HRESULT hr) {
  if (hr == qln::sane::HresultFromWin32(qln::sane::ERROR_NOT_LOCKED) || hr == qln::sane::HR_NOT_READY)
    return SANE_STATUS_DEVICE_BUSY;
  return SANE_STATUS_IO_ERROR;
}

// What the access object read, for the trace at level 3.
void TraceCapabilities(qln::sane::GenericScanner& scanner) {
  if (DriverTrace::Level() < qln::sane::kTraceCalls) return;
  for (int word = 0; word < qln::sane::kCapabilityWords; ++word) {
    char text[40];
    std::snprintf(text, sizeof text, "sane_qln_open: capability %d", word);
    DriverTrace::Trace(text, static_cast<std::int32_t>(scanner.Capability(word)), qln::sane::kTraceCalls);
  }
  for (std::size_t i = 0; i < scanner.ResolutionCount(); ++i)
    DriverTrace::Trace("sane_qln_open: resolution", static_cast<std::int32_t>(scanner.Resolution(i)),
                       qln::sane::kTraceCalls);
}

// The open handle, or null for one this backend did not hand out.
OpenDevice* FindOpen(SANE_Handle handle) {
  if (g_backend == nullptr || handle == nullptr) return nullptr;
  for (auto& open : g_backend->open)
    if (open.get() == handle) return open.get();
  return nullptr;
}

}  // namespace

// Built with hidden visibility: only these entries are exported (and the
// version script keeps anything else out).
#define QLN_SANE_EXPORT __attribute__((visibility("default")))

extern "C" {

QLN_SANE_EXPORT SANE_Status sane_qln_init(SANE_Int* version_code, SANE_Auth_Callback /*authorize*/) {
  DriverTrace::LevelFromEnvironment();
  CallTrace trace("sane_qln_init");
  if (version_code != nullptr) *version_code = SANE_VERSION_CODE(1, 0, QLN_SANE_BUILD);
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_backend == nullptr) {
    g_backend = new (std::nothrow) Backend;
    if (g_backend == nullptr) return SANE_STATUS_NO_MEM;
    g_backend->config = qln::sane::FindConfigFile("qln.conf");
    DriverTrace::TraceWide("sane_qln_init: settings %s", g_backend->config.empty() ? "none" : g_backend->config.c_str(),
                           qln::sane::kTraceInfo);
    // The driver never names itself to the scanner library.
    const int rc = ScanFwd_OpenLib();
    // Only a 0 leaves the library open (no scanner, -117, closes it again).
    g_backend->libraryOpen = rc == 0;
    DriverTrace::Trace("sane_qln_init: scanOpenLib", rc, rc == 0 || rc == -117 ? qln::sane::kTraceInfo : qln::sane::kTraceErrors);
  }
  return SANE_STATUS_GOOD;
}

QLN_SANE_EXPORT void sane_qln_exit(void) {
  {
    CallTrace trace("sane_qln_exit");
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_backend != nullptr) {
      // The handles a client left open go first (each gives back its
      // reservation and closes its scanner), the library last.
      g_backend->open.clear();
      if (g_backend->libraryOpen) ScanFwd_CloseLib();
      delete g_backend;
      g_backend = nullptr;
    }
  }
  DriverTrace::CloseTraceFile();
}

QLN_SANE_EXPORT SANE_Status sane_qln_get_devices(const SANE_Device*** device_list, SANE_Bool local_only) {
  CallTrace trace("sane_qln_get_devices");
  if (device_list == nullptr) return SANE_STATUS_INVAL;
  static const SANE_Device* const noDevices[] = {nullptr};
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_backend == nullptr) {
    *device_list = const_cast<const SANE_Device**>(noDevices);
    return SANE_STATUS_GOOD;
  }
  Backend& b = *g_backend;
  b.listed = WalkLibrary(b, local_only == SANE_TRUE);
  b.devices.clear();
  b.deviceList.clear();
  b.devices.reserve(b.listed.size());
  for (const ListedScanner& s : b.listed)
    b.devices.push_back({s.name.c_str(), "Qln", s.model.c_str(), "sheetfed scanner"});
  for (const SANE_Device& d : b.devices) b.deviceList.push_back(&d);
  b.deviceList.push_back(nullptr);
  DriverTrace::Trace("sane_qln_get_devices: scanners", static_cast<std::int32_t>(b.devices.size()),
                     qln::sane::kTraceInfo);
  *device_list = b.deviceList.data();
  return SANE_STATUS_GOOD;
}

QLN_SANE_EXPORT SANE_Status sane_qln_open(SANE_String_Const devicename, SANE_Handle* handle) {
  CallTrace trace("sane_qln_open");
  if (handle == nullptr) return SANE_STATUS_INVAL;
  *handle = nullptr;
  std::vector<ListedScanner> scanners;
  std::string config;
  {
    // The lock's wait may last 10 s: the backend's lock is held only to
    // read its state and, at the end, to keep the new handle, so that other
    // handles close meanwhile.
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_backend == nullptr) return SANE_STATUS_INVAL;
    scanners = WalkLibrary(*g_backend, false);
    config = g_backend->config;
  }
  const ListedScanner* chosen = nullptr;
  if (devicename == nullptr || devicename[0] == 0) {
    if (!scanners.empty()) chosen = &scanners.front();
  } else {
    const int n = ScannerNumberOf(devicename);
    for (const ListedScanner& s : scanners)
      if (n >= 0 && s.scanner == n) chosen = &s;
  }
  if (chosen == nullptr) {
    DriverTrace::Trace("sane_qln_open: unknown device", 0, qln::sane::kTraceErrors);
    return SANE_STATUS_INVAL;
  }
  auto device = std::make_unique<OpenDevice>();
  qln::sane::DeviceControl& control = device->control;
  control.portName = kNamePrefix + chosen->name;
  control.scanner = chosen->scanner;
  control.openMode = qln::sane::kOpenModeBoth;
  // The settings file's values come first, so that its "InterfaceType" is the one taken.
  control.deviceData = qln::sane::DeviceDataOf(config, {control.portName, chosen->name});
  control.deviceData.emplace_back("InterfaceType", qln::sane::InterfaceTypeOfHardware(chosen->hardwareType));
  device->driver = std::make_unique<qln::sane::CCQlnWiaDriver>();
  device->sti = std::make_unique<qln::sane::StiDevice>(*device->driver);
  const HRESULT hr = device->driver->Initialize(&control, 0);
  if (qln::sane::Failed(hr)) {
    DriverTrace::TraceErrorText(hr);
    return OpenStatus(hr);
  }
  // One lock creates the access object, which reads the scanner's capabilities.
  const HRESULT locked = device->sti->LockDevice(device->driver->StiLockTimeout());
  if (qln::sane::Failed(locked)) {
    DriverTrace::TraceErrorText(locked);
    return LockStatus(locked);
  }
  qln::sane::GenericScanner* scanner = device->driver->Scanner();
  const bool ready = scanner != nullptr && scanner->Ready();
  if (ready) TraceCapabilities(*scanner);
  device->sti->UnLockDevice();
  if (!ready) {
    DriverTrace::Trace("sane_qln_open: the scanner could not be initialised", 0, qln::sane::kTraceErrors);
    return SANE_STATUS_IO_ERROR;
  }
  // The client's connection: the item tree and the value lists.
  std::int32_t error = 0;
  const HRESULT connected = device->driver->drvInitializeWia(&device->store, 0, &chosen->name, &control.portName,
                                                             device->sti.get(), nullptr, &device->root, nullptr,
                                                             &error);
  if (connected == qln::sane::STG_E_INVALIDFUNCTION) {
    DriverTrace::Trace("sane_qln_open: image processing in software, not served", 0, qln::sane::kTraceErrors);
    device->root = nullptr;
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_backend != nullptr) g_backend->unservable.insert(chosen->scanner);
    return SANE_STATUS_UNSUPPORTED;
  }
  if (qln::sane::Failed(connected)) {
    DriverTrace::TraceErrorText(connected);
    device->root = nullptr;  // no connection was made
    return connected == qln::sane::E_OUTOFMEMORY ? SANE_STATUS_NO_MEM : SANE_STATUS_IO_ERROR;
  }
  // The items' properties: the tables the options show.
  for (qln::sane::WiaDrvItem* item : device->store.TreeInOrder()) {
    const HRESULT init = device->driver->drvInitItemProperties(&device->store, item, 0, &error);
    if (qln::sane::Failed(init)) {
      DriverTrace::TraceErrorText(init);
      return init == qln::sane::E_OUTOFMEMORY ? SANE_STATUS_NO_MEM : SANE_STATUS_IO_ERROR;
    }
  }
  device->options = std::make_unique<qln::sane::SaneOptionSet>(device->store, *device->driver, device->root);
  device->options->Build();
  device->scan = std::make_unique<qln::sane::SaneAcquisition>(device->store, *device->driver, device->root);
  std::lock_guard<std::mutex> lock(g_lock);
  // A client that ended the backend meanwhile broke SANE's order; the
  // device closes here rather than outlive the library.
  if (g_backend == nullptr) return SANE_STATUS_INVAL;
  *handle = device.get();
  g_backend->open.push_back(std::move(device));
  return SANE_STATUS_GOOD;
}

QLN_SANE_EXPORT void sane_qln_close(SANE_Handle handle) {
  CallTrace trace("sane_qln_close");
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_backend == nullptr || handle == nullptr) return;
  auto& open = g_backend->open;
  for (auto it = open.begin(); it != open.end(); ++it)
    if (it->get() == handle) {
      open.erase(it);
      return;
    }
}

QLN_SANE_EXPORT const SANE_Option_Descriptor* sane_qln_get_option_descriptor(SANE_Handle handle, SANE_Int option) {
  std::lock_guard<std::mutex> lock(g_lock);
  OpenDevice* device = FindOpen(handle);
  if (device == nullptr || !device->options) return nullptr;
  return device->options->Descriptor(option);
}

// Validation sends no command to the scanner: it runs without the device's
// lock, under the backend's own.
QLN_SANE_EXPORT SANE_Status sane_qln_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                                    void* value, SANE_Int* info) {
  CallTrace trace("sane_qln_control_option");
  if (info != nullptr) *info = 0;
  std::lock_guard<std::mutex> lock(g_lock);
  OpenDevice* device = FindOpen(handle);
  if (device == nullptr || !device->options) return SANE_STATUS_INVAL;
  // The acquisition thread reads the item's values.
  if (action == SANE_ACTION_SET_VALUE && device->scan && device->scan->Busy()) return SANE_STATUS_DEVICE_BUSY;
  return device->options->Control(option, action, value, info);
}

// The scan of a handle; its calls may block, so the backend's lock is held
// only to find it.
qln::sane::SaneAcquisition* ScanOf(SANE_Handle handle) {
  std::lock_guard<std::mutex> lock(g_lock);
  OpenDevice* device = FindOpen(handle);
  return device != nullptr ? device->scan.get() : nullptr;
}

QLN_SANE_EXPORT SANE_Status sane_qln_get_parameters(SANE_Handle handle, SANE_Parameters* params) {
  std::lock_guard<std::mutex> lock(g_lock);
  OpenDevice* device = FindOpen(handle);
  if (device == nullptr || !device->scan) return SANE_STATUS_INVAL;
  return device->scan->GetParameters(params);
}

QLN_SANE_EXPORT SANE_Status sane_qln_start(SANE_Handle handle) {
  qln::sane::SaneAcquisition* scan = ScanOf(handle);
  if (scan == nullptr) return SANE_STATUS_INVAL;
  return scan->Start();
}

QLN_SANE_EXPORT SANE_Status sane_qln_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max_length, SANE_Int* length) {
  if (length != nullptr) *length = 0;
  qln::sane::SaneAcquisition* scan = ScanOf(handle);
  if (scan == nullptr) return SANE_STATUS_INVAL;
  return scan->Read(data, max_length, length);
}

// Called from signal handlers: no lock, no allocation.
QLN_SANE_EXPORT void sane_qln_cancel(SANE_Handle handle) {
  if (handle == nullptr) return;
  auto* device = static_cast<OpenDevice*>(handle);
  if (device->scan) device->scan->Cancel();
}

QLN_SANE_EXPORT SANE_Status sane_qln_set_io_mode(SANE_Handle handle, SANE_Bool non_blocking) {
  qln::sane::SaneAcquisition* scan = ScanOf(handle);
  if (scan == nullptr) return SANE_STATUS_INVAL;
  return scan->SetIoMode(non_blocking);
}

QLN_SANE_EXPORT SANE_Status sane_qln_get_select_fd(SANE_Handle handle, SANE_Int* fd) {
  qln::sane::SaneAcquisition* scan = ScanOf(handle);
  if (scan == nullptr) return SANE_STATUS_INVAL;
  return scan->GetSelectFd(fd);
}

// The plain names, for a client linking the backend without libsane.
QLN_SANE_EXPORT SANE_Status sane_init(SANE_Int* version_code, SANE_Auth_Callback authorize) {
  return sane_qln_init(version_code, authorize);
}
QLN_SANE_EXPORT void sane_exit(void) { sane_qln_exit(); }
QLN_SANE_EXPORT SANE_Status sane_get_devices(const SANE_Device*** device_list, SANE_Bool local_only) {
  return sane_qln_get_devices(device_list, local_only);
}
QLN_SANE_EXPORT SANE_Status sane_open(SANE_String_Const devicename, SANE_Handle* handle) { return sane_qln_open(devicename, handle); }
QLN_SANE_EXPORT void sane_close(SANE_Handle handle) { sane_qln_close(handle); }
QLN_SANE_EXPORT const SANE_Option_Descriptor* sane_get_option_descriptor(SANE_Handle handle, SANE_Int option) {
  return sane_qln_get_option_descriptor(handle, option);
}
QLN_SANE_EXPORT SANE_Status sane_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action, void* value,
                                SANE_Int* info) {
  return sane_qln_control_option(handle, option, action, value, info);
}
QLN_SANE_EXPORT SANE_Status sane_get_parameters(SANE_Handle handle, SANE_Parameters* params) {
  return sane_qln_get_parameters(handle, params);
}
QLN_SANE_EXPORT SANE_Status sane_start(SANE_Handle handle) { return sane_qln_start(handle); }
QLN_SANE_EXPORT SANE_Status sane_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max_length, SANE_Int* length) {
  return sane_qln_read(handle, data, max_length, length);
}
QLN_SANE_EXPORT void sane_cancel(SANE_Handle handle) { sane_qln_cancel(handle); }
QLN_SANE_EXPORT SANE_Status sane_set_io_mode(SANE_Handle handle, SANE_Bool non_blocking) {
  return sane_qln_set_io_mode(handle, non_blocking);
}
QLN_SANE_EXPORT SANE_Status sane_get_select_fd(SANE_Handle handle, SANE_Int* fd) { return sane_qln_get_select_fd(handle, fd); }

}  // extern "C"
