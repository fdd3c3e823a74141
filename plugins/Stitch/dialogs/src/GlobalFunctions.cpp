// The outside global-functions library's call (see GlobalFunctions.h).
#include "stitch/GlobalFunctions.h"

#include <memory>
#include <new>

#include "Sharedstate/Logger.h"
#include "platform/module.h"
#include "platform/notify.h"
#include "plugins/TestItemPlugin.h"

namespace stitch {
namespace {

constexpr const char* kCaption = "Stitching and Vertical Alignment";

int Missing(const std::string& text) {
    plat::Notify(plat::NotifyKind::Warning, kCaption, text);
    return kGlobalFunctionsMissing;
}

}  // namespace

int LoadGlobalFunctions(int scannerHandle, bool flag) {
    const std::string path = PluginFilePath(kGlobalFunctionsLibrary);
    std::string why;
    // Load examines the file and its folders: one that others may have
    // written is refused like a missing one.
    std::unique_ptr<plat::Module> module = path.empty() ? nullptr : plat::Module::Load(path, &why);
    if (!module) {
        Log_Msg_Txt("LoadGlobalFunctions: not loaded", why.empty() ? path : why);
        return Missing("Could not find Weltrin.dll");
    }
    const auto make = module->Function<MakeInstanceOfClassFunction>("MakeInstanceOfClass");
    if (!make)
        return Missing("Could not find function : MakeInstanceOfClass()");
    CGlobalFunctions* object = make();
    if (!object)
        return Missing("Could not get instance af class : CGlobalFunctions");
    const int result = object->Run(scannerHandle, flag);
    // The object needs no destruction: only its memory goes back.
    ::operator delete(static_cast<void*>(object), sizeof(void*));
    return result;
}

}  // namespace stitch
