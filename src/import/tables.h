// Tables of measured data turned into X-ray spot cards.
//
// A table holds one row per line, its fields separated by commas or blanks;
// blank lines and lines starting with '#' are skipped.  The columns are named
// by a header line (the first line whose first field is not a number) or by
// a list of names given instead; names are matched without regard to case:
//   l, layer, layer_line        layer line (Miller index l)
//   h, k                        Miller indices (Bragg data)
//   r, rr, radius               radial reciprocal coordinate R (1/Angstrom)
//   f, fo, fobs, amp, amplitude amplitude
//   i, io, iobs, int, intensity intensity (made an amplitude, see below)
//   sigma, sig, sigf, sigi, sd, esd   its standard uncertainty
//   m, mult, multiplicity       multiplicity (Bragg data; default 1)
// Other header names mark columns that are not read; "-" or "skip" does so
// in a list.  Without a header or a list the columns are l, R, F, sigma
// (layer lines) or h, k, l, F, sigma (Bragg data).
//
// Amplitudes: an intensity I > 0 gives F = sqrt(I) with sigma(F) =
// sigma(I) / (2 F); an intensity I <= 0 makes the spot unobserved, with the
// threshold sqrt(sigma(I)) (0 without sigma).  The weight on a card is
// 1 / sigma(F)^2, or 1 without sigma; it is negative for an unobserved spot.
#pragma once

#include <string>

namespace sarvoke {

struct TableSummary {
  int rows = 0, spots = 0;
};

// Continuous spot cards, one spot per row (H = 500, K = 1000 R rounded,
// L the layer line, M 1).  Returns false, naming the line, on a malformed row.
bool layer_cards(const std::string& text, const std::string& columns, std::string& cards,
                 TableSummary& sum, std::string& why);

// Bragg spot cards.  cell is "a,b,c,alpha,beta,gamma" (degrees).  Reflections
// on the same layer line whose radial coordinates R lie within tolerance of
// the first one of their group form one spot: their intensities M I add, as
// the fibre superposes them.
bool bragg_cards(const std::string& text, const std::string& columns, const std::string& cell,
                 double tolerance, std::string& cards, TableSummary& sum, std::string& why);

// R of reflection (h, k, l) in the cell (edges in Angstrom, angles in degrees)
// with c along the fibre axis.
double fibre_radius(const double* cell, int h, int k, int l);

}  // namespace sarvoke
