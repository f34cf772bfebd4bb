#pragma once
// The handle table of communication links: each entry forwards its link's opened, closed,
// data-received and configuration-changed events to the host as notifications.
#include "ICommunicationInterface.h"
#include "InterfaceHandler.h"

#include <cstdint>

// Notification kinds of a link (data is always 0). 259 is reserved and never sent; line
// state changes are not forwarded.
enum TCiNotifyKind : uint16_t {
    kCiNotifyOpened = 256,
    kCiNotifyClosed = 257,
    kCiNotifyDataReceived = 258,
    kCiNotifyConfigChanged = 260,
};

class THandledCommObject : public THandledIntfEvntObject {
public:
    explicit THandledCommObject(IUnknown* held);
    ~THandledCommObject() override;

    // After an exchange took its reply: the link's own report of that reply may still be on
    // its way (a worker's call or a posted message the owning thread runs later). Data
    // announcements pass again once new bytes wait on the link.
    void QuietUntilNewBytes() { Relay()->QuietUntilNewBytes(); }

private:
    void SetSubscriptions(bool subscribe);
};

class TCommIntfHandler : public TInterfaceEvntHandler {
public:
    // Nil when absent or not a communication link.
    TIntfPtr<ICommunicationInterface> CommInterfaceByIndex(int32_t index) const;
    TIntfPtr<ICommunicationInterface> CommInterfaceByHandle(uint32_t handle) const;
    uint32_t AddCommInterface(IUnknown* link);
    // Nothing for an unknown handle.
    void QuietUntilNewBytes(uint32_t handle);
};
