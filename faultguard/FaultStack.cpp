/*
 * Keeps a per-thread copy of the stack above a fault's stack pointer, taken while the faulting
 * frames still stand, and writes it back later. KeepFaultStack makes the thread's record on first
 * use and replaces its copy. KeptFaultStackGap and RestoreKeptFaultStack only look the record up,
 * so a thread that never kept a stack gets a gap of 0. The calls go keep, then gap, then restore;
 * restoring clears the copy.
 */
#include "faultguard/FaultStack.h"

#include <algorithm>
#include <cstring>

#include "faultguard/ContextRegisters.h"
#include "faultguard/ThreadSlot.h"

namespace {

// Room the report needs below the gap: its own calls run there while the thread waits.
constexpr uintptr_t kRoomForReport = 256 * 1024;
// Makes the gap reach 64 bytes below the kept stack pointer.
constexpr uintptr_t kGapSlack = 64;
// Enough for the frames between a fault and the boundary that reports it.
constexpr size_t kKeptFaultStackBytes = 128 * 1024;

// The committed part of the calling thread's stack around an address in it: from the lowest
// address the stack may grow to, to its base.
struct TStackSpan {
    // The empty span contains no address, so Take copies nothing and GapBelow gives 0 when the
    // query fails.
    uintptr_t bottom = UINTPTR_MAX;
    uintptr_t base = 0;
};

// bottom is the start of the allocation holding the address; base is the end of the committed run
// of pages that contains it.
TStackSpan StackSpanAt(uintptr_t inside)
{
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(inside), &region, sizeof region) != sizeof region ||
        region.State != MEM_COMMIT)
        return {};
    return {reinterpret_cast<uintptr_t>(region.AllocationBase),
            reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize};
}

struct TKeptFaultStack {
    TStackCopy copy{kKeptFaultStackBytes};
};

constinit TThreadSlot<TKeptFaultStack> keptFaultStacks;

} // namespace

TStackCopy::TStackCopy(size_t capacity)
    : bytes_(static_cast<uint8_t*>(VirtualAlloc(nullptr, capacity, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))),
      capacity_(bytes_ ? capacity : 0)
{
}

TStackCopy::~TStackCopy()
{
    if (bytes_)
        VirtualFree(bytes_, 0, MEM_RELEASE);
}

// Uses the span around its own frame, so a stack pointer from another stack copies nothing. For
// example, with base 0x130000 and pointer 0x12F000, 4096 bytes are copied; more than 128 KiB is
// cut to the capacity, dropping the highest part.
void TStackCopy::Take(uintptr_t stackPointer) noexcept
{
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const TStackSpan stack = StackSpanAt(here);
    from_ = stackPointer;
    copied_ = stackPointer > stack.bottom && stackPointer < stack.base
                  ? std::min<uintptr_t>(stack.base - stackPointer, capacity_)
                  : 0;
    if (copied_)
        std::memcpy(bytes_, reinterpret_cast<const void*>(stackPointer), copied_);
}

size_t TStackCopy::GapBelow(uintptr_t frameAddress) const noexcept
{
    if (!copied_ || from_ >= frameAddress)
        return 0;
    // For example, with from_ 0x12F000 and frame 0x12F800, the gap is 0x800 + 64 = 2112 bytes. It
    // is only given when more than that plus 256 KiB lies above the stack's bottom.
    const uintptr_t gap = frameAddress - from_ + kGapSlack;
    const uintptr_t bottom = StackSpanAt(frameAddress).bottom;
    return frameAddress > bottom && frameAddress - bottom > gap + kRoomForReport ? gap : 0;
}

void TStackCopy::RestoreInto(uintptr_t begin, uintptr_t end) const noexcept
{
    // Copies only the overlap of the copy and [begin, end), at the same offset from from_ in
    // bytes_.
    const uintptr_t from = std::max(from_, begin);
    const uintptr_t to = std::min(from_ + copied_, end);
    if (from < to)
        std::memcpy(reinterpret_cast<void*>(from), bytes_ + (from - from_), to - from);
}

void KeepFaultStack(const CONTEXT& context) noexcept
{
    if (TKeptFaultStack* kept = keptFaultStacks.TryMine())
        kept->copy.Take(StackPointerOf(context));
}

size_t KeptFaultStackGap(uintptr_t stackPointer) noexcept
{
    const TKeptFaultStack* kept = keptFaultStacks.Find();
    return kept ? kept->copy.GapBelow(stackPointer) : 0;
}

void RestoreKeptFaultStack(void* gap, uintptr_t stackPointer) noexcept
{
    if (TKeptFaultStack* kept = keptFaultStacks.Find()) {
        kept->copy.RestoreInto(reinterpret_cast<uintptr_t>(gap), stackPointer);
        // Clearing makes a later boundary, with no new fault kept, open no gap.
        kept->copy.Clear();
    }
}
