/*
 * Computes the trigonometric structure factor A + iB, a sum of weight times cos and sin of 2 pi
 * h.x over the atoms of a helical model. It can also compute gradients with respect to base-atom
 * coordinates and to the Mu, U, V and W parameters of each position. trigExpand must run again
 * after the model changes. It lays out padded base groups, one TrigCopy per strand residue, a flat
 * list of expanded atoms and the same atoms grouped by type, and advances stamp. trigReflection
 * then uses the flat path or the per-copy path, and trigRow computes several reflections along H
 * at once. The remaining functions fold the sums into spot and slot gradients.
 */
#include "sfactors/trig_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "geometry/helpers.h"
#include "geometry/molecule.h"
#include "lsq/blas.h"

// The reflection kernel is built twice on x86-64, for the baseline and for
// AVX2 machines, and the loader picks one; elsewhere it is built once.  The
// four lanes and the order of every sum are written out in the source, and
// neither build has fused multiply-add instructions, so both give the same
// bits.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define SARVOKE_TRIG_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SARVOKE_TRIG_CLONES
#endif

namespace sarvoke {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr int kWidth = 4;  // doubles per vector of the reflection kernel

// The vector never shrinks, so buffers keep their size across calls and entries beyond n keep old
// values.
template <class T>
void grow(std::vector<T>& v, size_t n) {
  if (v.size() < n) v.resize(n);
}

// Grows each vector to n and zeroes its first n entries.
template <typename... V>
void growZeroed(size_t n, V&... v) {
  (grow(v, n), ...);
  (std::fill_n(v.begin(), n, typename V::value_type{}), ...);
}

// Four doubles handled as one vector.
typedef double v4d __attribute__((vector_size(32)));

#define V4_ALWAYS inline __attribute__((always_inline))

// memcpy permits unaligned addresses; std::vector data is not guaranteed to meet the 32-byte
// alignment of the vector type.
V4_ALWAYS void load4(v4d& v, const double* p) { std::memcpy(&v, p, sizeof v); }
V4_ALWAYS void store4(double* p, const v4d& v) { std::memcpy(p, &v, sizeof v); }
V4_ALWAYS void splat(v4d& v, double a) { v = v4d{a, a, a, a}; }
// The pairing is fixed, so every build adds the four lanes in the same order.
V4_ALWAYS double hsum(const v4d& v) { return (v[0] + v[1]) + (v[2] + v[3]); }

// sin and cos of 2 pi t for every lane.  t is reduced by whole turns and
// quarter turns (both exact), leaving an angle within pi/4 of zero for the
// Taylor series (error below 1e-16 there); the quarter turn then swaps and
// negates.  No branches, so the loops that call it vectorise.
V4_ALWAYS void sincosTurns(const v4d& t, v4d& s, v4d& c) {
  v4d magic, quarter, twopi, one;
  splat(magic, 6755399441055744.0);  // 1.5 * 2^52: adding and subtracting rounds to integer
  splat(quarter, 0.25);
  splat(twopi, kTwoPi);
  splat(one, 1.0);
  // Example t=1.3: n=1, u=0.3, q=1 and a=0.1 pi. Since q is odd, s takes the cos series, cos(0.1
  // pi) = sin(0.6 pi). c takes the sin series negated, -sin(0.1 pi) = cos(0.6 pi).
  const v4d n = (t + magic) - magic;
  const v4d u = t - n;                       // [-1/2, 1/2]
  const v4d q = (4.0 * u + magic) - magic;   // quarter turns -2..2
  const v4d a = (u - quarter * q) * twopi;   // [-pi/4, pi/4]
  const v4d a2 = a * a;
  // These are Horner steps in a^2. The a2*0.0 term turns the scalar start into a vector.
  v4d sp = -1.0 / 1307674368000.0 + a2 * 0.0;
  sp = 1.0 / 6227020800.0 + a2 * sp;
  sp = -1.0 / 39916800.0 + a2 * sp;
  sp = 1.0 / 362880.0 + a2 * sp;
  sp = -1.0 / 5040.0 + a2 * sp;
  sp = 1.0 / 120.0 + a2 * sp;
  sp = -1.0 / 6.0 + a2 * sp;
  sp = a + a * (a2 * sp);
  v4d cp = 1.0 / 20922789888000.0 + a2 * 0.0;
  cp = -1.0 / 87178291200.0 + a2 * cp;
  cp = 1.0 / 479001600.0 + a2 * cp;
  cp = -1.0 / 3628800.0 + a2 * cp;
  cp = 1.0 / 40320.0 + a2 * cp;
  cp = -1.0 / 720.0 + a2 * cp;
  cp = 1.0 / 24.0 + a2 * cp;
  cp = -0.5 + a2 * cp;
  cp = one + a2 * cp;
  // Quarter turn q: 0 (s, c); 1 (c, -s); +-2 (-s, -c); -1 (-c, s).
  const auto odd = (q == 1.0) | (q == -1.0);
  const v4d S = odd ? cp : sp;
  const v4d C = odd ? sp : cp;
  const auto negS = (q > 1.5) | (q < -0.5);
  const auto negC = (q > 0.5) | (q < -1.5);
  s = negS ? -S : S;
  c = negC ? -C : C;
}

// One copy: adds its terms to the running vectors and returns its sums of
// w cos and w sin; the Mu sums when asked for.
template <bool ATOMS, bool PLACE>
V4_ALWAYS void copySums(const TrigExpansion& x, const TrigCopy& cp, double H, double K, double L,
                        TrigWork& w, v4d& accA, v4d& accB, double& sumC, double& sumS,
                        double& muC, double& muS) {
  const double* G = cp.G;
  // The copy's phase 2 pi (h . (G x + off)) = 2 pi (q . x + d), q = G^T h.
  const double qx = G[0] * H + G[3] * K + G[6] * L;
  const double qy = G[1] * H + G[4] * K + G[7] * L;
  const double qz = G[2] * H + G[5] * K + G[8] * L;
  const double d = H * cp.off[0] + K * cp.off[1] + L * cp.off[2];
  v4d Qx, Qy, Qz, D, O;
  splat(Qx, qx);
  splat(Qy, qy);
  splat(Qz, qz);
  splat(D, d);
  splat(O, cp.occ);
  v4d Mx{}, My{}, Mz{}, Md{};
  if (PLACE) {
    const double* M = cp.GMu;
    splat(Mx, M[0] * H + M[3] * K + M[6] * L);
    splat(My, M[1] * H + M[4] * K + M[7] * L);
    splat(Mz, M[2] * H + M[5] * K + M[8] * L);
    splat(Md, H * cp.offMu[0] + K * cp.offMu[1] + L * cp.offMu[2]);
  }
  v4d cC{}, cS{}, mC{}, mS{};
  // The loop runs over the padded width. Padding entries have zero weight in wb, so they add
  // nothing to any sum.
  const int b1 = cp.b0 + cp.nbpad;
  const double* bx = x.bx.data();
  const double* by = x.by.data();
  const double* bz = x.bz.data();
  const double* wb = w.wb.data();
  for (int b = cp.b0; b < b1; b += kWidth) {
    v4d X, Y, Z, W;
    load4(X, bx + b);
    load4(Y, by + b);
    load4(Z, bz + b);
    load4(W, wb + b);
    const v4d t = Qx * X + Qy * Y + Qz * Z + D;
    v4d sn, cs;
    sincosTurns(t, sn, cs);
    const v4d wv = O * W;
    const v4d wc = wv * cs, ws = wv * sn;
    cC += wc;
    cS += ws;
    if (ATOMS) {
      v4d g;
      load4(g, w.ax.data() + b);
      // Each base atom gathers w sin q and w cos q over every copy that uses it. trigReflection
      // scales these by -2 pi and 2 pi.
      store4(w.ax.data() + b, g + ws * Qx);
      load4(g, w.ay.data() + b);
      store4(w.ay.data() + b, g + ws * Qy);
      load4(g, w.az.data() + b);
      store4(w.az.data() + b, g + ws * Qz);
      load4(g, w.cx.data() + b);
      store4(w.cx.data() + b, g + wc * Qx);
      load4(g, w.cy.data() + b);
      store4(w.cy.data() + b, g + wc * Qy);
      load4(g, w.cz.data() + b);
      store4(w.cz.data() + b, g + wc * Qz);
    }
    if (PLACE) {
      const v4d tm = Mx * X + My * Y + Mz * Z + Md;
      mC += wc * tm;
      mS += ws * tm;
    }
  }
  // accA and accB collect lanes across all copies and are reduced once at the end. sumC and sumS
  // are per-copy totals for the placement derivatives.
  accA += cC;
  accB += cS;
  sumC = hsum(cC);
  sumS = hsum(cS);
  if (PLACE) {
    muC = hsum(mC);
    muS = hsum(mS);
  }
}

// Adds one copy's sums to the Mu, U, V, W derivatives of its position
// (re and im, eight per position): d(w cos 2pi t) = -2pi w sin dt,
// d(w sin 2pi t) = 2pi w cos dt.
inline void addPlacement(const TrigCopy& cp, double H, double K, double L, double sumC,
                         double sumS, double muC, double muS, double* place) {
  // Positions are numbered from 1. Slots 0 to 3 hold the A derivatives for Mu, U, V, W, and slots
  // 4 to 7 the B derivatives.
  double* pl = place + 8 * (cp.position - 1);
  // U, V and W move the whole copy, so dt is the same h.dU for every atom and multiplies the
  // copy's plain sums. Mu changes each atom by its own tm, which is why it uses muS and muC.
  const double hu = H * cp.dU[0] + K * cp.dU[1] + L * cp.dU[2];
  const double hv = H * cp.dV[0] + K * cp.dV[1] + L * cp.dV[2];
  const double hw = H * cp.dW[0] + K * cp.dW[1] + L * cp.dW[2];
  pl[0] -= kTwoPi * muS;
  pl[1] -= kTwoPi * hu * sumS;
  pl[2] -= kTwoPi * hv * sumS;
  pl[3] -= kTwoPi * hw * sumS;
  pl[4] += kTwoPi * muC;
  pl[5] += kTwoPi * hu * sumC;
  pl[6] += kTwoPi * hv * sumC;
  pl[7] += kTwoPi * hw * sumC;
}

// The per-copy path reads only base atoms, at a cost of ncopy times the padded group size.
template <bool ATOMS, bool PLACE>
SARVOKE_TRIG_CLONES void reflectionLoop(const TrigExpansion& x, double H, double K, double L,
                                        TrigWork& w, TrigSums& out) {
  v4d accA{}, accB{};
  double* place = out.place.data();
  for (int j = 0; j < x.ncopy; ++j) {
    const TrigCopy& cp = x.copy[j];
    double sumC = 0, sumS = 0, muC = 0, muS = 0;
    copySums<ATOMS, PLACE>(x, cp, H, K, L, w, accA, accB, sumC, sumS, muC, muS);
    if (PLACE) addPlacement(cp, H, K, L, sumC, sumS, muC, muS, place);
  }
  out.A = hsum(accA);
  out.B = hsum(accB);
}

// The flat path: A and B over the expanded atoms, four at a time; with
// derivatives the terms w cos and w sin are kept and taken back to the base
// residue copy by copy.
template <bool ATOMS, bool PLACE>
SARVOKE_TRIG_CLONES void flatLoop(const TrigExpansion& x, double H, double K, double L,
                                  TrigWork& w, TrigSums& out) {
  // With derivatives, w cos and w sin are stored per expanded atom so that the second pass can
  // assign them back to base atoms.
  constexpr bool KEEP = ATOMS || PLACE;
  v4d Hv, Kv, Lv;
  splat(Hv, H);
  splat(Kv, K);
  splat(Lv, L);
  v4d accA{}, accB{};
  const double* fx = x.fx.data();
  const double* fy = x.fy.data();
  const double* fz = x.fz.data();
  const double* we = w.we.data();
  double* wcs = w.wc.data();
  double* wsn = w.ws.data();
  // flatWeights gives the padding entries zero weight, so they add nothing.
  for (int e = 0; e < x.nexppad; e += kWidth) {
    v4d X, Y, Z, W;
    load4(X, fx + e);
    load4(Y, fy + e);
    load4(Z, fz + e);
    load4(W, we + e);
    const v4d t = Hv * X + Kv * Y + Lv * Z;
    v4d sn, cs;
    sincosTurns(t, sn, cs);
    const v4d wc = W * cs, ws = W * sn;
    accA += wc;
    accB += ws;
    if (KEEP) {
      store4(wcs + e, wc);
      store4(wsn + e, ws);
    }
  }
  out.A = hsum(accA);
  out.B = hsum(accB);
  if (!KEEP) return;
  double* place = out.place.data();
  // Each expanded atom is G times its base atom plus off, so its phase gradient with respect to
  // the base coordinates is G^T h.
  for (int j = 0; j < x.ncopy; ++j) {
    const TrigCopy& cp = x.copy[j];
    const double* G = cp.G;
    const double qx = G[0] * H + G[3] * K + G[6] * L;
    const double qy = G[1] * H + G[4] * K + G[7] * L;
    const double qz = G[2] * H + G[5] * K + G[8] * L;
    double mx = 0, my = 0, mz = 0, md = 0;
    if (PLACE) {
      const double* M = cp.GMu;
      mx = M[0] * H + M[3] * K + M[6] * L;
      my = M[1] * H + M[4] * K + M[7] * L;
      mz = M[2] * H + M[5] * K + M[8] * L;
      md = H * cp.offMu[0] + K * cp.offMu[1] + L * cp.offMu[2];
    }
    double sumC = 0, sumS = 0, muC = 0, muS = 0;
    for (int n = 0; n < cp.nb; ++n) {
      const int e = cp.e0 + n, b = cp.b0 + n;
      const double wc = wcs[e], ws = wsn[e];
      if (ATOMS) {
        w.ax[b] += ws * qx;
        w.ay[b] += ws * qy;
        w.az[b] += ws * qz;
        w.cx[b] += wc * qx;
        w.cy[b] += wc * qy;
        w.cz[b] += wc * qz;
      }
      if (PLACE) {
        const double tm = mx * x.bx[b] + my * x.by[b] + mz * x.bz[b] + md;
        muC += wc * tm;
        muS += ws * tm;
        // Per-copy plain sums are only needed for the placement derivatives, so they are gathered
        // only under PLACE.
        sumC += wc;
        sumS += ws;
      }
    }
    if (PLACE) addPlacement(cp, H, K, L, sumC, sumS, muC, muS, place);
  }
}

constexpr int kChunk = 256;  // atoms of a row chunk (they stay in the first-level cache)

// Result m is for index H0+m. Per type and chunk, cos and sin are taken at H0. Each row then adds
// occ times them and multiplies them, as complex numbers, by cos and sin of 2 pi X, which adds one
// to H. The type factor is applied once per type at the end.
SARVOKE_TRIG_CLONES void rowLoop(const TrigExpansion& x, double H0, double K, double L, int n,
                                 const double* f, int fstride, TrigRowWork& w, double* A,
                                 double* B) {
  v4d Hv, Kv, Lv;
  splat(Hv, H0);
  splat(Kv, K);
  splat(Lv, L);
  double* cc = w.c.data();
  double* ss = w.s.data();
  for (int m = 0; m < n; ++m) A[m] = B[m] = 0.0;
  for (int t = 1; t <= x.ntype; ++t) {
    // Type blocks start at padded offsets with zero occupancy in the padding, so every chunk
    // length is a multiple of four.
    const int s0 = x.typeStart[t], s1 = x.typeStart[t + 1];
    if (s0 == s1) continue;
    v4d accA[kTrigRow] = {}, accB[kTrigRow] = {};
    for (int c0 = s0; c0 < s1; c0 += kChunk) {
      const int len = std::min(kChunk, s1 - c0);
      for (int k = 0; k < len; k += kWidth) {
        v4d X, Y, Z;
        load4(X, x.tx.data() + c0 + k);
        load4(Y, x.ty.data() + c0 + k);
        load4(Z, x.tz.data() + c0 + k);
        v4d sn, cs;
        sincosTurns(Hv * X + Kv * Y + Lv * Z, sn, cs);
        store4(cc + k, cs);
        store4(ss + k, sn);
      }
      const double* cx = x.tcx.data() + c0;
      const double* sx = x.tsx.data() + c0;
      const double* occ = x.tocc.data() + c0;
      for (int m = 0; m < n; ++m) {
        v4d aA{}, aB{};
        // The rotation is skipped after the last row because no further row reads it.
        const bool turn = m + 1 < n;
        for (int k = 0; k < len; k += kWidth) {
          v4d C, S, O;
          load4(C, cc + k);
          load4(S, ss + k);
          load4(O, occ + k);
          aA += O * C;
          aB += O * S;
          if (turn) {
            v4d CX, SX;
            load4(CX, cx + k);
            load4(SX, sx + k);
            // This is (C + iS)(CX + iSX): the phase advances by 2 pi X.
            store4(cc + k, C * CX - S * SX);
            store4(ss + k, C * SX + S * CX);
          }
        }
        accA[m] += aA;
        accB[m] += aB;
      }
    }
    for (int m = 0; m < n; ++m) {
      A[m] += f[m * fstride + t] * hsum(accA[m]);
      B[m] += f[m * fstride + t] * hsum(accB[m]);
    }
  }
}

// Weights of the expanded atoms at the type factors f, made again only when
// the expansion or a factor has changed since the last call.
// cos and sin of 2 pi X[k], k < n (n a multiple of 4).
SARVOKE_TRIG_CLONES void turnFactors(const double* X, int n, double* c, double* s) {
  for (int k = 0; k < n; k += kWidth) {
    v4d x, sn, cs;
    load4(x, X + k);
    sincosTurns(x, sn, cs);
    store4(c + k, cs);
    store4(s + k, sn);
  }
}

void flatWeights(const TrigExpansion& x, const double* f, TrigWork& w) {
  const size_t nt = static_cast<size_t>(x.ntype) + 1;
  // The cache key is the address of the expansion, its stamp, and each type factor compared
  // exactly.
  bool same = w.xseen == &x && w.stampSeen == x.stamp && w.fseen.size() >= nt;
  for (int t = 1; t <= x.ntype && same; ++t) same = w.fseen[t] == f[t];
  if (same) return;
  grow(w.fseen, nt);
  for (int t = 1; t <= x.ntype; ++t) w.fseen[t] = f[t];
  w.xseen = &x;
  w.stampSeen = x.stamp;
  grow(w.we, x.nexppad);
  for (int e = 0; e < x.nexp; ++e) w.we[e] = x.eocc[e] * f[x.etype[e]];
  // Padding gets zero weight, so the padded loop lanes add nothing.
  for (int e = x.nexp; e < x.nexppad; ++e) w.we[e] = 0.0;
}

}  // namespace

// Three passes over the molecules skip every position with occupancy below 1e-38: one counts
// copies, one builds base groups, one builds expanded atoms.
void trigExpand(const TrigModelView& v, TrigExpansion& x) {
  // Structures used by expanded molecules, and the number of copies.
  int maxStru = 0, ncopy = 0;
  x.npos = 0;
  for (int m = 1; m <= v.nmol; ++m) {
    const MoleculeRow& mol = v.molecule[m];
    if (v.position[mol.position].occupancy < 1e-38) continue;
    maxStru = std::max(maxStru, mol.structure);
    x.npos = std::max(x.npos, mol.position);
    // helix_flag 1 gives a single copy; any other flag gives nstrand times nres copies.
    ncopy += mol.helix_flag == 1 ? 1 : v.nstrand * v.nres;
  }
  grow(x.groupStart, static_cast<size_t>(maxStru) + 1);
  grow(x.groupCount, static_cast<size_t>(maxStru) + 1);
  // A value of -1 marks a structure with no group yet. Molecules that share a structure therefore
  // share one set of base atoms.
  std::fill(x.groupStart.begin(), x.groupStart.end(), -1);
  std::fill(x.groupCount.begin(), x.groupCount.end(), 0);

  // Base scatterers, one padded group per structure in use.
  int nbase = 0;
  for (int m = 1; m <= v.nmol; ++m) {
    const MoleculeRow& mol = v.molecule[m];
    if (v.position[mol.position].occupancy < 1e-38) continue;
    const int s = mol.structure;
    if (x.groupStart[s] >= 0) continue;
    const StructureRow& st = v.structure[s];
    int n = 0;
    for (int i = st.first; i <= st.last; ++i) n += v.atom[i].type != 0;
    x.groupStart[s] = nbase;
    x.groupCount[s] = n;
    // Example: 5 atoms take 8 entries, so the next group starts at a multiple of four.
    nbase += (n + kWidth - 1) / kWidth * kWidth;
  }
  x.nbase = nbase;
  // Zeroing leaves padding entries with atom 0 and occupancy 0, which trigReflection turns into
  // zero weight.
  growZeroed(nbase, x.atom, x.type, x.occ, x.bx, x.by, x.bz);
  for (int s = 1; s <= maxStru; ++s) {
    if (x.groupStart[s] < 0) continue;
    int b = x.groupStart[s];
    const StructureRow& st = v.structure[s];
    for (int i = st.first; i <= st.last; ++i) {
      if (v.atom[i].type == 0) continue;
      x.atom[b] = i;
      x.type[b] = v.atom[i].type;
      x.occ[b] = v.atom[i].occupancy;
      x.bx[b] = v.pos[i].X;
      x.by[b] = v.pos[i].Y;
      x.bz[b] = v.pos[i].Z;
      ++b;
    }
  }

  // Copies and expanded atoms.
  int nexp = 0;
  for (int m = 1; m <= v.nmol; ++m) {
    const MoleculeRow& mol = v.molecule[m];
    if (v.position[mol.position].occupancy < 1e-38) continue;
    const int n = x.groupCount[mol.structure];
    nexp += (mol.helix_flag == 1 ? 1 : v.nstrand * v.nres) * n;
  }
  x.ncopy = ncopy;
  x.nexp = nexp;
  x.nexppad = (nexp + kWidth - 1) / kWidth * kWidth;
  // The flat path is chosen when the mean number of atoms per copy is under kTrigFlatGroup.
  x.flat = nexp < kTrigFlatGroup * ncopy;
  // A new stamp makes flatWeights rebuild its cached weights.
  ++x.stamp;
  grow(x.copy, ncopy);
  grow(x.fx, x.nexppad);
  grow(x.fy, x.nexppad);
  grow(x.fz, x.nexppad);
  grow(x.eocc, x.nexppad);
  grow(x.etype, x.nexppad);
  grow(x.base, nexp);
  grow(x.ecopy, nexp);
  x.ntype = 0;
  for (int b = 0; b < nbase; ++b) x.ntype = std::max(x.ntype, x.type[b]);
  grow(x.typeOcc, static_cast<size_t>(x.ntype) + 1);
  std::fill_n(x.typeOcc.begin(), x.ntype + 1, 0.0);

  int j = 0, e = 0;
  for (int m = 1; m <= v.nmol; ++m) {
    const MoleculeRow& mol = v.molecule[m];
    const double occ = v.position[mol.position].occupancy;
    if (occ < 1e-38) continue;
    // The transform table holds MT_SIZE entries per molecule, indexed by molecule number.
    const double* T = v.transform + static_cast<long>(MT_SIZE) * m;
    double FR[9], FdR[9], FT[3], dU[3], dV[3], dW[3];
    for (int k = 0; k < 9; ++k) {
      FR[k] = T[MT_R + k];
      FdR[k] = T[MT_DMU + k];
    }
    // Premultiplying both matrices, and rotating the translation and the dU, dV and dW vectors, by
    // v.F makes every copy field below carry the same v.F factor.
    premultiply3(v.F, FR);
    premultiply3(v.F, FdR);
    for (int k = 0; k < 3; ++k) {
      FT[k] = T[MT_T + k];
      dU[k] = T[MT_DU + k];
      dV[k] = T[MT_DV + k];
      dW[k] = T[MT_DW + k];
    }
    rotate3(v.F, FT);
    rotate3(v.F, dU);
    rotate3(v.F, dV);
    rotate3(v.F, dW);
    const int b0 = x.groupStart[mol.structure], nb = x.groupCount[mol.structure];
    const int nstr = mol.helix_flag == 1 ? 1 : v.nstrand;
    const int nres = mol.helix_flag == 1 ? 1 : v.nres;
    for (int st = 0; st < nstr; ++st) {
      // The first strand gets sign +1 and every other strand -1. The sign goes to helixLinear and
      // to the rise.
      const int sg = st == 0 ? 1 : -1;
      for (int r = 1; r <= nres; ++r) {
        TrigCopy& c = x.copy[j++];
        double H[9];
        helixLinear(r, sg, v.twist, H);
        std::memcpy(c.G, H, sizeof H);
        std::memcpy(c.GMu, H, sizeof H);
        premultiply3(FR, c.G);
        premultiply3(FdR, c.GMu);
        // The residue's rise, along the helix axis of the strand.
        double zr[3] = {0.0, 0.0, sg * (r - 1) * v.rise};
        double zm[3] = {zr[0], zr[1], zr[2]};
        rotate3(FR, zr);
        rotate3(FdR, zm);
        for (int k = 0; k < 3; ++k) {
          c.off[k] = FT[k] + zr[k];
          // offMu takes only the rotated rise, not the translation, so md in the placement loops
          // leaves out the translation.
          c.offMu[k] = zm[k];
          c.dU[k] = dU[k];
          c.dV[k] = dV[k];
          c.dW[k] = dW[k];
        }
        c.occ = occ;
        c.molecule = m;
        c.position = mol.position;
        c.strand = sg;
        c.residue = r;
        c.b0 = b0;
        c.nb = nb;
        c.nbpad = (nb + kWidth - 1) / kWidth * kWidth;
        c.e0 = e;
        // e runs on across copies, so entries e0 to e0+nb-1 are this copy's atoms. typeOcc adds up
        // occupancy per type for trigNoiseLevel.
        for (int b = b0; b < b0 + nb; ++b, ++e) {
          double f[3] = {x.bx[b], x.by[b], x.bz[b]};
          rotate3(c.G, f);
          x.fx[e] = f[0] + c.off[0];
          x.fy[e] = f[1] + c.off[1];
          x.fz[e] = f[2] + c.off[2];
          x.base[e] = b;
          x.ecopy[e] = j - 1;
          x.eocc[e] = occ * x.occ[b];
          x.etype[e] = x.type[b];
          x.typeOcc[x.type[b]] += x.eocc[e];
        }
      }
    }
  }
  for (int e = nexp; e < x.nexppad; ++e) {
    x.fx[e] = x.fy[e] = x.fz[e] = 0.0;
    x.eocc[e] = 0.0;
    x.etype[e] = 0;
  }

  // The same atoms type by type.
  grow(x.typeStart, static_cast<size_t>(x.ntype) + 2);
  std::vector<int>& ts = x.typeStart;
  std::fill_n(ts.begin(), x.ntype + 2, 0);
  // Counts sit one index up, so the next loop can read the count of type t from ts[t+1] while
  // writing the start of t into ts[t]. Example: counts 5 and 3 give starts 0, 8 and an end of 12.
  for (int e = 0; e < nexp; ++e) ++ts[x.etype[e] + 1];
  // ts[t + 1] holds the count of type t; make it the padded starts.
  int at = 0;
  for (int t = 1; t <= x.ntype; ++t) {
    const int count = ts[t + 1];
    ts[t] = at;
    at += (count + kWidth - 1) / kWidth * kWidth;
  }
  ts[x.ntype + 1] = at;
  growZeroed(at, x.tx, x.ty, x.tz, x.tocc);
  // Atoms keep their expanded order within each type; the cost is ntype times nexp.
  for (int t = 1, fill = 0; t <= x.ntype; ++t, fill = 0) {
    for (int e = 0; e < nexp; ++e) {
      if (x.etype[e] != t) continue;
      const int k = ts[t] + fill++;
      x.tx[k] = x.fx[e];
      x.ty[k] = x.fy[e];
      x.tz[k] = x.fz[e];
      x.tocc[k] = x.eocc[e];
    }
  }
  grow(x.tcx, at);
  grow(x.tsx, at);
  // tcx and tsx are the per-step turns rowLoop uses. Padding has X=0 and so turns by cos 1, sin 0.
  turnFactors(x.tx.data(), at, x.tcx.data(), x.tsx.data());
}

void trigRow(const TrigExpansion& x, double H0, double K, double L, int n, const double* f,
             int fstride, TrigRowWork& w, double* A, double* B) {
  // rowLoop keeps kTrigRow accumulators per call, so n is limited to that count.
  n = std::clamp(n, 0, kTrigRow);
  grow(w.c, kChunk);
  grow(w.s, kChunk);
  rowLoop(x, H0, K, L, n, f, fstride, w, A, B);
}

void trigReflection(const TrigExpansion& x, double H, double K, double L, const double* f,
                    bool atomDerivs, bool placeDerivs, TrigWork& w, TrigSums& out) {
  const int nb = x.nbase;
  if (!x.flat) {
    grow(w.wb, nb);
    // Unlike the flat path, these weights are rebuilt on every call. Padding entries with atom 0
    // get 0.
    for (int b = 0; b < nb; ++b) w.wb[b] = x.atom[b] == 0 ? 0.0 : x.occ[b] * f[x.type[b]];
  }
  if (atomDerivs) {
    // The loops only add to these arrays, so they are zeroed for each reflection.
    for (auto* a : {&w.ax, &w.ay, &w.az, &w.cx, &w.cy, &w.cz}) {
      grow(*a, nb);
      std::fill_n(a->begin(), nb, 0.0);
    }
  }
  if (placeDerivs) {
    grow(out.place, 8 * static_cast<size_t>(x.npos));
    std::fill_n(out.place.begin(), 8 * x.npos, 0.0);
  }
  if (x.flat) {
    flatWeights(x, f, w);
    if (atomDerivs || placeDerivs) {
      grow(w.wc, x.nexppad);
      grow(w.ws, x.nexppad);
    }
    if (atomDerivs && placeDerivs)
      flatLoop<true, true>(x, H, K, L, w, out);
    else if (atomDerivs)
      flatLoop<true, false>(x, H, K, L, w, out);
    else if (placeDerivs)
      flatLoop<false, true>(x, H, K, L, w, out);
    else
      flatLoop<false, false>(x, H, K, L, w, out);
  } else if (atomDerivs && placeDerivs) {
    reflectionLoop<true, true>(x, H, K, L, w, out);
  } else if (atomDerivs) {
    reflectionLoop<true, false>(x, H, K, L, w, out);
  } else if (placeDerivs) {
    reflectionLoop<false, true>(x, H, K, L, w, out);
  } else {
    reflectionLoop<false, false>(x, H, K, L, w, out);
  }
  if (atomDerivs) {
    grow(out.gA, 3 * static_cast<size_t>(nb));
    grow(out.gB, 3 * static_cast<size_t>(nb));
    double* gA = out.gA.data();
    double* gB = out.gB.data();
    for (int b = 0; b < nb; ++b) {
      // Example: dA/dx = -2 pi times the sum of w sin qx, and dB/dx = 2 pi times the sum of w cos
      // qx, over every copy of that base atom.
      gA[3 * b + 0] = -kTwoPi * w.ax[b];
      gA[3 * b + 1] = -kTwoPi * w.ay[b];
      gA[3 * b + 2] = -kTwoPi * w.az[b];
      gB[3 * b + 0] = kTwoPi * w.cx[b];
      gB[3 * b + 1] = kTwoPi * w.cy[b];
      gB[3 * b + 2] = kTwoPi * w.cz[b];
    }
  }
}

void trigAddToSpot(const TrigExpansion& x, const TrigSums& s, double M, double* atomGrad,
                   double* placeGrad) {
  // This adds M(A dA + B dB), which is M/2 times the gradient of A^2 + B^2.
  const double a = M * s.A, b = M * s.B;
  if (atomGrad != nullptr) {
    for (int k = 0; k < x.nbase; ++k) {
      // Atom numbers start at 1; padding entries carry 0 and are skipped.
      const int i = x.atom[k];
      if (i == 0) continue;
      for (int c = 0; c < 3; ++c)
        atomGrad[3 * (i - 1) + c] += a * s.gA[3 * k + c] + b * s.gB[3 * k + c];
    }
  }
  if (placeGrad != nullptr) {
    for (int p = 0; p < x.npos; ++p)
      for (int k = 0; k < 4; ++k)
        placeGrad[4 * p + k] += a * s.place[8 * p + k] + b * s.place[8 * p + 4 + k];
  }
}

// This adds occupancy times g of the type over every copy's base atoms, scaled by the copy's
// occupancy.
double trigCellTotal(const TrigExpansion& x, const double* g) {
  double total = 0.0;
  for (int j = 0; j < x.ncopy; ++j) {
    const TrigCopy& c = x.copy[j];
    double s = 0.0;
    for (int b = c.b0; b < c.b0 + c.nb; ++b) s += x.occ[b] * g[x.type[b]];
    total += c.occ * s;
  }
  return total;
}

double trigNoiseLevel(const TrigExpansion& x, const double* f) {
  double total = 0.0;
  for (int t = 1; t <= x.ntype; ++t) total += x.typeOcc[t] * std::fabs(f[t]);
  // Example: typeOcc of 10 and 5 with |f| of 6 and 8 gives 1e-9 times 100.
  return 1e-9 * total;
}

// Example with natom=2, nslot=2: store entry 3*(1*2+0)+c, atom 1 slot 0, goes to packed 3+c. Each
// slot becomes one column of length 3 natom.
void trigPackSlots(const double* store, int natom, int nslot, double* packed) {
  const long ld = 3L * natom;
  for (int i = 0; i < natom; ++i)
    for (int q = 0; q < nslot; ++q)
      for (int c = 0; c < 3; ++c)
        packed[3L * i + c + ld * q] = store[3L * (static_cast<long>(i) * nslot + q) + c];
}

// out is an nslot by nspot column-major matrix, packed^T times grad. A zero or negative count
// returns early and leaves out unchanged.
void trigContract(const double* packed, int natom, int nslot, const double* grad, int nspot,
                  double* out) {
  if (nslot <= 0 || nspot <= 0) return;
  const int k = 3 * natom;
  // BLAS needs leading dimensions of at least 1, so the empty product is zeroed directly.
  if (k == 0) {
    std::fill_n(out, static_cast<long>(nslot) * nspot, 0.0);
    return;
  }
  const double one = 1.0, zero = 0.0;
  dgemm_("T", "N", &nslot, &nspot, &k, &one, packed, &k, grad, &k, &zero, out, &nslot);
}

}  // namespace sarvoke
