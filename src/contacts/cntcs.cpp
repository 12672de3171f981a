// The contact phase: builds the contact list when it is due and applies it
// to the current model as one-sided distance restraints (and attractions).
#include <algorithm>
#include <cmath>
#include <string>

#include "common/constants.h"
#include "common/contacts.h"
#include "common/control.h"
#include "common/cycle.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
#include "contacts/contacts.h"
#include "contacts/phase.h"
#include "contacts/tables.h"
#include "cycle/stepping.h"
#include "geometry/coords.h"
#include "io/listing.h"
#include "lsq/normal.h"
#include "lsq/weights.h"

namespace sarvoke {

namespace {

// Work arrays sized once for the largest refined list.
double g_dPs[3 * cap::VPAR], g_dPt[3 * cap::VPAR], g_D[cap::VPAR];

std::string aname(int i) {
  std::string n = i >= 1 && i <= model.NATOM ? model.atom[i].name : std::string();
  n.resize(4, ' ');
  return n;
}

void trace(const char* label) {
  if (!run.PhaseTrace) return;
  lst("");
  lst(blanks(5) + " Resource Usage: " + fA(label, 24));
  lst("");
}

std::string xyz(const double* P) { return fF(P[0], 9, 4) + fF(P[1], 9, 4) + fF(P[2], 9, 4); }

void build() {
  contact_create();
  trace("AFTER CONTAB");
  contact_search.counter = contact_search.refresh;
}

}  // namespace

void sourcePoint(int k, int i, int r, double* P) {
  moleculePoint(contact_search.image[k][1], i, r + 1, 1, P);
}

void targetPoint(int t, int i, int r, double* P) {
  const ContactImage& im = contact_search.target(t);
  moleculePoint(im[4], i, r + 1, 1, P);
  const double* O = model.cell.O.data();
  for (int c = 0; c < 3; ++c) P[c] += O[3 * c] * im[1] + O[3 * c + 1] * im[2] + O[3 * c + 2] * im[3];
}

void pointDerivatives(int m, int i, int r, double* out) {
  const int nv = params.NVPAR;
  double M[9];
  helixLinear(r + 1, 1, model.helix.twist, M);
  premultiply3(geom.transform[m].data() + MT_R, M);
  for (int k = 1; k <= nv; ++k) {
    double* o = out + 3 * (k - 1);
    const int q = derivSlot(k);
    if (q != 0) {
      const double* d = coordDeriv(q, i);
      o[0] = d[0];
      o[1] = d[1];
      o[2] = d[2];
      rotate3(M, o);
    } else {
      moleculeDerivative(m, i, r + 1, 1, k, o);
    }
  }
}

void contact_apply() {
  ContactSearchTables& S = contact_search;
  const ContactInputTables& in = contact_input;
  const int cd = ctl[KW_CD], cs = ctl[KW_CS];
  const int mode = run.RunMode;
  if (cs || cd) {
    pagctl(4, "conuse", 3);
    lst("");
    lst("-===  Contact List Application  ===");
  }
  CycleResults.integer[2] = S.n;
  WeightAnalysis.contact_atoms = S.NW;
  if (S.n == 0) {
    pagctl(4, "conuse", 3);
    lst("");
    warnpg(4);
    lst("-+++ CONTACT LIST EMPTY");
    // A rebuilt list that came out empty still ends the repeat of the
    // constraints and contacts (else the cycle would repeat for ever).
    if (mode == 5) run.RunMode = 0;
    return;
  }
  if (cd) {
    const std::string side = "Mol  Res  Atom" + blanks(7) + "X" + blanks(8) + "Y" + blanks(8) +
                             "Z" + blanks(6);
    heading(2, {" " + repeat('-', 14) + "  S o u r c e  " + repeat('-', 15) + "  " +
                    repeat('-', 14) + "  T a r g e t  " + repeat('-', 15),
                " " + side + side + " Dist Limit  Diff Mul W*D**2"});
  }
  const double m_print = in.min_diff / 100.0;
  const int nv = params.NVPAR;
  const bool fn101 = Stepping.step_fn_a == 101 || Stepping.step_fn_b == 101;
  const bool to_normal = mode == 0 || mode == 5;
  // Rows are added only in a cycle that builds the equations and only when
  // a varied parameter moves atoms.  Only then are derivatives formed and
  // the invariance test applied: the varied list of a contacts-only check
  // or of a stepping may be one left from an earlier block.
  const bool rows = to_normal && nv - geom.NSKIP > 0;
  double shortest = 1000.0, worst = 0.0, sum = 0.0;
  int applied = 0, invariants = 0;

  for (int n = 1; n <= S.n; ++n) {
    ContactRecord& c = S.list[n];
    if (c.mult == 0) {
      ++invariants;
      continue;
    }
    const int k = c.src, t = c.tgt, A = c.a, B = c.b;
    double Ps[3], Pt[3];
    sourcePoint(k, A, c.rs, Ps);
    targetPoint(t, B, c.rt, Pt);
    double d = std::sqrt((Ps[0] - Pt[0]) * (Ps[0] - Pt[0]) + (Ps[1] - Pt[1]) * (Ps[1] - Pt[1]) +
                         (Ps[2] - Pt[2]) * (Ps[2] - Pt[2]));
    // Line openings, built only for the lines printed.
    auto head = [&] { return " S" + fI(k, 2) + fI(c.rs, 4) + fI(A, 4) + "(" + aname(A) + ")"; };
    auto thead = [&] { return "T" + fI(t, 3) + fI(c.rt, 3) + fI(B, 4) + "(" + aname(B) + ")"; };
    const int tA = model.atom[A].type, tB = model.atom[B].type;
    const int pair = tA >= tB ? pair_index(tA, tB) : pair_index(tB, tA);
    double lambda = std::sqrt(S.lim2[pair]);
    if (d > S.L || d > lambda) {
      if (cd >= 2) {
        pagctl(5, "conuse", 1);
        lst(head() + xyz(Ps) + "  " + thead() + xyz(Pt) + fF(d, 7, 2) + fF(lambda, 6, 2));
      }
      continue;
    }
    double w = c.mult * S.pw[pair];
    char mark = ' ';
    bool angle_tested = false;
    int ang_type = 0, donor_is_src = 1, prc = 0;
    double Q[3] = {0, 0, 0}, theta = 0.0;
    if (S.attr.n > 0 && A <= model.NATOM) {
      for (int r = S.attr.first[A]; r < S.attr.first[A + 1]; ++r) {
        const int* rec = S.attr.rec.data() + ATT_W * r;
        if (!onPartnerList(in, rec[1], B)) continue;
        const int y = std::abs(rec[2]);
        const AttractionTypeRow& at = S.att[y];
        if (d < at.R1 || d > at.R2) break;
        if (at.Ang < 0.01) {
          lambda = at.D0;
          w = c.mult * at.W;
          mark = '*';
          break;
        }
        angle_tested = true;
        ang_type = y;
        donor_is_src = rec[2] > 0;
        const int donor = donor_is_src ? A : B;
        const double* X = donor_is_src ? Ps : Pt;
        const double* Y = donor_is_src ? Pt : Ps;
        prc = model.atom[donor].precursor;
        if (donor_is_src)
          sourcePoint(k, prc, c.rs, Q);
        else
          targetPoint(t, prc, c.rt, Q);
        const double qx = Q[0] - X[0], qy = Q[1] - X[1], qz = Q[2] - X[2];
        const double q = std::sqrt(qx * qx + qy * qy + qz * qz);
        const double den = q * d;
        double cosv = den > 0.0 ? ((Y[0] - X[0]) * qx + (Y[1] - X[1]) * qy + (Y[2] - X[2]) * qz) / den
                                : 1.0;
        cosv = std::clamp(cosv, -1.0, 1.0);
        theta = std::acos(cosv);
        if (at.Ang - at.Dev <= theta && theta <= at.Ang + at.Dev) {
          lambda = at.D0;
          w = c.mult * at.W;
          mark = '+';
          break;
        }
      }
    }
    const double delta = d - lambda;
    if (d < 0.001) d = 0.001;
    auto invariant = [&] {
      if (cd >= 2) {
        pagctl(5, "conuse", 1);
        lst(head() + blanks(29) + thead() + blanks(29) + "- Invariant -");
      }
      ++invariants;
    };
    if (w < 1e-10) {
      invariant();
      continue;
    }
    const double diff = -delta;
    const double wdd = w * delta * delta;
    auto contactLine = [&] {
      if (!cd || (cd == 1 && diff < m_print && mark == ' ')) return;
      pagctl(5, "conuse", angle_tested && mark != '*' ? 2 : 1);
      lst(head() + xyz(Ps) + "  " + thead() + xyz(Pt) + fF(d, 7, 2) + fF(lambda, 6, 2) + mark +
          fF(diff, 5, 2) + fI(c.mult, 3) + fES(wdd, 9, 2));
      if (angle_tested && mark != '*')
        lst("   ADI Type" + fI(ang_type, 3) + ", Donor on " + (donor_is_src ? "SRCE" : "TRGT") +
            ", Prcrsr is" + fI(prc, 4) + "(" + aname(prc) + ") at " + xyz(Q) + ", Angle is" +
            fF(theta * RTOD, 8, 2));
    };
    if (rows) {
      pointDerivatives(S.image[k][1], A, c.rs, g_dPs);
      pointDerivatives(S.target(t)[4], B, c.rt, g_dPt);
      distanceRow(Ps, Pt, g_dPs, g_dPt, nv, g_D);
      bool any = false;
      for (int j = 0; j < nv && !any; ++j) any = std::fabs(g_D[j]) > 0.00001;
      if (!any) {
        c.mult = 0;
        invariant();
        continue;
      }
      addobs(w, -delta, g_D);
    }
    worst = std::max(worst, diff);
    shortest = std::min(shortest, d);
    if (to_normal && !rows) {
      // A refinement cycle in which nothing varied moves atoms: the pair is
      // measured, reported and answered, kept in the list for later blocks,
      // and counted as invariant, since it gives the equations no datum.
      ++invariants;
    } else {
      ++applied;
      sum += wdd;
    }
    contactLine();
    if (fn101 && mark == ' ') {
      CycleResults.integer[1] = 1;
      if (diff >= m_print) {
        CycleResults.integer[1] = 2;
        return;
      }
    }
  }

  CycleState.n_data += applied;
  const double mean = applied > 0 ? sum / applied : 0.0;
  if (cs) {
    pagctl(4, "conuse", 4);
    lst("");
    lst("  Contacts   Invar-   Contacts  Shortest   Worst");
    lst("  In List    Iants    Applied   Contact     Diff");
    lst(" " + fI(S.n, 7) + fI(invariants, 10) + fI(applied, 10) + fF(shortest, 10, 2) +
        fF(worst, 10, 2));
  }
  WeightAnalysis.count[WA_CONTACTS] = applied;
  WeightAnalysis.sum[WA_CONTACTS] = sum;
  WeightAnalysis.sum[WA_OVERALL] += sum;
  WeightAnalysis.count[WA_OVERALL] += applied;
  CycleResults.integer[3] = applied;
  CycleResults.real[4] = sum;
  CycleResults.real[7] += sum;
  CycleResults.real[12] = shortest;
  CycleResults.real[13] = worst;
  CycleResults.real[14] = mean;

  if (mode == 0 && applied < (S.n - invariants) / 3) {
    run.RunMode = 5;
    pagctl(4, "conuse", 2);
    lst("");
    warnpg(4);
    lst(" +++  LESS THAN A THIRD OF THE CONTACT LIST APPLIED - TRYING AGAIN");
    CycleState.n_data = run.n_applied_restraints + run.n_elastic;
    const int b = normal_system.NEQS != 0 ? normal_system.NEQS : params.NVPAR;
    clear_normal_upper(b);
    WeightAnalysis.sum[WA_ELASTIC] = 0.0;
    // The constraints phase adds its sums to the overall ones again when it
    // runs anew; nothing but it and this phase has added to them yet.
    WeightAnalysis.sum[WA_OVERALL] = 0.0;
    WeightAnalysis.count[WA_OVERALL] = 0;
    CycleResults.real[7] = 0.0;
    S.counter = 0;
    return;
  }
  if (mode == 5) run.RunMode = 0;
}

void contacts() {
  ContactSearchTables& S = contact_search;
  if (!S.set_up) {
    contact_setup();
    S.refresh = ctl[KW_LI];
    ctl[KW_LI] = 0;
    build();
  } else if (ctl[KW_LI] != 0) {
    S.refresh = ctl[KW_LI];
    ctl[KW_LI] = 0;
    build();
  } else if (S.counter <= 0) {
    trace("BEFORE CONTAB");
    build();
  }
  // After a thin application (run mode 5) the driver runs the constraints
  // phase again, which adds the constraints, restraints, elastic parameters
  // and model-fitting data anew to the cleared equations, and then this
  // phase, whose counter of 0 builds the new list.  Rebuilding here would
  // leave the constraint rows cleared.
  S.counter -= 1;
  contact_apply();
  trace("AFTER CONUSE");
  const int applied = CycleResults.integer[3];
  if (ctl[KW_CS] && run.RunMode != 0 && applied != 0) {
    pagctl(4, "cntcs", 4);
    lst("");
    lst("-Contacts Sigma(W*D**2)" + fES(CycleResults.real[4], 9, 2) + ", Mean" +
        fES(CycleResults.real[14], 9, 2));
    lst(" Overall  Sigma(W*D**2)" + fES(CycleResults.real[7], 9, 2) + " So Far");
  }
}

}  // namespace sarvoke
