#pragma once
// Console reporter that also keeps one figure of every run (a counter such
// as "items_per_second", or the adjusted real time when no counter is named),
// so that a benchmark program can print ratios of two runs at the end.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kelo_bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // counter: the counter to keep; empty keeps the adjusted real time.
    explicit RatioReporter(std::string counter = "items_per_second") : counter_(std::move(counter)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            if (counter_.empty()) {
                if (run.iterations > 0)
                    figures_[run.benchmark_name()] = run.GetAdjustedRealTime();
                continue;
            }
            const auto it = run.counters.find(counter_);
            if (it != run.counters.end())
                figures_[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The kept figure of a run, or 0 when it did not run.
    double figure(const std::string& name) const
    {
        const auto it = figures_.find(name);
        return it == figures_.end() ? 0.0 : it->second;
    }

    // figure(a) / figure(b), or 0 when either is missing.
    double ratio(const std::string& a, const std::string& b) const
    {
        const double fa = figure(a), fb = figure(b);
        return fa > 0 && fb > 0 ? fa / fb : 0.0;
    }

private:
    std::string counter_;
    std::map<std::string, double> figures_;
};

} // namespace kelo_bench
