/*
 * Gathers the figures of a closed cycle for the run record: the operation code, whether the cycle
 * solved its equations, the solution figures, the weight sums by kind, and each refined
 * parameter's value before and after with its shift and standard deviation.
 * note_cycle_start_values must run after cycle control builds the refined list and before any
 * shift; gather_cycle_figures then reports those kept values as "before" only while run.cycle is
 * still the cycle that noted them, and otherwise reports the current value twice.
 */
#include "driver/cycle_figures.h"

#include <algorithm>
#include <cmath>

#include "common/capacities.h"
#include "common/constants.h"
#include "common/control.h"
#include "common/cycle.h"
#include "common/model.h"
#include "common/params.h"
#include "geometry/coords.h"
#include "lsq/eigen.h"
#include "lsq/solve_state.h"
#include "lsq/weights.h"

namespace sarvoke {

namespace {

// Values of refined-list entries 1..nstart in internal units, as cycle
// start_cycle started; sized once.
double start_value[cap::VPAR + 1];
// Count of entries kept in start_value; entries past it read their current value when gathered.
int nstart = 0;
// The cycle the kept values belong to; -1 matches no cycle, so nothing kept is used after a reset.
int start_cycle = -1;

// The refined list runs thetas first (1..NTHREF), then taus, then others, so k alone picks the
// table that holds entry k.
double internal_value(int k) {
  const int n = params.refined[k].number;
  if (k <= params.NTHREF) return model.atom[n].theta;
  if (k <= params.NTHREF + params.NTAREF) return model.atom[n].tau;
  return params.other[n].value;
}

}  // namespace

void note_cycle_start_values() {
  start_cycle = run.cycle;
  // The clamp keeps the copy inside start_value; a list longer than cap::VPAR keeps only its first
  // entries.
  nstart = std::clamp(params.NVPAR, 0, cap::VPAR);
  for (int k = 1; k <= nstart; ++k) start_value[k] = internal_value(k);
}

void reset_cycle_start_values() {
  nstart = 0;
  start_cycle = -1;
}

CycleFigures gather_cycle_figures() {
  static const char* const OPERATION[11] = {"",   "CY", "CO", "SF", "RE", "CX",
                                            "ZZ", "CL", "PU", "DU", "ST"};
  static const char* const WEIGHT_KIND[7] = {"",        "restraints", "elastic", "bragg",
                                             "continuous", "contacts", "overall"};
  CycleFigures f;
  const int op = CycleState.operation;
  f.operation = op >= 1 && op <= 10 ? OPERATION[op] : "";
  // The shift scaler is set only by a cycle that solved its equations.
  f.solved = CycleResults.real[8] > 0.0;
  if (f.solved) {
    f.goodliness = eigen_state.check.goodliness;
    f.eigenvalues_filtered = SolveState.filtered;
    f.filter = SolutionSettings.filter;
    f.mean_shift = SolveState.mean_shift;
  }
  for (int k = WA_RESTRAINTS; k <= WA_OVERALL; ++k)
    f.weights.push_back({WEIGHT_KIND[k], WeightAnalysis.sum[k], WeightAnalysis.count[k],
                         WeightAnalysis.mean(k)});
  const CovarianceSource& vcv = covarianceSource();
  const int nang = params.NTHREF + params.NTAREF;
  for (int k = 1; k <= params.NVPAR; ++k) {
    ParameterFigures p;
    const int n = params.refined[k].number;
    p.number = n;
    double factor = RTOD;
    if (k <= nang) {
      p.kind = k <= params.NTHREF ? "theta" : "tau";
      p.name = model.atom[n].name;
    } else {
      p.kind = "other";
      p.name = params.other[n].name;
      factor = params.other[n].factor;
    }
    p.value_after = internal_value(k) * factor;
    const bool kept = start_cycle == run.cycle && k <= nstart;
    p.value_before = (kept ? start_value[k] : internal_value(k)) * factor;
    if (f.solved) {
      p.solved = true;
      p.shift = eigen_state.shift[k - 1] * factor;
      if (vcv.c != nullptr && k <= vcv.n) {
        // Diagonal element (k-1, k-1) of a matrix with leading dimension ld; a negative diagonal
        // gives no standard deviation rather than a NaN from sqrt.
        const double c = vcv.c[static_cast<long>(k - 1) * vcv.ld + (k - 1)];
        p.has_sd = c >= 0.0;
        // The absolute value of factor is used because an other's factor may be negative, while a
        // standard deviation must not be.
        if (p.has_sd) p.sd = std::sqrt(c * vcv.scale) * std::fabs(factor);
      }
    }
    f.parameters.push_back(p);
  }
  return f;
}

}  // namespace sarvoke
