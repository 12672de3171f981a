#pragma once
// Weight analysis of a cycle: per category the sum of weighted squared
// differences and the number of data, filled by the contributors while they
// add to the normal equations and reported by solve.
#include <array>

namespace sarvoke {

enum WeightCategory : int {
    WA_RESTRAINTS = 1,  // restraints and model-fitting data
    WA_ELASTIC = 2,     // elastically bound parameters
    WA_BRAGG = 3,
    WA_CONTINUOUS = 4,
    WA_CONTACTS = 5,
    WA_OVERALL = 6      // all of them; its count is the number of data
};

struct WeightAnalysisTable {
    std::array<double, 7> sum{};  // sum[1..6]
    std::array<int, 7> count{};   // count[1..6]
    // Atoms of the contact atom list when the contact phase ran in this
    // cycle (0 when it did not): the pairs they could have formed beyond
    // those applied count towards the modified data total.
    int contact_atoms = 0;
    void clear() {
        sum.fill(0.0);
        count.fill(0);
        contact_atoms = 0;
    }
    // Mean w*D^2 of a category (0 without data).
    double mean(int k) const { return count[k] > 0 ? sum[k] / count[k] : 0.0; }
};

extern WeightAnalysisTable WeightAnalysis;

}  // namespace sarvoke
