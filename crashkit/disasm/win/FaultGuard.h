#pragma once

#include <cstddef>
#include <cstdint>

#include "faultguard/FrameGuard.h"

// Runs code that may raise a structured exception; false when one that `caught` accepts
// interrupted it, described in `fault` when given, after every handler inside the code had its
// turn. Guards nest; C++ exceptions and exceptions `caught` refuses pass through. The code must
// not hold locks of ours or own resources when it is interrupted.
bool RunUnderFaultGuard(bool (*caught)(DWORD code), void (*body)(void*), void* context,
                        TGuardedFault* fault = nullptr);

// Copies bytes; false when a fault interrupted the copy. Faults of other code pass through.
bool CopyUnderFaultGuard(void* destination, const void* source, std::size_t count);
