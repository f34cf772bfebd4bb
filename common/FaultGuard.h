#pragma once
// The communication code's use of the fault guard (faultguard/FrameGuard.h): a fault of guarded
// work becomes the library's exception, and a fault of host code that the library calls is
// survived and told.
#include "faultguard/FaultStack.h"
#include "faultguard/FrameGuard.h"

// What a fault of guarded work becomes. By default an EConduvexError "exception raised" with the
// fault's message; a library with a crash reporter raises its own exception, which carries the
// fault's registers to the report. The raiser must throw.
using TFaultRaiser = void (*)(const TGuardedFault& fault);
void SetFaultRaiser(TFaultRaiser raiser);
[[noreturn]] void RaiseFault(const TGuardedFault& fault);

// Runs the callable under a guard; a fault is raised as above.
template <class Work>
void Guarded(Work&& work)
{
    TGuardedFault fault;
    if (!RunGuardedCall(work, fault))
        RaiseFault(fault);
}

// Host code that the library survives (a notification callback): a fault that the host's code
// leaves unhandled is raised as above and told, inside the catch and over the fault's kept
// stack, to the reporter of the host's faults; the call then returns as if the host's code had.
// Without a reporter the fault is only survived.
using THostFaultReporter = void (*)() noexcept;
void SetHostFaultReporter(THostFaultReporter reporter);
void ReportHostFault() noexcept;

template <class Work>
void CallHostSurviving(Work&& work) noexcept
{
    try {
        Guarded(work);
    } catch (...) {
        ReportOverFaultStack([] { ReportHostFault(); });
    }
}
