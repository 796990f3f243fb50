// Statistics shared by the benchmarks.
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

namespace bench {

// The median of the timings (of an even count, the upper of the middle two).
inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The medians of two timings taken in turn, the shorter side first, over `rounds` rounds after one
// that warms both up, and the median of their ratios (longer over shorter).
struct InTurn {
    double longer = 0;
    double shorter = 0;
    double ratio = 0;
};

inline InTurn TimeInTurn(int rounds, const std::function<double()>& shorter, const std::function<double()>& longer)
{
    std::vector<double> l, s, ratios;
    for (int round = -1; round < rounds; ++round) {
        const double a = shorter();
        const double b = longer();
        if (round < 0)
            continue;
        s.push_back(a);
        l.push_back(b);
        ratios.push_back(b / a);
    }
    return {Median(l), Median(s), Median(ratios)};
}

} // namespace bench
