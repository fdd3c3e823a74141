/*
 * Creates the configuration manager for a model and returns it as a CConfMgr that the caller owns.
 * A family code or a simulated scanner type is first translated to an eModelId by its own list,
 * and the id then indexes an array of creation functions. An unknown number ends in a null
 * pointer, not an exception. Cavrel appears in neither list, so it can be had only by its model
 * id.
 */
#include <iterator>
#include <memory>
#include <span>

#include "models/conf_mgr_models.h"

namespace pipral {
namespace {

using M = eModelId;
using Factory = std::unique_ptr<CConfMgr> (*)();

// Gives each model class a creator with the same signature, so that they fit in one array. T has
// to convert to CConfMgr, or the return does not compile.
template <typename T>
std::unique_ptr<CConfMgr> Make() {
    return std::make_unique<T>();
}

// Indexed by eModelId.
constexpr Factory kFactories[] = {
    Make<CConfMgr_Pipral>,       Make<CConfMgr_Tormid24>,         Make<CConfMgr_Tormid44>,
    Make<CConfMgr_Grendo24>,     Make<CConfMgr_Grendo44>,         Make<CConfMgr_Oskin24>,
    Make<CConfMgr_Cavrel>,       Make<CConfMgr_Cavrel_SUL>,       Make<CConfMgr_Dapplo>,
    Make<CConfMgr_Oskin36>,      Make<CConfMgr_Cavrel_SUL2>,      Make<CConfMgr_CIS_Testjig>,
    Make<CConfMgr_Cavrel_SUL3>,  Make<CConfMgr_Wemble>,           Make<CConfMgr_Cavrel_SUL21>,
    Make<CConfMgr_Cavrel_SUL31>, Make<CConfMgr_Vorbel24>,         Make<CConfMgr_Vorbel36>,
    Make<CConfMgr_Vorbel44>,     Make<CConfMgr_Drumel>,           Make<CConfMgr_Sondel24>,
    Make<CConfMgr_Sondel36>,     Make<CConfMgr_Sondel44>,         Make<CConfMgr_Harrup24>,
    Make<CConfMgr_Harrup36>,     Make<CConfMgr_Harrup44>,         Make<CConfMgr_Bavlin24>,
    Make<CConfMgr_Bavlin36>,     Make<CConfMgr_Bavlin44>,         Make<CConfMgr_Merrow1>,
    Make<CConfMgr_MerrowV1>,     Make<CConfMgr_Merrow36>,         Make<CConfMgr_MerrowV36>,
    Make<CConfMgr_Merrow42>,     Make<CConfMgr_MerrowV42>,        Make<CConfMgr_Merrow42Daylight>,
    Make<CConfMgr_Merrow60>,     Make<CConfMgr_MerrowV60>,        Make<CConfMgr_Merrow60Daylight>,
    Make<CConfMgr_Zendra42>,     Make<CConfMgr_Nusset42>,         Make<CConfMgr_Ferrant60>,
    Make<CConfMgr_iMarn>,
};
// Checks the number of entries, not their order. Two swapped entries would still compile and
// create the wrong class, so a new model has to go in at its enum position.
static_assert(std::size(kFactories) == static_cast<size_t>(M::Count));

// Links an outside number to a model. The two lists number differently: 3 is Cavrel_SUL as a
// family code but Tormid24 as a simulated type.
struct tCodeRow {
    int code;
    M model;
};

// The scanner library's choice for a real scanner's family code.
constexpr tCodeRow kFamilies[] = {
    {0, M::Pipral},          {1, M::Tormid24},       {2, M::Tormid44},          {3, M::Cavrel_SUL},
    {4, M::CIS_Testjig},     {5, M::Nusset42},       {7, M::Dapplo},            {8, M::Grendo24},
    {9, M::Grendo44},        {10, M::Cavrel_SUL2},   {11, M::iMarn},            {12, M::Vorbel24},
    {13, M::Vorbel44},       {14, M::Cavrel_SUL3},   {15, M::Oskin24},          {16, M::Oskin36},
    {17, M::Ferrant60},      {18, M::Drumel},        {23, M::Wemble},           {24, M::Sondel24},
    {25, M::Sondel36},       {26, M::Sondel44},      {27, M::Vorbel44},         {28, M::Merrow36},
    {29, M::Merrow42},       {30, M::Merrow60},      {31, M::Cavrel_SUL21},     {32, M::Cavrel_SUL31},
    {33, M::Bavlin24},       {34, M::Bavlin36},      {35, M::Bavlin44},         {39, M::Zendra42},
    {40, M::MerrowV36},      {41, M::MerrowV42},     {42, M::MerrowV60},        {49, M::Merrow1},
    {50, M::MerrowV1},       {51, M::Merrow42Daylight}, {52, M::Merrow60Daylight}, {53, M::Harrup36},
    {54, M::Harrup24},       {55, M::Harrup44},
};

// The simulated scanner types; 0 and 36 are known but have no manager.
constexpr tCodeRow kSimulated[] = {
    {1, M::Pipral},       {2, M::Cavrel_SUL},   {3, M::Tormid24},     {4, M::Tormid44},   {5, M::CIS_Testjig},
    {6, M::Nusset42},     {7, M::Dapplo},       {8, M::Grendo24},     {9, M::Grendo44},   {10, M::Cavrel_SUL2},
    {11, M::iMarn},       {12, M::Vorbel24},    {13, M::Vorbel44},    {14, M::Cavrel_SUL3}, {15, M::Oskin24},
    {16, M::Oskin36},     {17, M::Ferrant60},   {18, M::Drumel},      {23, M::Wemble},    {24, M::Sondel24},
    {25, M::Sondel36},    {26, M::Sondel44},    {27, M::Vorbel36},    {28, M::Merrow36},  {29, M::Merrow42},
    {30, M::Merrow60},    {33, M::Bavlin24},    {34, M::Bavlin36},    {35, M::Bavlin44},  {39, M::Zendra42},
    {40, M::MerrowV36},   {41, M::MerrowV42},   {42, M::MerrowV60},   {49, M::Merrow1},   {50, M::MerrowV1},
};

// The codes have gaps, such as 6 and 19 to 22, so they are searched for rather than used as an
// index.
const tCodeRow* Find(std::span<const tCodeRow> rows, int code) {
    for (const tCodeRow& row : rows)
        if (row.code == code) return &row;
    return nullptr;
}

}  // namespace

// Count itself is refused too, since it lies one past the last creator.
std::unique_ptr<CConfMgr> CreateConfMgr(eModelId model) {
    const int index = static_cast<int>(model);
    if (index < 0 || index >= static_cast<int>(M::Count)) return nullptr;
    return kFactories[index]();
}

// Null means that the code is not in the family list.
std::unique_ptr<CConfMgr> CreateConfMgrForFamily(int familyCode) {
    const tCodeRow* row = Find(kFamilies, familyCode);
    return row ? CreateConfMgr(row->model) : nullptr;
}

// A null result has two meanings, and handled tells them apart: true for 0 and 36, which are known
// types without a manager, and false for an unknown type. Passing null for handled is allowed.
std::unique_ptr<CConfMgr> CreateConfMgrForSimulation(int simulatedType, bool* handled) {
    const tCodeRow* row = Find(kSimulated, simulatedType);
    if (handled) *handled = row || simulatedType == 0 || simulatedType == 36;
    return row ? CreateConfMgr(row->model) : nullptr;
}

}  // namespace pipral
