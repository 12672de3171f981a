// Model fitting: chosen atoms of chosen molecules pulled towards given
// Cartesian positions, three weighted observations per atom.
#include <cmath>
#include <string>

#include "common/conditions.h"
#include "common/control.h"
#include "common/cycle.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
#include "common/xray.h"
#include "io/abort.h"
#include "io/listing.h"
#include "geometry/coords.h"
#include "lsq/normal.h"
#include "restraints/restraints.h"

namespace sarvoke {

namespace {

// Scratch for one atom: dP holds its three position derivatives per refined entry, and d gathers
// one axis of them for addobs.
struct ModfitWork {
  double dP[3 * cap::VPAR];
  double d[cap::VPAR];
} mw;

// Pads or cuts text to 20 characters for errint.
std::string msg20(const char* text) {
  std::string s(text);
  s.resize(20, ' ');
  return s;
}

}  // namespace

void modfit() {
  const bool cn = ctl[KW_CN] != 0;
  RestraintSums& s = restraint_sums;
  if (cn) {
    int keep = 7;
    pagctl(4, keep, "modfit", 3);
    lst("");
    lst("-Model Fitting Data Application");
    heading(2, {blanks(24) + "...Model Coordinates..." + blanks(7) + "..Current Coordinates..",
                "    Atom    Molecule     X" + blanks(9) + "Y" + blanks(9) + "Z" + blanks(9) + "X" +
                    blanks(9) + "Y" + blanks(9) + "Z      Distance   W*D**2"});
  }
  // A grid point of a stepping solves nothing: no derivatives, and no
  // observation reaches the equations.
  const bool observe = !stepping_cycle();
  const int nv = observe ? params.NVPAR : 0;
  const int nsb = params.NTHREF + params.NTAREF;
  // Reading starts at mf_start; each molecule record is a header m*1000 + n (2003: molecule 2,
  // three atoms) followed by n five-cell atom entries, and 99999 ends the list.
  int h = run.mf_start;
  while (h >= 1 && h <= cap::CONP && conditions.CONP[h].i != 99999) {
    const int header = conditions.CONP[h].i;
    const int m = header / 1000, n = header % 1000;
    ++h;
    // A header with no atoms takes only its own cell.
    if (n == 0) continue;
    if (m < 1 || m > model.NMOL) errint(65, msg20("ILLEGAL MOL NO"), m, 0, 0, 0, 1, 1);
    const int st = model.molecule[m].structure;
    const double* T = geom.transform[m].data();
    const int base = 4 * model.NSTRU + 4 * model.molecule[m].position;
    // Each entry holds the atom number, wanted x, y, z and a weight; the h + 4 test stops before
    // an entry that would run past the table.
    for (int a = 0; a < n && h + 4 <= cap::CONP; ++a, h += 5) {
      const ConCell* c = &conditions.CONP[h];
      const int atom = c[0].i;
      if (st < 1 || st > model.NSTRU || atom < model.structure[st].first ||
          atom > model.structure[st].last)
        errint(66, msg20("ATOM/MOL CONFLICT"), atom, st, m, 0, 3, 3);
      const AtomPosition& ap = geom.pos[atom];
      const double p[3] = {ap.X, ap.Y, ap.Z};
      double P[3] = {p[0], p[1], p[2]};
      // P is the atom moved by the molecule transform T; p stays unmoved for the o == 1
      // derivative.
      transform34(T, P);
      for (int k = 1; k <= nv; ++k) {
        double* d = &mw.dP[3 * (k - 1)];
        d[0] = d[1] = d[2] = 0.0;
        // Entries with a coordinate-derivative slot take it, rotated like the position; otherwise
        // only entries past the angles (k > nsb) can be this molecule's own parameters.
        const int q = derivSlot(k);
        if (q != 0) {
          const double* src = coordDeriv(q, atom);
          d[0] = src[0];
          d[1] = src[1];
          d[2] = src[2];
          rotate3(T + MT_R, d);
        } else if (k > nsb) {
          // o counts from base: o = 1 rotates p by the MT_DMU block, o = 2..4 copy three entries
          // of T at MT_DU, MT_DV or MT_DW, and any other offset leaves zeros.
          const int o = params.refined[k].number - base;
          if (o == 1) {
            d[0] = p[0];
            d[1] = p[1];
            d[2] = p[2];
            rotate3(T + MT_DMU, d);
          } else if (o >= 2 && o <= 4) {
            const int off = o == 2 ? MT_DU : o == 3 ? MT_DV : MT_DW;
            d[0] = T[off];
            d[1] = T[off + 1];
            d[2] = T[off + 2];
          }
        }
      }
      const double want[3] = {c[1].r, c[2].r, c[3].r};
      const double dist = std::sqrt((P[0] - want[0]) * (P[0] - want[0]) +
                                    (P[1] - want[1]) * (P[1] - want[1]) +
                                    (P[2] - want[2]) * (P[2] - want[2]));
      // The atom's own weight is scaled by the elastic weight.
      const double wp = xray.elastic_weight * c[4].r;
      const double wdd = wp * dist * dist;
      s.restraint += wdd;
      if (cn) {
        std::string name = model.atom[atom].name;
        name.resize(4, ' ');
        pagctl(5, "modfit", 1);
        lst(" " + fI(atom, 3) + "(" + name + ")" + fI(m, 7) + blanks(3) + fF(want[0], 10, 4) +
            fF(want[1], 10, 4) + fF(want[2], 10, 4) + fF(P[0], 10, 4) + fF(P[1], 10, 4) +
            fF(P[2], 10, 4) + fF(dist, 8, 2) + fES(wdd, 12, 2));
      }
      // Atoms below 1e-10 still add to the sum but give no observations; during stepping mf_count
      // still grows although observe blocks addobs.
      if (wp >= 1e-10) {
        s.mf_count += 3;
        for (int ax = 0; ax < 3 && observe; ++ax) {
          for (int k = 0; k < nv; ++k) mw.d[k] = mw.dP[3 * k + ax];
          // The residual is wanted minus calculated, one observation per axis, using that axis of
          // every derivative.
          addobs(wp, -(P[ax] - want[ax]), mw.d);
        }
      }
    }
  }
}

}  // namespace sarvoke
