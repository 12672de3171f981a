#include "driver/cycle_figures.h"

#include <cmath>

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
    if (k <= params.NTHREF) {
      p.kind = "theta";
      p.value = model.atom[n].theta * RTOD;
    } else if (k <= nang) {
      p.kind = "tau";
      p.value = model.atom[n].tau * RTOD;
    } else {
      p.kind = "other";
      p.name = params.other[n].name;
      factor = params.other[n].factor;
      p.value = params.other[n].value * factor;
    }
    if (f.solved) {
      p.solved = true;
      p.shift = eigen_state.shift[k - 1] * factor;
      if (vcv.c != nullptr && k <= vcv.n) {
        const double c = vcv.c[static_cast<long>(k - 1) * vcv.ld + (k - 1)];
        p.has_sd = c >= 0.0;
        if (p.has_sd) p.sd = std::sqrt(c * vcv.scale) * std::fabs(factor);
      }
    }
    f.parameters.push_back(p);
  }
  return f;
}

}  // namespace sarvoke
