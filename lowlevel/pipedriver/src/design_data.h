// Describing a pipeline scanner to its pipeline: the design data read from the
// inquiry pages and READ BUFFER areas (or taken from the model's manager), the
// set-up after the pipeline's Init and the model's calculations.
#pragma once
#include <cstdint>

#include "api/pipeline_driver.h"

namespace qln::lowlevel::pipedriver::design {

int ReadScannerDesignData(int localScanner, api::InquiryPages& pages);
int ConfigurePipral(int localScanner, const uint8_t* c1, const uint8_t* c4);
int SetCalcInPipral(int localScanner);
// The area layout of every mode read again (design start and stop, stitch
// values and limits) for the models whose line gain/offset needs it (types 1
// and 3); 0 when there is nothing to read. The applied mode stays.
int RereadAreaLayout(int localScanner);

}  // namespace qln::lowlevel::pipedriver::design
