#pragma once
// Entries of a handle table: each holds one counted reference to an interface and, in
// the notifying form, the host's window and callback registrations for that handle.
#include "InterfacedObject.h"
#include "NotificationRelay.h"

#include <cstdint>

class THandledIntfObject {
public:
    explicit THandledIntfObject(IUnknown* held);
    virtual ~THandledIntfObject() = default;
    THandledIntfObject(const THandledIntfObject&) = delete;
    THandledIntfObject& operator=(const THandledIntfObject&) = delete;

    TIntfPtr<IUnknown> GetInterface() const { return held_; }
    // The held object's identity (its IUnknown address); stable while the entry holds it.
    uintptr_t GetIdentity() const { return identity_; }
    // What hosts see: the identity on i686; on x86_64 its low 32 bits, unless the table
    // had to move it on past a handle another object took.
    uint32_t GetHandle() const { return handle_; }

protected:
    // The table gives the entry its handle as it takes it in.
    virtual void AssignHandle(uint32_t handle) { handle_ = handle; }

private:
    friend class TInterfaceHandler;

    TIntfPtr<IUnknown> held_;
    uintptr_t identity_;
    uint32_t handle_;
};

// The entry's registrations live in a relay (NotificationRelay.h) that the subscriptions
// announcing to the handle hold on to; the entry detaches it as it goes.
class THandledIntfEvntObject : public THandledIntfObject {
public:
    explicit THandledIntfEvntObject(IUnknown* held);
    ~THandledIntfEvntObject() override;

    // A nonzero send flag asks for synchronous SendMessageA delivery, 0 for a post.
    void SetMsgNotification(HWND window, UINT message, bool send);
    void ClearMsgNotification();
    void SetCallBackNotification(TCiNotifyCallback callback, uint32_t userData);
    void ClearCallBackNotification();
    void ClearAllNotifications();
    // False, outputs untouched, when nothing is registered on that road.
    bool GetMsgNotification(HWND& window, UINT& message, bool& send) const;
    bool GetCallBackNotification(TCiNotifyCallback& callback, uint32_t& userData) const;

    void Notify(uint16_t kind, uint16_t data);

protected:
    void AssignHandle(uint32_t handle) override;
    TNotificationRelay* Relay() const { return relay_.Get(); }
    // The relay as the owner of a subscription.
    TIntfPtr<IUnknown> RelayOwner() const { return TIntfPtr<IUnknown>(relay_.Get()); }

private:
    friend class TInterfaceHandler;

    TIntfPtr<TNotificationRelay> relay_;
};
