#include "automation/CoArguments.h"

#include <cmath>
#include <limits>
#include <string>

namespace coarguments {

bool DecodeRecordName(const char16_t* units, std::size_t count, MString* name) {
  if (count > 0 && units == nullptr) return false;
  const std::u16string text(units, count);
  if (text.find(u'\0') != std::u16string::npos) return false;
  *name = MString(text.c_str());
  return true;
}

bool DecodePosition(double wanted, float* position) {
  // NaN fails the comparison too.
  if (!(std::fabs(wanted) <= static_cast<double>(std::numeric_limits<float>::max()))) return false;
  *position = static_cast<float>(wanted);
  return true;
}

}  // namespace coarguments
