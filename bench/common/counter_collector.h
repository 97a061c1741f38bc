#pragma once
// The console's report, keeping one counter of every run by the run's name, so a
// program can print its ratios over its baselines once every run is done.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace benchtools {

class CounterCollector : public benchmark::ConsoleReporter {
public:
    explicit CounterCollector(std::string counter) : counter_(std::move(counter)) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            const auto it = run.counters.find(counter_);
            if (it != run.counters.end())
                values_[run.benchmark_name()] = double(it->second);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The counter of the run named name; 0 when it did not run.
    double value(const std::string &name) const {
        const auto it = values_.find(name);
        return it == values_.end() ? 0.0 : it->second;
    }

    // value(a) / value(b); 0 when either did not run.
    double ratio(const std::string &a, const std::string &b) const {
        return value(a) > 0 && value(b) > 0 ? value(a) / value(b) : 0.0;
    }

private:
    std::string counter_;
    std::map<std::string, double> values_;
};

} // namespace benchtools
