#pragma once
// Runs calls from worker threads on the thread that registered them: each registration has a
// message-only window of its own, owned by the registering thread (the thread that creates the
// serial port). A worker asks for a registered method by its ID; the request travels as a
// message sent with a time-out, so a worker never waits longer than it allows, and only the
// registering thread's own message loop, not any other thread's, decides whether the call is
// taken. Once that thread has ended, the registration's calls fail at once.
#include "InterfacedObject.h"
#include "Method.h"

#include <windows.h>

#include <cstdint>
#include <memory>

// Called on the registering thread with the caller's record.
using TSafeSyncMethod = TMethod<const void*>;

// The new entry's ID (never 0; disabled until enabled), or 0 when no window can be made for
// it. The owner, when given, is held while the method runs: what the method reaches (a host's
// handler) may let go of every other reference to it. An owner already on its way out gets no
// call.
uint32_t SafeSyncRegister(TSafeSyncMethod method, TMyInterfacedObject* owner = nullptr);
bool SafeSyncUnregister(uint32_t id);
bool SafeSyncSetEnabled(uint32_t id, bool enabled);
// Runs the entry's method on its registering thread with the record, waiting at most
// timeoutMs. True only when the call was delivered and the entry is still registered and
// enabled afterwards. The record lives as long as the call needs it, even past a time-out; a
// call that arrives after its sender gave up is dropped.
bool SafeSyncCall(uint32_t id, uint32_t timeoutMs, std::shared_ptr<const void> record = nullptr);
