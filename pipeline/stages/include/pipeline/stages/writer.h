// A pass-through stage that also writes the lines it sees into a TIFF file:
// the chain's TIFF output stage (48-bit lines, file and ICC profile from the
// scan's image parameters, camera overlaps cut out) or a dump writer for
// analysis (its own file in the pipeline ini file's folder).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/base/utilities.h"
#include "pipeline/calc/calculation.h"

class CTIFWriter;

class CCalcWriter : public CCalculation {
public:
    // Pixels of camera `cam` that overlap its left and right neighbour in the
    // current mode (the TIFF stage cuts them out).
    using tOverlapSource = std::function<void(int cam, int& left, int& right)>;

    CCalcWriter(int chainIndex, const char* name, const char* folder, CLog* log);
    ~CCalcWriter() override;

    int GetType() override { return m_bDump ? eWRI : m_Type; }
    std::string StateLabel() override { return "CCalcWriter:"; }
    void LogState() override;
    void IndividualSetBitModes() override;
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(pipral::CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    void Process(tBuffer* in) override;
    void Notify(int) override {}
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_8(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_16(unsigned char* data, bool& produce) override;

    void SetDump(bool dump) { m_bDump = dump; }
    void SetOneName(bool oneName) { m_bOneName = oneName; }
    void SetOverlapSource(tOverlapSource source) { m_overlaps = std::move(source); }
    bool IsDisabled() const { return m_bDisabled; }
    bool IsOpen() const { return m_pFileWriter != nullptr; }
    const std::string& FileName() const { return m_fileName; }
    int Width() const { return m_width; }

    // Moves the process-wide dump file number past every number that has
    // files in the ini folder.
    static void FindNextFileNumber();
    static int FileNumber();
    static void SetFileNumber(int n);

private:
    int OpenFile();
    int CloseFile();
    void WriteLine(const unsigned char* line, const char* variant);

    std::vector<int32_t> m_pixels, m_cutLeft, m_cutRight;
    bool m_bCutOverlap;
    bool m_bDisabled = false;
    std::unique_ptr<CTIFWriter> m_pFileWriter;
    bool m_bDump = false;
    std::string m_fileName;
    std::string m_name;
    std::string m_folder;
    int m_fileType = 2;
    int m_keep = 1, m_discard = 0;
    int m_keepCounter = 0, m_discardCounter = 0;
    bool m_keeping = true;
    bool m_bOneName = false;
    int m_chain;
    int m_width = 0;
    tOverlapSource m_overlaps;
};
