// Helpers the benchmark programs share.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// A new folder under /tmp named after `Stem`, for one benchmark's database files.
inline std::string TempDirectory(const char* Stem) {
    std::string pattern = std::string("/tmp/") + Stem + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a temporary folder");
    return name.data();
}

// The figures of an outside anchor (SQLite, or another path of the engine) by workload, so
// that an engine figure's ratio divides by the anchor's median, not by whichever of its runs
// came last: with --benchmark_repetitions the median row of a ratio is then the engine's
// median over the anchor's median, and a single run divides the two single figures. A
// benchmark without a fixed iteration count is first run briefly to size it; only the runs
// of the most iterations count. The anchor's benchmark runs before the engine's, in the
// order they are registered.
class AnchorFigures {
public:
    void Note(const std::string& Workload, double Figure, std::int64_t Iterations) {
        Runs& runs = runs_[Workload];
        if (Iterations > runs.iterations) {
            runs.iterations = Iterations;
            runs.figures.clear();
        }
        if (Iterations == runs.iterations) runs.figures.push_back(Figure);
    }
    // Figure over the anchor's median figure of Workload; 0 while the anchor has none.
    double RatioTo(const std::string& Workload, double Figure) const {
        auto it = runs_.find(Workload);
        if (it == runs_.end() || it->second.figures.empty()) return 0;
        std::vector<double> sorted = it->second.figures;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        return median > 0 ? Figure / median : 0;
    }

private:
    struct Runs {
        std::int64_t iterations = 0;
        std::vector<double> figures;
    };
    std::map<std::string, Runs> runs_;
};

inline AnchorFigures& Anchors() {
    static AnchorFigures anchors;
    return anchors;
}
