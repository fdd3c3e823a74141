// The serialisation of the pipeline's scanner data model into the areas of
// the special flash and back (`ReadWriteData`): per area the calibration
// items in a fixed order, walked over every mode of the data set, in
// versioned sections with a checksum after each. The same format is used by
// the scanner's special flash, the flash files on disc and the field log.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "data/scanner_data_col.h"
#include "specialflash/sf_area.h"

namespace qln::lowlevel::pipedriver {

struct SerializerConditions {
    int lgoType = 0;            // CConfMgr::GetLGOType
    bool pixelMgtInFW = false;  // CConfMgr::PixelMgtIsDoneInFW
    bool tableScanner = false;  // CConfMgr::IsTableScanner
};

class CScannerDataSerializer final : public sf::ISFSerializer {
public:
    // `version`: the record's special-flash version (negative: not known).
    CScannerDataSerializer(pipral::IScannerDataCol& collection, SerializerConditions conditions,
                           std::function<int()> version);

    // The pipeline's own log (CPipral::Log): a text, or a text with a value.
    struct PipelineLog {
        std::function<void(const std::string& text)> text;
        std::function<void(const char* text, int value)> value;
    };
    void SetPipelineLog(PipelineLog log) { m_pipeLog = std::move(log); }

    void SetLightCycle(uint8_t mode, uint8_t lampPosition) {
        m_lightCycleMode = mode;
        m_lampPosition = lampPosition;
    }

    int ReadWriteData(bool read, int area, bool sizeOnly, std::span<uint8_t> data, int& cursor, sf::Checksums& checksums,
                      bool globalOnly, int cycle) override;
    // Whether the model would take the area's values at data[cursor...]
    // (0), without handing any of them to it; the cursor moves past the area.
    int CheckData(int area, std::span<uint8_t> data, int& cursor, bool globalOnly, int cycle);
    int SetDefaults(int area) override;
    int SetDefaultsOfCycle(int cycle, int area) override;
    bool PerResolutionYScaling() override;
    void SetYScalingFromScanner(std::span<const int32_t> factors) override;

private:
    int Pass(bool read, int area, bool sizeOnly, std::span<uint8_t> data, int& cursor, sf::Checksums& checksums, bool globalOnly,
             int cycle, bool checkOnly = false);

    pipral::IScannerDataCol& m_col;
    SerializerConditions m_conditions;
    std::function<int()> m_version;
    PipelineLog m_pipeLog;
    uint8_t m_lightCycleMode = 0;
    uint8_t m_lampPosition = 0;
};

}  // namespace qln::lowlevel::pipedriver
