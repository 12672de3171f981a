// Structure factors: the trigonometric phase (crystalline models) and the
// Bessel phase (helical models).
#pragma once

namespace sarvoke {

void sftrig();
void sfbess();

}  // namespace sarvoke
