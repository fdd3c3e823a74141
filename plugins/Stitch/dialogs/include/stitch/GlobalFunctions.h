// The binding of the outside global-functions library: the stitch area
// selection hands it the opened scanner once while it prepares the scanner.
//
// The library is "libWeltrin.so" in the program's folder (the folder the
// plug-ins are found in, PluginFilePath("Weltrin.dll")), loaded by that
// absolute path and never through the library search path; a file that
// someone other than root or the running user could have placed or changed
// is not loaded. It is loaded and freed on every call.
//
// Contract of the library (what a supplier builds against):
//   - it exports the C symbol MakeInstanceOfClass, taking no arguments and
//     returning a pointer to a new object allocated with the global
//     operator new of the shared C++ runtime (libstdc++), or null;
//   - the object (CGlobalFunctions below, or a class derived from it that
//     adds no data) holds nothing but its virtual-table pointer (8 bytes)
//     and needs no destruction; its first virtual function (slot 0) takes
//     the object, a 32-bit scanner handle and a one-byte flag and returns a
//     32-bit int:
//         class Weltrin final : public CGlobalFunctions {
//         public:
//             int Run(int scannerHandle, bool flag) override;
//         };
//         extern "C" CGlobalFunctions* MakeInstanceOfClass() { return new Weltrin; }
//   - the caller frees the object with the global sized operator delete of
//     8 bytes without calling a destructor, then unloads the library.
#pragma once
#include <string>

// The library's object as the call sees it.
class CGlobalFunctions {
public:
    virtual int Run(int scannerHandle, bool flag) = 0;

protected:
    ~CGlobalFunctions() = default;
};
static_assert(sizeof(CGlobalFunctions) == sizeof(void*));

extern "C" {
// The library's export MakeInstanceOfClass.
using MakeInstanceOfClassFunction = CGlobalFunctions* (*)();
}

namespace stitch {

// The library's file name as the plug-in's files give it.
inline constexpr const char* kGlobalFunctionsLibrary = "Weltrin.dll";
// The result when the library, its entry or its object cannot be had.
inline constexpr int kGlobalFunctionsMissing = -3;

// Calls the library's operation with the scanner handle and the flag and
// returns its result; kGlobalFunctionsMissing after telling the user
// ("Could not find Weltrin.dll", "Could not find function :
// MakeInstanceOfClass()", "Could not get instance af class :
// CGlobalFunctions").
int LoadGlobalFunctions(int scannerHandle, bool flag);

}  // namespace stitch
