// The USB 3 check's data work for ten passes of 4 MiB (40 MiB): the pattern
// made once and every pass's read-back compared with it, against memcpy of
// the pattern and memcmp of every pass over the same bytes, one thread.
// Prints the median paired ratios of the comparison (goal: within 1.5 x of
// memcmp) and of the whole (fill and compare against memcpy and memcmp).
//
//   qln_bench_usb3_pattern [rounds]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "checkbench/checks/CheckUSB3.h"
#include "paired_timing.h"

int main(int argc, char** argv)
{
    using namespace qln::checkbench;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    constexpr int kPasses = 10;
    const std::size_t n = kUsb3PatternBytes;
    std::vector<uint8_t> pattern(n), reference(n), copy(n);
    // What the scanner sends back: the pattern, as every good pass reads it.
    std::vector<uint8_t> received(n);
    for (std::size_t i = 0; i < n; ++i) received[i] = reference[i] = Usb3PatternByte(i);

    std::size_t wrong = 0;
    int equal = 0;
    auto compareOurs = [&] {
        for (int p = 0; p < kPasses; ++p) wrong += CountPatternDifferences(received.data(), n, pattern.data());
    };
    auto compareRef = [&] {
        for (int p = 0; p < kPasses; ++p) equal += std::memcmp(received.data(), reference.data(), n) == 0;
    };
    auto wholeOurs = [&] {
        FillUsb3Pattern(pattern.data(), n);
        compareOurs();
    };
    auto wholeRef = [&] {
        std::memcpy(copy.data(), reference.data(), n);
        compareRef();
    };
    wholeOurs();
    if (wrong != 0 || pattern != reference) {
        std::printf("the pattern differs from the byte rule\n");
        return 1;
    }
    std::vector<double> compare, whole;
    for (int r = 0; r < rounds; ++r) {
        const auto [o, m] = qlnbench::TimePair(r, compareOurs, compareRef);
        compare.push_back(o / m);
        const auto [o2, m2] = qlnbench::TimePair(r, wholeOurs, wholeRef);
        whole.push_back(o2 / m2);
    }
    std::sort(compare.begin(), compare.end());
    std::sort(whole.begin(), whole.end());
    const double median = compare[compare.size() / 2];
    std::printf("%d passes of %zu bytes: compare / memcmp median %.3f (min %.3f, max %.3f); fill and compare / "
                "memcpy and memcmp median %.3f (min %.3f, max %.3f) over %d rounds (%zu wrong, %d equal)\n",
                kPasses, n, median, compare.front(), compare.back(), whole[whole.size() / 2], whole.front(),
                whole.back(), rounds, wrong, equal);
    std::printf("goal (compare within 1.5 x of memcmp): %s\n", median <= 1.5 ? "met" : "missed");
    return 0;
}
