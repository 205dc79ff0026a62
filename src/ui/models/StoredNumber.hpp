#pragma once
// The number a settings row shows for a key it reads "as stored": a stored double stays that double (a NaN,
// an infinity or 1e300 included, so the row can show "—" instead of a number the store's integer reading
// would make of it), a stored integer becomes its double, any other stored value takes the store's integer
// or double reading, and an absent key gives `fallback`.

#include <string>

#include "runtime/DefaultsStore.hpp"

namespace halvane::ui {

enum class StoredReading { integer, real };

double storedNumber(const rt::DefaultsStore& defaults, const std::string& key, double fallback,
                    StoredReading otherValues);

}  // namespace halvane::ui
