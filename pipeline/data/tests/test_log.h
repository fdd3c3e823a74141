// A data-model log that keeps its lines, for tests that look for a message.
#pragma once
#include <string>
#include <vector>

#include "data/data_log.h"

class CCapturingLog : public pipral::CDataLog {
public:
    explicit CCapturingLog(int level = 5) { SetLevel(level); }
    void WriteLine(const std::string& text) override { lines.push_back(text); }
    bool Has(const std::string& part) const
    {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;
};

// Runs f and answers the message of the CDataError it raised ("" when none).
template <typename F>
std::string ErrorOf(F&& f)
{
    try {
        f();
    } catch (const pipral::CDataError& e) {
        return e.what();
    }
    return "";
}
