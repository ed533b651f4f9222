#pragma once
// Console reporter that also keeps one figure of every benchmark (a counter
// such as "items_per_second", or the CPU time per operation when no counter
// is named), so that a benchmark program can print ratios of two runs at the
// end.
//
// With --benchmark_repetitions=N the kept figure is the median of the N
// repetitions, not the last one: on a shared machine a single slow or fast
// repetition must not decide a ratio. Rate counters ("items_per_second",
// "bytes_per_second") are counted against CPU time by the library, and the
// time kept without a counter is CPU time as well, so that other processes
// competing for the processors move the figures as little as possible.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace kelo_bench {

// The median of the figures (the mean of the middle two for an even
// count), or 0 when there are none.
inline double medianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The processor time of the calling thread, in milliseconds.
inline double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // counter: the counter to keep; empty keeps the CPU time per operation,
    // kRealTime the wall-clock time per operation (for work done on other
    // threads than the benchmark's own).
    static constexpr const char* kRealTime = "@real_time";

    explicit RatioReporter(std::string counter = "items_per_second") : counter_(std::move(counter)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.run_name.str();
            if (run.iterations > 0)
                realSamples_[name].push_back(run.GetAdjustedRealTime());
            if (counter_.empty() || counter_ == kRealTime) {
                if (run.iterations > 0)
                    samples_[name].push_back(counter_.empty() ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime());
                continue;
            }
            const auto it = run.counters.find(counter_);
            if (it != run.counters.end())
                samples_[name].push_back(it->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median of the kept figures of a benchmark over its repetitions
    // (the mean of the middle two for an even count), or 0 when it did not
    // run. The name is the benchmark's name without the repetition suffix.
    double figure(const std::string& name) const { return median(samples_, name); }

    // The median wall-clock time per operation of a benchmark, whatever
    // figure the reporter keeps (for a program that times most of its
    // benchmarks on the processor and one by the clock).
    double realTime(const std::string& name) const { return median(realSamples_, name); }

    // How many repetitions the figure of a benchmark is the median of.
    std::size_t repetitions(const std::string& name) const
    {
        const auto it = samples_.find(name);
        return it == samples_.end() ? 0 : it->second.size();
    }

    // figure(a) / figure(b), or 0 when either is missing.
    double ratio(const std::string& a, const std::string& b) const
    {
        const double fa = figure(a), fb = figure(b);
        return fa > 0 && fb > 0 ? fa / fb : 0.0;
    }

private:
    using Samples = std::map<std::string, std::vector<double>>;

    static double median(const Samples& samples, const std::string& name)
    {
        const auto it = samples.find(name);
        return it == samples.end() ? 0.0 : medianOf(it->second);
    }

    std::string counter_;
    Samples samples_, realSamples_;
};

} // namespace kelo_bench
