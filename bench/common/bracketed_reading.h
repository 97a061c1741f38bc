#pragma once
// A real tool's reading taken before and after each run on a machine whose speed drifts:
// a run's figure is over the mean of the two, and the reading after one run is the
// reading before the next.
#include <algorithm>

namespace benchtools {

class BracketedReading {
public:
    // The first run's reading before; 0 when the tool gave none.
    void start(double first) { last_ = first; }
    double last() const { return last_; }
    // The mean of the last reading and the one after this run (0 when the tool gave
    // none: then the one that is there), which becomes the next run's reading before.
    double around(double after) {
        const double before = last_;
        if (after > 0)
            last_ = after;
        return before > 0 && after > 0 ? (before + after) / 2 : std::max(before, after);
    }

private:
    double last_ = 0;
};

} // namespace benchtools
