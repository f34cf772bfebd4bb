/*
 * Follows the saved frame pointers upward through the stack, then keeps the leading frames that
 * the next frame confirms through a verified call; the first frame it cannot confirm ends the
 * list.
 */
#include "FrameSlots.h"

#include "CallSite.h"

namespace {

// The frames as the saved frame pointers lead, each above the last, within the stack.
std::vector<CodeAddress> FrameChain(const ICodeReader& code, const TStackRegisters& registers)
{
    std::vector<CodeAddress> frames;
    const CodeAddress sp = registers.stackPointer, top = registers.stackTop;
    // The return slot at frame + 4 has to lie above the stack pointer and below the stack top.
    for (CodeAddress frame = registers.framePointer; frame != 0 && frame + 4 > sp && frame + 4 < top;) {
        frames.push_back(frame);
        const std::optional<uint32_t> next = ReadDword(code, frame);
        // The next frame has to lie strictly higher, which ends any loop, and its return slot has
        // to stay below the top.
        if (!next || *next >= top - 4 || *next <= frame)
            break;
        frame = *next;
    }
    return frames;
}

} // namespace

std::vector<CodeAddress> TrustedFrameSlots(const ICodeReader& code, const TStackRegisters& registers,
                                           const TCalleeTest& calleeHolds)
{
    std::vector<CodeAddress> slots;
    const std::vector<CodeAddress> frames = FrameChain(code, registers);
    // The last frame has no next frame to confirm it, so it never yields a slot.
    for (size_t k = 0; k + 1 < frames.size(); ++k) {
        const std::optional<uint32_t> returnAddress = ReadDword(code, frames[k] + 4);
        const std::optional<uint32_t> callerReturn = ReadDword(code, frames[k + 1] + 4);
        const std::optional<TVerifiedCall> call = callerReturn ? VerifyCall(code, *callerReturn) : std::nullopt;
        const CodeAddress callee = call && call->target ? ResolveThunk(code, call->target) : 0;
        // One byte back from the return address lies inside the call instruction, which belongs to
        // the function that holds this frame.
        if (!returnAddress || callee == 0 || !calleeHolds(callee, *returnAddress - 1))
            break;
        slots.push_back(frames[k] + 4);
    }
    return slots;
}
