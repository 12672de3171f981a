// The three steps of the contact phase, callable one by one (the phase
// `contacts` runs them in its order; tests and benchmarks call them alone).
#pragma once

#include "contacts/kernels.h"

namespace sarvoke {

// Turns the contact cards into the working tables (once per run).
void contact_setup();
// Rebuilds the contact list from the current model.
void contact_create();
// Applies the contact list to the current model.
void contact_apply();

// Whether the creation finds height windows by binary search where it can
// and their candidates through a cell grid of the target points (the
// default), or scans for every window and tests every candidate in it; the
// list and the listing are the same either way.
void set_contact_search_grid(bool on);

// Raises a kernel fault through the abort.
[[noreturn]] void raise_contact_fault(const ContactFault& f);

// Positions of source image k's atom i in residue r, and of target image t's
// atom i in residue r (moved by its displacement).
void sourcePoint(int k, int i, int r, double* P);
void targetPoint(int t, int i, int r, double* P);
// Derivatives of such a point for every varied parameter (3 per parameter).
void pointDerivatives(int m, int i, int r, double* out);

}  // namespace sarvoke
