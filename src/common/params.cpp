#include "common/params.h"

namespace sarvoke {

ParameterTables params;

int register_other(std::string_view name, int owner, double factor, double value) {
  const int k = ++params.NOTHER;
  if (k > OTHER_CAPACITY) return k;  // never stored; the structure and position limits prevent it
  OtherRow& row = params.other[k];
  row.name = std::string(name);
  row.owner = owner;
  row.factor = factor;
  row.value = value;
  return k;
}

}  // namespace sarvoke
