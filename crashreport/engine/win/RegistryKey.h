#pragma once
// A registry key opened for reading once and read value by value; closed at the end of the scope.
// Each read is a single query for values that fit a small buffer, so a key read for several
// values costs one open and one query per value.
#include <windows.h>

#include <cstdint>
#include <optional>

#include "text/ZelTypes.h"

class TRegistryKey {
public:
    TRegistryKey(HKEY root, const UnicodeString& path);
    ~TRegistryKey();
    TRegistryKey(const TRegistryKey&) = delete;
    TRegistryKey& operator=(const TRegistryKey&) = delete;

    explicit operator bool() const { return key_ != nullptr; }
    // The value as text up to its first nul; empty when the key or the value is missing.
    UnicodeString ReadStr(const UnicodeString& valueName) const;
    // The value when it is a 4-byte DWORD or binary value.
    std::optional<uint32_t> ReadDword(const UnicodeString& valueName) const;

private:
    HKEY key_ = nullptr;
};
