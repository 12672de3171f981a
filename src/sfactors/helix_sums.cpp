#include "sfactors/helix_sums.h"

#include <cmath>
#include <cstring>

namespace sarvoke {

void make_order_set(const int* orders, int count, int L, int Tprime, int special, OrderSet& set) {
  set.count = count < MAX_ORDERS ? count : MAX_ORDERS;
  set.first = count > 0 ? orders[0] : 0;
  set.step = count > 1 ? orders[1] - orders[0] : 1;
  for (int k = 0; k < set.count; ++k) {
    const bool on_meridian = static_cast<long long>(Tprime) * orders[k] == L;
    set.use[k] = special == 1 ? on_meridian : special == 2 ? !on_meridian : 1;
  }
}

namespace {

// J_n for any sign of n from J[0..N+1].
inline double jsigned(const double* J, int n) {
  if (n >= 0) return J[n];
  return (n & 1) ? -J[-n] : J[-n];
}

}  // namespace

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

int helix_atom_sums(const BesselTableData& table, const HelixAtoms& atoms, double R, double Z,
                    const OrderSet& orders, int nstru, int strands, double* G,
                    AtomOrderTerms* terms, double* xbad) {
  const int nk = orders.count;
  std::memset(G, 0, sizeof(double) * 2 * nstru * nk);
  OrderIndex ix;
  index_orders(orders, table.N, ix);
  const double twopiR = 2.0 * 3.14159265358979323846 * R;
  const double piR = 0.5 * twopiR;
  const double h = strands == 2 ? 2.0 : 1.0;
  const double bim = strands == 2 ? 0.0 : 1.0;
  double J[BESSEL_MAX_ORDER + 2];
  for (int i = 0; i < atoms.n; ++i) {
    const double w = atoms.weight[i];
    AtomOrderTerms* t = terms ? terms + static_cast<long>(i) * nk : nullptr;
    if (std::fabs(w) < 1e-10) {
      if (t) std::memset(t, 0, sizeof(AtomOrderTerms) * nk);
      continue;
    }
    const double x = twopiR * atoms.r[i];
    if (!bessel_values(table, x, ix.top, J)) {
      if (xbad) *xbad = x;
      return i;
    }
    // exp(i theta) for the first order, stepped by exp(-i step phi).
    const double phi = atoms.phi[i];
    const double th0 = Z * atoms.z[i] - orders.first * phi;
    double ec = std::cos(th0), es = std::sin(th0);
    const double sc = std::cos(orders.step * phi), ss = -std::sin(orders.step * phi);
    double* g = G + 2 * nk * atoms.structure[i];
    for (int k = 0; k < nk; ++k) {
      if (orders.use[k]) {
        const double a = w * ix.sn[k] * J[ix.n[k]];
        const double ac = a * ec, as = a * es;
        g[2 * k] += h * ac;
        g[2 * k + 1] += bim * as;
        if (t) {
          const double dr = piR * w * (ix.sm[k] * J[ix.m[k]] - ix.sp[k] * J[ix.p[k]]);
          t[k] = {ac, as, dr * ec, dr * es};
        }
      } else if (t) {
        t[k] = {0.0, 0.0, 0.0, 0.0};
      }
      const double nc = ec * sc - es * ss;
      es = es * sc + ec * ss;
      ec = nc;
    }
  }
  return -1;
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
  for (int i = 0; i < atoms.n; ++i) {
    const double w = atoms.weight[i];
    if (std::fabs(w) < 1e-10) continue;
    if (!bessel_values(table, twopiR * atoms.r[i], ix.top, J)) return i;
    double* g = G + 2 * nk * atoms.structure[i];
    for (int k = 0; k < nk; ++k) {
      if (!orders.use[k]) continue;
      const int n = orders.first + k * orders.step;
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
  const double sg = m.down ? -1.0 : 1.0;
  const double p0 = orders.first * m.rot + m.tr;
  double ec = std::cos(p0), es = std::sin(p0);
  const double cstep = std::cos(orders.step * m.rot), sstep = std::sin(orders.step * m.rot);
  double* Wm = (m.down ? Wdn : Wup);
  if (Wm) Wm += 2 * nk * m.structure;
  for (int k = 0; k < nk; ++k) {
    if (orders.use[k]) {
      const double a = G[2 * k], b = sg * G[2 * k + 1];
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

void helix_atom_gradient(const HelixAtoms& atoms, const OrderSet& orders, double Z,
                         const double* alpha, const double* beta, const AtomOrderTerms* terms,
                         double* g) {
  const int nk = orders.count;
  for (int i = 0; i < atoms.n; ++i) {
    const AtomOrderTerms* t = terms + static_cast<long>(i) * nk;
    const double* al = alpha + nk * atoms.structure[i];
    const double* be = beta + nk * atoms.structure[i];
    double gr = 0.0, gp = 0.0, gz = 0.0;
    for (int k = 0; k < nk; ++k) {
      const double n = orders.first + k * orders.step;
      gr += al[k] * t[k].rc + be[k] * t[k].rs;
      const double q = be[k] * t[k].c - al[k] * t[k].s;
      gp -= n * q;
      gz += q;
    }
    g[3 * i] += gr;
    g[3 * i + 1] += gp;
    g[3 * i + 2] += Z * gz;
  }
}

}  // namespace sarvoke
