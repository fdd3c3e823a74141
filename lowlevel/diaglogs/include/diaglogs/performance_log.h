// The performance log of a data retrieval: the average data rate since the
// first data, as a text for the pipeline log, when [EXTRAS] LOG_PERFORMANCE
// of the pipeline ini is 1. Time comes from the platform clock.
#pragma once
#include <cstdint>
#include <string>

namespace qln::lowlevel::diag {

class CPerformanceLog {
public:
    void Begin(const std::string& name);
    // True when `text` was set.
    bool Update(uint64_t bytes, std::string& text);

    std::string sName;
    int32_t iState = 0;  // 0 off, 1 armed, 2 measuring
    double dStart = 0;
    double dLast = 0;
    uint64_t iTotal = 0;
};

}  // namespace qln::lowlevel::diag
