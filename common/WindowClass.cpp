/*
 * Registers a window class one thread at a time, counting an already registered class as success.
 */
#include "WindowClass.h"

#include "CriticalSection.h"

bool RegisterWindowClass(const WNDCLASSEXA& windowClass)
{
    static TCriticalSection turns;
    const TLockGuard turn(turns);
    return RegisterClassExA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}
