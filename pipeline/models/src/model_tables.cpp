/*
 * Holds the constant data that sets one scanner model apart from another: identity, applicable
 * calculations, switches, resolution rules and pixel layout. Each of the five main tables has one
 * row per model in eModelId order, which compile-time checks enforce, so the accessors at the end
 * simply index by id. Rows refer to smaller shared lists through spans and pointers, so changing a
 * shared list changes each model that names it. Those lists are keyed by dpi and read either by
 * exact match or, for limits, by the first entry that is large enough.
 */
#include "model_tables.h"

#include <initializer_list>

namespace pipral::tables {
namespace {

using M = eModelId;

// Packs a set of calculations into one word, one bit per eCalc value. The order of the list does
// not matter and a duplicate changes nothing.
constexpr uint32_t Calcs(std::initializer_list<eCalc> calcs) {
    uint32_t mask = 0;
    // Values have to stay below 32. A larger shift is not a constant expression, so a constexpr
    // mask that used one would fail to compile.
    for (eCalc c : calcs) mask |= 1u << c;
    return mask;
}

// Same idea in eight bits, which leaves room for area values 0 to 7. eUndefinedArea cannot be part
// of a set, because a negative shift is not a constant expression.
constexpr uint8_t Areas(std::initializer_list<eAreaType> areas) {
    uint8_t mask = 0;
    // The shift works in unsigned int, so the result has to be narrowed by a cast. A bit above 7
    // would vanish there without a message.
    for (eAreaType a : areas) mask = static_cast<uint8_t>(mask | (1u << a));
    return mask;
}

// ---- Identity and geometry ----

constexpr tIdentityRow kIdentity[] = {
    // id, family name, family code, simulation number, cameras, optical dpi, pixels per camera, width,
    // segments, sub-segments, binning, coarse delay, centre offset, memory factor
    {M::Pipral, "PIPRAL", 0, 1, 6, 1200, 5132, 44.0, 3, 4, 6, 2540, 94, 2.0},
    {M::Tormid24, "TORMID 24", 1, 3, 3, 1200, 5120, 24.0, 3, 4, 6, 2540, 71, 2.0},
    {M::Tormid44, "TORMID 44", 2, 4, 6, 1200, 5120, 44.0, 3, 4, 6, 2540, 93, 2.0},
    {M::Grendo24, "GRENDO 24", 8, 8, 3, 1200, 5120, 24.0, 3, 4, 6, 2600, 71, 2.0},
    {M::Grendo44, "GRENDO 44", 9, 9, 6, 1200, 5120, 44.0, 3, 4, 6, 2600, 93, 2.0},
    {M::Oskin24, "OSKIN 24", 15, 15, 3, 1200, 5120, 24.0, 3, 4, 6, 2540, 71, 2.0},
    {M::Cavrel, "CAVREL", kNoFamilyCode, 4, 5, 600, 0, 36.0, 3, 4, 2, 2540, 93, 1.0},
    {M::Cavrel_SUL, "CAVREL SUL", 3, 2, 5, 600, 5120, 36.0, 3, 4, 2, 2540, 93, 1.0},
    {M::Dapplo, "DAPPLO", 7, 7, 5, 1200, 5120, 36.0, 3, 4, 6, 2540, 93, 2.0},
    {M::Oskin36, "OSKIN 36", 16, 16, 5, 1200, 5120, 36.0, 3, 4, 6, 2540, 93, 2.0},
    {M::Cavrel_SUL2, "CAVREL SUL 2", 10, 2, 5, 600, 5120, 36.0, 3, 4, 2, 2600, 0, 1.0},
    {M::CIS_Testjig, "CIS TEST JIG", 4, 5, 1, 600, 5120, 8.5, 3, 4, 2, 2600, 0, 2.0},
    {M::Cavrel_SUL3, "CAVREL SUL 3", 14, 2, 5, 600, 5120, 36.0, 3, 4, 2, 2600, 0, 1.0},
    {M::Wemble, "WEMBLE", 23, 2, 5, 600, 5120, 36.0, 3, 4, 2, 4000, 0, 1.0},
    {M::Cavrel_SUL21, "CAVREL SUL 2.1", 31, 2, 5, 600, 5120, 36.0, 3, 4, 7, 2600, 0, 1.0},
    {M::Cavrel_SUL31, "CAVREL SUL 3.1", 32, 2, 5, 600, 5120, 36.0, 3, 4, 7, 2600, 0, 1.0},
    {M::Vorbel24, "VORBEL 24", 12, 12, 3, 1200, 5184, 0.0, 3, 4, 7, 2600, 236, 2.0},
    {M::Vorbel36, "VORBEL 36", 27, 27, 5, 1200, 5184, 0.0, 3, 4, 7, 2600, 0, 2.0},
    {M::Vorbel44, "VORBEL 44", 13, 13, 6, 1200, 5184, 0.0, 3, 4, 7, 2600, 236, 2.0},
    {M::Drumel, "DRUMEL 18", 18, 18, 3, 1200, 5184, 0.0, 3, 4, 7, 2540, 0, 2.0},
    {M::Sondel24, "Sondel 24", 24, 24, 3, 1200, 5184, 0.0, 3, 4, 7, 2600, 0, 2.0},
    {M::Sondel36, "Sondel 36", 25, 25, 5, 1200, 5184, 0.0, 3, 4, 7, 2600, 0, 2.0},
    {M::Sondel44, "Sondel 44", 26, 26, 6, 1200, 5184, 0.0, 3, 4, 7, 2600, 0, 2.0},
    {M::Harrup24, "Harrup 24", 54, 54, 3, 1200, 5184, 0.0, 3, 4, 7, 2600, 0, 2.0},
    {M::Harrup36, "Harrup 36", 53, 53, 5, 1200, 5184, 36.0, 3, 4, 7, 2600, 0, 2.0},
    {M::Harrup44, "Harrup 44", 55, 55, 6, 1200, 5184, 44.0, 3, 4, 7, 2600, 0, 2.0},
    {M::Bavlin24, "Bavlin 24", 33, 33, 3, 1200, 5184, 0.0, 3, 4, 7, 2600, 236, 2.0},
    {M::Bavlin36, "Bavlin 36", 34, 34, 5, 1200, 5184, 36.0, 3, 4, 7, 2600, 0, 2.0},
    {M::Bavlin44, "Bavlin 44", 35, 35, 6, 1200, 5184, 44.0, 3, 4, 7, 2600, 236, 2.0},
    {M::Merrow1, "Merrow 1 CBT lens test", 49, 49, 1, 1200, 5367, 8.0, 1, 1, 6, 0, 0, 2.0},
    {M::MerrowV1, "Merrow V1 CBV lens test", 50, 50, 1, 1200, 5367, 8.0, 1, 1, 6, 0, 0, 2.0},
    {M::Merrow36, "Merrow36", 28, 28, 5, 1200, 5367, 36.0, 1, 1, 6, 0, 0, 2.0},
    {M::MerrowV36, "MerrowV36", 40, 40, 5, 1200, 5367, 36.0, 1, 1, 6, 0, 0, 2.0},
    {M::Merrow42, "Merrow42", 29, 29, 5, 1200, 5367, 42.0, 1, 1, 6, 0, 0, 2.0},
    {M::MerrowV42, "MerrowV42", 41, 41, 5, 1200, 5367, 42.0, 1, 1, 6, 0, 0, 2.0},
    {M::Merrow42Daylight, "Merrow42Daylight", 51, 51, 5, 1200, 5367, 42.0, 1, 1, 6, 0, 0, 2.0},
    {M::Merrow60, "Merrow60", 30, 30, 7, 1200, 5367, 60.0, 1, 1, 6, 0, 0, 2.0},
    {M::MerrowV60, "MerrowV60", 42, 42, 7, 1200, 5367, 60.0, 1, 1, 6, 0, 0, 2.0},
    {M::Merrow60Daylight, "Merrow60Daylight", 52, 52, 7, 1200, 5367, 60.0, 1, 1, 6, 0, 0, 2.0},
    {M::Zendra42, "Zendra42", 39, 39, 6, 1200, 5367, 42.0, 1, 1, 6, 0, 0, 2.0},
    {M::Nusset42, "Nusset42 Conf Mgr", 5, 0, 5, 1200, 5368, 42.0, 1, 1, 6, 0, 0, 2.0},
    {M::Ferrant60, "Ferrant60 Conf Mgr", 17, 0, 7, 1200, 5368, 60.0, 1, 1, 6, 0, 0, 2.0},
    {M::iMarn, "iMarn Conf Mgr", 11, 0, 1, 570, 5368, 18.0, 1, 1, 6, 0, 0, 2.0},
};

// ---- Applicable calculations ----

constexpr uint32_t kTormidCalcs = Calcs({eCD, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eGAM, eOVLP, eST});
// Built on the Tormid set, so a calculation added there also reaches Grendo and Oskin24.
constexpr uint32_t kGrendoCalcs = kTormidCalcs | Calcs({eLA_v1});
// Oskin24 and Oskin36 add the same three calculations to different bases and so differ in eTiff
// alone.
constexpr uint32_t kOskin24Calcs = kTormidCalcs | Calcs({eC2G, eLA_v1, eSCA2});
// The Tormid set without eTiff. It is written out in full, so a change to the Tormid set does not
// reach it.
constexpr uint32_t kCavrelCalcs = Calcs({eCD, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eCSC, eGAM, eOVLP, eST});
// Also used by Cavrel_SUL3, Wemble and Cavrel_SUL31, while the remaining Cavrel models keep the
// plain set without eLA_v1.
constexpr uint32_t kDapploCalcs = kCavrelCalcs | Calcs({eLA_v1});
constexpr uint32_t kOskin36Calcs = kCavrelCalcs | Calcs({eC2G, eLA_v1, eSCA2});
// Equals the Tormid set plus eOE, eLA_v1 and eSCA2. eOE belongs with the odd/even rule in the rule
// table: a model has the bit exactly when its row there has a rule, so change both together.
constexpr uint32_t kVorbelCalcs =
    Calcs({eCD, eOE, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eGAM, eLA_v1, eOVLP, eST, eSCA2});
// Compared with Vorbel, eCD2 and eLGO2 stand in for eCD and eLGO, and eMEXP and eC2G are added.
// Drumel and the Harrup models share this set.
constexpr uint32_t kSondelCalcs = Calcs({eOE, eMEXP, eCD2, eLGO2, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eC2G,
                                         eGAM, eLA_v1, eOVLP, eST, eSCA2});
// Like Sondel, but with eLGO instead of eLGO2 and with eLA_v2 next to eLA_v1.
constexpr uint32_t kBavlinCalcs = Calcs({eOE, eLGO, eMEXP, eCD2, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eC2G,
                                         eGAM, eLA_v1, eLA_v2, eOVLP, eST, eSCA2});
// For the two single-camera Merrow models. It has eDNS2 where the other Merrow models have eLGO,
// which agrees with the eLGO_None in their switch rows.
constexpr uint32_t kMerrow1Calcs = Calcs({eOE, eBCO, eMEXP, ePGO, eDNS2, eLD, eIPOE, eDWNS, eLIN, eSSTC, eGM1, eTiff,
                                          eCSC, eGAM, eOVLP});
// One set for the Merrow models with several cameras, including the V and Daylight ones.
constexpr uint32_t kMerrowCalcs = Calcs({eOE, eBCO, eLGO, eMEXP, ePGO, eLD, eIPOE, eDWNS, eLIN, eSSTC, eGM1, eTiff,
                                         eCSC, eGAM, eOVLP});
// Leaves out eLGO, eGM1 and eIPOE from the Merrow set and adds eC2G, eLS and eCM.
constexpr uint32_t kZendraCalcs = Calcs({eOE, eBCO, eMEXP, ePGO, eLD, eDWNS, eLIN, eSSTC, eTiff, eCSC, eC2G, eLS, eCM,
                                         eGAM, eOVLP});
// Shared by Nusset42 and Ferrant60. Unlike the Merrow set it has eDNS but neither eMEXP nor eIPOE.
constexpr uint32_t kNussetCalcs = Calcs({eOE, eBCO, eLGO, ePGO, eDNS, eLD, eDWNS, eLIN, eSSTC, eGM1, eTiff, eCSC,
                                         eGAM, eOVLP});
// Differs from the Nusset set by dropping eDWNS and eGM1 and adding eIPOE, eCFC and eSCA1. No
// other model uses eSCA1.
constexpr uint32_t kiMarnCalcs = Calcs({eOE, eBCO, eLGO, ePGO, eDNS, eLD, eIPOE, eLIN, eSSTC, eCFC, eSCA1, eTiff,
                                        eCSC, eGAM, eOVLP});

constexpr tAddListRow kAddList[] = {
    {M::Pipral, kTormidCalcs},        {M::Tormid24, kTormidCalcs},      {M::Tormid44, kTormidCalcs},
    {M::Grendo24, kGrendoCalcs},      {M::Grendo44, kGrendoCalcs},      {M::Oskin24, kOskin24Calcs},
    {M::Cavrel, kCavrelCalcs},        {M::Cavrel_SUL, kCavrelCalcs},    {M::Dapplo, kDapploCalcs},
    {M::Oskin36, kOskin36Calcs},      {M::Cavrel_SUL2, kCavrelCalcs},   {M::CIS_Testjig, kCavrelCalcs},
    {M::Cavrel_SUL3, kDapploCalcs},   {M::Wemble, kDapploCalcs},        {M::Cavrel_SUL21, kCavrelCalcs},
    {M::Cavrel_SUL31, kDapploCalcs},  {M::Vorbel24, kVorbelCalcs},      {M::Vorbel36, kVorbelCalcs},
    {M::Vorbel44, kVorbelCalcs},      {M::Drumel, kSondelCalcs},        {M::Sondel24, kSondelCalcs},
    {M::Sondel36, kSondelCalcs},      {M::Sondel44, kSondelCalcs},      {M::Harrup24, kSondelCalcs},
    {M::Harrup36, kSondelCalcs},      {M::Harrup44, kSondelCalcs},      {M::Bavlin24, kBavlinCalcs},
    {M::Bavlin36, kBavlinCalcs},      {M::Bavlin44, kBavlinCalcs},      {M::Merrow1, kMerrow1Calcs},
    {M::MerrowV1, kMerrow1Calcs},     {M::Merrow36, kMerrowCalcs},      {M::MerrowV36, kMerrowCalcs},
    {M::Merrow42, kMerrowCalcs},      {M::MerrowV42, kMerrowCalcs},     {M::Merrow42Daylight, kMerrowCalcs},
    {M::Merrow60, kMerrowCalcs},      {M::MerrowV60, kMerrowCalcs},     {M::Merrow60Daylight, kMerrowCalcs},
    {M::Zendra42, kZendraCalcs},      {M::Nusset42, kNussetCalcs},      {M::Ferrant60, kNussetCalcs},
    {M::iMarn, kiMarnCalcs},
};

// ---- Switches ----

constexpr double k6th = 1.0 / 6.0;
// Written with 1.0 because 1 / 12 in integers would be 0.
constexpr double k12th = 1.0 / 12.0;
// Each set below names the areas that a model's switch row declares. Here these are bits 0 and 2,
// so the mask is 5, going by the cell order of the area tables, where IM is 0 and DW R is 2.
constexpr uint8_t kP2 = Areas({eIM, eDW_R});
constexpr uint8_t kP3 = Areas({eIM, eDB_R, eDW_R});
constexpr uint8_t kP4 = Areas({eIM, eDB_R, eDW_R, eDW_L});
// Leaves out eDB_R. The Sondel and Harrup 36 and 44 models use it, and their area table has no DB
// R range either.
constexpr uint8_t kPLR = Areas({eIM, eDW_R, eDW_L});
constexpr uint8_t kPCCD = Areas({eIM, eKP_L, eKP_R, eCCD_BL});
// Drops the two KP areas, for the Merrow1 and MerrowV1 rows, which also use eLGO_None.
constexpr uint8_t kPCCD1 = Areas({eIM, eCCD_BL});

// The short names here and below keep each switch row on one line. The row macros fix the
// direction: R for CIS rows, L for CCD rows.
constexpr eConfShift R = eConfShiftRight;
constexpr eConfShift L = eConfShiftLeft;
constexpr eStopStartAction kResume = eStopStartResume;
// Drumel and Zendra42 restart; the other rows resume.
constexpr eStopStartAction kRestart = eStopStartRestart;

// Rows of the CIS models: shift 1, linearity 0, gap pixels, gamma 0, no thick-media stitch, page C4 0, letter Q.
#define CIS_ROW(id, lgo, type, eha, ka, unst, patches, b127, lasers, stop, garbage, nrSF, lav2)                    \
    {id, R, lgo, type, eLinearity1, eha, ka, true, unst, 0, 0.0, false, patches, 0, 'Q', b127, {1, 3, 1, 1, 0, 0, 0, 0}, \
     false, false, lasers, stop, garbage, nrSF, lav2, true}
// Rows of the CCD models: shift -1, scanner type 3, EHA 1, keep alive, no gap pixels, 1/12, gamma 16000, page C4 140.
#define CCD_ROW(id, lgo, lin, mm, ext, patches, letter, b127, s2, s3, s4, s5, s6, s7, bits, table, lasers, stop, indep) \
    {id, L, lgo, eCCD, lin, eEHA, true, false, k12th, 16000, mm, ext, patches, 140, letter, b127,                      \
     {1, 3, s2, s3, s4, s5, s6, s7}, bits, table, lasers, stop, 0, 3, false, indep}

// P is the normal choice for CIS rows and K for CCD rows.
constexpr eLGOType P = eLGO_Patches;
constexpr eLGOType K = eLGO_KPlates;
// Used by Drumel alone, which is also the one CIS row with 4 instead of 3 in the nrSF column.
constexpr eLGOType PL = eLGO_PatchPreLines;
constexpr eLGOType N0 = eLGO_None;
constexpr eScannerType T1 = eCISOlder;
// Starts with Vorbel24 in table order; CIS rows before it use T1. The CCD macro sets eCCD itself
// and takes no type argument.
constexpr eScannerType T2 = eCISNewer;
constexpr eEHAorALESupportType E0 = eNoEHAorALE;
constexpr eEHAorALESupportType E1 = eEHA;
// Oskin24 and Oskin36 are its users. CCD rows get eEHA from their macro.
constexpr eEHAorALESupportType E2 = eALE;
constexpr eLinearityType LIN1 = eLinearity1;
// The Merrow rows take this one, while Zendra42, Nusset42, Ferrant60 and iMarn take LIN1, which
// the CIS macro also fixes for its models.
constexpr eLinearityType LIN2 = eLinearity2;

constexpr tSwitchRow kSwitches[] = {
    CIS_ROW(M::Pipral, P, T1, E1, false, k6th, kP3, 0, 0, kResume, 0, 3, false),
    CIS_ROW(M::Tormid24, P, T1, E1, false, k6th, kP2, 128, 0, kResume, 0, 3, false),
    CIS_ROW(M::Tormid44, P, T1, E1, false, k6th, kP3, 128, 0, kResume, 0, 3, false),
    CIS_ROW(M::Grendo24, P, T1, E1, true, k6th, kP2, 128, 0, kResume, 0, 3, false),
    CIS_ROW(M::Grendo44, P, T1, E1, true, k6th, kP4, 128, 0, kResume, 0, 3, false),
    CIS_ROW(M::Oskin24, P, T1, E2, true, k12th, kP2, 128, 0, kResume, 0, 3, false),
    CIS_ROW(M::Cavrel, P, T1, E0, false, k6th, kP4, 128, 0, kResume, 0, 3, false),
    CIS_ROW(M::Cavrel_SUL, P, T1, E0, false, k6th, kP4, 128, 0, kResume, 0, 3, false),
    CIS_ROW(M::Dapplo, P, T1, E1, true, k6th, kP4, 128, 0, kResume, 0, 3, false),
    CIS_ROW(M::Oskin36, P, T1, E2, true, k6th, kP2, 128, 0, kResume, 0, 3, false),
    CIS_ROW(M::Cavrel_SUL2, P, T1, E0, false, k12th, kP4, 128, 0, kResume, 0, 3, false),
    CIS_ROW(M::CIS_Testjig, P, T1, E0, false, k12th, kP4, 128, 0, kResume, 0, 3, false),
    CIS_ROW(M::Cavrel_SUL3, P, T1, E0, false, k12th, kP4, 128, 0, kResume, 0, 3, false),
    CIS_ROW(M::Wemble, P, T1, E0, false, k12th, kP4, 128, 0, kResume, 0, 3, false),
    CIS_ROW(M::Cavrel_SUL21, P, T1, E0, false, k12th, kP4, 128, 0, kResume, 0, 3, false),
    CIS_ROW(M::Cavrel_SUL31, P, T1, E0, false, k12th, kP4, 128, 0, kResume, 0, 3, false),
    CIS_ROW(M::Vorbel24, P, T2, E1, true, k6th, kP2, 8, 0, kResume, 0, 3, false),
    CIS_ROW(M::Vorbel36, P, T2, E1, true, k6th, kP4, 8, 0, kResume, 0, 3, false),
    CIS_ROW(M::Vorbel44, P, T2, E1, true, k6th, kP4, 8, 0, kResume, 0, 3, false),
    CIS_ROW(M::Drumel, PL, T2, E1, true, k6th, kP4, 8, 0, kRestart, 0, 4, false),
    CIS_ROW(M::Sondel24, P, T2, E1, true, k12th, kP2, 8, 0, kResume, 1, 3, false),
    CIS_ROW(M::Sondel36, P, T2, E1, true, k6th, kPLR, 8, 0, kResume, 1, 3, false),
    CIS_ROW(M::Sondel44, P, T2, E1, true, k6th, kPLR, 8, 0, kResume, 1, 3, false),
    CIS_ROW(M::Harrup24, P, T2, E1, true, k12th, kP2, 8, 0, kResume, 0, 3, false),
    CIS_ROW(M::Harrup36, P, T2, E1, true, k6th, kPLR, 8, 0, kResume, 0, 3, false),
    CIS_ROW(M::Harrup44, P, T2, E1, true, k6th, kPLR, 8, 0, kResume, 0, 3, false),
    CIS_ROW(M::Bavlin24, P, T2, E1, true, k6th, kP2, 4, 0, kResume, 0, 3, true),
    CIS_ROW(M::Bavlin36, P, T2, E1, true, k6th, kP4, 4, 0, kResume, 0, 3, true),
    CIS_ROW(M::Bavlin44, P, T2, E1, true, k6th, kP4, 4, 0, kResume, 0, 3, true),
    CCD_ROW(M::Merrow1, N0, LIN2, 0.37, true, kPCCD1, 'Q', 4, 3, 3, 0, 0, 0, 0, true, false, 0, kResume, true),
    CCD_ROW(M::MerrowV1, N0, LIN2, 0.37, true, kPCCD1, 'Q', 4, 3, 3, 0, 0, 0, 0, true, false, 0, kResume, true),
    CCD_ROW(M::Merrow36, K, LIN2, 0.37, true, kPCCD, 'Q', 4, 3, 3, 0, 0, 0, 0, true, false, 0, kResume, true),
    CCD_ROW(M::MerrowV36, K, LIN2, 0.37, true, kPCCD, 'Q', 4, 3, 3, 0, 0, 0, 0, true, false, 0, kResume, true),
    CCD_ROW(M::Merrow42, K, LIN2, 0.37, true, kPCCD, 'Q', 4, 3, 3, 0, 0, 0, 0, true, false, 0, kResume, true),
    CCD_ROW(M::MerrowV42, K, LIN2, 0.37, true, kPCCD, 'Q', 4, 3, 3, 0, 0, 0, 0, true, false, 0, kResume, true),
    CCD_ROW(M::Merrow42Daylight, K, LIN2, 0.37, true, kPCCD, 'Q', 4, 3, 3, 0, 0, 0, 0, true, false, 0, kResume, true),
    CCD_ROW(M::Merrow60, K, LIN2, 0.37, true, kPCCD, 'Q', 4, 3, 3, 0, 0, 0, 0, true, false, 0, kResume, true),
    CCD_ROW(M::MerrowV60, K, LIN2, 0.37, true, kPCCD, 'Q', 4, 3, 3, 0, 0, 0, 0, true, false, 0, kResume, true),
    CCD_ROW(M::Merrow60Daylight, K, LIN2, 0.37, true, kPCCD, 'Q', 4, 3, 3, 0, 0, 0, 0, true, false, 0, kResume, true),
    CCD_ROW(M::Zendra42, K, LIN1, 0.0, false, kPCCD, 'Y', 4, 3, 3, 1, 4, 1, 3, true, true, 5, kRestart, true),
    CCD_ROW(M::Nusset42, K, LIN1, 0.37, true, kPCCD, 'Q', 0, 1, 1, 0, 0, 0, 0, false, false, 0, kResume, true),
    CCD_ROW(M::Ferrant60, K, LIN1, 0.37, true, kPCCD, 'Q', 0, 1, 1, 0, 0, 0, 0, false, false, 0, kResume, true),
    CCD_ROW(M::iMarn, K, LIN1, 0.0, false, kPCCD, 'Q', 0, 1, 1, 0, 0, 0, 0, false, false, 0, kResume, false),
};
#undef CIS_ROW
#undef CCD_ROW

// ---- Resolution rules and filter parameters ----

constexpr tDpiValue kStitch60[] = {{600, 60}, {1200, 120}};
// The same width as kStitch60, a tenth of an inch, with an entry for 300 dpi added: 30 / 300
// equals 60 / 600. A model that lacks the 300 entry gets the caller's default there, because the
// lookup does not interpolate.
constexpr tDpiValue kStitch30[] = {{300, 30}, {600, 60}, {1200, 120}};
constexpr tDpiValue kStitch20[] = {{300, 20}, {600, 40}, {1200, 80}};
// The 600 and 1200 entries of kStitch20 without the one for 300.
constexpr tDpiValue kStitch40[] = {{600, 40}, {1200, 80}};
constexpr tDpiValue kStitch55[] = {{600, 55}, {1200, 110}};
// For the three Merrow42 models; the other Merrow models use 55 at 600 dpi.
constexpr tDpiValue kStitch100[] = {{600, 100}, {1200, 200}};
// Zendra42 has by far the widest area, 450 pixels at 600 dpi, which is three quarters of an inch.
constexpr tDpiValue kStitch450[] = {{600, 450}, {1200, 900}};
// Keyed by 285 and 570. Looking up 300 finds nothing here, so the dpi has to be converted to the
// physical value first.
constexpr tDpiValue kStitchiMarn[] = {{285, 60}, {570, 120}};

// Each pair is a limit and the value to use up to that limit. Entries have to rise, since the
// first limit that is not below the dpi wins: 200 becomes 300, and 601 has no match and gives -1.
// The Oskin family reads this list as well.
constexpr tDpiLimit kSondelDpi[] = {{150, 150}, {300, 300}, {600, 600}};
// Has no 150 entry, so a request for 150 becomes 300 here while Sondel keeps it.
constexpr tDpiLimit kHarrupDpi[] = {{300, 300}, {600, 600}};
// The one list that allows 1200; Sondel and Harrup stop at 600.
constexpr tDpiLimit kDrumelDpi[] = {{300, 300}, {600, 600}, {1200, 1200}};
// Limit and value differ here, which turns the requested resolution into the physical one: 300
// becomes 285, and anything from 301 to 600 becomes 570.
constexpr tDpiLimit kiMarnDpi[] = {{300, 285}, {600, 570}};

constexpr tDpiValue kKPlateCCD[] = {{600, 154}, {1200, 308}};
// The same pixel counts as for the other CCD models, stored under the iMarn resolutions.
constexpr tDpiValue kKPlateiMarn[] = {{285, 154}, {570, 308}};

// Rules are shared by address, and a null pointer in a row means that the model has none. Newer
// CIS models work per segment, CCD models per camera.
constexpr tOddEvenRule kOECIS{600, false, 0, eOE_PerSegment};
constexpr tOddEvenRule kOEMerrow{600, true, 8, eOE_PerCamera};
constexpr tOddEvenRule kOENusset{600, true, 16, eOE_PerCamera};
// Starts from 285 because iMarn has no 600 dpi layout row.
constexpr tOddEvenRule kOEiMarn{285, true, 8, eOE_PerCamera};

// One parameter set for all CIS models. The sets are constants at namespace scope, so the pointers
// in the rule rows stay valid for the whole run.
constexpr tFilterPars kFilterCIS{40.0, 2, 0, -1, -1.0, -1.0, false, false, {}};
constexpr tFilterPars kFilterMerrow{10.0, 2, 0, 1, 0.25, 0.75, false, false, {}};
// Swaps the 0.25 and 0.75 of kFilterMerrow. Despite its name it also serves Zendra42, while
// MerrowV36, V42 and V60 use the unswapped set.
constexpr tFilterPars kFilterMerrowV1{10.0, 2, 0, 1, 0.75, 0.25, false, false, {}};
constexpr tFilterPars kFilterNusset{10.0, 2, 0, 0, 0.0, -1.0, false, false, {}};
// Differs from the Nusset set just in its two flags, which are true here.
constexpr tFilterPars kFilteriMarn{10.0, 2, 0, 0, 0.0, -1.0, true, true, {}};

// An empty limit list makes LookupLimit return -1 for any dpi; it does not mean that the dpi
// passes unchanged. A class that starts to use the x/y rule therefore needs a real list in its
// models' rows.
constexpr std::span<const tDpiLimit> kNoLimit{};
// An empty value list gives the caller's own default in Lookup.
constexpr std::span<const tDpiValue> kNoValue{};

constexpr tRuleRow kRules[] = {
    // id, stitch area, restricted x/y, hide artifacts x, K-plate left to zero, odd/even, filter
    {M::Pipral, kStitch60, kNoLimit, false, kNoValue, nullptr, &kFilterCIS},
    {M::Tormid24, kStitch40, kNoLimit, false, kNoValue, nullptr, &kFilterCIS},
    {M::Tormid44, kStitch60, kNoLimit, false, kNoValue, nullptr, &kFilterCIS},
    {M::Grendo24, kStitch40, kNoLimit, false, kNoValue, nullptr, &kFilterCIS},
    {M::Grendo44, kStitch60, kNoLimit, false, kNoValue, nullptr, &kFilterCIS},
    {M::Oskin24, kStitch40, kNoLimit, false, kNoValue, nullptr, &kFilterCIS},
    {M::Cavrel, kStitch60, kNoLimit, false, kNoValue, nullptr, &kFilterCIS},
    {M::Cavrel_SUL, kStitch60, kNoLimit, false, kNoValue, nullptr, &kFilterCIS},
    {M::Dapplo, kStitch60, kNoLimit, false, kNoValue, nullptr, &kFilterCIS},
    {M::Oskin36, kStitch60, kNoLimit, false, kNoValue, nullptr, &kFilterCIS},
    {M::Cavrel_SUL2, kStitch60, kNoLimit, false, kNoValue, nullptr, &kFilterCIS},
    {M::CIS_Testjig, kStitch60, kNoLimit, false, kNoValue, nullptr, &kFilterCIS},
    {M::Cavrel_SUL3, kStitch60, kNoLimit, false, kNoValue, nullptr, &kFilterCIS},
    {M::Wemble, kStitch60, kNoLimit, false, kNoValue, nullptr, &kFilterCIS},
    {M::Cavrel_SUL21, kStitch30, kNoLimit, false, kNoValue, nullptr, &kFilterCIS},
    {M::Cavrel_SUL31, kStitch30, kNoLimit, false, kNoValue, nullptr, &kFilterCIS},
    {M::Vorbel24, kStitch20, kNoLimit, true, kNoValue, &kOECIS, &kFilterCIS},
    {M::Vorbel36, kStitch30, kNoLimit, true, kNoValue, &kOECIS, &kFilterCIS},
    {M::Vorbel44, kStitch30, kNoLimit, true, kNoValue, &kOECIS, &kFilterCIS},
    {M::Drumel, kStitch30, kDrumelDpi, false, kNoValue, &kOECIS, &kFilterCIS},
    {M::Sondel24, kStitch20, kSondelDpi, false, kNoValue, &kOECIS, &kFilterCIS},
    {M::Sondel36, kStitch30, kSondelDpi, false, kNoValue, &kOECIS, &kFilterCIS},
    {M::Sondel44, kStitch30, kSondelDpi, false, kNoValue, &kOECIS, &kFilterCIS},
    {M::Harrup24, kStitch20, kHarrupDpi, false, kNoValue, &kOECIS, &kFilterCIS},
    {M::Harrup36, kStitch30, kHarrupDpi, false, kNoValue, &kOECIS, &kFilterCIS},
    {M::Harrup44, kStitch30, kHarrupDpi, false, kNoValue, &kOECIS, &kFilterCIS},
    {M::Bavlin24, kStitch20, kNoLimit, true, kNoValue, &kOECIS, &kFilterCIS},
    {M::Bavlin36, kStitch30, kNoLimit, true, kNoValue, &kOECIS, &kFilterCIS},
    {M::Bavlin44, kStitch30, kNoLimit, true, kNoValue, &kOECIS, &kFilterCIS},
    {M::Merrow1, kStitch55, kNoLimit, false, kKPlateCCD, &kOEMerrow, &kFilterMerrow},
    {M::MerrowV1, kStitch55, kNoLimit, false, kKPlateCCD, &kOEMerrow, &kFilterMerrowV1},
    {M::Merrow36, kStitch55, kNoLimit, false, kKPlateCCD, &kOEMerrow, &kFilterMerrow},
    {M::MerrowV36, kStitch55, kNoLimit, false, kKPlateCCD, &kOEMerrow, &kFilterMerrow},
    {M::Merrow42, kStitch100, kNoLimit, false, kKPlateCCD, &kOEMerrow, &kFilterMerrow},
    {M::MerrowV42, kStitch100, kNoLimit, false, kKPlateCCD, &kOEMerrow, &kFilterMerrow},
    {M::Merrow42Daylight, kStitch100, kNoLimit, false, kKPlateCCD, &kOEMerrow, &kFilterMerrow},
    {M::Merrow60, kStitch55, kNoLimit, false, kKPlateCCD, &kOEMerrow, &kFilterMerrow},
    {M::MerrowV60, kStitch55, kNoLimit, false, kKPlateCCD, &kOEMerrow, &kFilterMerrow},
    {M::Merrow60Daylight, kStitch55, kNoLimit, false, kKPlateCCD, &kOEMerrow, &kFilterMerrow},
    {M::Zendra42, kStitch450, kNoLimit, false, kKPlateCCD, &kOEMerrow, &kFilterMerrowV1},
    {M::Nusset42, kStitch60, kNoLimit, false, kKPlateCCD, &kOENusset, &kFilterNusset},
    {M::Ferrant60, kStitch60, kNoLimit, false, kKPlateCCD, &kOENusset, &kFilterNusset},
    {M::iMarn, kStitchiMarn, kiMarnDpi, false, kKPlateiMarn, &kOEiMarn, &kFilteriMarn},
};

// ---- Segments ----

constexpr tSegment S(int total, int ref, int dummyStart, int image, int dummyEnd) {
    // The last four numbers add up to the first, and nothing checks this at compile time. Take
    // S(4096, 20, 149, 844, 3083): 20 + 149 + 844 + 3083 = 4096. When one part changes, another
    // has to give way or the total has to follow.
    return tSegment{total, ref, dummyStart, image, dummyEnd};
}

// Writes the same three segments twice, once for gray and once for colour, since a CIS row does
// not distinguish the two modes.
#define SAME(a, b, c) {a, b, c}, {a, b, c}

// The image parts of a row add up to the camera's usable pixels: 844 + 864 + 844 = 2552 at 300 dpi
// and 5104 at 600. The area tables count from 0 on that scale, which is why DW R ends at 2551 and
// 5103.
constexpr tSegmentRow kSegVorbel[] = {
    {300, SAME(S(4096, 20, 149, 844, 3083), S(4096, 0, 148, 864, 3084), S(4096, 0, 148, 844, 3104))},
    {600, SAME(S(4096, 40, 149, 1688, 2219), S(4096, 0, 148, 1728, 2220), S(4096, 0, 148, 1688, 2260))},
    {1200, SAME(S(4096, 40, 179, 3376, 501), S(4096, 0, 137, 3456, 503), S(4096, 0, 137, 3376, 583))},
};
// Matches kSegVorbel except in the first segment, where one pixel moves from the start dummies to
// the end dummies at each resolution.
constexpr tSegmentRow kSegSondel[] = {
    {300, SAME(S(4096, 20, 148, 844, 3084), S(4096, 0, 148, 864, 3084), S(4096, 0, 148, 844, 3104))},
    {600, SAME(S(4096, 40, 148, 1688, 2220), S(4096, 0, 148, 1728, 2220), S(4096, 0, 148, 1688, 2260))},
    {1200, SAME(S(4096, 40, 178, 3376, 502), S(4096, 0, 137, 3456, 503), S(4096, 0, 137, 3376, 583))},
};
// Used by Harrup and also by Bavlin. Image widths are the same as for Vorbel; what differs is how
// the dummies are split between start and end.
constexpr tSegmentRow kSegHarrup[] = {
    {300, SAME(S(4096, 20, 148, 844, 3084), S(4096, 0, 147, 864, 3085), S(4096, 0, 147, 844, 3105))},
    {600, SAME(S(4096, 40, 148, 1688, 2220), S(4096, 0, 147, 1728, 2221), S(4096, 0, 147, 1688, 2261))},
    {1200, SAME(S(4096, 40, 177, 3376, 503), S(4096, 0, 135, 3456, 505), S(4096, 0, 135, 3376, 585))},
};
// Departs from kSegSondel in one place, the first segment at 1200 dpi, with 177 and 503 instead of
// 178 and 502.
constexpr tSegmentRow kSegDrumel[] = {
    {300, SAME(S(4096, 20, 148, 844, 3084), S(4096, 0, 148, 864, 3084), S(4096, 0, 148, 844, 3104))},
    {600, SAME(S(4096, 40, 148, 1688, 2220), S(4096, 0, 148, 1728, 2220), S(4096, 0, 148, 1688, 2260))},
    {1200, SAME(S(4096, 40, 177, 3376, 503), S(4096, 0, 137, 3456, 503), S(4096, 0, 137, 3376, 583))},
};
// There is no 300 dpi row, so GetSegment passes that resolution to the base method. The images add
// up to 1678 + 1728 + 1714 = 5120 at 600 dpi, which is the pixel count most rows of this group
// give in the identity table.
constexpr tSegmentRow kSegOlder[] = {
    {600, SAME(S(1816, 88, 50, 1678, 0), S(1824, 96, 0, 1728, 0), S(1809, 95, 0, 1714, 0))},
    {1200, SAME(S(3544, 88, 100, 3356, 0), S(3552, 96, 0, 3456, 0), S(3523, 95, 0, 3428, 0))},
};
constexpr tSegmentRow kSegSUL21[] = {
    {300, SAME(S(952, 88, 25, 839, 0), S(960, 96, 0, 864, 0), S(952, 95, 0, 857, 0))},
    {600, SAME(S(1816, 88, 50, 1678, 0), S(1824, 96, 0, 1728, 0), S(1809, 95, 0, 1714, 0))},
    {1200, SAME(S(3544, 88, 100, 3356, 0), S(3552, 96, 0, 3456, 0), S(3523, 95, 0, 3428, 0))},
};
// For cameras 0, 2 and 4. The last segment ends with one dummy pixel that the odd cameras do not
// have.
constexpr tSegmentRow kSegPipralEven[] = {
    {600, SAME(S(1814, 86, 50, 1678, 0), S(1819, 91, 0, 1728, 0), S(1818, 91, 0, 1726, 1))},
    {1200, SAME(S(3542, 86, 100, 3356, 0), S(3547, 91, 0, 3456, 0), S(3546, 91, 0, 3454, 1))},
};
// For cameras 1, 3 and 5. The first segment has 89 reference pixels instead of 86, but the images
// are as wide as on even cameras, 5132 in total at 600 dpi, so areas need no second list.
constexpr tSegmentRow kSegPipralOdd[] = {
    {600, SAME(S(1817, 89, 50, 1678, 0), S(1819, 91, 0, 1728, 0), S(1817, 91, 0, 1726, 0))},
    {1200, SAME(S(3545, 89, 100, 3356, 0), S(3547, 91, 0, 3456, 0), S(3545, 91, 0, 3454, 0))},
};
#undef SAME

// CCD models: one segment; gray and colour may differ.
constexpr tSegment kNoSeg{};
// The two empty slots complete the array of three and are not handed out, because the CCD
// GetSegment accepts segment 0 alone.
constexpr tSegmentRow kSegMerrow[] = {
    {600, {S(5400, 0, 12, 5367, 21), kNoSeg, kNoSeg}, {S(5400, 0, 12, 5367, 21), kNoSeg, kNoSeg}},
    {1200, {S(10800, 0, 24, 10734, 42), kNoSeg, kNoSeg}, {S(10800, 0, 24, 10734, 42), kNoSeg, kNoSeg}},
};
// The two modes share total and image width but place the image differently: at 600 dpi it follows
// either 167 dummies, or 65 with another 102 behind it. Code that reads raw lines has to take the
// start from the right mode.
constexpr tSegmentRow kSegNusset[] = {
    {600, {S(5535, 0, 167, 5368, 0), kNoSeg, kNoSeg}, {S(5535, 0, 65, 5368, 102), kNoSeg, kNoSeg}},
    {1200, {S(11071, 0, 335, 10736, 0), kNoSeg, kNoSeg}, {S(11071, 0, 77, 10736, 258), kNoSeg, kNoSeg}},
};
// Keyed by the physical resolutions. Here too the start of the image depends on the mode.
constexpr tSegmentRow kSegiMarn[] = {
    {285, {S(5539, 0, 171, 5368, 0), kNoSeg, kNoSeg}, {S(5539, 0, 67, 5368, 104), kNoSeg, kNoSeg}},
    {570, {S(11079, 0, 343, 10736, 0), kNoSeg, kNoSeg}, {S(11079, 0, 80, 10736, 263), kNoSeg, kNoSeg}},
};

// ---- Sub-segments and missing gap pixels ----

constexpr tSubSegmentRow kSubNewer[] = {
    {300, 196, 196, 216, true}, {600, 392, 392, 432, true}, {1200, 784, 784, 864, true}};
// These have to agree with the image widths in kSegOlder. At 600 dpi the first segment is 382 + 3
// * 432 = 1678, the middle one 4 * 432 = 1728 and the last 3 * 432 + 418 = 1714. The final flag is
// false, so an index outside the camera is answered with 432 instead of an exception.
constexpr tSubSegmentRow kSubOlder[] = {{600, 382, 418, 432, false}, {1200, 764, 836, 864, false}};
constexpr tSubSegmentRow kSubSUL21[] = {
    {300, 191, 209, 216, false}, {600, 382, 418, 432, false}, {1200, 764, 836, 864, false}};
// The last sub-segment is 430 rather than 418, which makes the last segment 3 * 432 + 430 = 1726,
// as in both Pipral segment lists.
constexpr tSubSegmentRow kSubPipral[] = {{600, 382, 430, 432, false}, {1200, 764, 862, 864, false}};

// Length minus gap gives the first joint and has to equal the first value of the matching
// sub-segment row: 216 - 20 = 196. At 300 dpi every second joint misses a pixel, at 600 each joint
// misses one and at 1200 each misses two.
constexpr tGapRow kGapNewer[] = {{300, 216, 20, 1, 2}, {600, 432, 40, 1, 1}, {1200, 864, 80, 2, 1}};
// With 50 instead of 40 the first joint moves to 382, the first sub-segment of kSubOlder. Pipral
// uses the list as well, as its first sub-segment is the same.
constexpr tGapRow kGapOlder[] = {{600, 432, 50, 1, 1}, {1200, 864, 100, 2, 1}};
constexpr tGapRow kGapSUL21[] = {{300, 216, 25, 1, 2}, {600, 432, 50, 1, 1}, {1200, 864, 100, 2, 1}};

// Goes with kFixNr below and needs the same dpi keys: a start without a count would give a range
// of length 0. At 600 dpi the pair covers pixels 43 to 170. Cavrel_SUL3 and Wemble have it.
constexpr tDpiValue kFixStart[] = {{600, 43}, {1200, 85}};
constexpr tDpiValue kFixNr[] = {{600, 128}, {1200, 256}};

// ---- Areas of the CIS models ----

constexpr tAreaCell A(int first, int last) { return {eCell::Range, {first, first, first}, {last, last, last}}; }
// first camera, middle cameras, last camera
constexpr tAreaCell A3(int f0, int l0, int f1, int l1, int f2, int l2) {
    // Regroups the pairs into one array of first pixels and one of last pixels, indexed 0, 1 and 2
    // by camera position. A3(5, 2405, 25, 2425, 25, 2425) gives camera 0 the range 5 to 2405 and
    // the others 25 to 2425.
    return {eCell::Range, {f0, f1, f2}, {l0, l1, l2}};
}
// No range, reported with count 0. For this cell and the four after it the number arrays stay zero
// and are not read.
constexpr tAreaCell NZ{eCell::NoneZero, {}, {}};
// No range, reported with count -1; the query still returns true.
constexpr tAreaCell NO{eCell::None, {}, {}};
// Makes the query throw, for areas that must not be asked of the model.
constexpr tAreaCell FL{eCell::Fails, {}, {}};
// Hands the query to the base method, just as a missing row would.
constexpr tAreaCell FA{eCell::False, {}, {}};
// The range is worked out from the camera's pixel count when asked for.
constexpr tAreaCell CO{eCell::Computed, {}, {}};

// Cells: undefined, IM, DB R, DW R, DW L, KP L, KP R, CCD BL.
constexpr tCisAreaRow kAreaVorbel24[] = {
    {300, {FL, A3(5, 2405, 25, 2425, 25, 2425), NZ, A(2510, 2551), NO, NO, NO, FL}},
    {600, {FL, A3(10, 4810, 50, 4850, 50, 4850), NZ, A(5062, 5103), NO, NO, NO, FL}},
    {1200, {FL, A3(20, 9620, 100, 9700, 100, 9700), NZ, A(10166, 10207), NO, NO, NO, FL}},
};
// DW L keeps its 42 pixels, 0 to 41, at each resolution, whereas the image range doubles with the
// dpi. Vorbel44 shares this list.
constexpr tCisAreaRow kAreaVorbel36[] = {
    {300, {NO, A(150, 2350), A(2445, 2465), A(2510, 2551), A(0, 41), NO, NO, NO}},
    {600, {NO, A(300, 4700), A(4890, 4931), A(5062, 5103), A(0, 41), NO, NO, NO}},
    {1200, {NO, A(600, 9400), A(9780, 9821), A(10166, 10207), A(0, 41), NO, NO, NO}},
};
// Equals kAreaVorbel36 except for DB R, which starts 7 pixels earlier at 300 dpi, 14 at 600 and 28
// at 1200.
constexpr tCisAreaRow kAreaBavlin36[] = {
    {300, {NO, A(150, 2350), A(2438, 2458), A(2510, 2551), A(0, 41), NO, NO, NO}},
    {600, {NO, A(300, 4700), A(4876, 4917), A(5062, 5103), A(0, 41), NO, NO, NO}},
    {1200, {NO, A(600, 9400), A(9752, 9793), A(10166, 10207), A(0, 41), NO, NO, NO}},
};
// The four CO cells are the ones that the computed branch of GetAreaLayout knows. That branch
// treats any area other than IM, DB R and DW R as DW L, so CO must not be put in another column
// without extending it.
constexpr tCisAreaRow kAreaDrumel[] = {
    {300, {FL, CO, CO, CO, CO, NO, NO, FL}},
    {600, {FL, CO, CO, CO, CO, NO, NO, FL}},
    {1200, {FL, CO, CO, CO, CO, NO, NO, FL}},
};
// DB R is NO here but NZ for Vorbel24, so its count comes back as -1 instead of 0. Harrup24 uses
// this list too.
constexpr tCisAreaRow kAreaSondel24[] = {
    {300, {FL, A3(10, 2410, 25, 2425, 25, 2425), NO, A(2510, 2551), NO, NO, NO, FL}},
    {600, {FL, A3(20, 4820, 50, 4850, 50, 4850), NO, A(5062, 5103), NO, NO, NO, FL}},
    {1200, {FL, A3(40, 9640, 100, 9700, 100, 9700), NO, A(10166, 10207), NO, NO, NO, FL}},
};
// kAreaVorbel36 without a DB R range; also used by the Harrup 36 and 44 models.
constexpr tCisAreaRow kAreaSondel36[] = {
    {300, {NO, A(150, 2350), NO, A(2510, 2551), A(0, 41), NO, NO, NO}},
    {600, {NO, A(300, 4700), NO, A(5062, 5103), A(0, 41), NO, NO, NO}},
    {1200, {NO, A(600, 9400), NO, A(10166, 10207), A(0, 41), NO, NO, NO}},
};
// The image range differs for first, middle and last camera. Patch positions double from 600 to
// 1200 dpi, but their width stays 42 pixels: 4900 to 4941 becomes 9800 to 9841.
constexpr tCisAreaRow kAreaPipral[] = {
    {600, {FL, A3(305, 4707, 307, 4707, 307, 4705), A(4900, 4941), A(5040, 5081), NO, NO, NO, FL}},
    {1200, {FL, A3(610, 9414, 614, 9414, 614, 9410), A(9800, 9841), A(10080, 10121), NO, NO, NO, FL}},
};
// The first camera's image starts 40 pixels earlier at 600 dpi, with the same width of 4913.
// Grendo24 reads this list as well.
constexpr tCisAreaRow kAreaTormid24[] = {
    {600, {FL, A3(10, 4922, 50, 4962, 50, 4962), NZ, A(5060, 5101), NO, NO, NO, FL}},
    {1200, {FL, A3(20, 9844, 100, 9924, 100, 9924), NZ, A(10120, 10161), NO, NO, NO, FL}},
};
// Pixels 0 to 41 are filed under DB R and DW L has no range, whereas kAreaGrendo44 files the same
// pixels under DW L. Cavrel shares this list.
constexpr tCisAreaRow kAreaTormid44[] = {
    {600, {FL, A(300, 4700), A(0, 41), A(5040, 5081), NO, NO, NO, FL}},
    {1200, {FL, A(600, 9400), A(0, 41), A(10080, 10121), NO, NO, NO, FL}},
};
constexpr tCisAreaRow kAreaGrendo44[] = {
    {600, {FL, A(300, 4700), A(4870, 4911), A(5040, 5081), A(0, 41), NO, NO, FL}},
    {1200, {FL, A(600, 9400), A(9740, 9781), A(10080, 10121), A(0, 41), NO, NO, FL}},
};
// The middle cameras have the narrowest image range: 4793 pixels at 600 dpi against 4853 for the
// two outer ones.
constexpr tCisAreaRow kAreaOskin24[] = {
    {600, {FL, A3(10, 4862, 110, 4902, 110, 4962), NZ, A(5060, 5101), NO, NO, NO, FL}},
    {1200, {FL, A3(20, 9724, 220, 9804, 220, 9924), NZ, A(10120, 10161), NO, NO, NO, FL}},
};
constexpr tCisAreaRow kAreaOskin36[] = {
    {600, {FL, A(300, 4700), NO, A(5040, 5081), NO, NO, NO, FL}},
    {1200, {FL, A(600, 9400), NO, A(10080, 10162), NO, NO, NO, FL}},
};
// The 1200 row sends each area to the base method although kSegOlder does have segments for 1200,
// so segment queries succeed there while areas depend on the base class.
constexpr tCisAreaRow kAreaCavrelSUL[] = {
    {600, {FL, A(300, 4700), A(4885, 4926), A(5040, 5081), A(0, 41), NO, NO, FL}},
    {1200, {FA, FA, FA, FA, FA, FA, FA, FA}},
};
constexpr tCisAreaRow kAreaDapplo[] = {
    {600, {FL, A(300, 4700), A(4885, 4926), A(5040, 5081), A(0, 41), NO, NO, FL}},
    {1200, {FL, A(600, 9400), A(9770, 9811), A(10080, 10162), A(0, 41), NO, NO, FL}},
};
// The KP and CCD BL cells are FA, so the base method answers for them instead of a fixed -1 or an
// exception.
constexpr tCisAreaRow kAreaSUL2[] = {
    {600, {FA, A3(381, 4679, 345, 4679, 345, 4643), A(4900, 4941), A(5070, 5111), A(0, 41), FA, FA, FA}},
    {1200, {FA, A3(762, 9358, 690, 9358, 690, 9286), A(9800, 9882), A(10140, 10222), A(0, 82), FA, FA, FA}},
};
// The test jig has one camera, so a single range per area is enough.
constexpr tCisAreaRow kAreaTestjig[] = {
    {600, {FA, A(345, 4679), A(4900, 4941), A(5070, 5111), A(0, 41), FA, FA, FA}},
    {1200, {FA, A(690, 9358), A(9800, 9841), A(10140, 10181), A(0, 41), FA, FA, FA}},
};
constexpr tCisAreaRow kAreaSUL21[] = {
    {300, {FA, A3(190, 2339, 172, 2339, 172, 2321), A(2450, 2470), A(2535, 2555), A(0, 20), FA, FA, FA}},
    {600, {FA, A3(381, 4679, 345, 4679, 345, 4643), A(4900, 4941), A(5070, 5111), A(0, 41), FA, FA, FA}},
    {1200, {FA, A3(762, 9358, 690, 9358, 690, 9286), A(9800, 9882), A(10140, 10222), A(0, 82), FA, FA, FA}},
};

// ---- Areas of the CCD models (600 dpi, 285 dpi for iMarn) ----

constexpr tCcdAreaRow kAreaMerrow{600, {202, 5259}, {81, 5259}, {81, 5138}, {29, 174}, {5215, 5366}, {0, 23}};
// The outer cameras lose the same amount on their outer side: 226 - 160 and 5226 - 5160 are both
// 66 pixels. That keeps the image clear of the KP areas at 29 to 174 and 5215 to 5366.
constexpr tCcdAreaRow kAreaMerrow42{600, {226, 5226}, {160, 5226}, {160, 5160}, {29, 174}, {5215, 5366}, {0, 23}};
constexpr tCcdAreaRow kAreaZendra{600, {533, 4844}, {536, 4829}, {522, 4833}, {28, 173}, {5215, 5366}, {0, 22}};
// As kAreaMerrow42, but the right KP area lies one pixel further on, because the camera has 5368
// image pixels instead of 5367 and the last index is 5367.
constexpr tCcdAreaRow kAreaNusset{600, {226, 5226}, {160, 5226}, {160, 5160}, {29, 174}, {5216, 5367}, {0, 23}};
// The three image ranges are equal, and with one camera just the first is read. The base is 285,
// so the doubled case is 570.
constexpr tCcdAreaRow kAreaiMarn{285, {161, 5291}, {161, 5291}, {161, 5291}, {29, 91}, {5299, 5364}, {0, 20}};

// These typed empty spans fill the CIS columns of CCD rows, and the first also marks CIS models
// without a list for odd cameras. A search in them finds nothing, so queries take their no-row
// path.
constexpr std::span<const tSegmentRow> kNoSegs{};
constexpr std::span<const tSubSegmentRow> kNoSubs{};
constexpr std::span<const tGapRow> kNoGaps{};
constexpr std::span<const tCisAreaRow> kNoCis{};

// CIS rows get a null CCD area pointer, so the CIS methods must not touch ccdAreas. The last
// argument is true for Drumel alone.
#define CIS(id, even, odd, sub, gap, area, fixStart, fixNr, drumel) {id, even, odd, sub, gap, area, nullptr, fixStart, fixNr, drumel}
// Stores the address of the area row, which the CCD GetAreaLayout follows without a null test; a
// CCD model therefore cannot go without one.
#define CCD(id, seg, area) {id, seg, kNoSegs, kNoSubs, kNoGaps, kNoCis, &area, kNoValue, kNoValue, false}

constexpr tLayoutRow kLayouts[] = {
    CIS(M::Pipral, kSegPipralEven, kSegPipralOdd, kSubPipral, kGapOlder, kAreaPipral, kNoValue, kNoValue, false),
    CIS(M::Tormid24, kSegOlder, kNoSegs, kSubOlder, kGapOlder, kAreaTormid24, kNoValue, kNoValue, false),
    CIS(M::Tormid44, kSegOlder, kNoSegs, kSubOlder, kGapOlder, kAreaTormid44, kNoValue, kNoValue, false),
    CIS(M::Grendo24, kSegOlder, kNoSegs, kSubOlder, kGapOlder, kAreaTormid24, kNoValue, kNoValue, false),
    CIS(M::Grendo44, kSegOlder, kNoSegs, kSubOlder, kGapOlder, kAreaGrendo44, kNoValue, kNoValue, false),
    CIS(M::Oskin24, kSegOlder, kNoSegs, kSubOlder, kGapOlder, kAreaOskin24, kNoValue, kNoValue, false),
    CIS(M::Cavrel, kSegOlder, kNoSegs, kSubOlder, kGapOlder, kAreaTormid44, kNoValue, kNoValue, false),
    CIS(M::Cavrel_SUL, kSegOlder, kNoSegs, kSubOlder, kGapOlder, kAreaCavrelSUL, kNoValue, kNoValue, false),
    CIS(M::Dapplo, kSegOlder, kNoSegs, kSubOlder, kGapOlder, kAreaDapplo, kNoValue, kNoValue, false),
    CIS(M::Oskin36, kSegOlder, kNoSegs, kSubOlder, kGapOlder, kAreaOskin36, kNoValue, kNoValue, false),
    CIS(M::Cavrel_SUL2, kSegOlder, kNoSegs, kSubOlder, kGapOlder, kAreaSUL2, kNoValue, kNoValue, false),
    CIS(M::CIS_Testjig, kSegOlder, kNoSegs, kSubOlder, kGapOlder, kAreaTestjig, kNoValue, kNoValue, false),
    CIS(M::Cavrel_SUL3, kSegOlder, kNoSegs, kSubOlder, kGapOlder, kAreaSUL2, kFixStart, kFixNr, false),
    CIS(M::Wemble, kSegOlder, kNoSegs, kSubOlder, kGapOlder, kAreaSUL2, kFixStart, kFixNr, false),
    CIS(M::Cavrel_SUL21, kSegSUL21, kNoSegs, kSubSUL21, kGapSUL21, kAreaSUL21, kNoValue, kNoValue, false),
    CIS(M::Cavrel_SUL31, kSegSUL21, kNoSegs, kSubSUL21, kGapSUL21, kAreaSUL21, kNoValue, kNoValue, false),
    CIS(M::Vorbel24, kSegVorbel, kNoSegs, kSubNewer, kGapNewer, kAreaVorbel24, kNoValue, kNoValue, false),
    CIS(M::Vorbel36, kSegVorbel, kNoSegs, kSubNewer, kGapNewer, kAreaVorbel36, kNoValue, kNoValue, false),
    CIS(M::Vorbel44, kSegVorbel, kNoSegs, kSubNewer, kGapNewer, kAreaVorbel36, kNoValue, kNoValue, false),
    CIS(M::Drumel, kSegDrumel, kNoSegs, kSubNewer, kGapNewer, kAreaDrumel, kNoValue, kNoValue, true),
    CIS(M::Sondel24, kSegSondel, kNoSegs, kSubNewer, kGapNewer, kAreaSondel24, kNoValue, kNoValue, false),
    CIS(M::Sondel36, kSegSondel, kNoSegs, kSubNewer, kGapNewer, kAreaSondel36, kNoValue, kNoValue, false),
    CIS(M::Sondel44, kSegSondel, kNoSegs, kSubNewer, kGapNewer, kAreaSondel36, kNoValue, kNoValue, false),
    CIS(M::Harrup24, kSegHarrup, kNoSegs, kSubNewer, kGapNewer, kAreaSondel24, kNoValue, kNoValue, false),
    CIS(M::Harrup36, kSegHarrup, kNoSegs, kSubNewer, kGapNewer, kAreaSondel36, kNoValue, kNoValue, false),
    CIS(M::Harrup44, kSegHarrup, kNoSegs, kSubNewer, kGapNewer, kAreaSondel36, kNoValue, kNoValue, false),
    CIS(M::Bavlin24, kSegHarrup, kNoSegs, kSubNewer, kGapNewer, kAreaVorbel24, kNoValue, kNoValue, false),
    CIS(M::Bavlin36, kSegHarrup, kNoSegs, kSubNewer, kGapNewer, kAreaBavlin36, kNoValue, kNoValue, false),
    CIS(M::Bavlin44, kSegHarrup, kNoSegs, kSubNewer, kGapNewer, kAreaBavlin36, kNoValue, kNoValue, false),
    CCD(M::Merrow1, kSegMerrow, kAreaMerrow),
    CCD(M::MerrowV1, kSegMerrow, kAreaMerrow),
    CCD(M::Merrow36, kSegMerrow, kAreaMerrow),
    CCD(M::MerrowV36, kSegMerrow, kAreaMerrow),
    CCD(M::Merrow42, kSegMerrow, kAreaMerrow42),
    CCD(M::MerrowV42, kSegMerrow, kAreaMerrow42),
    CCD(M::Merrow42Daylight, kSegMerrow, kAreaMerrow42),
    CCD(M::Merrow60, kSegMerrow, kAreaMerrow),
    CCD(M::MerrowV60, kSegMerrow, kAreaMerrow),
    CCD(M::Merrow60Daylight, kSegMerrow, kAreaMerrow),
    CCD(M::Zendra42, kSegMerrow, kAreaZendra),
    CCD(M::Nusset42, kSegNusset, kAreaNusset),
    CCD(M::Ferrant60, kSegNusset, kAreaNusset),
    CCD(M::iMarn, kSegiMarn, kAreaiMarn),
};
#undef CIS
#undef CCD

// Every table holds one row per model, in the order of eModelId.
template <typename Row, size_t N>
constexpr bool InModelOrder(const Row (&rows)[N]) {
    // The length is compared first, so a table that lacks its last rows fails even when the rows
    // present are in order.
    if (N != static_cast<size_t>(kNrModels)) return false;
    for (size_t i = 0; i < N; ++i)
        if (static_cast<size_t>(rows[i].id) != i) return false;
    return true;
}
// A new model needs a row at the same position in all five tables, or the build stops here.
// Without these checks a misplaced row would silently give one model the data of another.
static_assert(InModelOrder(kIdentity));
static_assert(InModelOrder(kAddList));
static_assert(InModelOrder(kSwitches));
static_assert(InModelOrder(kRules));
static_assert(InModelOrder(kLayouts));

}  // namespace

// Plain indexing without a bounds check: id has to be a real model, below Count. The methods in
// the model classes test for a negative index before they convert it. The references point at
// constants and stay valid for the whole run.
const tIdentityRow& Identity(eModelId id) { return kIdentity[static_cast<int>(id)]; }
const tAddListRow& AddList(eModelId id) { return kAddList[static_cast<int>(id)]; }
const tSwitchRow& Switches(eModelId id) { return kSwitches[static_cast<int>(id)]; }
const tRuleRow& Rules(eModelId id) { return kRules[static_cast<int>(id)]; }
const tLayoutRow& Layout(eModelId id) { return kLayouts[static_cast<int>(id)]; }

// The spans cover whole tables, so position i belongs to the model with value i.
std::span<const tIdentityRow> IdentityTable() { return kIdentity; }
std::span<const tAddListRow> AddListTable() { return kAddList; }
std::span<const tSwitchRow> SwitchTable() { return kSwitches; }
std::span<const tRuleRow> RuleTable() { return kRules; }
std::span<const tLayoutRow> LayoutTable() { return kLayouts; }

// Exact match on dpi. The caller chooses what a missing entry means, such as -1 for no start or 0
// for no pixels.
int Lookup(std::span<const tDpiValue> list, int dpi, int otherwise) {
    for (const tDpiValue& entry : list)
        if (entry.dpi == dpi) return entry.value;
    return otherwise;
}

// Handed out separately because the Oskin rows in the rule table have an empty limit list, and the
// family class has to answer without a model.
std::span<const tDpiLimit> OskinRestrictedY() { return kSondelDpi; }

// Takes the first limit that is not below dpi, so the list must be in rising order. With the iMarn
// list 285 and 300 give 285, 301 gives 570 and 601 gives -1, as does an empty list.
int LookupLimit(std::span<const tDpiLimit> list, int dpi) {
    for (const tDpiLimit& entry : list)
        if (dpi <= entry.limit) return entry.value;
    return -1;
}

}  // namespace pipral::tables
