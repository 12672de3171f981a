// sfbess: the helical structure-factor phase.  Every call works in two
// stages over blocks of spots: the first computes each spot's sum of squared
// moduli, its reflection values and its derivatives (independent work), the
// second applies the spots in spot order (listing, punch, statistics and
// the normal equations), so that nothing printed or added depends on how
// the first stage was scheduled.
//
// Choices made here:
// - Every continuous point is evaluated once, at its own radius, whether
//   measured or generated: the observed amplitude, the next spot's amplitude
//   and the weight are data, not bounds of a radial integration.
// - A continuous point's row shows its modulus sqrt(sum_n |F_n|^2) as A and
//   Mod, with B and the phase 0 (intensities of different orders add, so
//   the point has no phase).
// - The type factors of a reflection are reused only for the same layer
//   line and exactly the same s^2.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "common/control.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
#include "common/xray.h"
#include "cycle/stepping.h"
#include "geometry/coords.h"
#include "io/abort.h"
#include "io/listing.h"
#include "io/runfiles.h"
#include "lsq/blas.h"
#include "lsq/normal.h"
#include "sfactors/bessel.h"
#include "sfactors/helix_sums.h"
#include "sfactors/sfcall.h"
#include "sfactors/scatter.h"
#include "sfactors/sfactors.h"
#include "sfactors/spots.h"
#include "sfactors/stats.h"

namespace sarvoke {

namespace {

constexpr double PI_ = 3.14159265358979323846;
constexpr double TWO_PI = 2.0 * PI_;
constexpr int BLOCK = 256;  // spots per block of the first stage

bool g_first_call = true;

// Molecule data of a call.
struct MoleculeData {
  int structure = 0;  // 0-based
  double occ = 0.0;
  double omega = 0.0, domega = 0.0;  // atan2(m21, m11) and its Mu derivative
  bool down = false;
  double X = 0, Y = 0, Zf = 0;        // helix axis in cell fractions
  double e1 = 0, e2 = 0, e4 = 0, e5 = 0, e9 = 0;
  int kpos[4] = {0, 0, 0, 0};         // refined-list places of Mu, U, V, W (0: not varied)
};

// The phase of molecule d in a reflection at azimuth psi (0 for a continuous
// point: the same turn for every molecule, so that only the molecules'
// turns about the axis relative to each other count) with translation phase tr.
MoleculePhase molecule_phase(const MoleculeData& d, double psi, double tr) {
  MoleculePhase mp;
  mp.structure = d.structure;
  mp.occ = d.occ;
  mp.down = d.down;
  mp.rot = psi + 0.5 * PI_ - d.omega;
  mp.tr = tr;
  return mp;
}

// Per-spot record of the first stage.
struct SpotRecord {
  double S = 0.0;
  bool continuous = false;
  // Scale and attenuation of the last reflection, and whether they are the
  // continuous ones: Fc is computed, and differentiated, with these.
  double K = 1.0, Batt = 0.0, s2 = 0.0;
  bool continuous_scale = false;
  int error = 0;       // abort number, 0 none
  int ev[2] = {0, 0};  // integer values of the error
  double xv[2] = {0, 0};
  bool end = false;    // a 0 0 0 reflection ended the spot loop here
  int nrefl = 0;       // reflections computed
};

struct Work {
  // Scattering atoms.
  int na = 0;
  std::vector<int> atom;  // model atom number of each scattering atom
  std::vector<double> r, phi, z, occU, w;
  std::vector<int> type, stru;
  // Molecules.
  std::vector<MoleculeData> mol;
  // Helix.
  int U = 1, Tp = 1, N = 40, nhel = 1;
  // Spot records and block storage.
  std::vector<SpotRecord> spot;
  std::vector<double> grad;    // 3 * na * BLOCK
  std::vector<double> pgrad;   // NVPAR * BLOCK (position-other derivatives)
  std::vector<double> slotd;   // NDSLOT * BLOCK
  std::vector<double> cyl;     // 3 * na * NDSLOT, cylindrical derivatives
  bool sized = false;
  // The continuous attenuation of the last call (the curve of the pictures
  // is drawn for that call's model; the scale cancels in K Fc).
  bool called = false;
  double Bc = 0.0;
};
Work W;

// Scratch of one thread of the first stage: the sums of one reflection, the
// type factors and atom weights of the last s^2 it evaluated, and the angle
// factors of the atoms (those of the orders' step for the whole call, those
// of the last layer line it evaluated).
struct Scratch {
  std::vector<double> G, alpha, beta, Wup, Wdn, Fn, w;
  std::vector<double> tc, ts, trc, trs;  // order terms, order-major
  HelixWork work;
  TypeFactorTable tf;
  int last_L = 0;
  double last_s2 = -1.0;
  bool valid = false;
  int step = 0;
  bool step_valid = false;
  double layer_Z = 0.0;
  int layer_first = 0;
  bool layer_valid = false;
};
std::vector<Scratch> g_scratch;

int first_stage_threads() {
#ifdef _OPENMP
  return std::max(1, omp_get_max_threads());
#else
  return 1;
#endif
}

void size_work() {
  if (W.sized) return;
  const size_t na = cap::ATOM;
  W.atom.resize(na);
  W.r.resize(na);
  W.phi.resize(na);
  W.z.resize(na);
  W.occU.resize(na);
  W.type.resize(na);
  W.stru.resize(na);
  W.mol.resize(cap::MOLC + 1);
  Reflections.size();
  W.spot.resize(BLOCK);
  W.grad.resize(3 * na * BLOCK);
  W.pgrad.resize(static_cast<size_t>(cap::VPAR) * BLOCK);
  W.slotd.resize(static_cast<size_t>(cap::VSKL) * BLOCK);
  W.sized = true;
}

// Per-thread scratch, sized once for the largest thread count seen.
void size_scratch(int threads) {
  const size_t na = cap::ATOM, nk = MAX_ORDERS, ns = cap::STRU;
  if (static_cast<int>(g_scratch.size()) >= threads) return;
  g_scratch.resize(threads);
  for (Scratch& c : g_scratch) {
    if (!c.G.empty()) continue;
    c.G.resize(2 * ns * nk);
    c.alpha.resize(ns * nk);
    c.beta.resize(ns * nk);
    c.Wup.resize(2 * ns * nk);
    c.Wdn.resize(2 * ns * nk);
    c.Fn.resize(2 * nk);
    c.w.resize(na);
    for (std::vector<double>* v : {&c.tc, &c.ts, &c.trc, &c.trs}) v->resize(na * nk);
    c.work.size(static_cast<int>(na));
  }
}

void ensure_cyl(size_t n) {
  if (W.cyl.size() < n) W.cyl.resize(std::max(n, static_cast<size_t>(3) * model.NATOM * cap::VSKL));
}

double other_value(int k) { return params.other[k].value; }

struct ReflGeom {
  bool cont = false;
  double R = 0, psi = 0, s2 = 0, Z = 0, K = 1, Batt = 0;
};

ReflGeom reflection_geometry(const ReflectionRow& rf) {
  ReflGeom g;
  const UnitCell& c = model.cell;
  g.cont = rf.H >= 100;
  if (g.cont) {
    g.R = rf.K / 1000.0;
    g.psi = 0.0;
    const double lc = rf.L * c.c_star;
    g.s2 = g.R * g.R + lc * lc;
    g.K = other_value(3);
    g.Batt = other_value(4);
  } else {
    const double H = rf.H, K = rf.K, L = rf.L;
    double x, y;
    fibre_plane_point(c, H, K, L, x, y);
    g.R = std::sqrt(x * x + y * y);
    g.psi = std::atan2(y, x);
    g.s2 = H * H * c.a_star * c.a_star + K * K * c.b_star * c.b_star + L * L * c.c_star * c.c_star +
           2.0 * (K * L * c.b_star * c.c_star * c.cos_alpha_star +
                  L * H * c.c_star * c.a_star * c.cos_beta_star +
                  H * K * c.a_star * c.b_star * c.cos_gamma_star);
    g.K = other_value(1);
    g.Batt = other_value(2);
  }
  g.Z = TWO_PI * rf.L / c.c;
  return g;
}

// Call set-up: scattering atoms, molecules, varied placement others.
void gather_model() {
  const int nstru = model.NSTRU;
  W.na = 0;
  for (int s = 1; s <= nstru; ++s) {
    const StructureRow& st = model.structure[s];
    for (int i = st.first; i <= st.last && i <= model.NATOM; ++i) {
      const AtomRow& a = model.atom[i];
      if (a.type == 0 || a.type > xray.NTYPE) continue;
      const int k = W.na++;
      const AtomPosition& p = geom.pos[i];
      W.atom[k] = i;
      W.r[k] = p.R;
      W.phi[k] = p.Phi;
      W.z[k] = p.Z;
      W.occU[k] = W.U * a.occupancy;
      W.type[k] = a.type;
      W.stru[k] = s - 1;
    }
  }
  // Refined-list places of the position others.
  const int base0 = 4 * nstru + 4;
  for (int m = 1; m <= model.NMOL; ++m) {
    const MoleculeRow& mr = model.molecule[m];
    if (mr.helix_flag != 0) errint(56, "NON-HELIX IN BESSEL ", m, 0, 0, 0, 1, 1);
    MoleculeData& d = W.mol[m];
    const int p = mr.position;
    const EquivalenceRow& e = model.equivalence[mr.equivalence];
    const double* T = geom.transform[m].data();
    d.structure = mr.structure - 1;
    d.occ = model.position[p].occupancy;
    const int b = base0 + 4 * (p - 1);
    const double Up = other_value(b + 2), Vp = other_value(b + 3), Wp = other_value(b + 4);
    d.e1 = e.m[0];
    d.e2 = e.m[1];
    d.e4 = e.m[3];
    d.e5 = e.m[4];
    d.e9 = e.m[8];
    d.X = e.m[0] * Up + e.m[1] * Vp + e.t[0];
    d.Y = e.m[3] * Up + e.m[4] * Vp + e.t[1];
    d.Zf = e.m[8] * Wp + e.t[2];
    const double m11 = T[MT_R], m21 = T[MT_R + 3];
    d.omega = std::atan2(m21, m11);
    const double q = m11 * m11 + m21 * m21;
    d.domega = q > 0.0 ? (m11 * T[MT_DMU + 3] - m21 * T[MT_DMU]) / q : 0.0;
    d.down = T[MT_R + 8] < 0.0;
    for (int j = 0; j < 4; ++j) d.kpos[j] = 0;
    for (int k = params.NTHREF + params.NTAREF + 1; k <= params.NVPAR; ++k) {
      const int n = params.refined[k].number;
      if (n > b && n <= b + 4) d.kpos[n - b - 1] = k;
    }
  }
}

// Cylindrical derivatives of every scattering atom for every slot, in the
// column-major layout of the contraction (rows 3 * atom + r/phi/z).
void build_cylindrical(int nslot) {
  const size_t rows = 3 * static_cast<size_t>(W.na);
  ensure_cyl(rows * nslot);
  for (int k = 0; k < W.na; ++k) {
    const int i = W.atom[k];
    const AtomPosition& p = geom.pos[i];
    const double c = std::cos(p.Phi), s = std::sin(p.Phi);
    const double v = p.R > 0.00001 ? 1.0 / p.R : 100000.0;
    const double* d = atomDerivs(i);
    for (int q = 0; q < nslot; ++q) {
      const double dx = d[3 * q], dy = d[3 * q + 1], dz = d[3 * q + 2];
      double* o = W.cyl.data() + q * rows + 3 * k;
      o[0] = c * dx + s * dy;
      o[1] = v * (c * dy - s * dx);
      o[2] = dz;
    }
  }
}

// Type factors and atom weights at s2.  They are kept while the layer line
// and s2 stay exactly the same, so that the values of a reflection never
// depend on which reflection the thread evaluated before.  (The missing
// radius of error 64 was caught at the first reflection of the call.)
void type_factors_for(int L, double s2, Scratch& sc) {
  if (sc.valid && L == sc.last_L && s2 == sc.last_s2) return;
  sc.tf.f0 = TypeFactors.f0;
  sc.tf.fw0 = TypeFactors.fw0;
  evaluate_type_factors(s2, false, xtables.type_code.data(), xray.NTYPE, xtables.species.data(),
                        model.water_density, sc.tf);
  sc.last_L = L;
  sc.last_s2 = s2;
  sc.valid = true;
  for (int k = 0; k < W.na; ++k) sc.w[k] = W.occU[k] * sc.tf.f[W.type[k]];
}

HelixAtoms atom_view(const Scratch& sc) {
  HelixAtoms a;
  a.n = W.na;
  a.r = W.r.data();
  a.phi = W.phi.data();
  a.z = W.z.data();
  a.weight = sc.w.data();
  a.structure = W.stru.data();
  return a;
}

struct CallFlags {
  bool derivs = false;      // refinement cycle
  bool atom_part = false;   // coordinate-derivative slots exist
  bool place_part = false;  // varied position others exist
  bool list000 = false;     // a 0 0 0 reflection is computed like any other
  int nslot = 0;
};

// One reflection of a spot: adds into rec.S, the atom gradient column g and
// the position-other gradient pg; stores the listing values of reflection i.
// Returns false when the spot loop ends or an error is recorded.
bool compute_reflection(int i, SpotRecord& rec, const CallFlags& cf, double* g, double* pg,
                        Scratch& sc) {
  const ReflectionRow& rf = xtables.refl[i];
  const ReflGeom geo = reflection_geometry(rf);
  if (geo.K < 0.00001) {
    rec.error = 21;
    return false;
  }
  if (rf.H == 0 && rf.K == 0 && rf.L == 0 && rf.M == 1 && !cf.list000) {
    rec.end = true;
    return false;
  }
  rec.continuous = rec.continuous || geo.cont;
  rec.K = geo.K;
  rec.Batt = geo.Batt;
  rec.continuous_scale = geo.cont;
  rec.s2 = geo.s2;

  int list[4 * MAX_ORDERS];
  const int count = helix_orders(rf.L, W.U, W.Tp, W.N, list, 4 * MAX_ORDERS);
  if (count == 0) {
    rec.error = 8;
    rec.ev[0] = i;
    return false;
  }
  OrderSet os;
  const int special = xray.special_mode != 0 ? (geo.cont ? 2 : 1) : 0;
  make_order_set(list, count, rf.L, W.Tp, special, os);
  type_factors_for(rf.L, geo.s2, sc);

  const int nstru = model.NSTRU, nk = os.count;
  const HelixAtoms atoms = atom_view(sc);
  const bool atom_d = cf.derivs && cf.atom_part;
  // Angle factors: exp(-i step phi) once per call, exp(i (Z z - first phi))
  // once per layer line (the spots come in layer-line order).
  HelixWork& hw = sc.work;
  if (!sc.step_valid || sc.step != os.step) {
    helix_step_factors(atoms, os.step, hw.cs.data(), hw.ss.data());
    sc.step = os.step;
    sc.step_valid = true;
  }
  if (!sc.layer_valid || sc.layer_Z != geo.Z || sc.layer_first != os.first) {
    helix_layer_phases(atoms, geo.Z, os.first, hw.c0.data(), hw.s0.data());
    sc.layer_Z = geo.Z;
    sc.layer_first = os.first;
    sc.layer_valid = true;
  }
  const HelixAngles angles{hw.c0.data(), hw.s0.data(), hw.cs.data(), hw.ss.data()};
  const HelixTerms terms{W.na, sc.tc.data(), sc.ts.data(), sc.trc.data(), sc.trs.data()};
  double xbad = 0.0;
  const int bad = helix_atom_sums(BesselTable, atoms, angles, geo.R, os, nstru, W.nhel,
                                  sc.G.data(), atom_d ? &terms : nullptr, hw, &xbad);
  if (bad >= 0) {
    rec.error = 9;
    rec.ev[0] = W.atom[bad];
    rec.ev[1] = i;
    rec.xv[0] = xbad;
    rec.xv[1] = geo.R;
    return false;
  }

  // Molecule combination.
  const double Mfac = geo.cont ? 1.0 : rf.M;
  double FA = 0.0, FB = 0.0;
  double* Fn = sc.Fn.data();
  std::memset(Fn, 0, sizeof(double) * 2 * nk);
  if (atom_d) {
    std::memset(sc.Wup.data(), 0, sizeof(double) * 2 * nstru * nk);
    std::memset(sc.Wdn.data(), 0, sizeof(double) * 2 * nstru * nk);
  }
  for (int m = 1; m <= model.NMOL; ++m) {
    const MoleculeData& d = W.mol[m];
    if (d.occ < 1e-38) continue;
    const MoleculePhase mp = molecule_phase(
        d, geo.psi,
        geo.cont ? TWO_PI * rf.L * d.Zf : TWO_PI * (rf.H * d.X + rf.K * d.Y + rf.L * d.Zf));
    helix_add_molecule(os, sc.G.data(), mp, Fn, atom_d ? sc.Wup.data() : nullptr,
                       atom_d ? sc.Wdn.data() : nullptr);
  }
  double Sadd = 0.0;
  if (geo.cont) {
    for (int k = 0; k < nk; ++k) Sadd += Fn[2 * k] * Fn[2 * k] + Fn[2 * k + 1] * Fn[2 * k + 1];
  } else {
    for (int k = 0; k < nk; ++k) {
      FA += Fn[2 * k];
      FB += Fn[2 * k + 1];
    }
    Sadd = Mfac * (FA * FA + FB * FB);
  }
  rec.S += Sadd;
  ReflectionStore& rv = Reflections;
  if (geo.cont) {
    rv.A[i] = std::sqrt(Sadd);
    rv.B[i] = 0.0;
    rv.Mod[i] = std::sqrt(Sadd);
    rv.Phase[i] = 0.0;
  } else {
    rv.A[i] = FA;
    rv.B[i] = FB;
    rv.Mod[i] = std::sqrt(Sadd);
    rv.Phase[i] = phase_degrees(FA, FB);
  }
  if (!cf.derivs) return true;

  // Conjugate amplitude of each order: the whole F for Bragg data, F_n for
  // continuous data.
  auto conjF = [&](int k, double& cr, double& ci) {
    if (geo.cont) {
      cr = Fn[2 * k];
      ci = -Fn[2 * k + 1];
    } else {
      cr = FA;
      ci = -FB;
    }
  };
  if (atom_d) {
    for (int s = 0; s < nstru; ++s) {
      for (int k = 0; k < nk; ++k) {
        double cr, ci;
        conjF(k, cr, ci);
        const double* up = sc.Wup.data() + 2 * (nk * s + k);
        const double* dn = sc.Wdn.data() + 2 * (nk * s + k);
        const double Pr = cr * up[0] - ci * up[1], Pi = cr * up[1] + ci * up[0];
        const double Qr = cr * dn[0] - ci * dn[1], Qi = cr * dn[1] + ci * dn[0];
        double al = Mfac * (Pr + Qr), be = Mfac * (Qi - Pi);
        if (W.nhel == 2) {
          al *= 2.0;
          be = 0.0;
        }
        sc.alpha[nk * s + k] = al;
        sc.beta[nk * s + k] = be;
      }
    }
    helix_atom_gradient(atoms, os, geo.Z, sc.alpha.data(), sc.beta.data(), terms, hw, g);
  }
  if (cf.place_part) {
    for (int m = 1; m <= model.NMOL; ++m) {
      const MoleculeData& d = W.mol[m];
      if (d.occ < 1e-38) continue;
      if (!(d.kpos[0] | d.kpos[1] | d.kpos[2] | d.kpos[3])) continue;
      const double rot = geo.psi + 0.5 * PI_ - d.omega;
      const double tr = geo.cont ? TWO_PI * rf.L * d.Zf
                                 : TWO_PI * (rf.H * d.X + rf.K * d.Y + rf.L * d.Zf);
      const double drot = -d.domega;
      const double dtr[3] = {geo.cont ? 0.0 : TWO_PI * (rf.H * d.e1 + rf.K * d.e4),
                             geo.cont ? 0.0 : TWO_PI * (rf.H * d.e2 + rf.K * d.e5),
                             TWO_PI * rf.L * d.e9};
      const double* G = sc.G.data() + 2 * nk * d.structure;
      const double sg = d.down ? -1.0 : 1.0;
      double s0 = 0.0, s1 = 0.0;  // sums of Re(conj(F) i term) without and with n
      for (int k = 0; k < nk; ++k) {
        if (!os.use[k]) continue;
        const int n = os.n(k);
        const double ph = n * rot + tr;
        const double ec = std::cos(ph), es = std::sin(ph);
        const double a = G[2 * k], b = sg * G[2 * k + 1];
        const double ta = d.occ * (a * ec - b * es), tb = d.occ * (a * es + b * ec);
        double cr, ci;
        conjF(k, cr, ci);
        const double v = -(cr * tb + ci * ta);  // Re(conj(F) * i * term)
        s0 += v;
        s1 += n * v;
      }
      s0 *= Mfac;
      s1 *= Mfac;
      const int base = params.NTHREF + params.NTAREF + 1;
      if (d.kpos[0]) pg[d.kpos[0] - base] += s1 * drot;
      for (int j = 1; j < 4; ++j)
        if (d.kpos[j]) pg[d.kpos[j] - base] += s0 * dtr[j - 1];
    }
  }
  return true;
}

// First stage for spots j0..j1 (block slot b = j - j0): every spot on its
// own, on as many threads as the run allows.
void compute_spot(int j, int j0, const std::vector<int>& first_refl, const CallFlags& cf,
                  Scratch& sc) {
  const size_t rows = 3 * static_cast<size_t>(W.na);
  const int nother = params.NVPAR - params.NTHREF - params.NTAREF;
  SpotRecord& rec = W.spot[j - j0];
  rec = SpotRecord{};
  double* g = W.grad.data() + (j - j0) * rows;
  double* pg = W.pgrad.data() + static_cast<size_t>(j - j0) * std::max(nother, 1);
  if (cf.derivs && cf.atom_part) std::memset(g, 0, sizeof(double) * rows);
  if (cf.derivs && nother > 0) std::memset(pg, 0, sizeof(double) * nother);
  const int count = xtables.spot[j].count;
  for (int r = 0; r < count; ++r) {
    if (!compute_reflection(first_refl[j] + r, rec, cf, g, pg, sc)) break;
    ++rec.nrefl;
  }
}

void compute_block(int j0, int j1, const std::vector<int>& first_refl, const CallFlags& cf,
                   int threads) {
#ifdef _OPENMP
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) if (threads > 1)
#endif
  for (int j = j0; j <= j1; ++j) {
#ifdef _OPENMP
    Scratch& sc = g_scratch[omp_get_thread_num()];
#else
    Scratch& sc = g_scratch[0];
#endif
    compute_spot(j, j0, first_refl, cf, sc);
  }
  (void)threads;
}

void raise_spot_error(const SpotRecord& rec) {
  switch (rec.error) {
    case 8: errint(8, "NO BESSEL ORDERS    ", rec.ev[0], 0, 0, 0, 1, 1);
    case 9: {
      const ErrorValue v[4] = {{rec.ev[0], 0.0}, {rec.ev[1], 0.0}, {0, rec.xv[0]}, {0, rec.xv[1]}};
      abort_run(9, "BES FUN ARG TOO BIG ", v, 2, 4);
    }
    case 21: errint(21, "SCALE TOO SMALL     ", 0, 0, 0, 0, 0, 0);
    default: break;
  }
}

std::vector<int> g_first_refl;
int g_threads = 0;  // 0: as many as OpenMP offers

}  // namespace

void set_sf_threads(int n) { g_threads = n; }
int sf_threads() { return g_threads > 0 ? g_threads : first_stage_threads(); }

void reset_bessel_phase() {
  g_first_call = true;
  W.called = false;
}

int continuous_curve(int L, const double* R, int n, double* KFc) {
  if (!W.called || g_scratch.empty()) return 0;
  Scratch& sc = g_scratch[0];
  sc.valid = false;
  int list[4 * MAX_ORDERS];
  const int count = helix_orders(L, W.U, W.Tp, W.N, list, 4 * MAX_ORDERS);
  if (count == 0) return 0;
  OrderSet os;
  make_order_set(list, count, L, W.Tp, xray.special_mode != 0 ? 2 : 0, os);
  const double lc = L * model.cell.c_star, Z = TWO_PI * L / model.cell.c;
  const int nk = os.count;
  double* Fn = sc.Fn.data();
  // The angle factors of the atoms are those of the whole layer line.
  const HelixAtoms atoms = atom_view(sc);
  HelixWork& work = sc.work;
  work.size(atoms.n);
  helix_step_factors(atoms, os.step, work.cs.data(), work.ss.data());
  helix_layer_phases(atoms, Z, os.first, work.c0.data(), work.s0.data());
  const HelixAngles angles{work.c0.data(), work.s0.data(), work.cs.data(), work.ss.data()};
  int done = 0;
  for (; done < n; ++done) {
    const double s2 = R[done] * R[done] + lc * lc;
    type_factors_for(L, s2, sc);
    double xbad = 0.0;
    if (helix_atom_sums(BesselTable, atoms, angles, R[done], os, model.NSTRU, W.nhel, sc.G.data(),
                        nullptr, work, &xbad) >= 0)
      break;
    std::memset(Fn, 0, sizeof(double) * 2 * nk);
    for (int m = 1; m <= model.NMOL; ++m) {
      const MoleculeData& d = W.mol[m];
      if (d.occ < 1e-38) continue;
      const MoleculePhase mp = molecule_phase(d, 0.0, TWO_PI * L * d.Zf);
      helix_add_molecule(os, sc.G.data(), mp, Fn, nullptr, nullptr);
    }
    double S = 0.0;
    for (int k = 0; k < nk; ++k) S += Fn[2 * k] * Fn[2 * k] + Fn[2 * k + 1] * Fn[2 * k + 1];
    KFc[done] = std::sqrt(S) * std::exp(-W.Bc * s2 / 4.0);
  }
  sc.valid = sc.step_valid = sc.layer_valid = false;  // the curve used the angle work areas
  return done;
}

void sfbess() {
  size_work();
  const int threads = sf_threads();
  size_scratch(threads);
  for (Scratch& c : g_scratch) c.valid = c.step_valid = c.layer_valid = false;
  const bool xr = ctl[KW_XR] != 0, xs = ctl[KW_XS] != 0, fc = ctl[KW_FC] != 0;
  // Step 1: start of the call.
  int N = highest_bessel_order();
  const int mode = sf_switch_run_mode();
  if (xr || xs) {
    std::string t = model.title;
    t.resize(16, ' ');
    pagctl(4, "sfbess", 3);
    lst("");
    lst("-===  Bragg and Continuous X-ray Data   ===" + t.substr(0, 8) + "  " + t.substr(8, 8) + "  ");
  }
  if (g_first_call || !(xr || xs)) check_atom_types(g_first_call && xr, "sfbess");
  if (!BesselTable.built || BesselTable.N != N) build_bessel_table(BesselTable, N);
  g_first_call = false;

  const HelixSettings& hx = model.helix;
  W.U = std::max(hx.NRES, 1);
  W.Tp = hx.JHAND >= 0 ? hx.NTURN : hx.NRES - hx.NTURN;
  W.N = N;
  W.nhel = hx.NHEL;
  gather_model();
  W.called = true;
  W.Bc = other_value(4);

  CallFlags cf;
  cf.derivs = mode == 0;
  cf.nslot = cf.derivs ? geom.NDSLOT : 0;
  cf.atom_part = cf.nslot > 0 && W.na > 0;
  for (int m = 1; m <= model.NMOL && cf.derivs; ++m) {
    const MoleculeData& d = W.mol[m];
    if (d.kpos[0] | d.kpos[1] | d.kpos[2] | d.kpos[3]) cf.place_part = true;
  }
  cf.list000 = mode != 0 && xr;
  if (cf.atom_part) build_cylindrical(cf.nslot);

  clear_xray_stats();
  XrayStatsTable& st = XrayStats;
  st.spectrum = ctl[KW_SF] != 0 && Stepping.step_fn_a == 0;

  const int nspots = xray.NSPOTS;
  sf_spot_reflections(g_first_refl);
  sf_division_factor(g_first_refl, "sfbess", " +++ Fobs RANGE HAS CAUSED DIV FACTOR TO BE");
  if (fc) sf_punch_header();
  if (xr) {
    pagctl(4, "sfbess", (nspots > 0 ? xtables.spot[1].count : 0) + 5);
    lst(" Structure Factor Amplitudes - Bessel");
    if (xray.special_mode != 0) {
      lst("");
      lst(" Special: M=0 for Bragg and M Not=0 for NonBragg");
    }
    lst("");
    heading(1, {" Spot Refl     H   K   L" + blanks(8) + "A" + blanks(7) +
                "B     Mod     Phase  Multy  F-calc   F-obs    Diff     Weight     W*D**2   Flag"});
  }

  // Type factors at the first reflection: zero-angle counts and the cell's
  // electron content.
  if (xray.NREFL > 0) {
    const ReflGeom g1 = reflection_geometry(xtables.refl[1]);
    const int e = evaluate_type_factors(g1.s2, true, xtables.type_code.data(), xray.NTYPE,
                                        xtables.species.data(), model.water_density, TypeFactors);
    if (e != 0) errint(64, "ZERO RAD OR BONDLGTH", e, 0, 0, 0, 1, 1);
    static double e0[2 * cap::STRU];  // per-structure totals
    std::fill(e0, e0 + 2 * model.NSTRU, 0.0);
    for (int k = 0; k < W.na; ++k) {
      // Every residue of every strand is in the cell.
      e0[2 * W.stru[k]] += W.nhel * W.occU[k] * TypeFactors.f0[W.type[k]];
      e0[2 * W.stru[k] + 1] += W.nhel * W.occU[k] * TypeFactors.fw0[W.type[k]];
    }
    for (int m = 1; m <= model.NMOL; ++m) {
      const MoleculeData& d = W.mol[m];
      if (d.occ < 1e-38) continue;
      st.electrons += d.occ * e0[2 * d.structure];
      st.electrons_water += d.occ * e0[2 * d.structure + 1];
    }
  }

  // The spots, block by block.
  const int nother = params.NVPAR - params.NTHREF - params.NTAREF;
  SpotApplySettings apply;
  apply.routine = "sfbess";
  apply.xr = xr;
  apply.fc = fc;
  apply.derivs = cf.derivs;
  apply.nslot = cf.atom_part ? cf.nslot : 0;
  const size_t rows = 3 * static_cast<size_t>(W.na);
  bool ended = false;
  for (int j0 = 1; j0 <= nspots && !ended; j0 += BLOCK) {
    const int j1 = std::min(nspots, j0 + BLOCK - 1);
    compute_block(j0, j1, g_first_refl, cf, threads);
    int nb = j1 - j0 + 1;
    if (cf.atom_part) {
      // slotd (nslot x nb) = cyl^T (nslot x rows) * grad (rows x nb).
      const char tA = 'T', tB = 'N';
      const int m = cf.nslot, k = static_cast<int>(rows);
      const double one = 1.0, zero = 0.0;
      dgemm_(&tA, &tB, &m, &nb, &k, &one, W.cyl.data(), &k, W.grad.data(), &k, &zero,
             W.slotd.data(), &m);
    }
    // Second stage, in spot order.
    for (int j = j0; j <= j1; ++j) {
      const SpotRecord& rec = W.spot[j - j0];
      if (rec.error) raise_spot_error(rec);
      if (rec.end) {
        ended = true;
        break;
      }
      SpotApplyInput in;
      in.spot = j;
      in.first = g_first_refl[j];
      in.S = rec.S;
      in.continuous = rec.continuous;
      in.K = rec.K;
      in.Batt = rec.Batt;
      in.continuous_scale = rec.continuous_scale;
      in.s2 = rec.s2;
      in.slot = cf.atom_part ? W.slotd.data() + static_cast<size_t>(j - j0) * std::max(cf.nslot, 1)
                             : nullptr;
      in.place = W.pgrad.data() + static_cast<size_t>(j - j0) * std::max(nother, 1);
      sf_apply_spot(apply, in);
    }
  }
  finish_xray_stats(xs, mode, false, "sfbess");
}

}  // namespace sarvoke
