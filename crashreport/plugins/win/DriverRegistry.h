#pragma once
// What the registry tells of a device's driver, by its driver key (class GUID and index).
#include <cstdint>
#include <optional>

#include "text/ZelTypes.h"

struct TDriverFacts {
    // The driver's "Characteristics" when it is a 4-byte value.
    std::optional<uint32_t> characteristics;
    // " (driver " + version + ")" for a driver of another provider than the system's.
    UnicodeString versionSuffix;
};

// Both facts from the driver's key, opened once.
TDriverFacts ReadDriverFacts(const UnicodeString& driverKey);
