// CScanner: the calculation list of buffer 225 and the scan options 0 and 9
// (items of buffer 235).
#include <string>

#include "Sharedstate/Logger.h"
#include "ScannerInternal.h"
#include "scanner/CScanner.h"

using namespace scannerimpl;

namespace {

// Switches the scanner's calculations on and off by packing a list of flags into two bytes and
// writing them to the device. ListOf builds the lists used here, and they go out through
// EnableCalculations, which demands m_bCalculationsInitialised and then clears it, so the flag
// must be set anew for every write. Scan options travel separately, as three-byte items. The
// leaving-program path without an argument combines both and ends with an adjustment.
constexpr int kCalculationBuffer = 225;
constexpr int kItemBuffer = 235;

// The log text indexes these names and the flags with the same i, so their order must follow
// AddList's indices.
constexpr const char* kEntryNames[AddList::kCount] = {"eSSTC", "eBPI", "eLGO", "eRS",  "eCORR", "unused",
                                                       "eLS",   "eBCO", "eLIN", "eCSC", "ePGO"};

// Thrown as a const char*, so a handler has to catch that type and not std::exception.
constexpr char kWithoutInit[] = "ERROR: EnableCalculations() was called without InitCalculations()!";

// Where a list write comes from, for the log.
std::string Caller(const char* operation, int line)
{
    return std::string(operation) + " (" + __FILE__ + " line " + std::to_string(line) + ")";
}

// eLS and eLIN are on and eUnused is off whatever the arguments; the first switch drives eBPI, eRS
// and eCORR together.
AddList ListOf(bool sstcToCorr, bool lgo, bool bcoCscPgo, bool sstc)
{
    AddList list;
    list.entry[AddList::eSSTC] = sstc;
    list.entry[AddList::eBPI] = sstcToCorr;
    list.entry[AddList::eLGO] = lgo;
    list.entry[AddList::eRS] = sstcToCorr;
    list.entry[AddList::eCORR] = sstcToCorr;
    list.entry[AddList::eUnused] = false;
    list.entry[AddList::eLS] = true;
    list.entry[AddList::eBCO] = bcoCscPgo;
    list.entry[AddList::eLIN] = true;
    list.entry[AddList::eCSC] = bcoCscPgo;
    list.entry[AddList::ePGO] = bcoCscPgo;
    return list;
}

}  // namespace

void CScanner::InitCalculations(AddList* list)
{
    *list = ListOf(false, false, true, false);
    m_bCalculationsInitialised = true;
}

int CScanner::EnableCalculations(const AddList* list, const std::string& caller)
{
    std::string text;
    for (int i = 0; i < AddList::kCount; ++i) {
        if (i > 0)
            text += ", ";
        text += kEntryNames[i];
        text += "(" + std::to_string(i) + "):";
        text += list->entry[i] ? "1" : "0";
    }
    Log_Msg("CScanner::EnableCalculations called from " + caller);
    Log_Msg("  with AddList: " + text);
    if (!m_bCalculationsInitialised) {
        Log_Msg(kWithoutInit);
        throw kWithoutInit;
    }
    // Cleared before the write, so even a failed write uses up the initialisation.
    m_bCalculationsInitialised = false;
    // Entry i becomes bit i % 8 of byte i / 8: entry 10 sets 0x04 in the second byte.
    // GetEnabledCalculations unpacks by the same formula.
    uint8_t area[2] = {};
    for (int i = 0; i < AddList::kCount; ++i)
        if (list->entry[i])
            area[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    return Rule(ScanFwd_WriteBuffer(m_hScanner, area, 1, kCalculationBuffer, 0, 2));
}

int CScanner::GetEnabledCalculations(AddList* list)
{
    uint8_t area[2] = {};
    if (Rule(ScanFwd_ReadBuffer(m_hScanner, area, 1, kCalculationBuffer, 0, 2)) != 0)
        return m_ErrorNo;
    for (int i = 0; i < AddList::kCount; ++i)
        list->entry[i] = (area[i / 8] >> (i % 8) & 1) != 0;
    return m_ErrorNo;
}

int CScanner::EnableAllCalculations(bool on)
{
    const AddList list = ListOf(false, on, on, on);
    // The list comes straight from ListOf, so the flag is set here; otherwise EnableCalculations
    // would throw.
    m_bCalculationsInitialised = true;
    if (EnableCalculations(&list, Caller("CScanner::EnableAllCalculations", __LINE__)) == 0)
        WriteScanOption9(0);
    return m_ErrorNo;
}

// The steps run in order, and each needs the one before to have returned 0. As nothing is
// returned, callers find the adjustment's result in m_ErrorNo.
void CScanner::EnableAllCalculations_LeavingProgram()
{
    const AddList list = ListOf(true, true, true, true);
    m_bCalculationsInitialised = true;
    if (EnableCalculations(&list, Caller("CScanner::EnableAllCalculations_LeavingProgram", __LINE__)) != 0)
        return;
    const uint8_t option0[3] = {0, 0, 1};
    if (WriteItem235(option0, 3) != 0)
        return;
    if (WriteScanOption9(1) != 0)
        return;
    m_ErrorNo = m_Adjust.AdjustAndStitch(AdjustWait);
}

// Sends the list only, with no options and no adjustment; eBCO, eCSC and ePGO stay on even for
// false.
int CScanner::EnableAllCalculations_LeavingProgram(bool on)
{
    const AddList list = ListOf(on, on, true, on);
    m_bCalculationsInitialised = true;
    return EnableCalculations(&list, Caller("CScanner::EnableAllCalculations_LeavingProgram", __LINE__));
}

int CScanner::WriteItem235(const uint8_t* area, int length)
{
    return Rule(ScanFwd_WriteBuffer(m_hScanner, const_cast<uint8_t*>(area), 1, kItemBuffer, 0, length));
}

int CScanner::WriteScanOption9(unsigned char value)
{
    // Byte 1 is the option number and byte 2 its value, the byte that the read methods test.
    const uint8_t area[3] = {0, 9, value};
    return WriteItem235(area, 3);
}

// A failed read leaves the value untouched, so the caller should set it beforehand.
int CScanner::ReadScanOption9(bool* value)
{
    uint8_t area[3] = {};
    if (ReadItem235(area, 9, 3) == 0)
        *value = area[2] != 0;
    return m_ErrorNo;
}

int CScanner::ReadScanOption0(bool* value)
{
    uint8_t area[3] = {};
    if (ReadItem235(area, 0, 3) == 0)
        *value = area[2] != 0;
    return m_ErrorNo;
}
