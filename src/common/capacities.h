// Fixed capacities of the growing tables, under their four-letter names.
#pragma once

namespace sarvoke::cap {
// Each value is a table capacity; the tables sized from them in conditions.h are declared one
// entry longer and used from index 1, leaving entry 0 unused.
inline constexpr int ADEL = 150;
inline constexpr int APPR = 600;
inline constexpr int ATOM = 3000;
inline constexpr int BNDI = 6000;
inline constexpr int BNDL = 4000;
inline constexpr int CLIS = 10000;
inline constexpr int CMOL = 5000;
// Bounds the row count n_cond, so row_class has COND + 1 entries.
inline constexpr int COND = 600;
// Bounds the cells n_conp of the condition list, so CONP holds CONP + 1 cells.
inline constexpr int CONP = 2000;
inline constexpr int CONT = 50;
inline constexpr int EPAR = 410;
inline constexpr int EQIV = 10;
inline constexpr int EQUN = 999;
inline constexpr int HBND = 2000;
inline constexpr int MOLC = 7000;
inline constexpr int ORDR = 200;
inline constexpr int POSN = 500;
inline constexpr int REFL = 30000;
inline constexpr int SCAT = 50;
inline constexpr int SOUM = 500;
inline constexpr int SPOT = 15000;
inline constexpr int STRU = 200;
inline constexpr int TARM = 2000;
inline constexpr int THEQ = 1000;
inline constexpr int TYPE = 50;
inline constexpr int VARY = 500;
inline constexpr int VPAR = 500;
inline constexpr int VSKL = 500;
}  // namespace sarvoke::cap
