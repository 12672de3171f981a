/*
 * Computes, for one reflection, the Fourier-Bessel atom sums per structure and order, combines
 * them over molecules, and carries derivatives back to each atom. helix_atom_sums places the atoms
 * in the Bessel table and has order_terms build the per-atom terms w J_n exp(i theta) order by
 * order. It then sums these over runs of atoms of one structure into G, and helix_add_molecule
 * turns G into F_n. When HelixTerms is given, the per-atom terms stay in it for
 * helix_atom_gradient, which needs the same atoms, orders and stride. HelixWork holds the scratch
 * vectors; they grow but never shrink.
 */
#include "sfactors/helix_sums.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The loops over the atoms are built twice on x86-64, for the baseline and
// for AVX2 machines, and the loader picks one.  Neither build has fused
// multiply-add instructions and no sum is split into lanes, so both give the
// same bits.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define SARVOKE_HELIX_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SARVOKE_HELIX_CLONES
#endif

namespace sarvoke {

// first and step come from the first two entries, so the list must be an arithmetic progression:
// the orders -3, 7 give first -3 and step 10. Lists longer than MAX_ORDERS are cut to MAX_ORDERS.
void make_order_set(const int* orders, int count, int L, int Tprime, int special, OrderSet& set) {
  set.count = count < MAX_ORDERS ? count : MAX_ORDERS;
  set.first = count > 0 ? orders[0] : 0;
  set.step = count > 1 ? orders[1] - orders[0] : 1;
  for (int k = 0; k < set.count; ++k) {
    // The order with T' n = L lies on the meridian; special 1 keeps only that order, special 2
    // keeps all the others, and any other value keeps every order.
    const bool on_meridian = static_cast<long long>(Tprime) * orders[k] == L;
    set.use[k] = special == 1 ? on_meridian : special == 2 ? !on_meridian : 1;
  }
}


namespace {

// Where each order of the set finds J_n, J_{n-1} and J_{n+1} among
// J_0 .. J_top, with the sign of J_{-n} = (-1)^n J_n.
struct OrderIndex {
  int top = 0;
  int n[MAX_ORDERS], m[MAX_ORDERS], p[MAX_ORDERS];
  double sn[MAX_ORDERS], sm[MAX_ORDERS], sp[MAX_ORDERS];
};

void index_orders(const OrderSet& orders, int N, OrderIndex& x) {
  x.top = 0;
  // Negative orders read J_|n| with sign (-1)^n: n = -3 gives index 3 with sign -1, and n - 1 = -4
  // gives index 4 with sign +1. top tracks the largest index that any order reads.
  auto put = [&](int n, int& i, double& s) {
    i = n < 0 ? -n : n;
    s = (n < 0 && (i & 1)) ? -1.0 : 1.0;
    if (i > x.top) x.top = i;
  };
  for (int k = 0; k < orders.count; ++k) {
    const int n = orders.n(k);
    put(n, x.n[k], x.sn[k]);
    put(n - 1, x.m[k], x.sm[k]);
    put(n + 1, x.p[k], x.sp[k]);
  }
  if (x.top > N + 1) x.top = N + 1;
}

}  // namespace

void HelixWork::size(int natoms) {
  const size_t n = std::max(natoms, 1);
  // ec stands for all the vectors, which grow together, so once ec is large enough nothing is
  // reallocated.
  if (ec.size() >= n) return;
  for (std::vector<double>* v :
       {&c0, &s0, &cs, &ss, &ec, &es, &weight, &frac, &xarg, &gr, &gp, &gz})
    v->resize(n);
  row.resize(n);
  ac.resize(n * MAX_ORDERS);
  as.resize(n * MAX_ORDERS);
  jall.resize(n * (BESSEL_MAX_ORDER + 2));
}

void helix_step_factors(const HelixAtoms& atoms, int step, double* cs, double* ss) {
  for (int i = 0; i < atoms.n; ++i) {
    cs[i] = std::cos(step * atoms.phi[i]);
    // The minus sign makes cs + i ss = exp(-i step phi), so multiplying exp(i theta_n) by it gives
    // exp(i theta_{n+step}), since theta = Z z - n phi.
    ss[i] = -std::sin(step * atoms.phi[i]);
  }
}

void helix_layer_phases(const HelixAtoms& atoms, double Z, int first, double* c0, double* s0) {
  for (int i = 0; i < atoms.n; ++i) {
    const double th0 = Z * atoms.z[i] - first * atoms.phi[i];
    c0[i] = std::cos(th0);
    s0[i] = std::sin(th0);
  }
}

namespace {

// Places of the atoms in the Bessel table (row, fraction, argument); an atom
// of no weight is put at the first point and given weight 0.  Returns -1 or
// the first weighted atom beyond the table.
SARVOKE_HELIX_CLONES int place_atoms(const HelixAtoms& atoms, double twopiR, HelixWork& work,
                                     double* xbad) {
  double* w = work.weight.data();
  double* f = work.frac.data();
  double* x = work.xarg.data();
  int* row = work.row.data();
  for (int i = 0; i < atoms.n; ++i) {
    const double wi = atoms.weight[i];
    // A weightless atom skips its argument but still gets a valid table place (row 1, fraction 0),
    // so the later table reads stay in bounds; its weight 0 makes all its terms zero.
    if (std::fabs(wi) < 1e-10) {
      w[i] = 0.0;
      row[i] = 1;
      f[i] = 0.0;
      x[i] = BESSEL_STEP;
      continue;
    }
    const double xi = twopiR * atoms.r[i];
    if (!bessel_place(xi, row[i], f[i])) {
      // helix_atom_sums returns this index at once, and later atoms are left unplaced.
      if (xbad) *xbad = xi;
      return i;
    }
    w[i] = wi;
    x[i] = xi;
  }
  return -1;
}

// pi R w (J_{n-1} - J_{n+1}) times exp(i theta), atom by atom.
inline void radial_terms(int na, double piR, double sm, double sp, const double* __restrict w,
                         const double* __restrict jm, const double* __restrict jp,
                         const double* __restrict ec, const double* __restrict es,
                         double* __restrict rc, double* __restrict rs) {
  for (int i = 0; i < na; ++i) {
    const double dr = piR * w[i] * (sm * jm[i] - sp * jp[i]);
    rc[i] = dr * ec[i];
    rs[i] = dr * es[i];
  }
}

// The orders of one reflection, order by order over all atoms: a = w J_n
// times exp(i theta) into ac/as (and the radial terms), exp(i theta)
// stepped from order to order by exp(-i step phi).
SARVOKE_HELIX_CLONES void order_terms(const BesselTableData& table, const HelixAtoms& atoms,
                                      const HelixAngles& angles, double piR,
                                      const OrderSet& orders, const OrderIndex& ix, double* AC,
                                      double* AS, const HelixTerms* terms, long stride,
                                      HelixWork& work) {
  const int na = atoms.n, nk = orders.count;
  double* ec = work.ec.data();
  double* es = work.es.data();
  const double* w = work.weight.data();
  const double* cs = angles.cs;
  const double* ss = angles.ss;
  std::copy(angles.c0, angles.c0 + na, ec);
  std::copy(angles.s0, angles.s0 + na, es);
  // The Bessel orders the reflection reads (each once), all in one pass
  // over the atoms.
  int slot_of[BESSEL_MAX_ORDER + 2];
  int list[BESSEL_MAX_ORDER + 2];
  int nlist = 0;
  std::fill(slot_of, slot_of + BESSEL_MAX_ORDER + 2, -1);
  // slot_of maps a Bessel index to its row in jall. The n, n - 1 and n + 1 of neighbouring orders
  // overlap (with step 1, J_{n+1} of one order is J_n of the next), so each is read from the table
  // only once.
  auto want = [&](int m) {
    if (slot_of[m] < 0) {
      slot_of[m] = nlist;
      list[nlist++] = m;
    }
  };
  for (int k = 0; k < nk; ++k) {
    if (!orders.use[k]) continue;
    want(ix.n[k]);
    if (terms) {
      want(ix.m[k]);
      want(ix.p[k]);
    }
  }
  // jall is laid out slot by slot with stride na: J_{list[s]} of atom i sits at jall[s * na + i].
  bessel_orders_values(table, list, nlist, na, work.row.data(), work.frac.data(),
                       work.xarg.data(), work.jall.data(), na);
  const double* jall = work.jall.data();
  for (int k = 0; k < nk; ++k) {
    double* ack = AC + k * stride;
    double* ask = AS + k * stride;
    double* rck = terms ? terms->rc + k * stride : nullptr;
    double* rsk = terms ? terms->rs + k * stride : nullptr;
    if (orders.use[k]) {
      const double* jn = jall + static_cast<long>(slot_of[ix.n[k]]) * na;
      const double sn = ix.sn[k];
      for (int i = 0; i < na; ++i) {
        const double a = w[i] * sn * jn[i];
        ack[i] = a * ec[i];
        ask[i] = a * es[i];
      }
      if (terms) {
        const double* jm = jall + static_cast<long>(slot_of[ix.m[k]]) * na;
        const double* jp = jall + static_cast<long>(slot_of[ix.p[k]]) * na;
        radial_terms(na, piR, ix.sm[k], ix.sp[k], w, jm, jp, ec, es, rck, rsk);
      }
    } else {
      std::fill(ack, ack + na, 0.0);
      std::fill(ask, ask + na, 0.0);
      if (terms) {
        std::fill(rck, rck + na, 0.0);
        std::fill(rsk, rsk + na, 0.0);
      }
    }
    // The phase is not advanced past the last order. It still advances across unused orders, so
    // order k always holds theta of order first + k step.
    if (k + 1 == nk) break;
    for (int i = 0; i < na; ++i) {
      // This is the complex product (ec + i es)(cs + i ss), which subtracts step phi from theta.
      const double nc = ec[i] * cs[i] - es[i] * ss[i];
      es[i] = es[i] * cs[i] + ec[i] * ss[i];
      ec[i] = nc;
    }
  }
}

// Adds h ac and bim as of n atoms, in their order, to g[0] and g[1] of an
// order; four orders at a time keep eight sums going side by side.
inline void sum_one_order(int n, double h, double bim, const double* ac, const double* as,
                          double* g) {
  double re = g[0], im = g[1];
  for (int i = 0; i < n; ++i) {
    re += h * ac[i];
    im += bim * as[i];
  }
  g[0] = re;
  g[1] = im;
}

// Each of the eight accumulators adds its atoms in the same order that sum_one_order would, so
// grouping four orders changes no bits of the result.
inline void sum_four_orders(int n, double h, double bim, const double* const* ac,
                            const double* const* as, double* const* g) {
  double r0 = g[0][0], r1 = g[1][0], r2 = g[2][0], r3 = g[3][0];
  double m0 = g[0][1], m1 = g[1][1], m2 = g[2][1], m3 = g[3][1];
  const double *a0 = ac[0], *a1 = ac[1], *a2 = ac[2], *a3 = ac[3];
  const double *b0 = as[0], *b1 = as[1], *b2 = as[2], *b3 = as[3];
  for (int i = 0; i < n; ++i) {
    r0 += h * a0[i];
    m0 += bim * b0[i];
    r1 += h * a1[i];
    m1 += bim * b1[i];
    r2 += h * a2[i];
    m2 += bim * b2[i];
    r3 += h * a3[i];
    m3 += bim * b3[i];
  }
  g[0][0] = r0;
  g[0][1] = m0;
  g[1][0] = r1;
  g[1][1] = m1;
  g[2][0] = r2;
  g[2][1] = m2;
  g[3][0] = r3;
  g[3][1] = m3;
}

}  // namespace

int helix_atom_sums(const BesselTableData& table, const HelixAtoms& atoms,
                    const HelixAngles& angles, double R, const OrderSet& orders, int nstru,
                    int strands, double* G, const HelixTerms* terms, HelixWork& work,
                    double* xbad) {
  const int nk = orders.count, na = atoms.n;
  // G is cleared for all structures before any return, so an atom out of range leaves it all zero.
  std::memset(G, 0, sizeof(double) * 2 * nstru * nk);
  work.size(na);
  OrderIndex ix;
  index_orders(orders, table.N, ix);
  const double twopiR = 2.0 * 3.14159265358979323846 * R;
  const double piR = 0.5 * twopiR;
  const int bad = place_atoms(atoms, twopiR, work, xbad);
  if (bad >= 0) return bad;
  // With terms, the per-atom products go straight into the caller's arrays, which
  // helix_atom_gradient reads later. Without terms, they go to the workspace with stride na.
  double* AC = terms ? terms->c : work.ac.data();
  double* AS = terms ? terms->s : work.as.data();
  const long stride = terms ? terms->stride : na;
  order_terms(table, atoms, angles, piR, orders, ix, AC, AS, terms, stride, work);
  // Sums per structure and order, atom by atom in the order of the atoms
  // (runs of atoms of one structure at a time).
  const double h = strands == 2 ? 2.0 : 1.0;
  const double bim = strands == 2 ? 0.0 : 1.0;
  int used[MAX_ORDERS];
  int nu = 0;
  for (int k = 0; k < nk; ++k)
    if (orders.use[k]) used[nu++] = k;
  // A structure split over several runs of atoms still sums correctly, because each run adds to
  // the g already there.
  for (int i0 = 0; i0 < na;) {
    const int st = atoms.structure[i0];
    int i1 = i0 + 1;
    while (i1 < na && atoms.structure[i1] == st) ++i1;
    double* g = G + 2 * nk * st;
    int u = 0;
    for (; u + 4 <= nu; u += 4) {
      const double* a[4];
      const double* b[4];
      double* gk[4];
      for (int q = 0; q < 4; ++q) {
        a[q] = AC + used[u + q] * stride + i0;
        b[q] = AS + used[u + q] * stride + i0;
        gk[q] = g + 2 * used[u + q];
      }
      sum_four_orders(i1 - i0, h, bim, a, b, gk);
    }
    for (; u < nu; ++u) {
      const int k = used[u];
      sum_one_order(i1 - i0, h, bim, AC + k * stride + i0, AS + k * stride + i0, g + 2 * k);
    }
    i0 = i1;
  }
  return -1;
}

int helix_atom_sums(const BesselTableData& table, const HelixAtoms& atoms, double R, double Z,
                    const OrderSet& orders, int nstru, int strands, double* G, HelixWork& work,
                    double* xbad) {
  work.size(atoms.n);
  helix_step_factors(atoms, orders.step, work.cs.data(), work.ss.data());
  helix_layer_phases(atoms, Z, orders.first, work.c0.data(), work.s0.data());
  const HelixAngles angles{work.c0.data(), work.s0.data(), work.cs.data(), work.ss.data()};
  return helix_atom_sums(table, atoms, angles, R, orders, nstru, strands, G, nullptr, work, xbad);
}

int helix_atom_sums_plain(const BesselTableData& table, const HelixAtoms& atoms, double R,
                          double Z, const OrderSet& orders, int nstru, int strands, double* G) {
  const int nk = orders.count;
  std::memset(G, 0, sizeof(double) * 2 * nstru * nk);
  OrderIndex ix;
  index_orders(orders, table.N, ix);
  const double twopiR = 2.0 * 3.14159265358979323846 * R;
  const double h = strands == 2 ? 2.0 : 1.0;
  const double bim = strands == 2 ? 0.0 : 1.0;
  double J[BESSEL_MAX_ORDER + 2];
  // Unlike helix_atom_sums, this handles atoms one at a time, so an atom out of range returns
  // after the earlier atoms have already been added to G.
  for (int i = 0; i < atoms.n; ++i) {
    const double w = atoms.weight[i];
    if (std::fabs(w) < 1e-10) continue;
    if (!bessel_values(table, twopiR * atoms.r[i], ix.top, J)) return i;
    double* g = G + 2 * nk * atoms.structure[i];
    for (int k = 0; k < nk; ++k) {
      if (!orders.use[k]) continue;
      const int n = orders.first + k * orders.step;
      // theta is formed anew for each order here, while helix_atom_sums steps it by a complex
      // product, so the two forms can differ in the last bits.
      const double th = Z * atoms.z[i] - n * atoms.phi[i];
      const double a = w * ix.sn[k] * J[ix.n[k]];
      g[2 * k] += h * a * std::cos(th);
      g[2 * k + 1] += bim * a * std::sin(th);
    }
  }
  return -1;
}

void helix_add_molecule(const OrderSet& orders, const double* Gall, const MoleculePhase& m,
                        double* Fn, double* Wup, double* Wdn) {
  const int nk = orders.count;
  const double* G = Gall + 2 * nk * m.structure;
  // A down molecule uses the conjugate of G: the imaginary part changes sign.
  const double sg = m.down ? -1.0 : 1.0;
  const double p0 = orders.first * m.rot + m.tr;
  double ec = std::cos(p0), es = std::sin(p0);
  const double cstep = std::cos(orders.step * m.rot), sstep = std::sin(orders.step * m.rot);
  double* Wm = (m.down ? Wdn : Wup);
  if (Wm) Wm += 2 * nk * m.structure;
  for (int k = 0; k < nk; ++k) {
    if (orders.use[k]) {
      const double a = G[2 * k], b = sg * G[2 * k + 1];
      // This is (a + i b) times occ exp(i p). p = n rot + tr is advanced for every order, used or
      // not, by a rotation of step rot, like the atom phases.
      const double ta = m.occ * (a * ec - b * es), tb = m.occ * (a * es + b * ec);
      Fn[2 * k] += ta;
      Fn[2 * k + 1] += tb;
      if (Wm) {
        Wm[2 * k] += m.occ * ec;
        Wm[2 * k + 1] += m.occ * es;
      }
    }
    const double nc = ec * cstep - es * sstep;
    es = es * cstep + ec * sstep;
    ec = nc;
  }
}

namespace {

// One order's share of the gradient for a run of atoms of one structure.
inline void gradient_run(int na, double al, double be, double n, const double* __restrict c,
                         const double* __restrict s, const double* __restrict rc,
                         const double* __restrict rs, double* __restrict gr,
                         double* __restrict gp, double* __restrict gz) {
  // With theta = Z z - n phi, d(al a cos theta + be a sin theta)/d theta = be c - al s = q, so the
  // phi derivative is -n q and the z derivative is Z q. rc and rs already hold da/dr times the
  // phase, since dJ_n(2 pi R r)/dr = pi R (J_{n-1} - J_{n+1}).
  for (int i = 0; i < na; ++i) {
    gr[i] += al * rc[i] + be * rs[i];
    const double q = be * c[i] - al * s[i];
    gp[i] -= n * q;
    gz[i] += q;
  }
}

}  // namespace

SARVOKE_HELIX_CLONES void helix_atom_gradient(const HelixAtoms& atoms, const OrderSet& orders,
                                              double Z, const double* alpha, const double* beta,
                                              const HelixTerms& terms, HelixWork& work,
                                              double* g) {
  const int nk = orders.count, na = atoms.n;
  work.size(na);
  double* gr = work.gr.data();
  double* gp = work.gp.data();
  double* gz = work.gz.data();
  std::fill(gr, gr + na, 0.0);
  std::fill(gp, gp + na, 0.0);
  std::fill(gz, gz + na, 0.0);
  // Runs of atoms of one structure share its coefficients; every atom adds
  // its orders in order.
  for (int i0 = 0; i0 < na;) {
    const int st = atoms.structure[i0];
    int i1 = i0 + 1;
    while (i1 < na && atoms.structure[i1] == st) ++i1;
    for (int k = 0; k < nk; ++k) {
      if (!orders.use[k]) continue;  // its terms are zero
      const double n = orders.first + k * orders.step;
      // terms must be those stored by helix_atom_sums for the same atoms and orders; alpha and
      // beta are indexed by structure times count plus order.
      const long o = k * terms.stride + i0;
      gradient_run(i1 - i0, alpha[nk * st + k], beta[nk * st + k], n, terms.c + o, terms.s + o,
                   terms.rc + o, terms.rs + o, gr + i0, gp + i0, gz + i0);
    }
    i0 = i1;
  }
  for (int i = 0; i < na; ++i) {
    g[3 * i] += gr[i];
    g[3 * i + 1] += gp[i];
    // Z is applied once per atom here rather than in every order's term.
    g[3 * i + 2] += Z * gz[i];
  }
}

}  // namespace sarvoke
