// A stand-in pipeline in the driver's scanner record: the tests of the
// driver's buffer rows put it, its data collection and a configuration
// manager where an open scanner has them, and clear record and scan state
// again afterwards.
#pragma once
#include <memory>

#include "api/api_state.h"
#include "api/pipeline_driver.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "pipeline/pipral.h"

namespace qln::lowlevel::pipedriver {

template <typename Manager>
void AttachStandIn(int record, CPipral& pipral, pipral::IScannerDataCol& col, const std::shared_ptr<Manager>& manager,
                   int cycleInstances) {
    ResetScanState(record);
    api::g_ScannerInfo[record] = api::ScannerPipelineRecord{};
    api::g_ScannerInfo[record].pSWScanner = &pipral;
    api::g_ScannerInfo[record].pScannerDataCol = &col;
    api::g_ScannerInfo[record].pConfMgr = manager;
    ScanStateOf(record).iNrCycleInstances = cycleInstances;
}

inline void DetachStandIn(int record) {
    ResetScanState(record);
    api::g_ScannerInfo[record] = api::ScannerPipelineRecord{};
}

}  // namespace qln::lowlevel::pipedriver
