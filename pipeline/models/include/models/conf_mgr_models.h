// The model catalogue: one class per scanner model, derived from CConfMgr
// through its family base. The constructors take every value from the
// catalogue tables; the family bases answer the sensor layouts of their
// models from the layout tables.
#pragma once
#include <memory>

#include "models/conf_mgr.h"

namespace pipral {

enum class eModelId : int {
    Pipral,
    Tormid24,
    Tormid44,
    Grendo24,
    Grendo44,
    Oskin24,
    Cavrel,
    Cavrel_SUL,
    Dapplo,
    Oskin36,
    Cavrel_SUL2,
    CIS_Testjig,
    Cavrel_SUL3,
    Wemble,
    Cavrel_SUL21,
    Cavrel_SUL31,
    Vorbel24,
    Vorbel36,
    Vorbel44,
    Drumel,
    Sondel24,
    Sondel36,
    Sondel44,
    Harrup24,
    Harrup36,
    Harrup44,
    Bavlin24,
    Bavlin36,
    Bavlin44,
    Merrow1,
    MerrowV1,
    Merrow36,
    MerrowV36,
    Merrow42,
    MerrowV42,
    Merrow42Daylight,
    Merrow60,
    MerrowV60,
    Merrow60Daylight,
    Zendra42,
    Nusset42,
    Ferrant60,
    iMarn,
    Count
};

// Family bases. A family base object answers as the base class except for
// its family name (and, for the CIS and CCD families, no special flash).
class CConfMgr_CCD : public CConfMgr {
public:
    CConfMgr_CCD();
    bool GetSegment(int dpi, eScanMode mode, int camera, int segment, tSegment* out) override;
    bool GetCameraLayout(int dpi, int camera, tCameraLayout* out) override;
    bool GetAreaLayout(int dpi, int camera, eAreaType area, int* first, int* last, int* count) override;
    bool GetPixelsPerSubSegment(int dpi, int segment, int subSegment, int* pixels) override;
};

class CConfMgr_CIS : public CConfMgr {
public:
    CConfMgr_CIS();
    bool GetSegment(int dpi, eScanMode mode, int camera, int segment, tSegment* out) override;
    bool GetCameraLayout(int dpi, int camera, tCameraLayout* out) override;
    bool GetAreaLayout(int dpi, int camera, eAreaType area, int* first, int* last, int* count) override;
    bool GetPixelsPerSubSegment(int dpi, int segment, int subSegment, int* pixels) override;
    bool GetMissingGapPixels(int dpi, std::vector<tPixelRange>* ranges) override;
    bool GetAreaToFix(int dpi, std::vector<tPixelRange>* ranges) override;
};

class CConfMgr_Merrow : public CConfMgr_CCD {
public:
    CConfMgr_Merrow();
};

class CConfMgr_Nusset : public CConfMgr_CCD {
public:
    CConfMgr_Nusset();
};

class CConfMgr_Tormid : public CConfMgr_CIS {
public:
    CConfMgr_Tormid();
};

class CConfMgr_Vorbel : public CConfMgr_CIS {
public:
    CConfMgr_Vorbel();
};

class CConfMgr_SondelBase : public CConfMgr_Vorbel {
public:
    CConfMgr_SondelBase();
};

class CConfMgr_Sondel : public CConfMgr_SondelBase {
public:
    CConfMgr_Sondel();
    int GetRestrictedDpiX(int dpi) override;
    int GetRestrictedDpiY(int dpi) override;

protected:
    virtual int GetRestrictedDpiXY(int dpi);
};

class CConfMgr_Harrup : public CConfMgr_SondelBase {
public:
    CConfMgr_Harrup();
    int GetRestrictedDpiX(int dpi) override;
    int GetRestrictedDpiY(int dpi) override;

protected:
    virtual int GetRestrictedDpiXY(int dpi);
};

class CConfMgr_Bavlin : public CConfMgr_CIS {
public:
    CConfMgr_Bavlin();
};

// Separate manager of the Oskin models; holds their vertical resolution rule.
class CConfMgr_Oskin : public CConfMgr {
public:
    CConfMgr_Oskin();
    int GetRestrictedDpiY(int dpi) override;
};

// Models.
class CConfMgr_Pipral : public CConfMgr_CIS {
public:
    CConfMgr_Pipral();
};

class CConfMgr_Tormid24 : public CConfMgr_Tormid {
public:
    CConfMgr_Tormid24();
};

class CConfMgr_Tormid44 : public CConfMgr_Tormid {
public:
    CConfMgr_Tormid44();
};

class CConfMgr_Grendo24 : public CConfMgr_Tormid24 {
public:
    CConfMgr_Grendo24();
};

class CConfMgr_Grendo44 : public CConfMgr_Tormid44 {
public:
    CConfMgr_Grendo44();
};

class CConfMgr_Oskin24 : public CConfMgr_Tormid24 {
public:
    CConfMgr_Oskin24();
    int GetRestrictedDpiY(int dpi) override;

private:
    // Holds the vertical resolution rule of the family.
    CConfMgr_Oskin m_Oskin;
};

class CConfMgr_Cavrel : public CConfMgr_Tormid44 {
public:
    CConfMgr_Cavrel();
};

class CConfMgr_Cavrel_SUL : public CConfMgr_Cavrel {
public:
    CConfMgr_Cavrel_SUL();
};

class CConfMgr_Dapplo : public CConfMgr_Cavrel_SUL {
public:
    CConfMgr_Dapplo();
};

class CConfMgr_Oskin36 : public CConfMgr_Dapplo {
public:
    CConfMgr_Oskin36();
    int GetRestrictedDpiY(int dpi) override;

private:
    // Holds the vertical resolution rule of the family.
    CConfMgr_Oskin m_Oskin;
};

class CConfMgr_Cavrel_SUL2 : public CConfMgr_Cavrel_SUL {
public:
    CConfMgr_Cavrel_SUL2();
};

class CConfMgr_CIS_Testjig : public CConfMgr_Cavrel_SUL2 {
public:
    CConfMgr_CIS_Testjig();
};

class CConfMgr_Cavrel_SUL3 : public CConfMgr_Cavrel_SUL2 {
public:
    CConfMgr_Cavrel_SUL3();
};

class CConfMgr_Wemble : public CConfMgr_Cavrel_SUL3 {
public:
    CConfMgr_Wemble();
};

class CConfMgr_Cavrel_SUL21 : public CConfMgr_Cavrel_SUL2 {
public:
    CConfMgr_Cavrel_SUL21();
};

class CConfMgr_Cavrel_SUL31 : public CConfMgr_Cavrel_SUL21 {
public:
    CConfMgr_Cavrel_SUL31();
};

class CConfMgr_Vorbel24 : public CConfMgr_Vorbel {
public:
    CConfMgr_Vorbel24();
};

class CConfMgr_Vorbel36 : public CConfMgr_Vorbel {
public:
    CConfMgr_Vorbel36();
};

class CConfMgr_Vorbel44 : public CConfMgr_Vorbel {
public:
    CConfMgr_Vorbel44();
};

class CConfMgr_Drumel : public CConfMgr_Vorbel {
public:
    CConfMgr_Drumel();
    int GetRestrictedDpiX(int dpi) override;
    int GetRestrictedDpiY(int dpi) override;

protected:
    virtual int GetRestrictedDpiXY(int dpi);
};

class CConfMgr_Sondel24 : public CConfMgr_Sondel {
public:
    CConfMgr_Sondel24();
};

class CConfMgr_Sondel36 : public CConfMgr_Sondel {
public:
    CConfMgr_Sondel36();
};

class CConfMgr_Sondel44 : public CConfMgr_Sondel {
public:
    CConfMgr_Sondel44();
};

class CConfMgr_Harrup24 : public CConfMgr_Harrup {
public:
    CConfMgr_Harrup24();
};

class CConfMgr_Harrup36 : public CConfMgr_Harrup {
public:
    CConfMgr_Harrup36();
};

class CConfMgr_Harrup44 : public CConfMgr_Harrup {
public:
    CConfMgr_Harrup44();
};

class CConfMgr_Bavlin24 : public CConfMgr_Bavlin {
public:
    CConfMgr_Bavlin24();
};

class CConfMgr_Bavlin36 : public CConfMgr_Bavlin {
public:
    CConfMgr_Bavlin36();
};

class CConfMgr_Bavlin44 : public CConfMgr_Bavlin {
public:
    CConfMgr_Bavlin44();
};

class CConfMgr_Merrow1 : public CConfMgr_Merrow {
public:
    CConfMgr_Merrow1();
};

class CConfMgr_MerrowV1 : public CConfMgr_Merrow {
public:
    CConfMgr_MerrowV1();
};

class CConfMgr_Merrow36 : public CConfMgr_Merrow {
public:
    CConfMgr_Merrow36();
};

class CConfMgr_MerrowV36 : public CConfMgr_Merrow36 {
public:
    CConfMgr_MerrowV36();
};

class CConfMgr_Merrow42 : public CConfMgr_Merrow {
public:
    CConfMgr_Merrow42();
};

class CConfMgr_MerrowV42 : public CConfMgr_Merrow42 {
public:
    CConfMgr_MerrowV42();
};

class CConfMgr_Merrow42Daylight : public CConfMgr_Merrow42 {
public:
    CConfMgr_Merrow42Daylight();
};

class CConfMgr_Merrow60 : public CConfMgr_Merrow {
public:
    CConfMgr_Merrow60();
};

class CConfMgr_MerrowV60 : public CConfMgr_Merrow60 {
public:
    CConfMgr_MerrowV60();
};

class CConfMgr_Merrow60Daylight : public CConfMgr_Merrow60 {
public:
    CConfMgr_Merrow60Daylight();
};

class CConfMgr_Zendra42 : public CConfMgr_Merrow {
public:
    CConfMgr_Zendra42();
};

class CConfMgr_Nusset42 : public CConfMgr_Nusset {
public:
    CConfMgr_Nusset42();
};

class CConfMgr_Ferrant60 : public CConfMgr_Nusset {
public:
    CConfMgr_Ferrant60();
};

class CConfMgr_iMarn : public CConfMgr_Nusset {
public:
    CConfMgr_iMarn();
    int GetRestrictedDpiX(int dpi) override;
    int GetRestrictedDpiY(int dpi) override;
    int MatchDpiToPhysicalDpi(int dpi) override;
    int MatchDpiToMarketingDpi(int dpi) override;
    int ExtendScanHeight(int dpi) override;
    void SIM_InquiryPage(unsigned char* page, unsigned char length, unsigned char pageCode) override;

protected:
    virtual int GetRestrictedDpiXY(int dpi);
};

// The manager the scanner library creates for a real scanner of a family
// code; null for the retired family 6, for 255 (no software pipeline) and
// for unknown codes. Family 27 gets the 44-inch Vorbel manager.
std::unique_ptr<CConfMgr> CreateConfMgrForFamily(int familyCode);

// The manager of a simulated scanner type. `handled` tells a known type
// (including 0 and 36, which have no manager) from an unhandled one.
std::unique_ptr<CConfMgr> CreateConfMgrForSimulation(int simulatedType, bool* handled);

// Creates the class of a catalogue entry.
std::unique_ptr<CConfMgr> CreateConfMgr(eModelId model);

}  // namespace pipral
