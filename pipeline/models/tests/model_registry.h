// Every catalogue class by its name, for table-driven tests.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "models/conf_mgr_models.h"

namespace model_registry {

using Factory = std::function<std::unique_ptr<pipral::CConfMgr>()>;

// Builds the key and the class from the same token, so they cannot drift apart: Vorbel24 gives the
// key "CConfMgr_Vorbel24" and creates a pipral::CConfMgr_Vorbel24. The class needs a default
// constructor.
#define QLN_MODEL(X) {"CConfMgr_" #X, [] { return std::unique_ptr<pipral::CConfMgr>(new pipral::CConfMgr_##X()); }}

// The map is built on the first call and shared afterwards. Loops over it run in name order, not
// in the order listed. A name entered twice would keep one entry without notice, and a new model
// also changes the totals that the layout tests expect.
inline const std::map<std::string, Factory>& All() {
    static const std::map<std::string, Factory> models = {
        QLN_MODEL(Pipral),        QLN_MODEL(Tormid24),     QLN_MODEL(Tormid44),         QLN_MODEL(Grendo24),
        QLN_MODEL(Grendo44),      QLN_MODEL(Oskin24),      QLN_MODEL(Cavrel),           QLN_MODEL(Cavrel_SUL),
        QLN_MODEL(Dapplo),        QLN_MODEL(Oskin36),      QLN_MODEL(Cavrel_SUL2),      QLN_MODEL(CIS_Testjig),
        QLN_MODEL(Cavrel_SUL3),   QLN_MODEL(Wemble),       QLN_MODEL(Cavrel_SUL21),     QLN_MODEL(Cavrel_SUL31),
        QLN_MODEL(Vorbel24),      QLN_MODEL(Vorbel36),     QLN_MODEL(Vorbel44),         QLN_MODEL(Drumel),
        QLN_MODEL(Sondel24),      QLN_MODEL(Sondel36),     QLN_MODEL(Sondel44),         QLN_MODEL(Harrup24),
        QLN_MODEL(Harrup36),      QLN_MODEL(Harrup44),     QLN_MODEL(Bavlin24),         QLN_MODEL(Bavlin36),
        QLN_MODEL(Bavlin44),      QLN_MODEL(Merrow1),      QLN_MODEL(MerrowV1),         QLN_MODEL(Merrow36),
        QLN_MODEL(MerrowV36),     QLN_MODEL(Merrow42),     QLN_MODEL(MerrowV42),        QLN_MODEL(Merrow42Daylight),
        QLN_MODEL(Merrow60),      QLN_MODEL(MerrowV60),    QLN_MODEL(Merrow60Daylight), QLN_MODEL(Zendra42),
        QLN_MODEL(Nusset42),      QLN_MODEL(Ferrant60),    QLN_MODEL(iMarn),
    };
    return models;
}
#undef QLN_MODEL

// Returns a new object owned by the caller, so changes such as another camera count do not carry
// over. An unknown name makes at() throw std::out_of_range.
inline std::unique_ptr<pipral::CConfMgr> Make(const std::string& className) { return All().at(className)(); }

}  // namespace model_registry
