// A stage that does nothing, to stand in front of a writer.
#pragma once
#include "pipeline/calc/calculation.h"

class CStandInForWriter : public CCalculation {
public:
    explicit CStandInForWriter(CLog* log) : CCalculation(log) { m_Type = 8; }
    std::string StateLabel() override { return "CStandInForWriter:"; }
    void IndividualInit(bool) override {}
    int IndividualSetupForScan(pipral::CLineMask*) override { return 0; }
    int IndividualQuickSetupForScan() override { return 0; }
    void Notify(int) override {}
    void IndividualSetBitModes() override {}
    bool IndividualProcessor(unsigned char*, bool, bool&) override { return false; }
};
