// The failed-transfer data collector lives with the library's core, where
// the command trace keeps its ring of image buffers in it too.
#pragma once
#include "core/transfer_collector.h"

namespace qln::lowlevel::diag {
using ::qln::lowlevel::CTransferDataCollector;
}  // namespace qln::lowlevel::diag
