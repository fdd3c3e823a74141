// Catalogue rows and sensor areas of every model, as the model sheets give them.
#pragma once

namespace catalogue_data {

// One row per model, with cells in the order of tIdentityRow after the id: family name, family
// code, sim number, cameras, optical dpi, pixels per camera, width, segments x sub-segments,
// binning, coarse delay, centre offset, memory factor. The family code cell of CConfMgr_Cavrel is
// blank, which must not be read as 0, because 0 is the code of CConfMgr_Pipral; the row struct's
// header has kNoFamilyCode (-1) for that case. Filled family codes are unique, but sim numbers are
// not: CConfMgr_Tormid44 and CConfMgr_Cavrel share 4. The literal begins with a newline, so its
// first line is empty.
inline constexpr const char* kIdentity = R"TBL(
| `CConfMgr_Pipral` | "PIPRAL" | 0 | 1 | 6 | 1200 | 5132 | 44.0 | 3 x 4 | 6 | 2540 | 94 | 2.0 |
| `CConfMgr_Tormid24` | "TORMID 24" | 1 | 3 | 3 | 1200 | 5120 | 24.0 | 3 x 4 | 6 | 2540 | 71 | 2.0 |
| `CConfMgr_Tormid44` | "TORMID 44" | 2 | 4 | 6 | 1200 | 5120 | 44.0 | 3 x 4 | 6 | 2540 | 93 | 2.0 |
| `CConfMgr_Grendo24` | "GRENDO 24" | 8 | 8 | 3 | 1200 | 5120 | 24.0 | 3 x 4 | 6 | 2600 | 71 | 2.0 |
| `CConfMgr_Grendo44` | "GRENDO 44" | 9 | 9 | 6 | 1200 | 5120 | 44.0 | 3 x 4 | 6 | 2600 | 93 | 2.0 |
| `CConfMgr_Oskin24` | "OSKIN 24" | 15 | 15 | 3 | 1200 | 5120 | 24.0 | 3 x 4 | 6 | 2540 | 71 | 2.0 |
| `CConfMgr_Cavrel` | "CAVREL" |  | 4 | 5 | 600 | 0 | 36.0 | 3 x 4 | 2 | 2540 | 93 | 1.0 |
| `CConfMgr_Cavrel_SUL` | "CAVREL SUL" | 3 | 2 | 5 | 600 | 5120 | 36.0 | 3 x 4 | 2 | 2540 | 93 | 1.0 |
| `CConfMgr_Dapplo` | "DAPPLO" | 7 | 7 | 5 | 1200 | 5120 | 36.0 | 3 x 4 | 6 | 2540 | 93 | 2.0 |
| `CConfMgr_Oskin36` | "OSKIN 36" | 16 | 16 | 5 | 1200 | 5120 | 36.0 | 3 x 4 | 6 | 2540 | 93 | 2.0 |
| `CConfMgr_Cavrel_SUL2` | "CAVREL SUL 2" | 10 | 2 | 5 | 600 | 5120 | 36.0 | 3 x 4 | 2 | 2600 | 0 | 1.0 |
| `CConfMgr_CIS_Testjig` | "CIS TEST JIG" | 4 | 5 | 1 | 600 | 5120 | 8.5 | 3 x 4 | 2 | 2600 | 0 | 2.0 |
| `CConfMgr_Cavrel_SUL3` | "CAVREL SUL 3" | 14 | 2 | 5 | 600 | 5120 | 36.0 | 3 x 4 | 2 | 2600 | 0 | 1.0 |
| `CConfMgr_Wemble` | "WEMBLE" | 23 | 2 | 5 | 600 | 5120 | 36.0 | 3 x 4 | 2 | 4000 | 0 | 1.0 |
| `CConfMgr_Cavrel_SUL21` | "CAVREL SUL 2.1" | 31 | 2 | 5 | 600 | 5120 | 36.0 | 3 x 4 | 7 | 2600 | 0 | 1.0 |
| `CConfMgr_Cavrel_SUL31` | "CAVREL SUL 3.1" | 32 | 2 | 5 | 600 | 5120 | 36.0 | 3 x 4 | 7 | 2600 | 0 | 1.0 |
| `CConfMgr_Vorbel24` | "VORBEL 24" | 12 | 12 | 3 | 1200 | 5184 | 0.0 | 3 x 4 | 7 | 2600 | 236 | 2.0 |
| `CConfMgr_Vorbel36` | "VORBEL 36" | 27 | 27 | 5 | 1200 | 5184 | 0.0 | 3 x 4 | 7 | 2600 | 0 | 2.0 |
| `CConfMgr_Vorbel44` | "VORBEL 44" | 13 | 13 | 6 | 1200 | 5184 | 0.0 | 3 x 4 | 7 | 2600 | 236 | 2.0 |
| `CConfMgr_Drumel` | "DRUMEL 18" | 18 | 18 | 3 | 1200 | 5184 | 0.0 | 3 x 4 | 7 | 2540 | 0 | 2.0 |
| `CConfMgr_Sondel24` | "Sondel 24" | 24 | 24 | 3 | 1200 | 5184 | 0.0 | 3 x 4 | 7 | 2600 | 0 | 2.0 |
| `CConfMgr_Sondel36` | "Sondel 36" | 25 | 25 | 5 | 1200 | 5184 | 0.0 | 3 x 4 | 7 | 2600 | 0 | 2.0 |
| `CConfMgr_Sondel44` | "Sondel 44" | 26 | 26 | 6 | 1200 | 5184 | 0.0 | 3 x 4 | 7 | 2600 | 0 | 2.0 |
| `CConfMgr_Harrup24` | "Harrup 24" | 54 | 54 | 3 | 1200 | 5184 | 0.0 | 3 x 4 | 7 | 2600 | 0 | 2.0 |
| `CConfMgr_Harrup36` | "Harrup 36" | 53 | 53 | 5 | 1200 | 5184 | 36.0 | 3 x 4 | 7 | 2600 | 0 | 2.0 |
| `CConfMgr_Harrup44` | "Harrup 44" | 55 | 55 | 6 | 1200 | 5184 | 44.0 | 3 x 4 | 7 | 2600 | 0 | 2.0 |
| `CConfMgr_Bavlin24` | "Bavlin 24" | 33 | 33 | 3 | 1200 | 5184 | 0.0 | 3 x 4 | 7 | 2600 | 236 | 2.0 |
| `CConfMgr_Bavlin36` | "Bavlin 36" | 34 | 34 | 5 | 1200 | 5184 | 36.0 | 3 x 4 | 7 | 2600 | 0 | 2.0 |
| `CConfMgr_Bavlin44` | "Bavlin 44" | 35 | 35 | 6 | 1200 | 5184 | 44.0 | 3 x 4 | 7 | 2600 | 236 | 2.0 |
| `CConfMgr_Merrow1` | "Merrow 1 CBT lens test" | 49 | 49 | 1 | 1200 | 5367 | 8.0 | 1 x 1 | 6 | 0 | 0 | 2.0 |
| `CConfMgr_MerrowV1` | "Merrow V1 CBV lens test" | 50 | 50 | 1 | 1200 | 5367 | 8.0 | 1 x 1 | 6 | 0 | 0 | 2.0 |
| `CConfMgr_Merrow36` | "Merrow36" | 28 | 28 | 5 | 1200 | 5367 | 36.0 | 1 x 1 | 6 | 0 | 0 | 2.0 |
| `CConfMgr_MerrowV36` | "MerrowV36" | 40 | 40 | 5 | 1200 | 5367 | 36.0 | 1 x 1 | 6 | 0 | 0 | 2.0 |
| `CConfMgr_Merrow42` | "Merrow42" | 29 | 29 | 5 | 1200 | 5367 | 42.0 | 1 x 1 | 6 | 0 | 0 | 2.0 |
| `CConfMgr_MerrowV42` | "MerrowV42" | 41 | 41 | 5 | 1200 | 5367 | 42.0 | 1 x 1 | 6 | 0 | 0 | 2.0 |
| `CConfMgr_Merrow42Daylight` | "Merrow42Daylight" | 51 | 51 | 5 | 1200 | 5367 | 42.0 | 1 x 1 | 6 | 0 | 0 | 2.0 |
| `CConfMgr_Merrow60` | "Merrow60" | 30 | 30 | 7 | 1200 | 5367 | 60.0 | 1 x 1 | 6 | 0 | 0 | 2.0 |
| `CConfMgr_MerrowV60` | "MerrowV60" | 42 | 42 | 7 | 1200 | 5367 | 60.0 | 1 x 1 | 6 | 0 | 0 | 2.0 |
| `CConfMgr_Merrow60Daylight` | "Merrow60Daylight" | 52 | 52 | 7 | 1200 | 5367 | 60.0 | 1 x 1 | 6 | 0 | 0 | 2.0 |
| `CConfMgr_Zendra42` | "Zendra42" | 39 | 39 | 6 | 1200 | 5367 | 42.0 | 1 x 1 | 6 | 0 | 0 | 2.0 |
| `CConfMgr_Nusset42` | "Nusset42 Conf Mgr" | 5 | 0 | 5 | 1200 | 5368 | 42.0 | 1 x 1 | 6 | 0 | 0 | 2.0 |
| `CConfMgr_Ferrant60` | "Ferrant60 Conf Mgr" | 17 | 0 | 7 | 1200 | 5368 | 60.0 | 1 x 1 | 6 | 0 | 0 | 2.0 |
| `CConfMgr_iMarn` | "iMarn Conf Mgr" | 11 | 0 | 1 | 570 | 5368 | 18.0 | 1 x 1 | 6 | 0 | 0 | 2.0 |
)TBL";

// Each row names the eCalc values that apply to a model, while tAddListRow keeps them as a mask
// with bit n for eCalc n. The mask records membership only, so the order written here is lost and
// a repeated name would change nothing. Names must be matched as whole items: eCD is a prefix of
// eCD2 and eLGO of eLGO2, so a plain text search would find eCD in the CConfMgr_Drumel row, which
// lists only eCD2. The rows use 29 different names, close to the 32 bits that the mask can hold.
inline constexpr const char* kAddLists = R"TBL(
| `CConfMgr_Pipral` | eCD, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eGAM, eOVLP, eST |
| `CConfMgr_Tormid24` | eCD, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eGAM, eOVLP, eST |
| `CConfMgr_Tormid44` | eCD, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eGAM, eOVLP, eST |
| `CConfMgr_Grendo24` | eCD, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eGAM, eLA_v1, eOVLP, eST |
| `CConfMgr_Grendo44` | eCD, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eGAM, eLA_v1, eOVLP, eST |
| `CConfMgr_Oskin24` | eCD, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eC2G, eGAM, eLA_v1, eOVLP, eST, eSCA2 |
| `CConfMgr_Cavrel` | eCD, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eCSC, eGAM, eOVLP, eST |
| `CConfMgr_Cavrel_SUL` | eCD, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eCSC, eGAM, eOVLP, eST |
| `CConfMgr_Dapplo` | eCD, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eCSC, eGAM, eLA_v1, eOVLP, eST |
| `CConfMgr_Oskin36` | eCD, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eCSC, eC2G, eGAM, eLA_v1, eOVLP, eST, eSCA2 |
| `CConfMgr_Cavrel_SUL2` | eCD, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eCSC, eGAM, eOVLP, eST |
| `CConfMgr_CIS_Testjig` | eCD, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eCSC, eGAM, eOVLP, eST |
| `CConfMgr_Cavrel_SUL3` | eCD, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eCSC, eGAM, eLA_v1, eOVLP, eST |
| `CConfMgr_Wemble` | eCD, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eCSC, eGAM, eLA_v1, eOVLP, eST |
| `CConfMgr_Cavrel_SUL21` | eCD, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eCSC, eGAM, eOVLP, eST |
| `CConfMgr_Cavrel_SUL31` | eCD, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eCSC, eGAM, eLA_v1, eOVLP, eST |
| `CConfMgr_Vorbel24` | eCD, eOE, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eGAM, eLA_v1, eOVLP, eST, eSCA2 |
| `CConfMgr_Vorbel36` | eCD, eOE, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eGAM, eLA_v1, eOVLP, eST, eSCA2 |
| `CConfMgr_Vorbel44` | eCD, eOE, eLGO, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eGAM, eLA_v1, eOVLP, eST, eSCA2 |
| `CConfMgr_Drumel` | eOE, eMEXP, eCD2, eLGO2, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eC2G, eGAM, eLA_v1, eOVLP, eST, eSCA2 |
| `CConfMgr_Sondel24` | eOE, eMEXP, eCD2, eLGO2, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eC2G, eGAM, eLA_v1, eOVLP, eST, eSCA2 |
| `CConfMgr_Sondel36` | eOE, eMEXP, eCD2, eLGO2, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eC2G, eGAM, eLA_v1, eOVLP, eST, eSCA2 |
| `CConfMgr_Sondel44` | eOE, eMEXP, eCD2, eLGO2, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eC2G, eGAM, eLA_v1, eOVLP, eST, eSCA2 |
| `CConfMgr_Harrup24` | eOE, eMEXP, eCD2, eLGO2, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eC2G, eGAM, eLA_v1, eOVLP, eST, eSCA2 |
| `CConfMgr_Harrup36` | eOE, eMEXP, eCD2, eLGO2, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eC2G, eGAM, eLA_v1, eOVLP, eST, eSCA2 |
| `CConfMgr_Harrup44` | eOE, eMEXP, eCD2, eLGO2, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eC2G, eGAM, eLA_v1, eOVLP, eST, eSCA2 |
| `CConfMgr_Bavlin24` | eOE, eLGO, eMEXP, eCD2, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eC2G, eGAM, eLA_v1, eLA_v2, eOVLP, eST, eSCA2 |
| `CConfMgr_Bavlin36` | eOE, eLGO, eMEXP, eCD2, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eC2G, eGAM, eLA_v1, eLA_v2, eOVLP, eST, eSCA2 |
| `CConfMgr_Bavlin44` | eOE, eLGO, eMEXP, eCD2, ePGO, eLIN, eSSTC, eGM1, eCFC, eTiff, eCSC, eC2G, eGAM, eLA_v1, eLA_v2, eOVLP, eST, eSCA2 |
| `CConfMgr_Merrow1` | eOE, eBCO, eMEXP, ePGO, eDNS2, eLD, eIPOE, eDWNS, eLIN, eSSTC, eGM1, eTiff, eCSC, eGAM, eOVLP |
| `CConfMgr_MerrowV1` | eOE, eBCO, eMEXP, ePGO, eDNS2, eLD, eIPOE, eDWNS, eLIN, eSSTC, eGM1, eTiff, eCSC, eGAM, eOVLP |
| `CConfMgr_Merrow36` | eOE, eBCO, eLGO, eMEXP, ePGO, eLD, eIPOE, eDWNS, eLIN, eSSTC, eGM1, eTiff, eCSC, eGAM, eOVLP |
| `CConfMgr_MerrowV36` | eOE, eBCO, eLGO, eMEXP, ePGO, eLD, eIPOE, eDWNS, eLIN, eSSTC, eGM1, eTiff, eCSC, eGAM, eOVLP |
| `CConfMgr_Merrow42` | eOE, eBCO, eLGO, eMEXP, ePGO, eLD, eIPOE, eDWNS, eLIN, eSSTC, eGM1, eTiff, eCSC, eGAM, eOVLP |
| `CConfMgr_MerrowV42` | eOE, eBCO, eLGO, eMEXP, ePGO, eLD, eIPOE, eDWNS, eLIN, eSSTC, eGM1, eTiff, eCSC, eGAM, eOVLP |
| `CConfMgr_Merrow42Daylight` | eOE, eBCO, eLGO, eMEXP, ePGO, eLD, eIPOE, eDWNS, eLIN, eSSTC, eGM1, eTiff, eCSC, eGAM, eOVLP |
| `CConfMgr_Merrow60` | eOE, eBCO, eLGO, eMEXP, ePGO, eLD, eIPOE, eDWNS, eLIN, eSSTC, eGM1, eTiff, eCSC, eGAM, eOVLP |
| `CConfMgr_MerrowV60` | eOE, eBCO, eLGO, eMEXP, ePGO, eLD, eIPOE, eDWNS, eLIN, eSSTC, eGM1, eTiff, eCSC, eGAM, eOVLP |
| `CConfMgr_Merrow60Daylight` | eOE, eBCO, eLGO, eMEXP, ePGO, eLD, eIPOE, eDWNS, eLIN, eSSTC, eGM1, eTiff, eCSC, eGAM, eOVLP |
| `CConfMgr_Zendra42` | eOE, eBCO, eMEXP, ePGO, eLD, eDWNS, eLIN, eSSTC, eTiff, eCSC, eC2G, eLS, eCM, eGAM, eOVLP |
| `CConfMgr_Nusset42` | eOE, eBCO, eLGO, ePGO, eDNS, eLD, eDWNS, eLIN, eSSTC, eGM1, eTiff, eCSC, eGAM, eOVLP |
| `CConfMgr_Ferrant60` | eOE, eBCO, eLGO, ePGO, eDNS, eLD, eDWNS, eLIN, eSSTC, eGM1, eTiff, eCSC, eGAM, eOVLP |
| `CConfMgr_iMarn` | eOE, eBCO, eLGO, ePGO, eDNS, eLD, eIPOE, eLIN, eSSTC, eCFC, eSCA1, eTiff, eCSC, eGAM, eOVLP |
)TBL";

// Cells follow tSwitchRow from confShift to simBytes; the fields below "Further switches" there
// have no column here. Enum values are written as numbers and confShift can be -1, so it needs a
// signed read. The patches cell is a comma list of area names that contain spaces, so split it on
// commas only; each name stands for one bit of the mask. 0.166667 and 0.083333 are 1/6 and 1/12
// cut to six decimals, so an exact compare with the fractions fails and a tolerance of about 1e-6
// is needed. Read the byte cells as integers: streaming "3" into a uint8_t stores 51.
inline constexpr const char* kSwitches = R"TBL(
| `CConfMgr_Pipral` | 1 | 1 | 1 | 0 | 1 | 0 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DB R,DW R | 0 | Q | 0 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Tormid24` | 1 | 1 | 1 | 0 | 1 | 0 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DW R | 0 | Q | 128 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Tormid44` | 1 | 1 | 1 | 0 | 1 | 0 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DB R,DW R | 0 | Q | 128 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Grendo24` | 1 | 1 | 1 | 0 | 1 | 1 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DW R | 0 | Q | 128 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Grendo44` | 1 | 1 | 1 | 0 | 1 | 1 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DB R,DW R,DW L | 0 | Q | 128 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Oskin24` | 1 | 1 | 1 | 0 | 2 | 1 | 1 | 0.083333 | 0 | 0.0 | 0 | IM,DW R | 0 | Q | 128 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Cavrel` | 1 | 1 | 1 | 0 | 0 | 0 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DB R,DW R,DW L | 0 | Q | 128 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Cavrel_SUL` | 1 | 1 | 1 | 0 | 0 | 0 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DB R,DW R,DW L | 0 | Q | 128 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Dapplo` | 1 | 1 | 1 | 0 | 1 | 1 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DB R,DW R,DW L | 0 | Q | 128 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Oskin36` | 1 | 1 | 1 | 0 | 2 | 1 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DW R | 0 | Q | 128 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Cavrel_SUL2` | 1 | 1 | 1 | 0 | 0 | 0 | 1 | 0.083333 | 0 | 0.0 | 0 | IM,DB R,DW R,DW L | 0 | Q | 128 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_CIS_Testjig` | 1 | 1 | 1 | 0 | 0 | 0 | 1 | 0.083333 | 0 | 0.0 | 0 | IM,DB R,DW R,DW L | 0 | Q | 128 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Cavrel_SUL3` | 1 | 1 | 1 | 0 | 0 | 0 | 1 | 0.083333 | 0 | 0.0 | 0 | IM,DB R,DW R,DW L | 0 | Q | 128 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Wemble` | 1 | 1 | 1 | 0 | 0 | 0 | 1 | 0.083333 | 0 | 0.0 | 0 | IM,DB R,DW R,DW L | 0 | Q | 128 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Cavrel_SUL21` | 1 | 1 | 1 | 0 | 0 | 0 | 1 | 0.083333 | 0 | 0.0 | 0 | IM,DB R,DW R,DW L | 0 | Q | 128 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Cavrel_SUL31` | 1 | 1 | 1 | 0 | 0 | 0 | 1 | 0.083333 | 0 | 0.0 | 0 | IM,DB R,DW R,DW L | 0 | Q | 128 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Vorbel24` | 1 | 1 | 2 | 0 | 1 | 1 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DW R | 0 | Q | 8 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Vorbel36` | 1 | 1 | 2 | 0 | 1 | 1 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DB R,DW R,DW L | 0 | Q | 8 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Vorbel44` | 1 | 1 | 2 | 0 | 1 | 1 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DB R,DW R,DW L | 0 | Q | 8 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Drumel` | 1 | 3 | 2 | 0 | 1 | 1 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DB R,DW R,DW L | 0 | Q | 8 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Sondel24` | 1 | 1 | 2 | 0 | 1 | 1 | 1 | 0.083333 | 0 | 0.0 | 0 | IM,DW R | 0 | Q | 8 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Sondel36` | 1 | 1 | 2 | 0 | 1 | 1 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DW R,DW L | 0 | Q | 8 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Sondel44` | 1 | 1 | 2 | 0 | 1 | 1 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DW R,DW L | 0 | Q | 8 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Harrup24` | 1 | 1 | 2 | 0 | 1 | 1 | 1 | 0.083333 | 0 | 0.0 | 0 | IM,DW R | 0 | Q | 8 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Harrup36` | 1 | 1 | 2 | 0 | 1 | 1 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DW R,DW L | 0 | Q | 8 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Harrup44` | 1 | 1 | 2 | 0 | 1 | 1 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DW R,DW L | 0 | Q | 8 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Bavlin24` | 1 | 1 | 2 | 0 | 1 | 1 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DW R | 0 | Q | 4 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Bavlin36` | 1 | 1 | 2 | 0 | 1 | 1 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DB R,DW R,DW L | 0 | Q | 4 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Bavlin44` | 1 | 1 | 2 | 0 | 1 | 1 | 1 | 0.166667 | 0 | 0.0 | 0 | IM,DB R,DW R,DW L | 0 | Q | 4 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Merrow1` | -1 | 0 | 3 | 1 | 1 | 1 | 0 | 0.083333 | 16000 | 0.37 | 1 | IM,CCD BL | 140 | Q | 4 | 1 3 3 3 0 0 0 0 |
| `CConfMgr_MerrowV1` | -1 | 0 | 3 | 1 | 1 | 1 | 0 | 0.083333 | 16000 | 0.37 | 1 | IM,CCD BL | 140 | Q | 4 | 1 3 3 3 0 0 0 0 |
| `CConfMgr_Merrow36` | -1 | 2 | 3 | 1 | 1 | 1 | 0 | 0.083333 | 16000 | 0.37 | 1 | IM,KP L,KP R,CCD BL | 140 | Q | 4 | 1 3 3 3 0 0 0 0 |
| `CConfMgr_MerrowV36` | -1 | 2 | 3 | 1 | 1 | 1 | 0 | 0.083333 | 16000 | 0.37 | 1 | IM,KP L,KP R,CCD BL | 140 | Q | 4 | 1 3 3 3 0 0 0 0 |
| `CConfMgr_Merrow42` | -1 | 2 | 3 | 1 | 1 | 1 | 0 | 0.083333 | 16000 | 0.37 | 1 | IM,KP L,KP R,CCD BL | 140 | Q | 4 | 1 3 3 3 0 0 0 0 |
| `CConfMgr_MerrowV42` | -1 | 2 | 3 | 1 | 1 | 1 | 0 | 0.083333 | 16000 | 0.37 | 1 | IM,KP L,KP R,CCD BL | 140 | Q | 4 | 1 3 3 3 0 0 0 0 |
| `CConfMgr_Merrow42Daylight` | -1 | 2 | 3 | 1 | 1 | 1 | 0 | 0.083333 | 16000 | 0.37 | 1 | IM,KP L,KP R,CCD BL | 140 | Q | 4 | 1 3 3 3 0 0 0 0 |
| `CConfMgr_Merrow60` | -1 | 2 | 3 | 1 | 1 | 1 | 0 | 0.083333 | 16000 | 0.37 | 1 | IM,KP L,KP R,CCD BL | 140 | Q | 4 | 1 3 3 3 0 0 0 0 |
| `CConfMgr_MerrowV60` | -1 | 2 | 3 | 1 | 1 | 1 | 0 | 0.083333 | 16000 | 0.37 | 1 | IM,KP L,KP R,CCD BL | 140 | Q | 4 | 1 3 3 3 0 0 0 0 |
| `CConfMgr_Merrow60Daylight` | -1 | 2 | 3 | 1 | 1 | 1 | 0 | 0.083333 | 16000 | 0.37 | 1 | IM,KP L,KP R,CCD BL | 140 | Q | 4 | 1 3 3 3 0 0 0 0 |
| `CConfMgr_Zendra42` | -1 | 2 | 3 | 0 | 1 | 1 | 0 | 0.083333 | 16000 | 0.0 | 0 | IM,KP L,KP R,CCD BL | 140 | Y | 4 | 1 3 3 3 1 4 1 3 |
| `CConfMgr_Nusset42` | -1 | 2 | 3 | 0 | 1 | 1 | 0 | 0.083333 | 16000 | 0.37 | 1 | IM,KP L,KP R,CCD BL | 140 | Q | 0 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_Ferrant60` | -1 | 2 | 3 | 0 | 1 | 1 | 0 | 0.083333 | 16000 | 0.37 | 1 | IM,KP L,KP R,CCD BL | 140 | Q | 0 | 1 3 1 1 0 0 0 0 |
| `CConfMgr_iMarn` | -1 | 2 | 3 | 0 | 1 | 1 | 0 | 0.083333 | 16000 | 0.0 | 0 | IM,KP L,KP R,CCD BL | 140 | Q | 0 | 1 3 1 1 0 0 0 0 |
)TBL";

// Each block starts with the models it covers, and its header row sets the resolutions, so the
// column count differs between blocks. Ranges include both ends and the bracketed number is the
// length: 5..2405 gives 2405 - 5 + 1 = 2401. Keep the four non-range answers apart: (-1, -1, 0),
// (-1, -1, -1), a failure and a plain false are separate kinds in eCell. Areas missing from a
// block's rows are listed in its closing "none" line. Do not derive one resolution from another:
// DW R of CConfMgr_Vorbel24 starts at 5062 for 600 dpi but at 10166, not 10124, for 1200.
inline constexpr const char* kCisAreas = R"TBL(
Models: `CConfMgr_Vorbel24`, `CConfMgr_Bavlin24`
| area | 300 dpi | 600 dpi | 1200 dpi |
|---|---|---|---|
| undefined | fails "Unhandled area" | fails "Unhandled area" | fails "Unhandled area" |
| IM | first: 5..2405 (2401); cameras 1-2: 25..2425 (2401) | first: 10..4810 (4801); cameras 1-2: 50..4850 (4801) | first: 20..9620 (9601); cameras 1-2: 100..9700 (9601) |
| DB R | none (-1, -1, 0) | none (-1, -1, 0) | none (-1, -1, 0) |
| DW R | 2510..2551 (42) | 5062..5103 (42) | 10166..10207 (42) |
| CCD BL | fails "Unhandled area" | fails "Unhandled area" | fails "Unhandled area" |
(none (-1, -1, -1) at every resolution: DW L, KP L, KP R)
Models: `CConfMgr_Vorbel36`, `CConfMgr_Vorbel44`
| area | 300 dpi | 600 dpi | 1200 dpi |
|---|---|---|---|
| IM | 150..2350 (2201) | 300..4700 (4401) | 600..9400 (8801) |
| DB R | 2445..2465 (21) | 4890..4931 (42) | 9780..9821 (42) |
| DW R | 2510..2551 (42) | 5062..5103 (42) | 10166..10207 (42) |
| DW L | 0..41 (42) | 0..41 (42) | 0..41 (42) |
(none (-1, -1, -1) at every resolution: undefined, KP L, KP R, CCD BL)
Models: `CConfMgr_Bavlin36`, `CConfMgr_Bavlin44`
| area | 300 dpi | 600 dpi | 1200 dpi |
|---|---|---|---|
| IM | 150..2350 (2201) | 300..4700 (4401) | 600..9400 (8801) |
| DB R | 2438..2458 (21) | 4876..4917 (42) | 9752..9793 (42) |
| DW R | 2510..2551 (42) | 5062..5103 (42) | 10166..10207 (42) |
| DW L | 0..41 (42) | 0..41 (42) | 0..41 (42) |
(none (-1, -1, -1) at every resolution: undefined, KP L, KP R, CCD BL)
Models: `CConfMgr_Drumel`
| area | 300 dpi | 600 dpi | 1200 dpi |
|---|---|---|---|
| undefined | fails "Unhandled area" | fails "Unhandled area" | fails "Unhandled area" |
| IM | first: 22..1983 (1962); camera 1: 294..2255 (1962); last: 567..2402 (1836) | first: 43..3967 (3925); camera 1: 589..4513 (3925); last: 1135..4806 (3672) | first: 85..7935 (7851); camera 1: 1178..9028 (7851); last: 2271..9614 (7344) |
| DB R | 2532..2541 (10) | 5062..5082 (21) | 10124..10165 (42) |
| DW R | 2542..2551 (10) | 5083..5103 (21) | 10166..10207 (42) |
| DW L | 0..20 (21) | 0..41 (42) | 0..83 (84) |
| CCD BL | fails "Unhandled area" | fails "Unhandled area" | fails "Unhandled area" |
(none (-1, -1, -1) at every resolution: KP L, KP R)
Models: `CConfMgr_Sondel24`, `CConfMgr_Harrup24`
| area | 300 dpi | 600 dpi | 1200 dpi |
|---|---|---|---|
| undefined | fails "Unhandled area" | fails "Unhandled area" | fails "Unhandled area" |
| IM | first: 10..2410 (2401); cameras 1-2: 25..2425 (2401) | first: 20..4820 (4801); cameras 1-2: 50..4850 (4801) | first: 40..9640 (9601); cameras 1-2: 100..9700 (9601) |
| DW R | 2510..2551 (42) | 5062..5103 (42) | 10166..10207 (42) |
| CCD BL | fails "Unhandled area" | fails "Unhandled area" | fails "Unhandled area" |
(none (-1, -1, -1) at every resolution: DB R, DW L, KP L, KP R)
Models: `CConfMgr_Sondel36`, `CConfMgr_Sondel44`, `CConfMgr_Harrup36`, `CConfMgr_Harrup44`
| area | 300 dpi | 600 dpi | 1200 dpi |
|---|---|---|---|
| IM | 150..2350 (2201) | 300..4700 (4401) | 600..9400 (8801) |
| DW R | 2510..2551 (42) | 5062..5103 (42) | 10166..10207 (42) |
| DW L | 0..41 (42) | 0..41 (42) | 0..41 (42) |
(none (-1, -1, -1) at every resolution: undefined, DB R, KP L, KP R, CCD BL)
Models: `CConfMgr_Pipral`
| area | 600 dpi | 1200 dpi |
|---|---|---|
| undefined | fails "Unhandled area" | fails "Unhandled area" |
| IM | first: 305..4707 (4403); cameras 1-4: 307..4707 (4401); last: 307..4705 (4399) | first: 610..9414 (8805); cameras 1-4: 614..9414 (8801); last: 614..9410 (8797) |
| DB R | 4900..4941 (42) | 9800..9841 (42) |
| DW R | 5040..5081 (42) | 10080..10121 (42) |
| CCD BL | fails "Unhandled area" | fails "Unhandled area" |
(none (-1, -1, -1) at every resolution: DW L, KP L, KP R)
Models: `CConfMgr_Tormid24`, `CConfMgr_Grendo24`
| area | 600 dpi | 1200 dpi |
|---|---|---|
| undefined | fails "Unhandled area" | fails "Unhandled area" |
| IM | first: 10..4922 (4913); cameras 1-2: 50..4962 (4913) | first: 20..9844 (9825); cameras 1-2: 100..9924 (9825) |
| DB R | none (-1, -1, 0) | none (-1, -1, 0) |
| DW R | 5060..5101 (42) | 10120..10161 (42) |
| CCD BL | fails "Unhandled area" | fails "Unhandled area" |
(none (-1, -1, -1) at every resolution: DW L, KP L, KP R)
Models: `CConfMgr_Tormid44`, `CConfMgr_Cavrel`
| area | 600 dpi | 1200 dpi |
|---|---|---|
| undefined | fails "Unhandled area" | fails "Unhandled area" |
| IM | 300..4700 (4401) | 600..9400 (8801) |
| DB R | 0..41 (42) | 0..41 (42) |
| DW R | 5040..5081 (42) | 10080..10121 (42) |
| CCD BL | fails "Unhandled area" | fails "Unhandled area" |
(none (-1, -1, -1) at every resolution: DW L, KP L, KP R)
Models: `CConfMgr_Grendo44`
| area | 600 dpi | 1200 dpi |
|---|---|---|
| undefined | fails "Unhandled area" | fails "Unhandled area" |
| IM | 300..4700 (4401) | 600..9400 (8801) |
| DB R | 4870..4911 (42) | 9740..9781 (42) |
| DW R | 5040..5081 (42) | 10080..10121 (42) |
| DW L | 0..41 (42) | 0..41 (42) |
| CCD BL | fails "Unhandled area" | fails "Unhandled area" |
(none (-1, -1, -1) at every resolution: KP L, KP R)
Models: `CConfMgr_Oskin24`
| area | 600 dpi | 1200 dpi |
|---|---|---|
| undefined | fails "Unhandled area" | fails "Unhandled area" |
| IM | first: 10..4862 (4853); camera 1: 110..4902 (4793); last: 110..4962 (4853) | first: 20..9724 (9705); camera 1: 220..9804 (9585); last: 220..9924 (9705) |
| DB R | none (-1, -1, 0) | none (-1, -1, 0) |
| DW R | 5060..5101 (42) | 10120..10161 (42) |
| CCD BL | fails "Unhandled area" | fails "Unhandled area" |
(none (-1, -1, -1) at every resolution: DW L, KP L, KP R)
Models: `CConfMgr_Oskin36`
| area | 600 dpi | 1200 dpi |
|---|---|---|
| undefined | fails "Unhandled area" | fails "Unhandled area" |
| IM | 300..4700 (4401) | 600..9400 (8801) |
| DW R | 5040..5081 (42) | 10080..10162 (83) |
| KP L | none (-1, -1, -1) | none (-1, -1, -1) |
| KP R | none (-1, -1, -1) | none (-1, -1, -1) |
| CCD BL | fails "Unhandled area" | fails "Unhandled area" |
(none (-1, -1, -1) at every resolution: DB R, DW L)
Models: `CConfMgr_Cavrel_SUL`
| area | 600 dpi | 1200 dpi |
|---|---|---|
| undefined | fails "Unhandled area" | false |
| IM | 300..4700 (4401) | false |
| DB R | 4885..4926 (42) | false |
| DW R | 5040..5081 (42) | false |
| DW L | 0..41 (42) | false |
| KP L | none (-1, -1, -1) | false |
| KP R | none (-1, -1, -1) | false |
| CCD BL | fails "Unhandled area" | false |
Models: `CConfMgr_Dapplo`
| area | 600 dpi | 1200 dpi |
|---|---|---|
| undefined | fails "Unhandled area" | fails "Unhandled area" |
| IM | 300..4700 (4401) | 600..9400 (8801) |
| DB R | 4885..4926 (42) | 9770..9811 (42) |
| DW R | 5040..5081 (42) | 10080..10162 (83) |
| DW L | 0..41 (42) | 0..41 (42) |
| KP L | none (-1, -1, -1) | none (-1, -1, -1) |
| KP R | none (-1, -1, -1) | none (-1, -1, -1) |
| CCD BL | fails "Unhandled area" | fails "Unhandled area" |
Models: `CConfMgr_Cavrel_SUL2`, `CConfMgr_Cavrel_SUL3`, `CConfMgr_Wemble`
| area | 600 dpi | 1200 dpi |
|---|---|---|
| undefined | false | false |
| IM | first: 381..4679 (4299); cameras 1-3: 345..4679 (4335); last: 345..4643 (4299) | first: 762..9358 (8597); cameras 1-3: 690..9358 (8669); last: 690..9286 (8597) |
| DB R | 4900..4941 (42) | 9800..9882 (83) |
| DW R | 5070..5111 (42) | 10140..10222 (83) |
| DW L | 0..41 (42) | 0..82 (83) |
| KP L | false | false |
| KP R | false | false |
| CCD BL | false | false |
Models: `CConfMgr_CIS_Testjig`
| area | 600 dpi | 1200 dpi |
|---|---|---|
| undefined | false | false |
| IM | 345..4679 (4335) | 690..9358 (8669) |
| DB R | 4900..4941 (42) | 9800..9841 (42) |
| DW R | 5070..5111 (42) | 10140..10181 (42) |
| DW L | 0..41 (42) | 0..41 (42) |
| KP L | false | false |
| KP R | false | false |
| CCD BL | false | false |
Models: `CConfMgr_Cavrel_SUL21`, `CConfMgr_Cavrel_SUL31`
| area | 300 dpi | 600 dpi | 1200 dpi |
|---|---|---|---|
| undefined | false | false | false |
| IM | first: 190..2339 (2150); cameras 1-3: 172..2339 (2168); last: 172..2321 (2150) | first: 381..4679 (4299); cameras 1-3: 345..4679 (4335); last: 345..4643 (4299) | first: 762..9358 (8597); cameras 1-3: 690..9358 (8669); last: 690..9286 (8597) |
| DB R | 2450..2470 (21) | 4900..4941 (42) | 9800..9882 (83) |
| DW R | 2535..2555 (21) | 5070..5111 (42) | 10140..10222 (83) |
| DW L | 0..20 (21) | 0..41 (42) | 0..82 (83) |
| KP L | false | false | false |
| KP R | false | false | false |
| CCD BL | false | false | false |
)TBL";

// Each row has a resolution and three segments of five numbers, and a blank first cell continues
// the label above. In every segment the first number is the sum of the other four, as in 20 + 149
// + 844 + 3083 = 4096, so changing one number means adjusting another. The fourth numbers add up
// to the line that the area ranges index: 1688 + 1728 + 1688 = 5104 for the CConfMgr_Vorbel models
// at 600 dpi, where DW R ends at 5103. Only CConfMgr_Pipral has separate even and odd camera rows;
// tLayoutRow uses the even list for all cameras when the odd one is empty.
inline constexpr const char* kCisSegments = R"TBL(
| `CConfMgr_Vorbel` models | 300 | 4096, 20, 149, 844, 3083 | 4096, 0, 148, 864, 3084 | 4096, 0, 148, 844, 3104 |
| | 600 | 4096, 40, 149, 1688, 2219 | 4096, 0, 148, 1728, 2220 | 4096, 0, 148, 1688, 2260 |
| | 1200 | 4096, 40, 179, 3376, 501 | 4096, 0, 137, 3456, 503 | 4096, 0, 137, 3376, 583 |
| `CConfMgr_Sondel` models | 300 | 4096, 20, 148, 844, 3084 | 4096, 0, 148, 864, 3084 | 4096, 0, 148, 844, 3104 |
| | 600 | 4096, 40, 148, 1688, 2220 | 4096, 0, 148, 1728, 2220 | 4096, 0, 148, 1688, 2260 |
| | 1200 | 4096, 40, 178, 3376, 502 | 4096, 0, 137, 3456, 503 | 4096, 0, 137, 3376, 583 |
| `CConfMgr_Harrup` and `CConfMgr_Bavlin` models | 300 | 4096, 20, 148, 844, 3084 | 4096, 0, 147, 864, 3085 | 4096, 0, 147, 844, 3105 |
| | 600 | 4096, 40, 148, 1688, 2220 | 4096, 0, 147, 1728, 2221 | 4096, 0, 147, 1688, 2261 |
| | 1200 | 4096, 40, 177, 3376, 503 | 4096, 0, 135, 3456, 505 | 4096, 0, 135, 3376, 585 |
| `CConfMgr_Drumel` | 300 | 4096, 20, 148, 844, 3084 | 4096, 0, 148, 864, 3084 | 4096, 0, 148, 844, 3104 |
| | 600 | 4096, 40, 148, 1688, 2220 | 4096, 0, 148, 1728, 2220 | 4096, 0, 148, 1688, 2260 |
| | 1200 | 4096, 40, 177, 3376, 503 | 4096, 0, 137, 3456, 503 | 4096, 0, 137, 3376, 583 |
| older modules | 600 | 1816, 88, 50, 1678, 0 | 1824, 96, 0, 1728, 0 | 1809, 95, 0, 1714, 0 |
| | 1200 | 3544, 88, 100, 3356, 0 | 3552, 96, 0, 3456, 0 | 3523, 95, 0, 3428, 0 |
| `CConfMgr_Cavrel_SUL21`, `CConfMgr_Cavrel_SUL31` | 300 | 952, 88, 25, 839, 0 | 960, 96, 0, 864, 0 | 952, 95, 0, 857, 0 |
| `CConfMgr_Pipral`, even camera | 600 | 1814, 86, 50, 1678, 0 | 1819, 91, 0, 1728, 0 | 1818, 91, 0, 1726, 1 |
| | 1200 | 3542, 86, 100, 3356, 0 | 3547, 91, 0, 3456, 0 | 3546, 91, 0, 3454, 1 |
| `CConfMgr_Pipral`, odd camera | 600 | 1817, 89, 50, 1678, 0 | 1819, 91, 0, 1728, 0 | 1817, 91, 0, 1726, 0 |
| | 1200 | 3545, 89, 100, 3356, 0 | 3547, 91, 0, 3456, 0 | 3545, 91, 0, 3454, 0 |
)TBL";

// These sensors have one segment, so a cell holds one group of five numbers, and "the same" means
// that the second cell repeats the first. The first number is again the sum of the rest: 65 + 5368
// + 102 = 5535. The fourth number equals the pixels per camera in kIdentity at the lower
// resolution and twice that at the higher one, 5367 and 10734 for the CConfMgr_Merrow models. The
// other numbers do not simply double, since 65 at 600 dpi becomes 77 at 1200, so both rows are
// needed. CConfMgr_iMarn uses 285 and 570 dpi instead of 600 and 1200.
inline constexpr const char* kCcdSegments = R"TBL(
| `CConfMgr_Merrow` models, `CConfMgr_Zendra42` | 600 | 5400, 0, 12, 5367, 21 | the same |
| | 1200 | 10800, 0, 24, 10734, 42 | the same |
| `CConfMgr_Nusset42`, `CConfMgr_Ferrant60` | 600 | 5535, 0, 167, 5368, 0 | 5535, 0, 65, 5368, 102 |
| | 1200 | 11071, 0, 335, 10736, 0 | 11071, 0, 77, 10736, 258 |
| `CConfMgr_iMarn` | 285 | 5539, 0, 171, 5368, 0 | 5539, 0, 67, 5368, 104 |
| | 570 | 11079, 0, 343, 10736, 0 | 11079, 0, 80, 10736, 263 |
)TBL";

// The six ranges are in the order of tCcdAreaRow: IM for the first, middle and last camera, then
// KP left, KP right and CCD black. They are given at the base resolution only, and the row struct
// doubles them at twice that value. Both ends are included and count from 0: KP right of the
// CConfMgr_Nusset42 row ends at 5367, the last of its 5368 pixels. The blank cells of
// CConfMgr_iMarn mean that its single camera has no middle or last range; they are not 0..0.
// Labels such as "the 42-inch" cover several models, so they must be expanded before a lookup by
// class name.
inline constexpr const char* kCcdAreas = R"TBL(
| `CConfMgr_Merrow1`, `CConfMgr_MerrowV1`, the 36- and 60-inch `CConfMgr_Merrow` models | 202..5259 | 81..5259 | 81..5138 | 29..174 | 5215..5366 | 0..23 |
| the 42-inch `CConfMgr_Merrow` models | 226..5226 | 160..5226 | 160..5160 | 29..174 | 5215..5366 | 0..23 |
| `CConfMgr_Zendra42` | 533..4844 | 536..4829 | 522..4833 | 28..173 | 5215..5366 | 0..22 |
| `CConfMgr_Nusset42`, `CConfMgr_Ferrant60` | 226..5226 | 160..5226 | 160..5160 | 29..174 | 5216..5367 | 0..23 |
| `CConfMgr_iMarn` (285 dpi; one camera) | 161..5291 | | | 29..91 | 5299..5364 | 0..20 |
)TBL";

}  // namespace catalogue_data
