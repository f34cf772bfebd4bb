/*
 * Brackets a scope with a link's Lock and Unlock, so the unlock also happens when the scope is
 * left by an exception.
 */
#pragma once
// Runs a scope under a link's exchange lock.
#include "ICommunicationInterface.h"

class TInterfaceLockScope {
public:
    explicit TInterfaceLockScope(ICommunicationInterface& link) : link_(link) { link_.Lock(); }
    ~TInterfaceLockScope() { link_.Unlock(); }
    TInterfaceLockScope(const TInterfaceLockScope&) = delete;
    TInterfaceLockScope& operator=(const TInterfaceLockScope&) = delete;

private:
    ICommunicationInterface& link_;
};
