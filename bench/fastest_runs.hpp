// Shared by the benchmarks that report ratios: repetitions run interleaved, and each
// benchmark's fastest repetition is kept, since other work on the machine only adds time.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace moxtel::bench {

class FastestRunReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            const double t = run.GetAdjustedCPUTime();
            const auto it = fastest_.find(name);
            if (it == fastest_.end() || t < it->second) fastest_[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Time of `name` (with "/args" when it has arguments) over time of `base`; 0 when either
    // did not run.
    [[nodiscard]] double ratio(const std::string& name, const std::string& base) const {
        const auto a = fastest_.find(name), b = fastest_.find(base);
        if (a == fastest_.end() || b == fastest_.end() || b->second == 0) return 0;
        return a->second / b->second;
    }

    // The fastest repetition's CPU time of `name`, in its time unit; 0 when it did not run.
    [[nodiscard]] double fastest(const std::string& name) const {
        const auto it = fastest_.find(name);
        return it == fastest_.end() ? 0 : it->second;
    }

  private:
    std::map<std::string, double> fastest_;
};

// Initialises Google Benchmark with the repetitions interleaved, so a busy moment hits both
// sides of a ratio alike. Returns false for arguments it does not know.
inline bool initialize_interleaved(int& argc, char**& argv, std::vector<char*>& storage) {
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    storage.assign(argv, argv + argc);
    storage.insert(storage.begin() + 1, interleave);
    argc = static_cast<int>(storage.size());
    argv = storage.data();
    benchmark::Initialize(&argc, argv);
    return !benchmark::ReportUnrecognizedArguments(argc, argv);
}

}  // namespace moxtel::bench
