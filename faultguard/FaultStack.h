#pragma once
// The stack of a thread's latest fault as it stood when the fault was dispatched. Between the
// fault and the boundary that reports it (an export's frame, a callback's or a window
// procedure's catch), the guard's unwinding and the raise of the fault's exception reuse that
// memory, so a trace of the thread from the fault's registers would read the reporting code's
// frames. The guard and the crash library's conversion of faults keep the stack above the
// fault's stack pointer while its frames still stand; the boundary, whose own frame stood at the
// fault, opens a gap below itself that reaches below that stack pointer, puts the copy back
// where it lay and reports from below the gap.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

// A copy of part of the calling thread's stack, from a stack pointer upwards.
class TStackCopy {
public:
    // The room is made here: taking a copy allocates nothing.
    explicit TStackCopy(size_t capacity);
    ~TStackCopy();
    TStackCopy(const TStackCopy&) = delete;
    TStackCopy& operator=(const TStackCopy&) = delete;

    // Copies from the stack pointer up to the stack's base, at most the capacity; nothing when
    // the pointer lies outside the calling thread's committed stack (a damaged context).
    void Take(uintptr_t stackPointer) noexcept;
    void Clear() noexcept { copied_ = 0; }

    uintptr_t StackPointer() const noexcept { return from_; }
    size_t CopiedBytes() const noexcept { return copied_; }

    // The size of a gap that, opened below the given address of the caller's frame (its stack
    // pointer), reaches below the copy with room to spare for the report's own calls; 0 when
    // there is nothing to put back or the stack has not that much room left.
    size_t GapBelow(uintptr_t frameAddress) const noexcept;
    // Puts the copy back where it lay, as far as it falls inside [begin, end): the gap and, up to
    // the stack pointer it was opened below, the padding that aligns it. That end holds the
    // return address of the caller's call into the faulting work.
    void RestoreInto(uintptr_t begin, uintptr_t end) const noexcept;

private:
    uint8_t* bytes_;
    size_t capacity_;
    uintptr_t from_ = 0;
    size_t copied_ = 0;
};

// Keeps the calling thread's stack above the fault's stack pointer, replacing what was kept.
void KeepFaultStack(const CONTEXT& context) noexcept;

// The gap a boundary opens below its stack pointer for the kept stack; 0 when none is kept.
size_t KeptFaultStackGap(uintptr_t stackPointer) noexcept;
// Puts the kept stack back between the gap and the stack pointer it was opened below, and
// forgets it.
void RestoreKeptFaultStack(void* gap, uintptr_t stackPointer) noexcept;

// The stack pointer of the function this is inlined into.
[[gnu::always_inline]] inline uintptr_t StackPointerHere() noexcept
{
    uintptr_t pointer;
#if defined(__i386__)
    asm volatile("movl %%esp, %0" : "=r"(pointer));
#else
    asm volatile("movq %%rsp, %0" : "=r"(pointer));
#endif
    return pointer;
}

// Inside a boundary's catch: puts the kept stack of the fault back below the boundary's frame,
// then reports. Inlined, so that the gap lies in the boundary's own frame.
template <class Report>
[[gnu::always_inline]] inline auto ReportOverFaultStack(Report&& report) -> decltype(report())
{
    const uintptr_t stackPointer = StackPointerHere();
    if (const size_t gap = KeptFaultStackGap(stackPointer))
        RestoreKeptFaultStack(__builtin_alloca(gap), stackPointer);
    return report();
}
