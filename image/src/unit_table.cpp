/*
 * Looks up a unit record by ID with a linear scan; the first match wins, nullptr means none.
 */
#include <algorithm>

#include "image/unit_table.h"

namespace image {

const UnitRecord* UnitTable::find(uint32_t id) const {
  auto it = std::find_if(units.begin(), units.end(), [&](const UnitRecord& u) { return u.id == id; });
  return it == units.end() ? nullptr : &*it;
}

}  // namespace image
