#pragma once
// The image this code is linked into. The library's window classes are registered under it:
// a class registered under the host's program would outlive the library's window procedure
// once the library is unloaded, and the next window of that class would call into nothing.
#include <windows.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

inline HINSTANCE OwnModule()
{
    return reinterpret_cast<HINSTANCE>(&__ImageBase);
}
