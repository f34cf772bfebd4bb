/*
 * Implements the per-thread throw snapshot. A scope publishes a snapshot through a thread-local
 * pointer, and raises fill it through Take or TakeThrower. Report code then asks ContextFor with
 * the recorded object. Once frozen, later raises leave it unchanged.
 */
#include "capture/win/ThrowSnapshot.h"

#include "faultguard/ContextRegisters.h"

namespace {

thread_local TThrowSnapshot* threadSnapshot = nullptr;

} // namespace

TThrowSnapshot::TThrowSnapshot() = default;

void TThrowSnapshot::Take(const void* object, const CONTEXT& context) noexcept
{
    if (frozen_)
        return;
    context_ = context;
    object_ = object;
    // The stack is copied upward from the taken stack pointer, into the buffer that was sized at
    // construction.
    stack_.Take(StackPointerOf(context));
}

// Kept out of line so the captured registers belong to this frame, which the loop then unwinds
// through the raise routine to the thrower.
__attribute__((noinline)) void TThrowSnapshot::TakeThrower(const void* object, const void* returnAddress,
                                                            [[maybe_unused]] const void* callerStack) noexcept
{
    if (frozen_)
        return;
    CONTEXT context{};
#if defined(__x86_64__)
    // From these registers back through the raise routine's frames to the code that called it.
    constexpr int kMostFrames = 8;
    RtlCaptureContext(&context);
    const auto wanted = reinterpret_cast<DWORD64>(returnAddress);
    // The loop stops at the frame whose Rip equals the return address, unwinding at most 8 frames;
    // a frame without unwind data, or no match, takes nothing.
    for (int frame = 0; frame < kMostFrames && context.Rip != wanted; ++frame) {
        DWORD64 imageBase = 0;
        const PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (!function)
            return;
        void* handlerData = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData, &establisher,
                         nullptr);
    }
    if (context.Rip != wanted)
        return;
#else
    // The caller's frame pointer is unknown where frames are omitted: the trace walks no frame chain.
    context.ContextFlags = CONTEXT_CONTROL;
    context.Eip = reinterpret_cast<DWORD>(returnAddress);
    context.Esp = reinterpret_cast<DWORD>(callerStack);
    context.Ebp = 0;
#endif
    Take(object, context);
}

const CONTEXT* TThrowSnapshot::ContextFor(const void* object) const noexcept
{
    // A null object never matches, even before anything was taken.
    return object && object == object_ ? &context_ : nullptr;
}

TThrowSnapshot* ThisThreadThrowSnapshot()
{
    return threadSnapshot;
}

TThrowSnapshotScope::TThrowSnapshotScope(TThrowSnapshot& snapshot)
{
    threadSnapshot = &snapshot;
}

TThrowSnapshotScope::~TThrowSnapshotScope()
{
    // Scopes do not stack: ending any scope leaves the thread with no snapshot.
    threadSnapshot = nullptr;
}
