// filmat: completion and checks of the normal matrix, its print, and the
// Cruickshank weighting analysis of structure-factor runs.
#include <cmath>
#include <string>

#include "common/control.h"
#include "common/format.h"
#include "common/params.h"
#include "io/abort.h"
#include "io/listing.h"
#include "lsq/cruick.h"
#include "lsq/lsq_access.h"
#include "lsq/matprint.h"
#include "lsq/normal.h"
#include "lsq/phases.h"

namespace sarvoke {

namespace {

void warning(const std::string& text) {
    warnpg(4);
    pagctl(4, "filmat", 2);
    lst("");
    lst(text);
}

// Runs only with KW_XS set and some Bragg reflections used, and only while B is zero. It prints
// the ten-bin spectrum, then fits A, B and C in two ways: with all three varied (set 1) and with
// the given A kept (set 2). It then writes back the set chosen by cruick_set_to_implement.
void cruickshank_analysis() {
    if (ctl[KW_XS] == 0) return;
    CruickshankView v = lsq_cruickshank();
    if (v.bragg_used == 0) return;
    // Any B of magnitude 1e-20 or more stops the analysis, leaving A, B and C as they are.
    if (std::fabs(*v.b) >= 1e-20) {
        warning(" +++  NEED ZERO CRUICK B FOR STAT ANALYSIS");
        return;
    }
    const CruickFit f = cruick_fit(v.count, v.ampsum, v.wsqsum, *v.a);
    std::string line = "-Cruickshank Spectrum ";
    for (int b = 0; b < CRUICK_BINS; ++b) {
        if (b > 0) line += ",";
        line += fF(v.count[b], 5, 0);
    }
    line += "  Spots Per Division, Factor" + fF(v.division_factor, 8, 3);
    pagctl(4, "filmat", 3);
    lst("");
    lst(line);
    // The spectrum has already been printed, so a singular fit still shows the bins behind it.
    if (f.status != 0) {
        warning(" +++  SINGULARITY IN CRUICK CALC LS MATRIX");
        return;
    }
    pagctl(4, "filmat", 3);
    lst(" Best Values for" + blanks(7) + "A" + blanks(10) + "B" + blanks(10) + "C");
    lst(" Varying All     " + fES(f.a1, 11, 3) + fES(f.b1, 11, 3) + fES(f.c1, 11, 3) + "  (SET 1)");
    lst(" Using given A   " + fES(*v.a, 11, 3) + fES(f.b2, 11, 3) + fES(f.c2, 11, 3) + "  (SET 2)");
    const int set = cruick_set_to_implement(ctl[KW_SF], f.a1);
    // A set of 0 leaves the constants untouched and prints nothing more.
    if (set == 0) return;
    if (set == 1) {
        *v.a = f.a1;
        *v.b = f.b1;
        *v.c = f.c1;
    } else {
        *v.b = f.b2;
        *v.c = f.c2;
    }
    pagctl(4, "filmat", 2);
    lst("");
    lst(" Set" + fI(set, 2) + " Implemented");
    // Negative values are still written back; only a warning follows.
    if (*v.b < 0.0 || *v.c < 0.0) warning(" +++  NEGATIVE CRUICK B OR C GENERATED");
}

// Kind label and number of matrix index i (1-based).
void index_label(int i, std::string& kind, int& number) {
    const ParameterTables& P = params;
    const int nv = normal_system.NVPAR;
    // Indices above NVPAR are constraint rows, numbered via lsq_constraint_number(i - NVPAR).
    // Parameters are split by count, thetas first, then taus, then others. Worked case: NTHREF 3
    // and NTAREF 2 make i = 4 and 5 TAU, and 6 onward OTHR.
    if (i > nv) {
        kind = "CNST";
        number = lsq_constraint_number(i - nv);
    } else if (i <= P.NTHREF) {
        kind = "THTA";
        number = P.refined[i].number;
    } else if (i <= P.NTHREF + P.NTAREF) {
        kind = "TAU ";
        number = P.refined[i].number;
    } else {
        kind = "OTHR";
        number = P.refined[i].number;
    }
}

void print_rhs_like(const double* v, int first, int last) {
    // Values go ten per line, with 1-based index j read from v[j - 1]; 23 entries print as lines
    // of 10, 10 and 3.
    for (int i = first; i <= last; i += 10) {
        std::string line = " ";
        for (int j = i; j <= last && j < i + 10; ++j) line += fES(v[j - 1], 10, 2);
        pagctl(5, "filmat", 1);
        lst(line);
    }
}

void print_normal_matrix() {
    const NormalSystem& s = normal_system;
    const int nv = s.NVPAR, n = s.NEQS;
    pagctl(4, "filmat", 4);
    lst("");
    lst("-===  Normal Matrix  ===");
    lst(" Summary oF Entries -  " + fI(params.NTHREF, 2) + " Thetas," + fI(params.NTAREF, 4) +
        " Taus," + fI(params.NOTREF, 4) + " Others," + fI(s.NCNST, 4) + " Constraints");

    pagctl(4, "filmat", 3);
    lst("");
    lst("-Index to Columns/Rows");
    // Only "other" parameters get the third line, which gives the name (four characters, padded)
    // and the owner of their other row.
    const int first_other = params.NTHREF + params.NTAREF + 1;
    for (int g = 1; g <= n; g += 10) {
        const int last = g + 9 < n ? g + 9 : n;
        std::string cols = " Col/Row", vars = " Variable  ", others;
        int first_pos = 0;
        for (int i = g; i <= last; ++i) {
            cols += fI(i, i == g ? 8 : 10);
            std::string kind;
            int number = 0;
            index_label(i, kind, number);
            vars += kind + "(" + fI(number, 3) + ") ";
            if (i >= first_other && i <= nv) {
                // first_pos is the column within this group of ten where the first other parameter
                // sits, so the name line is indented ten blanks per column to start under it.
                if (first_pos == 0) first_pos = i - g + 1;
                const OtherRow& o = params.other[number];
                others += o.name.substr(0, 4) + std::string(4 - std::min<size_t>(4, o.name.size()), ' ') +
                          "(" + fI(o.owner, 3) + ") ";
            }
        }
        pagctl(4, "filmat", first_pos ? 3 : 2);
        lst(cols);
        lst(vars);
        if (first_pos) lst(blanks(10 * first_pos + 1) + others);
    }

    pagctl(4, "filmat", 3);
    lst("");
    lst("-Signs and Exponents of Matrix Elements");
    const SignLayout lay = sign_layout(nv, n);
    // Blocks after the first are preceded by a blank record, which is counted in the pagctl
    // reservation.
    for (int first = 1; first <= lay.cols; first += 15) {
        const auto lines = sign_block(s.a, NORMAL_LD, lay, first);
        const int extra = first > 1 ? 1 : 0;
        pagctl(4, "filmat", static_cast<int>(lines.size()) + extra);
        if (extra) lst(" ");
        for (const std::string& l : lines) lst(l);
    }

    pagctl(4, "filmat", 3);
    lst("");
    lst("-Rhs Vector");
    print_rhs_like(s.rhs, 1, n);
}

}  // namespace

void filmat() {
    if (ctl[KW_SF] != 0) {
        cruickshank_analysis();
        return;
    }
    // Buffered observations must reach the matrix before it is mirrored or read.
    flush_normal();
    NormalSystem& s = normal_system;
    const int nv = s.NVPAR, n = s.NEQS;
    // Contributors fill only the upper triangle, but the row checks below read a(i, j) with j
    // below i, so the matrix must be symmetric first.
    mirror_upper(n, s.a, NORMAL_LD);
    if (ctl[KW_MA] != 0) print_normal_matrix();

    // A diagonal of at most 1e-20, negative included, is fatal (error 34) only when its whole row
    // is zero. A nonzero parameter entry skips it after the first warning; with none there but a
    // nonzero constraint entry, a second warning follows and the run goes on.
    for (int i = 1; i <= nv; ++i) {
        if (s.at(i, i) > 1e-20) continue;
        warning(" +++  MATRIX DIAGONAL ELEMENT" + fI(i, 3) + " IS ZERO");
        bool any = false;
        for (int j = 1; j <= nv && !any; ++j) any = std::fabs(s.at(i, j)) > 1e-20;
        if (any) continue;
        if (s.NCNST != 0) {
            for (int j = nv + 1; j <= n && !any; ++j) any = std::fabs(s.at(i, j)) > 1e-20;
            if (any) {
                warning(" +++   - INDEED, NO DATUM HAS A NON-ZERO WEIGHTED DERIVATIVE WRT THIS PARAM");
                continue;
            }
        }
        errint(34, "ZERO PARAM MAT ROW  ", i, 0, 0, 0, 1, 1);
    }
    // Each constraint column needs a nonzero entry in some parameter row; otherwise error 35
    // reports its index k, counted above NVPAR.
    for (int k = nv + 1; k <= n; ++k) {
        bool any = false;
        for (int i = 1; i <= nv && !any; ++i) any = std::fabs(s.at(i, k)) > 1e-20;
        if (!any) errint(35, "ZERO CONST MAT ROW  ", k, 0, 0, 0, 1, 1);
    }
}

}  // namespace sarvoke
