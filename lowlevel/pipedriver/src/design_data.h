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

}  // namespace qln::lowlevel::pipedriver::design
