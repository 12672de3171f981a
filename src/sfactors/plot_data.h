// The data of the pictures of a run: the spots of the last structure-factor
// call, kept while the run asks for them (run_options.plot_data) and written
// at the end of the run, so that the pictures show the model the run ends
// with (for a refinement followed by a structure-factor cycle, the refined
// model):
//   STEM_layers.dat  continuous data, one block per layer line (blocks
//                    parted by two blank lines, in rising layer line, points
//                    in rising R): R, scale*Fo, scale*Fc, class, spot, free
//   STEM_curves.dat  the calculated amplitude on a fine grid of R along each
//                    of those layer lines (over the observed range), for the
//                    picture only: R, scale*Fc
//   STEM_bragg.dat   Bragg spots: spot, H K L of the first reflection,
//                    scale*Fo, scale*Fc, class, free
// Classes are those of the listing: 1 observed, 2 rejected, 3 unobserved,
// 4 unobserved and rejected; free is 1 for a spot of the free set.
#pragma once

namespace sarvoke {

// A completed spot of the spot-application stage (j = 1 starts a call).
void note_plot_spot(int j, int cls, double KFo, double KFc, bool free_spot);

// Writes the files of the spots kept (nothing when none were kept); false
// when a write failed (reported).
bool write_plot_data();

// Forgets the spots kept (start of a run).
void reset_plot_data();

}  // namespace sarvoke
