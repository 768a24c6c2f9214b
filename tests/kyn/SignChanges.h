#pragma once

#include <cmath>
#include <vector>

namespace kyn_test {

// Times at which a sampled value changes sign, by linear interpolation between the samples.
struct SignChanges {
    double last = std::nan(""), lastTime = 0;
    std::vector<double> times;
    void add(double t, double v)
    {
        if ((last < 0 && v >= 0) || (last > 0 && v <= 0))
            times.push_back(lastTime + last / (last - v) * (t - lastTime));
        last = v;
        lastTime = t;
    }
    // The period of an oscillation from its crossings (two a period); 0 with fewer than three.
    double period() const { return times.size() < 3 ? 0 : 2 * (times.back() - times.front()) / double(times.size() - 1); }
};

}  // namespace kyn_test
