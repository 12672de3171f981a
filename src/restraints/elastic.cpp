// Elastically bound parameters: each bound parameter is pulled towards its
// bound value by an observation of its own, a unit derivative with the
// elastic weight, added straight to its diagonal element and Rhs entry.
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/constants.h"
#include "common/control.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
#include "common/xray.h"
#include "cycle/stepping.h"
#include "io/listing.h"
#include "lsq/normal.h"
#include "restraints/restraints.h"

namespace sarvoke {

namespace {

// Adds the weight to the diagonal (unless a stepping table is being
// evaluated) and w d to the Rhs entry of list entry k.
void add_elastic(int k, double wt, double d, bool target) {
  if (k < 1 || k > normal_system.NVPAR) return;
  if (Stepping.step_fn_a == 0) normal_system.at(k, k) += wt;
  if (target) normal_system.rhs[k - 1] += wt * d;
}

}  // namespace

void elastic() {
  const bool el = ctl[KW_EL] != 0;
  const double ew = xray.elastic_weight;
  RestraintSums& s = restraint_sums;
  if (el) {
    int keep = 6;
    pagctl(4, keep, "elastic", 3);
    lst("");
    lst("-Elastically Bound Parameters");
    heading(1, {" Parameter" + blanks(14) + "Current    Bound      Diff" + "     W*D**2"});
  }

  // Thetas, then taus.
  const int nang = params.NTHREF + params.NTAREF;
  for (int k = 1; k <= nang; ++k) {
    const bool theta = k <= params.NTHREF;
    if (theta ? params.NTHEL == 0 : params.NTAEL == 0) continue;
    const int g = std::abs(params.refined[k].elastic);
    if (g == 0 || g > cap::EPAR) continue;
    const int atom = params.refined[k].number;
    const double current = theta ? model.atom[atom].theta : model.atom[atom].tau;
    ElasticRow& e = params.elastic[g];
    const double wt = ew * e.weight;
    if (e.bound < -TWOPI) e.bound = current;
    const bool target = e.bound <= TWOPI;
    const double d = target ? wrap_angle(e.bound - current) : 0.0;
    add_elastic(k, wt, d, target);
    const double wdd = wt * d * d;
    s.elastic += wdd;
    if (el) {
      pagctl(5, "elastic", 1);
      lst(" " + std::string(theta ? "Theta" : "Tau  ") + "(" + fI(atom, 3) + ")" + blanks(9) +
          fF(current * RTOD, 10, 3) + fF(e.bound * RTOD, 10, 3) + fF(d * RTOD, 10, 3) +
          fES(wdd, 11, 2));
    }
  }

  // Others.
  if (params.NOTEL == 0) return;
  for (int k = nang + 1; k <= params.NVPAR; ++k) {
    const int g = std::abs(params.refined[k].elastic);
    if (g == 0 || g > cap::EPAR) continue;
    const int n = params.refined[k].number;
    const OtherRow& o = params.other[n];
    ElasticRow& e = params.elastic[g];
    const double wt = ew * e.weight;
    const double f = o.factor;
    if (f * e.bound < -360.0) e.bound = o.value;
    const bool target = f * e.bound <= 360.0;
    const double d = target ? e.bound - o.value : 0.0;
    add_elastic(k, wt, d, target);
    const double wdd = wt * d * d;
    s.elastic += wdd;
    if (el) {
      std::string name = o.name;
      name.resize(4, ' ');
      pagctl(5, "elastic", 1);
      lst(" Other(" + fI(n, 3) + ")  " + name + "(" + fI(o.owner, 2) + ")" + fF(f * o.value, 10, 4) +
          fF(f * e.bound, 10, 4) + fF(f * d, 10, 4) + fES(wdd, 10, 2));
    }
  }
}

}  // namespace sarvoke
