#pragma once
// Work that may fault where the library cannot help it (the host's memory, the host's or a
// driver's code) runs under a guard: a frame of the system's own exception handling, a
// registration on the thread's handler chain on i686 and a handler in the guard routine's
// unwind data on x86_64. Every handler inside the work, and every vectored handler, sees a
// fault first; the guard takes only what they leave unhandled, and only errors of the system
// (not software exceptions, not a stack overflow). It then unwinds the work's frames as the
// system unwinds for any handler (their own termination handlers run) and returns to its caller
// with the fault's record and registers. Before the unwinding the thread's stack above the
// fault is kept (FaultStack.h), for the report of the fault.
//
// Nothing here depends on the compiler's frame-pointer setting or on what a register holds when
// the guard is entered: the guard routine is written out in assembly. A C++ exception that the
// work raises passes through the guard unchanged.
#include <windows.h>

#include <string>
#include <type_traits>

struct TGuardedFault {
    EXCEPTION_RECORD record{};
    CONTEXT context{};
};

// Which exceptions a guard takes, by code: by default the system's errors. A stack overflow is
// never taken: unwinding to the guard would leave the stack without its guard page.
using TGuardedCodes = bool (*)(DWORD code);

// Runs work(data); false when a fault ended it, described in `fault`.
bool RunGuarded(void (*work)(void*), void* data, TGuardedFault& fault, TGuardedCodes takes = nullptr);

// The same for a callable.
template <class Work>
bool RunGuardedCall(Work&& work, TGuardedFault& fault, TGuardedCodes takes = nullptr)
{
    const auto run = [](void* data) { (*static_cast<std::remove_reference_t<Work>*>(data))(); };
    return RunGuarded(run, &work, fault, takes);
}

// Whether a fault with these registers lies inside guarded work of this image on the calling
// thread, no boundary entered since: the guard is the one to handle it, and a handler that
// comes before it (the crash library's conversion of its own faults) leaves it alone.
bool InsideGuardedWork(const CONTEXT& context) noexcept;

// Marks, for its scope, code that the guarded work may call back into (an export, a window
// procedure of the library): a fault of the library's own code there is the library's, not the
// guarded work's, whatever guard lies further up the stack.
class TGuardBoundary {
public:
    TGuardBoundary() noexcept;
    ~TGuardBoundary();
    TGuardBoundary(const TGuardBoundary&) = delete;
    TGuardBoundary& operator=(const TGuardBoundary&) = delete;

private:
    void* outer_;
};

// The fault's message: "Access violation at address ... in module '...'. Read of address ..."
// and the like.
std::string FaultMessage(const EXCEPTION_RECORD& record);
