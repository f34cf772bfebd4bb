/*
 * Gives the system folder and full paths of libraries in it.
 */
#include "plugins/win/SystemFolder.h"

#include <windows.h>

UnicodeString SystemFolder()
{
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // A result above MAX_PATH is the size that would be needed, not a written length, so it yields
    // an empty folder.
    return UnicodeString(reinterpret_cast<const char16_t*>(folder), length <= MAX_PATH ? length : 0);
}

UnicodeString SystemLibraryPath(const UnicodeString& name)
{
    const UnicodeString folder = SystemFolder();
    return folder.empty() ? name : folder + u"\\" + name;
}
