#pragma once
// The frame-pointer chain of a thread as far as it can be trusted. A saved frame pointer is the
// caller's own frame only when the caller sets one up: code without a frame pointer may hold
// anything in that register (its own values, a pointer to a stale frame of a call that has
// returned), and a slot followed from there would force a stale return address into the chain.
#include <vector>

#include "ChainSelection.h"
#include "CodeReader.h"
#include "StackSeams.h"

// The stack addresses of the return addresses on the chain from the registers' frame pointer,
// most recent first. A frame counts only when the next one confirms it: that frame's return
// address lies behind a call into the function that holds this frame's return address.
std::vector<CodeAddress> TrustedFrameSlots(const ICodeReader& code, const TStackRegisters& registers,
                                           const TCalleeTest& calleeHolds);
