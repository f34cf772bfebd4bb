/*
 * Reads, writes and deletes single string values, opening the key anew for each call and closing
 * it on return.
 */
#include "engine/win/RegistryText.h"

#include "engine/win/RegistryKey.h"

namespace {

const wchar_t* Wide(const UnicodeString& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

} // namespace

UnicodeString RegReadStr(HKEY root, const UnicodeString& keyPath, const UnicodeString& valueName)
{
    return TRegistryKey(root, keyPath).ReadStr(valueName);
}

bool RegWriteStr(HKEY root, const UnicodeString& keyPath, const UnicodeString& valueName, const UnicodeString& text)
{
    TRegKey key;
    // Creates the key path when it is missing, with full access.
    if (RegCreateKeyExW(root, Wide(keyPath), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(), nullptr) != ERROR_SUCCESS)
        return false;
    // The byte count includes the terminating nul: "abc" is stored as 8 bytes.
    const DWORD bytes = static_cast<DWORD>(text.size() * 2 + 2);
    return RegSetValueExW(key.Get(), Wide(valueName), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes)
           == ERROR_SUCCESS;
}

bool RegDeleteValueText(HKEY root, const UnicodeString& keyPath, const UnicodeString& valueName)
{
    TRegKey key;
    // Only opens: a missing key gives false, and no key is created.
    if (RegOpenKeyExW(root, Wide(keyPath), 0, KEY_ALL_ACCESS, key.Out()) != ERROR_SUCCESS)
        return false;
    return RegDeleteValueW(key.Get(), Wide(valueName)) == ERROR_SUCCESS;
}
