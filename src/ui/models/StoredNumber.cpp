/*
 * Reads a key's stored number as a double: an absent key gives fallback, a double or 64-bit
 * integer is taken as it is, and any other value goes through the store's integer or double
 * reading, as otherValues chooses.
 */
#include "ui/models/StoredNumber.hpp"

namespace halvane::ui {

double storedNumber(const rt::DefaultsStore& defaults, const std::string& key, double fallback,
                    StoredReading otherValues) {
    const auto value = defaults.object(key);
    if (!value) return fallback;
    if (const double* d = value->getIf<double>()) return *d;
    if (const std::int64_t* i = value->getIf<std::int64_t>()) return static_cast<double>(*i);
    // A stored string or bool reaches this line; integer makes it whole before it becomes a
    // double, and real keeps the store's double reading.
    return otherValues == StoredReading::integer ? static_cast<double>(rt::DefaultsStore::toInteger(*value))
                                                 : rt::DefaultsStore::toDouble(*value);
}

}  // namespace halvane::ui
