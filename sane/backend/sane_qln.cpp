// The SANE entry points of the backend. libsane's dll loader looks them up as
// sane_qln_<op>; a client that links the backend directly calls sane_<op>.
// Everything else of the shared object is hidden (sane-qln.map).
#include <sane/sane.h>

#include <mutex>
#include <new>
#include <string>

#include "binding/ScanFwd.h"
#include "qlnsane/ConfigFile.h"
#include "qlnsane/DriverTrace.h"

#ifndef QLN_SANE_BUILD
#error "QLN_SANE_BUILD must be defined by the build"
#endif

namespace {

using qln::sane::CallTrace;
using qln::sane::DriverTrace;

// The backend's one instance: made at init under the lock, dropped at exit.
struct Backend {
  bool libraryOpen = false;
};

std::mutex g_lock;
Backend* g_backend = nullptr;
const SANE_Device* const g_noDevices[] = {nullptr};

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
    // The settings file holds no values yet; where it was found is traced.
    const std::string config = qln::sane::FindConfigFile("qln.conf");
    DriverTrace::TraceWide("sane_qln_init: settings %s", config.empty() ? "none" : config.c_str(),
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
      // No handle can be open yet (open refuses every name); the library is
      // closed last, after the handles.
      if (g_backend->libraryOpen) ScanFwd_CloseLib();
      delete g_backend;
      g_backend = nullptr;
    }
  }
  DriverTrace::CloseTraceFile();
}

QLN_SANE_EXPORT SANE_Status sane_qln_get_devices(const SANE_Device*** device_list, SANE_Bool /*local_only*/) {
  CallTrace trace("sane_qln_get_devices");
  if (device_list == nullptr) return SANE_STATUS_INVAL;
  *device_list = const_cast<const SANE_Device**>(g_noDevices);
  return SANE_STATUS_GOOD;
}

QLN_SANE_EXPORT SANE_Status sane_qln_open(SANE_String_Const /*devicename*/, SANE_Handle* handle) {
  CallTrace trace("sane_qln_open");
  if (handle != nullptr) *handle = nullptr;
  return SANE_STATUS_INVAL;
}

QLN_SANE_EXPORT void sane_qln_close(SANE_Handle /*handle*/) { CallTrace trace("sane_qln_close"); }

QLN_SANE_EXPORT const SANE_Option_Descriptor* sane_qln_get_option_descriptor(SANE_Handle /*handle*/, SANE_Int /*option*/) {
  return nullptr;
}

QLN_SANE_EXPORT SANE_Status sane_qln_control_option(SANE_Handle /*handle*/, SANE_Int /*option*/, SANE_Action /*action*/,
                                    void* /*value*/, SANE_Int* /*info*/) {
  return SANE_STATUS_INVAL;
}

QLN_SANE_EXPORT SANE_Status sane_qln_get_parameters(SANE_Handle /*handle*/, SANE_Parameters* /*params*/) {
  return SANE_STATUS_INVAL;
}

QLN_SANE_EXPORT SANE_Status sane_qln_start(SANE_Handle /*handle*/) { return SANE_STATUS_INVAL; }

QLN_SANE_EXPORT SANE_Status sane_qln_read(SANE_Handle /*handle*/, SANE_Byte* /*data*/, SANE_Int /*max_length*/, SANE_Int* length) {
  if (length != nullptr) *length = 0;
  return SANE_STATUS_INVAL;
}

QLN_SANE_EXPORT void sane_qln_cancel(SANE_Handle /*handle*/) {}

QLN_SANE_EXPORT SANE_Status sane_qln_set_io_mode(SANE_Handle /*handle*/, SANE_Bool /*non_blocking*/) { return SANE_STATUS_INVAL; }

QLN_SANE_EXPORT SANE_Status sane_qln_get_select_fd(SANE_Handle /*handle*/, SANE_Int* /*fd*/) { return SANE_STATUS_INVAL; }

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
