/* The one loader of the suite's libraries, callable from C (the host programs)
 * as well as from C++ (plat::Module::Load, module.h, is built on it).
 *
 * A library is loaded only by its absolute path, and only when nobody but
 * root and the running user can have put it there or changed it: the file is
 * opened and examined through the open descriptor (a regular file of root or
 * the user that nobody else may write), and so is every folder from the root
 * down to it, for the path as named and for the file's real place when a link
 * of root or the user leads there (each folder belongs to root or the user,
 * and nobody else may write it, unless it has the sticky bit, as /tmp has, so
 * that nobody else can rename or remove what is ours in it). Group write counts
 * as others' write unless the group is root's or the running program's own.
 * Because none of these folders can be changed by anyone else, the file that
 * dlopen then maps by the same path is the one examined; that it is the same
 * file is checked again after the load. The library is loaded by its path,
 * not as /proc/self/fd/N, so that its $ORIGIN stays its own folder and it
 * finds its companions there. */
#ifndef QLN_PLATFORM_MODULE_LOAD_H
#define QLN_PLATFORM_MODULE_LOAD_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* dlopen(path, flags) after the checks above. Null when refused or not
 * loadable; `error` (of `errorSize` bytes, may be null) then holds
 * "<path>: <reason>", e.g. "/opt/x/libA.so: its folder /opt/x is writable by
 * others". `followLinks` 0 refuses a link in the file's place. */
void* qln_LoadTrustedModule(const char* path, int flags, int followLinks, char* error, size_t errorSize);

/* The same checks for a file that is not loaded but run (a host's prompt
 * program): 0 when nobody but root and the running user can have put or
 * changed `path` or a folder above it; -1 and "<path>: <reason>" in `error`
 * otherwise. */
int qln_TrustedFileRefusal(const char* path, char* error, size_t errorSize);

/* The path a host option that names a library stands for: an absolute path
 * as it is, a bare file name (no '/') in the running program's own folder,
 * never a name for the loader's search path. 0 and the path in `out`; -1 when
 * the name is empty, relative with a folder ("lib/x.so", "./x.so") or does
 * not fit. */
int qln_ModulePathOfOption(const char* name, char* out, size_t outSize);

#ifdef __cplusplus
}
#endif

#endif
