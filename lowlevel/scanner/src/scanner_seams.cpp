/*
 * Answers scanner list requests from the table as it stands, without looking for devices. A
 * rebuild just reports how many records are in use, and a recovery always ends in
 * kScanConnectionLost.
 */
#include "scanner/scanner_seams.h"

#include "scanner/scanner_results.h"

namespace qln::lowlevel {

int CNullScannerListSource::RebuildScannerList(CScannerTable& table) {
    return table.Count();
}

int CNullScannerListSource::RecoverScannerList(CScannerTable&, int) {
    return kScanConnectionLost;
}

int CNullScannerListSource::GetNextScanner(CScannerTable& table, int& index, int& isOpen, int first) {
    // Feeding the returned index back in walks the table: 3, if in range, resumes at 4. After the
    // last index the loop does not run, and index and isOpen keep their values.
    int i = (first == 1 || index < kFirstScannerIndex || index > kLastScannerIndex) ? kFirstScannerIndex : index + 1;
    for (; i <= kLastScannerIndex; ++i) {
        if (table[i].type.load() != kRecordEmpty) {
            index = i;
            isOpen = table[i].openFlag.load() ? 1 : 0;
            return kScanOk;
        }
    }
    return kScanNoScanner;
}

int CNullScannerListSource::GetScannerInfo(CScannerTable& table, int index, int& info1, int& info2, int& isOpen) {
    ScannerRecord* r = table.Find(index);
    if (!r || r->type.load() == kRecordEmpty)
        return kScanUnknownHandle;
    info1 = r->type.load();
    info2 = 0;
    isOpen = r->openFlag.load() ? 1 : 0;
    return kScanOk;
}

}  // namespace qln::lowlevel
