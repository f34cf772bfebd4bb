#pragma once
// Runs code that may raise a structured exception (the debug helper's stubs do) and turns an
// error or warning exception that the code leaves unhandled into a false result, described in
// `fault` when given. The code must not hold locks of ours or own resources when it is
// interrupted; C++ exceptions pass through.
#include "faultguard/FrameGuard.h"

bool RunUnderExceptionGuard(void (*body)(void*), void* context, TGuardedFault* fault = nullptr);

template <typename Body>
bool CallGuarded(Body&& body, TGuardedFault* fault = nullptr)
{
    return RunUnderExceptionGuard([](void* context) { (*static_cast<Body*>(context))(); }, &body, fault);
}
