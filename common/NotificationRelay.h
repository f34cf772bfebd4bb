#pragma once
// What a handle's notifications go through: the host's window and callback registrations for the
// handle, shared by the handle's entry and by the subscriptions that announce to it. A link's
// thread may be about to announce while the host releases the handle on another thread: the
// subscription's reference keeps the relay alive, and once the entry has let it go it tells the
// host nothing more. The entry's end waits for notifications still being told on other threads,
// running the messages sent to its thread meanwhile, so that the host's callback never runs
// after its release returned; it does not wait for one that called it, or one whose message
// this thread is handling. No lock is held while the host's code runs.
#include "CriticalSection.h"
#include "ICommunicationInterface.h"
#include "InterfacedObject.h"
#include "Method.h"
#include "WinHandle.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The host's notification procedure. Kind and data travel in 32-bit slots of which only
// the low 16 bits are defined.
using TCiNotifyCallback = void(__stdcall*)(uint32_t handle, uint32_t kind, uint32_t data,
                                           uint32_t userData);

// A snapshot of one handle's registrations: delivery works on the snapshot alone, so a host
// callback that releases its own handle cannot disturb the notification in progress.
struct TNotificationTarget {
    uint32_t handle = 0;
    HWND window = nullptr;
    UINT message = 0;
    bool post = false;
    TCiNotifyCallback callback = nullptr;
    uint32_t userData = 0;

    bool HasWindow() const;
    // A callback, or a window with a message, is registered.
    bool ReachesHost() const;
    // Callback first, then the window message (posted or sent).
    void Deliver(uint16_t kind, uint16_t data) const;
};

class TNotificationRelay final : public TMyInterfacedObject {
public:
    void SetHandle(uint32_t handle);
    // A nonzero send flag asks for synchronous SendMessageA delivery, 0 for a post.
    void SetMsgNotification(HWND window, UINT message, bool send);
    void ClearMsgNotification();
    void SetCallBackNotification(TCiNotifyCallback callback, uint32_t userData);
    void ClearCallBackNotification();
    // False, outputs untouched, when nothing is registered on that road.
    bool GetMsgNotification(HWND& window, UINT& message, bool& send) const;
    bool GetCallBackNotification(TCiNotifyCallback& callback, uint32_t& userData) const;
    // The entry is gone: nothing is told from now on, and notifications under way on other
    // threads have ended when this returns.
    void Detach();

    void Notify(uint16_t kind, uint16_t data);

    // After an exchange took its reply: the link's own report of that reply may still be on its
    // way (a worker's call or a posted message the owning thread runs later). Data announcements
    // pass again once new bytes wait on the link.
    void QuietUntilNewBytes() { quietUntilNewBytes_ = true; }
    // The handler of a link's data eventer: the kind, unless quiet with nothing new waiting.
    template <uint16_t Kind>
    static TMethod<ICommunicationInterface*> DataAnnouncing(TNotificationRelay* relay)
    {
        return {[](void* self, ICommunicationInterface* link) {
                    static_cast<TNotificationRelay*>(self)->NotifyData(Kind, link);
                },
                relay};
    }

    // An eventer's handler that notifies the kind, with data 0, whatever the eventer passes.
    template <uint16_t Kind, class... Args>
    static TMethod<Args...> Announcing(TNotificationRelay* relay)
    {
        return {[](void* self, Args...) { static_cast<TNotificationRelay*>(self)->Notify(Kind, 0); }, relay};
    }

    TNotificationRelay();

private:
    void NotifyData(uint16_t kind, ICommunicationInterface* link);
    TNotificationTarget Snapshot() const;
    // A notification of another thread that the caller must wait for.
    bool AwaitedDelivery() const;

    mutable TCriticalSection lock_;
    TNotificationTarget target_;
    bool detached_ = false;
    std::atomic<bool> quietUntilNewBytes_ = false;
    // The threads telling a notification now, and an event set whenever one has finished.
    std::vector<DWORD> delivering_;
    TWinHandle delivered_;
};
