/*
 * Wraps the C++ runtime's throw, rethrow and free-exception routines at link time, so that each
 * throw on a thread is recorded before it goes on. A system fault that the capture converts first
 * leaves its address, registers and record in a per-thread pending slot through SetPendingFault.
 * The next throw on that thread takes them over, so the record points at the faulting instruction
 * rather than at the throw call. Each throw also fills the thread's throw snapshot, records the
 * raise, and then notifies the exception sink. A rethrow only marks the record, and freeing the
 * recorded object clears it.
 */
#include "capture/win/RaiseHooks.h"

#include <memory>
#include <typeinfo>

#include "capture/win/RaiseRecord.h"
#include "capture/win/ThrowSnapshot.h"
#include "handlers/HandlerLists.h"
#include "faultguard/ThreadSlot.h"

namespace {

// One converted fault waiting for its throw; a null address means nothing is pending.
struct TPendingFault {
    const void* address = nullptr;
    std::unique_ptr<CONTEXT> context;
    std::unique_ptr<EXCEPTION_RECORD> record;
};

constinit TThreadSlot<TPendingFault> pendingFaults;
// A notification that raises itself is not notified again.
thread_local bool notifying = false;

// Hands the thread's latest raise, as RecordRaise left it, to the sink as a RaiseNotification; the
// context pointer is borrowed from the record and stays valid only until the record is overwritten
// or cleared.
void NotifyRaise()
{
    IExceptionSink* sink = ExceptionSink();
    if (!sink || notifying || HandlerLists().Empty(THandlerKind::RaiseNotify) ||
        sink->HandlingThreadId() == GetCurrentThreadId())
        return;
    const TRaiseRecord* raised = FindThisThreadRaiseRecord();
    if (!raised)
        return;
    TCaughtException notification;
    notification.kind = TRequestKind::RaiseNotification;
    notification.source = TCaptureSource::RaiseNotification;
    notification.object = raised->object;
    notification.className = raised->className;
    notification.message = raised->message;
    notification.address = raised->address;
    notification.context = raised->context.get();
    notification.inner = raised->inner;
    // A throw inside the sink comes back through OnRaise, so the flag must be set before the call
    // for that throw to stop at the check above.
    notifying = true;
    try {
        sink->HandleException(notification);
    } catch (...) {
        // The raise goes on whatever the notification did.
    }
    // Reset after the catch, so an exception from the sink cannot leave notification switched off
    // for the thread.
    notifying = false;
}

void OnRaise(void* object, std::type_info* type, const void* returnAddress, const void* callerStack)
{
    const void* address = returnAddress;
    std::unique_ptr<CONTEXT> context;
    std::unique_ptr<EXCEPTION_RECORD> faultRecord;
    // Clearing the address consumes the pending fault, so it applies to the next throw on this
    // thread and no later one.
    if (TPendingFault* pending = pendingFaults.Find(); pending && pending->address) {
        address = pending->address;
        context = std::move(pending->context);
        faultRecord = std::move(pending->record);
        pending->address = nullptr;
    }
    // With fault registers the snapshot keeps the fault's state; otherwise it rebuilds the
    // thrower's registers from the return address and the caller's stack.
    if (TThrowSnapshot* snapshot = ThisThreadThrowSnapshot()) {
        if (context)
            snapshot->Take(object, *context);
        else
            snapshot->TakeThrower(object, returnAddress, callerStack);
    }
    RecordRaise(object, type, address, context.get(), IsExternalException(object, type), faultRecord.get());
    NotifyRaise();
}

} // namespace

void SetPendingFault(const EXCEPTION_RECORD& record, const CONTEXT& context)
{
    // When no slot is given, nothing is kept and the throw later reports its own return address.
    TPendingFault* pending = pendingFaults.TryMine();
    if (!pending)
        return;
    pending->address = record.ExceptionAddress;
    // These are copies because the caller redirects the live context after this call, and the
    // record keeps the registers as they were at the fault.
    pending->context = std::make_unique<CONTEXT>(context);
    pending->record = std::make_unique<EXCEPTION_RECORD>(record);
}

// The linker sends the image's calls of the runtime's routines here (--wrap).
extern "C" {

[[noreturn]] void __real___cxa_throw(void* object, std::type_info* type, void (*destructor)(void*));
[[noreturn]] void __real___cxa_rethrow();
void __real___cxa_free_exception(void* object);

[[noreturn]] void __wrap___cxa_throw(void* object, std::type_info* type, void (*destructor)(void*))
{
    try {
        // The return address leads into the code that threw; the CFA of this wrapper is that
        // caller's stack pointer at the call.
        OnRaise(object, type, __builtin_return_address(0), __builtin_dwarf_cfa());
    } catch (...) {
        // Recording never keeps the exception from being raised.
    }
    __real___cxa_throw(object, type, destructor);
}

[[noreturn]] void __wrap___cxa_rethrow()
{
    // A rethrow keeps the recorded object and does not pass through RecordRaise, so no inner entry
    // is added; the next throw resets the flag.
    if (TRaiseRecord* record = FindThisThreadRaiseRecord())
        record->reraised = true;
    __real___cxa_rethrow();
}

void __wrap___cxa_free_exception(void* object)
{
    // Only the record of the freed object is cleared; freeing some other exception object leaves
    // the current record alone.
    if (const TRaiseRecord* record = FindThisThreadRaiseRecord(); record && record->object == object)
        ClearRaiseRecord();
    __real___cxa_free_exception(object);
}
}
