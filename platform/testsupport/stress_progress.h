// Progress of a stress or kill test: one line to stderr each time another
// tenth of its work is done, with the time it has taken so far. On a busy
// machine such a test runs for minutes; its output then shows how far it got
// and how fast it went, also when it fails or the runner stops it.
#pragma once
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

namespace plat::testing {

class StressProgress {
public:
    // `total` units of work (kills, rounds, milliseconds ...), named `unit`.
    StressProgress(std::string test, long long total, std::string unit)
        : m_test(std::move(test)), m_unit(std::move(unit)), m_total(total), m_start(std::chrono::steady_clock::now()) {
        std::fprintf(stderr, "%s: starting, %lld %s\n", m_test.c_str(), m_total, m_unit.c_str());
        std::fflush(stderr);
    }

    // `done` of the total units are finished; prints when that reaches
    // another tenth. `detail` is added to the line.
    void Done(long long done, const std::string& detail = {}) {
        if (m_total <= 0)
            return;
        const long long tenth = (done >= m_total ? m_total : done) * 10 / m_total;
        if (tenth <= m_printed)
            return;
        m_printed = tenth;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        std::fprintf(stderr, "%s: %lld/%lld %s after %.1f s%s%s\n", m_test.c_str(), done, m_total, m_unit.c_str(),
                     seconds, detail.empty() ? "" : ", ", detail.c_str());
        std::fflush(stderr);
    }

private:
    std::string m_test;
    std::string m_unit;
    long long m_total;
    long long m_printed = 0;
    std::chrono::steady_clock::time_point m_start;
};

}  // namespace plat::testing
