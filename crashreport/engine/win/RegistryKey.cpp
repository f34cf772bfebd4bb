/*
 * Opens a key read-only once and reads text and DWORD values from it. Text is tried first in a
 * fixed 256-character buffer, and a value that does not fit is asked for a second time with a
 * buffer sized from the first answer.
 */
#include "engine/win/RegistryKey.h"

#include <array>
#include <vector>

namespace {

constexpr size_t kSmallValue = 256;

const wchar_t* Wide(const UnicodeString& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

} // namespace

TRegistryKey::TRegistryKey(HKEY root, const UnicodeString& path)
{
    // A failed open leaves the handle null, so the key tests false and every read returns empty or
    // nullopt.
    if (RegOpenKeyExW(root, Wide(path), 0, KEY_READ, key_.Out()) != ERROR_SUCCESS)
        *key_.Out() = nullptr;
}

UnicodeString TRegistryKey::ReadStr(const UnicodeString& valueName) const
{
    if (!key_.Get())
        return {};
    // One nul beyond the bytes handed out ends the text whatever was stored.
    std::array<char16_t, kSmallValue + 1> small{};
    // The call is given 512 bytes, the 256 characters, so the 257th character stays zero.
    DWORD size = kSmallValue * sizeof(char16_t);
    const LONG status = RegQueryValueExW(key_.Get(), Wide(valueName), nullptr, nullptr, reinterpret_cast<BYTE*>(small.data()),
                                         &size);
    if (status == ERROR_SUCCESS)
        return UnicodeString(small.data());
    // ERROR_MORE_DATA reports the needed byte count in size; any other failure, or a zero size,
    // gives empty text.
    if (status != ERROR_MORE_DATA || size == 0)
        return {};
    // Twice the size asked for: a value may grow between the two calls.
    std::vector<char16_t> buffer(size + 1, u'\0');
    DWORD got = size * 2;
    if (RegQueryValueExW(key_.Get(), Wide(valueName), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &got) !=
        ERROR_SUCCESS)
        return {};
    return UnicodeString(buffer.data());
}

std::optional<uint32_t> TRegistryKey::ReadDword(const UnicodeString& valueName) const
{
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    // The size must be exactly 4 bytes, so a shorter or longer binary value is rejected like a
    // missing one.
    if (!key_.Get() ||
        RegQueryValueExW(key_.Get(), Wide(valueName), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        size != sizeof value || (type != REG_DWORD && type != REG_BINARY))
        return std::nullopt;
    return value;
}
