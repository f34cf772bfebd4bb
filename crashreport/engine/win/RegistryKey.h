#pragma once
// Registry keys closed at the end of their scope.
#include <windows.h>

#include <cstdint>
#include <optional>

#include "text/ZelTypes.h"

// An open registry key handle, closed at the end of the scope.
class TRegKey {
public:
    TRegKey() = default;
    ~TRegKey()
    {
        if (key_)
            RegCloseKey(key_);
    }
    TRegKey(const TRegKey&) = delete;
    TRegKey& operator=(const TRegKey&) = delete;
    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// A key opened for reading once and read value by value. Each read is a single query for values
// that fit a small buffer, so a key read for several values costs one open and one query per
// value.
class TRegistryKey {
public:
    TRegistryKey(HKEY root, const UnicodeString& path);

    explicit operator bool() const { return key_.Get() != nullptr; }
    // The value as text up to its first nul; empty when the key or the value is missing.
    UnicodeString ReadStr(const UnicodeString& valueName) const;
    // The value when it is a 4-byte DWORD or binary value.
    std::optional<uint32_t> ReadDword(const UnicodeString& valueName) const;

private:
    TRegKey key_;
};
