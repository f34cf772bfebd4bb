/*
 * Keeps the process-wide fault raiser and host-fault reporter in atomics, so they may be set while
 * another thread raises or reports. RaiseFault calls the raiser, then throws the library's error
 * itself.
 */
#include "FaultGuard.h"

#include <atomic>

#include "ConduvexError.h"

namespace {

std::atomic<TFaultRaiser> faultRaiser{nullptr};
std::atomic<THostFaultReporter> hostFaultReporter{nullptr};

} // namespace

void SetFaultRaiser(TFaultRaiser raiser)
{
    faultRaiser = raiser;
}

void RaiseFault(const TGuardedFault& fault)
{
    if (const TFaultRaiser raiser = faultRaiser)
        raiser(fault);
    // Reached when no raiser is set or one returns, which keeps RaiseFault noreturn.
    throw EConduvexError(FaultMessage(fault.record), kErrException);
}

void SetHostFaultReporter(THostFaultReporter reporter)
{
    hostFaultReporter = reporter;
}

void ReportHostFault() noexcept
{
    if (const THostFaultReporter reporter = hostFaultReporter)
        reporter();
}
