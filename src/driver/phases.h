// The phases of a cycle and the input readers, called by the driver.
#pragma once

namespace sarvoke {

// Input: main data input (model and conditions), then X-ray and contact data.
void read_main_input(int& data_errors);
void read_xray_contact_input(int& data_errors);

void cycler();
void coords();
void conela();
void contacts();
void sftrig();
void sfbess();
void filmat();
void solve();

}  // namespace sarvoke
