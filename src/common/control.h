// Run state shared by the driver and the phases: run mode, cycle number,
// control-line slots, per-cycle results and the flags the phase tests read.
#pragma once

#include <array>

namespace sarvoke {

// Control-line keyword slots (1-based slot numbers).
enum Keyword : int {
  KW_CY = 1, KW_CO, KW_SF, KW_RE, KW_CX, KW_ZZ, KW_CL, KW_PU, KW_DU, KW_ST,
  KW_VH = 11, KW_AC, KW_AL, KW_OS, KW_CR, KW_CN, KW_XR, KW_XS, KW_MA, KW_TA,
  KW_SH = 21, KW_SC, KW_CC, KW_VT, KW_VO, KW_EH, KW_ET, KW_EO, KW_EL, KW_FC,
  KW_OZ = 31, KW_PO, KW_FI = 34, KW_FO, KW_NS, KW_NF, KW_NH, KW_LI, KW_NX, KW_YX,
  KW_NC = 42, KW_YC, KW_CD, KW_CS, KW_TB, KW_SP, KW_VN, KW_ND, KW_CE, KW_BO,
  KW_MF = 52, KW_DG, KW_OP
};

struct ControlLines {
  std::array<int, 61> slot{};  // slot[k] for keyword number k
  int status = 0;              // 0 good, 1 marked errors, 2/3 operation count wrong, -1 end of file
  int operator[](int k) const { return slot[k]; }
  int& operator[](int k) { return slot[k]; }
};

// Entry of CycleResults.real holding the continuous-data R-factor (percent).
inline constexpr int RESULT_CONTINUOUS_R = 19;

// Results of the phases of one cycle, cleared at every cycle start.
struct CycleResultsTable {
  std::array<double, 33> real{};  // real[1..32]
  std::array<int, 22> integer{};  // integer[1..21]
  void clear() {
    real.fill(0.0);
    integer.fill(0);
  }
};

struct RunState {
  int RunMode = 0;
  int cycle = 0;          // 0 during input
  int CurrentPhase = 1;   // 1 input .. 8 solve
  int PhaseTrace = 0;

  // Flags and counts read by the driver's phase tests.
  int n_applied_restraints = 0;
  int n_applied_constraints = 0;
  int n_elastic = 0;
  int mf_given = 0;
  int mf_start = 0;
  int n_cond = 0;
  int contacts_present = 0;
  int use_contacts = 1;
  int xray_present = 0;
  int use_xray = 1;
  int sf_method = 1;
};

extern RunState run;
extern ControlLines ctl;
extern CycleResultsTable CycleResults;

// A point of a parameter-stepping grid: the cycle evaluates the model and
// the tabulated functions and solves nothing, so no phase needs derivatives
// and no row goes to the normal equations (which keep the inverse of the
// last solution for the standard errors of the coordinates).
inline bool stepping_cycle() { return run.RunMode > 10; }

}  // namespace sarvoke
