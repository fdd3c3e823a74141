// Reading an area of the special flash into the pipeline's calibration model
// and writing the model into an area, with the bookkeeping that makes that
// safe: the header table (sizes, time stamps, checksums), the per-scanner
// time-stamp cache, size and checksum tests before data is applied, erases
// with their header updates, and the variants that take the special-flash lock.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "specialflash/sf_transfer.h"

namespace qln::lowlevel::sf {

// The serialisation of the pipeline's data model (one area of it): with
// `read` the bytes are loaded into the model, else the model's values are
// stored into them; `sizeOnly` only advances the cursor (the checksums are
// still taken over a given buffer). Fills the candidate checksums, one per
// format version. An empty `data` is a pass without buffer (the size alone).
// Every step stays inside `data`: a buffer that ends before the pass would
// is refused (non-zero) before anything of it reaches the model.
class ISFSerializer {
public:
    virtual ~ISFSerializer() = default;
    virtual int ReadWriteData(bool read, int area, bool sizeOnly, std::span<uint8_t> data, int& cursor,
                              Checksums& checksums, bool globalOnly, int cycle) = 0;
    // Back to the model's default values of an area in every mode (erase).
    virtual int SetDefaults(int area) = 0;
    // The defaults of an area in every mode of one cycle's data set.
    virtual int SetDefaultsOfCycle(int cycle, int area) {
        (void)cycle;
        return SetDefaults(area);
    }
    // Introducing the scaling area: the scanner's Y scaling calibration
    // factors (one, or four when the model keeps per-resolution factors),
    // and the EHA switch on.
    virtual bool PerResolutionYScaling() { return false; }
    virtual void SetYScalingFromScanner(std::span<const int32_t> factors) { (void)factors; }
};

struct SFModel {
    int expectedAreas = 3;               // GetExpectedNrSF
    ExpectedSizeFn expectedSize;         // GetExpectedSFSize(area, version); may be empty
    bool supportsSpecialFlash = true;
    // SupportsFlashFilesOnDisc: from format version 7 on every area exchange
    // runs a second time for the global items, with the global flash file
    // selected (true: select it, remembering the current file; false: the
    // remembered file again). False when the selection failed.
    bool flashFilesOnDisc = false;
    std::function<bool(bool global)> selectGlobalFlashFile;
};

// Largest area the library accepts from a scanner whose stored format is
// newer than it knows (the emulator's and the scanner's data phase limit).
inline constexpr uint32_t kMaxAreaBytes = 16u * 1024u * 1024u;

class CSpecialFlashAreas {
public:
    CSpecialFlashAreas(CSpecialFlashTransfer& transfer, ISFSerializer& serializer, SFModel model);

    CSpecialFlashTransfer& Transfer() { return m_transfer; }
    ISFSerializer& Serializer() { return m_serializer; }
    const SFModel& Model() const { return m_model; }
    int Version() const { return m_version; }
    void SetVersion(int v) { m_version = v; }
    bool Newer() const { return m_newer; }
    void SetNewer(bool n) { m_newer = n; }

    void SetSpecialFlashTimeStamp(int area, const char* text);
    const TimeStamp& GetCachedSpecialFlashTimeStamp(int area) const;

    int DetermineNrSF(int& count);
    // The whole header table, validated (36 x count + 1 bytes); empty when the
    // scanner stores none.
    int ReadHeaderTable(std::vector<uint8_t>& table);
    int ReadSFHeader(int area, SFHeaderSlot& slot);
    int WriteSFHeader(int area, const std::string& timeStamp, uint32_t size, int64_t checksum);
    int WriteListOfSFHeader(std::span<const SlotUpdate> updates);

    // Largest size accepted for an area (model's version-7 size, or the data
    // phase limit for a newer format or a model without sizes).
    uint32_t MaxAreaSize(int area) const;

    int ReadWriteSpecialFlash(bool read, int area, const std::string& timeStamp, int dataIndex);
    int ReadSpecialFlashArea(int area, const std::string& timeStamp, int dataIndex);
    int WriteSpecialFlashArea(int area, const std::string& timeStamp, int dataIndex);
    int ReadSpecialFlashAreaLocked(int area, const std::string& timeStamp, int dataIndex);
    // A null time stamp makes one from the local time.
    int WriteSpecialFlashLocked(int area, const char* timeStamp, int dataIndex);

    int EraseLockedSpecialFlash(int area);
    int EraseLockedListOfSpecialFlash(const std::array<uint8_t, kAreaCount>& selection);
    int EraseSpecialFlash(int area);
    int EraseListOfSpecialFlash(const std::array<uint8_t, kAreaCount>& selection);

private:
    // The table of `count` slots (36 x count + 1 bytes), validated.
    int ReadHeaderTableOf(int count, std::vector<uint8_t>& table);
    int Exchange(bool read, int area, const std::string& timeStamp, int dataIndex, bool globalOnly);
    void Log(const std::string& text, bool error = false) { m_transfer.Log(text, error); }

    CSpecialFlashTransfer& m_transfer;
    ISFSerializer& m_serializer;
    SFModel m_model;
    int m_version = kNewestVersion;
    bool m_newer = false;
    std::array<TimeStamp, kCachedAreas> m_cache;
};

}  // namespace qln::lowlevel::sf
