// sftrig: the structure-factor phase of crystalline models.  Every molecule
// is expanded into explicit atoms in the cell once per call; each Bragg
// reflection is then an ordinary sum over the expanded atoms.  Like the
// helical phase it works over blocks of spots: the first stage computes the
// sums and derivatives of the block's spots, one dgemm contracts the atom
// derivatives with the coordinate-derivative slots, and the second stage
// applies the spots in order through the code both phases share.
//
// Choices made here:
// - The electron content of the cell counts every expanded atom (every
//   residue of every strand of every molecule), which is what the cell
//   holds.
// - The warning of the division factor keeps the leading blank of every
//   other warning line.
// - A or B below 1e-9 of the sum of |weights| (round-off of a part that
//   cancels by symmetry) is listed as 0, and the phase follows from the
//   listed values.
// - The reflection 0 0 0 with M = 1 ends the spot loop of every cycle; its
//   warning is printed where the loop ends, after the spots before it.
// - Without derivatives, runs of reflections that differ only in H by one
//   (index order gives them) are summed a row at a time before the spots
//   (trigRow); the rows follow from the reflection list alone.
// - The first stage runs on as many threads as the Bessel phase's: each
//   thread has its own sums, type factors and weights, each spot's values
//   land in its own rows, and the second stage stores and applies the
//   spots in order, so nothing written depends on the number of threads.
#include <algorithm>
#include <array>
#include <cmath>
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
#include "sfactors/scatter.h"
#include "sfactors/sfactors.h"
#include "sfactors/sfcall.h"
#include "sfactors/stats.h"
#include "sfactors/trig_kernels.h"

namespace sarvoke {

namespace {

constexpr int BLOCK = 256;  // spots per block

bool g_first_call = true;

struct TrigSpot {
  double S = 0.0, K = 1.0, Batt = 0.0, s2 = 0.0;
  int nrefl = 0;     // reflections computed
  int error = 0;     // 21: scale too small
  bool end = false;  // a 0 0 0 reflection ended the spot loop here
};

// Scratch of one thread of the first stage.
struct TrigThread {
  TrigWork work;
  TrigSums sums;
  TypeFactorTable tf;
  double last_s2 = -1.0;
  double noise = 0.0;  // round-off level of A and B at last_s2
  TrigRowWork row;
  TypeFactorTable rtf;
  std::array<double, kTrigRow*(cap::TYPE + 1)> frow{};
};

// A row: reflections first .. first + count - 1.
struct TrigRowSpan {
  int first = 0, count = 0;
};

// Values of one reflection, stored into the reflection table by the second
// stage.
struct TrigReflValues {
  double A = 0.0, B = 0.0, Mod = 0.0, Phase = 0.0;
};

// Work areas kept for the run: they only grow.
struct TrigPhaseWork {
  TrigExpansion x;
  std::vector<TrigThread> thread;
  std::vector<TrigReflValues> refl;  // by reflection number
  std::vector<double> rowA, rowB;    // A and B from the rows, by reflection number
  std::vector<double> rowNoise;      // and the round-off level of its type factors
  std::vector<TrigRowSpan> rows;
  bool by_rows = false;
  std::vector<TrigSpot> spot;
  std::vector<double> grad;    // 3 NATOM per spot of the block
  std::vector<double> place;   // 4 npos per spot of the block
  std::vector<double> packed;  // 3 NATOM x NDSLOT
  std::vector<double> slotd;   // NDSLOT per spot of the block
  std::vector<int> first;      // first reflection of each spot
};
TrigPhaseWork T;

template <class V>
void grow(V& v, size_t n) {
  if (v.size() < n) v.resize(n);
}

double bragg_s2(const ReflectionRow& rf) {
  const UnitCell& c = model.cell;
  const double H = rf.H, K = rf.K, L = rf.L;
  return H * H * c.a_star * c.a_star + K * K * c.b_star * c.b_star + L * L * c.c_star * c.c_star +
         2.0 * (K * L * c.b_star * c.c_star * c.cos_alpha_star +
                L * H * c.c_star * c.a_star * c.cos_beta_star +
                H * K * c.a_star * c.b_star * c.cos_gamma_star);
}

struct TrigFlags {
  bool derivs = false, atom_part = false, place_part = false;
  int nslot = 0;
};

// First stage of one spot.
void compute_spot(int j, TrigSpot& rec, double* g, double* pg, const TrigFlags& f,
                  TrigThread& th) {
  rec = TrigSpot{};
  const size_t rows = 3 * static_cast<size_t>(model.NATOM);
  if (f.atom_part) std::fill_n(g, rows, 0.0);
  if (f.place_part) std::fill_n(pg, 4 * static_cast<size_t>(T.x.npos), 0.0);
  const int i0 = T.first[j];
  for (int r = 0; r < xtables.spot[j].count; ++r) {
    const ReflectionRow& rf = xtables.refl[i0 + r];
    const double K = params.other[1].value;
    if (K < 0.00001) {
      rec.error = 21;
      return;
    }
    if (rf.H == 0 && rf.K == 0 && rf.L == 0 && rf.M == 1) {
      rec.end = true;
      return;
    }
    const double s2 = bragg_s2(rf);
    rec.K = K;
    rec.Batt = params.other[2].value;
    rec.s2 = s2;
    if (T.by_rows) {
      th.sums.A = T.rowA[i0 + r];
      th.sums.B = T.rowB[i0 + r];
      th.noise = T.rowNoise[i0 + r];
    } else {
      if (s2 != th.last_s2) {
        evaluate_type_factors(s2, false, xtables.type_code.data(), xray.NTYPE,
                              xtables.species.data(), model.water_density, th.tf);
        th.last_s2 = s2;
        th.noise = trigNoiseLevel(T.x, th.tf.f.data());
      }
      trigReflection(T.x, rf.H, rf.K, rf.L, th.tf.f.data(), f.atom_part, f.place_part, th.work,
                     th.sums);
    }
    const double A = th.sums.A, B = th.sums.B, S = rf.M * (A * A + B * B);
    rec.S += S;
    // A part that cancels by symmetry is listed as 0, not as round-off
    // whose sign (and so the phase) depends on the order of the sums.
    const double lA = std::fabs(A) < th.noise ? 0.0 : A, lB = std::fabs(B) < th.noise ? 0.0 : B;
    TrigReflValues& v = T.refl[i0 + r];
    v.A = lA;
    v.B = lB;
    v.Mod = std::sqrt(S);
    v.Phase = phase_degrees(lA, lB);
    ++rec.nrefl;
    if (f.atom_part || f.place_part)
      trigAddToSpot(T.x, th.sums, rf.M, f.atom_part ? g : nullptr, f.place_part ? pg : nullptr);
  }
}

// Rows of the reflection list: runs of consecutive reflections with the
// same K and L and H rising by one, at most kTrigRow long; 0 0 0 stands
// alone.
void find_rows() {
  T.rows.clear();
  const int n = xray.NREFL;
  for (int i = 1; i <= n;) {
    const ReflectionRow& a = xtables.refl[i];
    int c = 1;
    const bool origin = a.H == 0 && a.K == 0 && a.L == 0;
    while (!origin && c < kTrigRow && i + c <= n) {
      const ReflectionRow& b = xtables.refl[i + c];
      if (b.K != a.K || b.L != a.L || b.H != a.H + c || (b.H == 0 && b.K == 0 && b.L == 0))
        break;
      ++c;
    }
    T.rows.push_back({i, c});
    i += c;
  }
}

// A and B of every reflection, row by row, on the given threads.
void compute_rows(int threads) {
  const int nrow = static_cast<int>(T.rows.size());
  const int stride = xray.NTYPE + 1;
#ifdef _OPENMP
#pragma omp parallel for num_threads(threads) schedule(dynamic, 8) if (threads > 1)
#endif
  for (int q = 0; q < nrow; ++q) {
#ifdef _OPENMP
    TrigThread& th = T.thread[omp_get_thread_num()];
#else
    TrigThread& th = T.thread[0];
#endif
    const TrigRowSpan& row = T.rows[q];
    for (int m = 0; m < row.count; ++m) {
      evaluate_type_factors(bragg_s2(xtables.refl[row.first + m]), false,
                            xtables.type_code.data(), xray.NTYPE, xtables.species.data(),
                            model.water_density, th.rtf);
      for (int t = 0; t < stride; ++t) th.frow[m * stride + t] = th.rtf.f[t];
      T.rowNoise[row.first + m] = trigNoiseLevel(T.x, th.rtf.f.data());
    }
    const ReflectionRow& a = xtables.refl[row.first];
    trigRow(T.x, a.H, a.K, a.L, row.count, th.frow.data(), stride, th.row,
            T.rowA.data() + row.first, T.rowB.data() + row.first);
  }
  (void)threads;
}

// First stage of the spots j0..j1 of a block, on the given threads.
void compute_block(int j0, int j1, const TrigFlags& f, int threads) {
  const size_t rows = 3 * static_cast<size_t>(model.NATOM);
  const size_t nplace = 4 * static_cast<size_t>(T.x.npos);
#ifdef _OPENMP
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) if (threads > 1)
#endif
  for (int j = j0; j <= j1; ++j) {
#ifdef _OPENMP
    TrigThread& th = T.thread[omp_get_thread_num()];
#else
    TrigThread& th = T.thread[0];
#endif
    compute_spot(j, T.spot[j - j0], f.atom_part ? T.grad.data() + rows * (j - j0) : nullptr,
                 f.place_part ? T.place.data() + nplace * (j - j0) : nullptr, f, th);
  }
  (void)threads;
}

// Stores the values of the reflections a spot computed.
void store_reflections(int j, const TrigSpot& rec) {
  for (int r = 0; r < rec.nrefl; ++r) {
    const int i = T.first[j] + r;
    const TrigReflValues& v = T.refl[i];
    Reflections.A[i] = v.A;
    Reflections.B[i] = v.B;
    Reflections.Mod[i] = v.Mod;
    Reflections.Phase[i] = v.Phase;
  }
}

}  // namespace

void reset_trig_phase() { g_first_call = true; }

TrigModelView trig_model_view() {
  TrigModelView v;
  v.pos = geom.pos.data();
  v.atom = model.atom.data();
  v.structure = model.structure.data();
  v.molecule = model.molecule.data();
  v.position = model.position.data();
  v.transform = geom.transform[0].data();
  v.F = model.cell.F.data();
  v.natom = model.NATOM;
  v.nmol = model.NMOL;
  v.nstrand = model.helix.NHEL;
  v.nres = std::max(model.helix.NRES, 1);
  v.twist = model.helix.twist;
  v.rise = model.helix.rise;
  return v;
}

void sftrig() {
  // Start of the call.
  if (xray.special_mode != 0) errint(31, "M=0 REQUEST IN TRIG ");
  Reflections.size();
  const bool xr = ctl[KW_XR] != 0, xs = ctl[KW_XS] != 0, fc = ctl[KW_FC] != 0;
  const int mode = sf_switch_run_mode();
  if (xr || xs) {
    pagctl(4, "sftrig", 3);
    lst("");
    lst("-===  X-ray Data Application ===");
  }
  if (g_first_call || !(xr || xs)) check_atom_types(g_first_call && xr, "sftrig");
  g_first_call = false;

  // The model in the cell.
  const TrigModelView v = trig_model_view();
  trigExpand(v, T.x);

  TrigFlags f;
  f.derivs = mode == 0;
  f.nslot = f.derivs ? geom.NDSLOT : 0;
  f.atom_part = f.nslot > 0 && model.NATOM > 0;
  const int ntt = params.NTHREF + params.NTAREF;
  for (int k = ntt + 1; k <= params.NVPAR && f.derivs; ++k)
    if (params.refined[k].number > 4 * model.NSTRU + 4) f.place_part = true;
  f.place_part = f.place_part && T.x.npos > 0;
  const size_t rows = 3 * static_cast<size_t>(model.NATOM);
  const size_t nplace = 4 * static_cast<size_t>(T.x.npos);
  const int threads = sf_threads();
  if (static_cast<int>(T.thread.size()) < threads) T.thread.resize(threads);
  grow(T.refl, static_cast<size_t>(xray.NREFL) + 1);
  grow(T.spot, BLOCK);
  if (f.atom_part) {
    grow(T.grad, rows * BLOCK);
    grow(T.packed, rows * f.nslot);
    grow(T.slotd, static_cast<size_t>(f.nslot) * BLOCK);
    trigPackSlots(atomDerivs(1), model.NATOM, f.nslot, T.packed.data());
  }
  if (f.place_part) grow(T.place, nplace * BLOCK);

  clear_xray_stats();
  XrayStatsTable& st = XrayStats;
  st.spectrum = ctl[KW_SF] != 0 && Stepping.step_fn_a == 0;
  const int nspots = xray.NSPOTS;
  sf_spot_reflections(T.first);
  sf_division_factor(T.first, "sftrig", " +++ Fo RANGE HAS CAUSED DIV FACTOR TO BE");
  if (fc) sf_punch_header();
  if (xr) {
    pagctl(4, "sftrig", (nspots > 0 ? xtables.spot[1].count : 0) + 5);
    lst(" Structure Factor Amplitudes - Trig");
    lst("");
    heading(1, {" Spot Refl     H   K   L" + blanks(8) + "A" + blanks(7) +
                "B     Mod     Phase  Multy  F-calc   F-obs    Diff     Weight     W*D**2   Flag"});
  }

  // Zero-angle counts and the electrons of the cell.
  if (xray.NREFL > 0) {
    const int e = evaluate_type_factors(bragg_s2(xtables.refl[1]), true, xtables.type_code.data(),
                                        xray.NTYPE, xtables.species.data(), model.water_density,
                                        TypeFactors);
    if (e != 0) errint(64, "ZERO RAD OR BONDLGTH", e, 0, 0, 0, 1, 1);
    st.electrons = trigCellTotal(T.x, TypeFactors.f0.data());
    st.electrons_water = trigCellTotal(T.x, TypeFactors.fw0.data());
  }
  for (TrigThread& th : T.thread) {
    th.tf = TypeFactors;
    th.rtf = TypeFactors;
    th.last_s2 = -1.0;
  }
  T.by_rows = !f.derivs && T.x.ntype <= xray.NTYPE;
  if (T.by_rows) {
    grow(T.rowA, static_cast<size_t>(xray.NREFL) + 1);
    grow(T.rowB, static_cast<size_t>(xray.NREFL) + 1);
    grow(T.rowNoise, static_cast<size_t>(xray.NREFL) + 1);
    if (T.rows.capacity() < static_cast<size_t>(xray.NREFL)) T.rows.reserve(xray.NREFL);
    find_rows();
    compute_rows(threads);
  }

  SpotApplySettings apply;
  apply.routine = "sftrig";
  apply.xr = xr;
  apply.fc = fc;
  apply.derivs = f.derivs;
  apply.nslot = f.atom_part ? f.nslot : 0;
  apply.one_digit_exponent = true;
  apply.place_by_number = true;
  apply.place_count = f.place_part ? static_cast<int>(nplace) : 0;

  bool ended = false;
  for (int j0 = 1; j0 <= nspots && !ended; j0 += BLOCK) {
    const int j1 = std::min(nspots, j0 + BLOCK - 1);
    compute_block(j0, j1, f, threads);
    int nb = 0;  // spots up to the first that carries an error or the end
    for (int j = j0; j <= j1; ++j) {
      ++nb;
      if (T.spot[j - j0].error || T.spot[j - j0].end) break;
    }
    if (f.atom_part)
      trigContract(T.packed.data(), model.NATOM, f.nslot, T.grad.data(), nb, T.slotd.data());
    for (int j = j0; j < j0 + nb; ++j) {
      const TrigSpot& rec = T.spot[j - j0];
      store_reflections(j, rec);
      if (rec.error == 21) errint(21, "SCALE TOO SMALL     ", 0, 0, 0, 0, 0, 0);
      if (rec.end) {
        if (mode != 0 && xr) {
          warnpg(4);
          pagctl(4, "sftrig", 2);
          lst("");
          lst(" +++ CYLINDRICAL TFM NOT POSSIBLE IN TRIG");
        }
        ended = true;
        break;
      }
      SpotApplyInput in;
      in.spot = j;
      in.first = T.first[j];
      in.S = rec.S;
      in.K = rec.K;
      in.Batt = rec.Batt;
      in.s2 = rec.s2;
      in.slot = f.atom_part ? T.slotd.data() + static_cast<size_t>(f.nslot) * (j - j0) : nullptr;
      in.place = f.place_part ? T.place.data() + nplace * (j - j0) : nullptr;
      sf_apply_spot(apply, in);
    }
  }
  finish_xray_stats(xs, mode, true, "sftrig");
}

}  // namespace sarvoke
