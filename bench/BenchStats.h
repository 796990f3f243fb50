// Statistics shared by the benchmarks.
#pragma once

#include <algorithm>
#include <vector>

namespace bench {

// The median of the timings (of an even count, the upper of the middle two).
inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace bench
