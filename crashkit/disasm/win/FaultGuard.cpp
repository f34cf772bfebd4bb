/*
 * Builds the fault guard on RunGuarded. A caller's filter decides which structured exception codes
 * end the guarded body with false. Copying uses a filter of read faults, so memory that vanishes
 * or is protected makes the copy fail instead of the process.
 */
#include "FaultGuard.h"

#include <windows.h>

namespace {

bool IsReadFault(DWORD code)
{
    // These are the codes a read of unmapped, guard-page or unpageable memory raises.
    return code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_GUARD_PAGE || code == EXCEPTION_IN_PAGE_ERROR;
}

// Byte by byte through volatile pointers, so that the compiler keeps every access inside the
// guarded stretch.
struct TCopy {
    volatile unsigned char* destination;
    const volatile unsigned char* source;
    std::size_t count;
};

void CopyBytes(void* context)
{
    const TCopy& copy = *static_cast<const TCopy*>(context);
    for (std::size_t i = 0; i < copy.count; ++i)
        copy.destination[i] = copy.source[i];
}

} // namespace

bool RunUnderFaultGuard(bool (*caught)(DWORD code), void (*body)(void*), void* context, TGuardedFault* fault)
{
    TGuardedFault local;
    // Without a caller's record, the fault is described into a local one and dropped.
    return RunGuarded(body, context, fault ? *fault : local, caught);
}

// The copy goes byte by byte, so on a fault the bytes before the faulting one are already written
// and are not undone.
bool CopyUnderFaultGuard(void* destination, const void* source, std::size_t count)
{
    TCopy copy{static_cast<volatile unsigned char*>(destination), static_cast<const volatile unsigned char*>(source),
               count};
    return RunUnderFaultGuard(IsReadFault, CopyBytes, &copy);
}
