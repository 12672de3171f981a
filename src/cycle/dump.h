// Dump records of the parameters for restarts, and their restore.
#pragma once

#include <cstdio>
#include <string>

namespace sarvoke {

// Writes one dump record (cycle number, thetas of atoms 4.., taus of atoms
// 3.., all others) at the current place of the dump file; the records that
// followed that place are gone.
void write_dump_record();
// Reads one record from f into the parameters; false at end of file.
bool read_dump_record(std::FILE* f, int& cycle);
// The DU and RE operations.
void dumpwr(int du);
void dumprd(int re);

}  // namespace sarvoke
