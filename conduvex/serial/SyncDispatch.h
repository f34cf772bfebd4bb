#pragma once
// Runs calls from worker threads on one owning thread: a process-wide table of registered
// methods and a message-only window owned by the thread that made the first registration
// (the thread that creates the first serial port). A worker asks for a registered method by
// its ID; the request travels as a message sent with a time-out, so a worker never waits
// longer than it allows, and a thread that does not pump messages makes calls fail.
#include "InterfacedObject.h"
#include "Method.h"

#include <windows.h>

#include <cstdint>
#include <memory>

// Called on the owning thread with the entry's index (1..64) and the caller's record.
using TSafeSyncMethod = TMethod<int32_t, const void*>;

inline constexpr int kSafeSyncEntryCount = 64;

// The new entry's ID (never 0; disabled until enabled), or 0 when every entry is in use. The
// owner, when given, is held while the method runs: what the method reaches (a host's handler)
// may let go of every other reference to it. An owner already on its way out gets no call.
uint32_t SafeSyncRegister(TSafeSyncMethod method, TMyInterfacedObject* owner = nullptr);
bool SafeSyncUnregister(uint32_t id);
bool SafeSyncSetEnabled(uint32_t id, bool enabled);
// Runs the entry's method on the owning thread with the record, waiting at most timeoutMs.
// True only when the call was delivered and the entry is still registered and enabled
// afterwards. The record lives as long as the call needs it, even past a time-out; a call
// that arrives after its sender gave up is dropped.
bool SafeSyncCall(uint32_t id, uint32_t timeoutMs, std::shared_ptr<const void> record = nullptr);
