#include "NotificationRelay.h"

#include "FaultGuard.h"
#include "SentMessages.h"

#include <algorithm>

bool TNotificationTarget::HasWindow() const
{
    return window != nullptr && window != reinterpret_cast<HWND>(INVALID_HANDLE_VALUE);
}

bool TNotificationTarget::ReachesHost() const
{
    return callback != nullptr || (HasWindow() && message != 0);
}

void TNotificationTarget::Deliver(uint16_t kind, uint16_t data) const
{
    // The host's callback may fault: that is reported where it ran and the delivery goes on.
    if (callback)
        CallHostSurviving([&] { callback(handle, kind, data, userData); });
    if (!HasWindow() || message == 0)
        return;
    const auto lParam = static_cast<LPARAM>(kind + (static_cast<uint32_t>(data) << 16));
    if (post) {
        PostMessageA(window, message, handle, lParam);
        return;
    }
    const TSendingScope sending(window);
    SendMessageA(window, message, handle, lParam);
}

TNotificationRelay::TNotificationRelay() : delivered_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

void TNotificationRelay::SetHandle(uint32_t handle)
{
    const TLockGuard guard(lock_);
    target_.handle = handle;
}

void TNotificationRelay::SetMsgNotification(HWND window, UINT message, bool send)
{
    const TLockGuard guard(lock_);
    target_.window = window;
    target_.message = message;
    target_.post = !send;
}

void TNotificationRelay::ClearMsgNotification()
{
    SetMsgNotification(nullptr, 0, true);
}

void TNotificationRelay::SetCallBackNotification(TCiNotifyCallback callback, uint32_t userData)
{
    const TLockGuard guard(lock_);
    target_.callback = callback;
    target_.userData = userData;
}

void TNotificationRelay::ClearCallBackNotification()
{
    SetCallBackNotification(nullptr, 0);
}

bool TNotificationRelay::GetMsgNotification(HWND& window, UINT& message, bool& send) const
{
    const TNotificationTarget target = Snapshot();
    if (!target.window)
        return false;
    window = target.window;
    message = target.message;
    send = !target.post;
    return true;
}

bool TNotificationRelay::GetCallBackNotification(TCiNotifyCallback& callback, uint32_t& userData) const
{
    const TNotificationTarget target = Snapshot();
    if (!target.callback)
        return false;
    callback = target.callback;
    userData = target.userData;
    return true;
}

void TNotificationRelay::NotifyData(uint16_t kind, ICommunicationInterface* link)
{
    // With nobody to tell (as during an exchange) the link is not looked at: on a socket
    // that look is a call into the system, paid by every exchange's reply.
    if (!Snapshot().ReachesHost())
        return;
    if (quietUntilNewBytes_ && (!link || link->ReadLength() <= 0))
        return;
    quietUntilNewBytes_ = false;
    Notify(kind, 0);
}

void TNotificationRelay::Detach()
{
    {
        const TLockGuard guard(lock_);
        detached_ = true;
    }
    for (;;) {
        {
            const TLockGuard guard(lock_);
            if (!AwaitedDelivery())
                return;
        }
        WaitDispatchingSentMessages(delivered_.Get(), INFINITE);
    }
}

bool TNotificationRelay::AwaitedDelivery() const
{
    const DWORD self = GetCurrentThreadId();
    return std::any_of(delivering_.begin(), delivering_.end(), [self](DWORD thread) {
        return thread != self && !(InSendMessage() && IsSendingTo(thread, self));
    });
}

TNotificationTarget TNotificationRelay::Snapshot() const
{
    const TLockGuard guard(lock_);
    return target_;
}

void TNotificationRelay::Notify(uint16_t kind, uint16_t data)
{
    // A host that releases the handle from its callback lets the entry's reference go.
    const TIntfPtr<TNotificationRelay> keepAlive(this);
    const DWORD self = GetCurrentThreadId();
    TNotificationTarget target;
    {
        const TLockGuard guard(lock_);
        if (detached_)
            return;
        target = target_;
        delivering_.push_back(self);
    }
    target.Deliver(kind, data);
    bool awaited;
    {
        const TLockGuard guard(lock_);
        delivering_.erase(std::find(delivering_.begin(), delivering_.end(), self));
        awaited = detached_;
    }
    // Only Detach waits for the event, and only once detached: under Wine every set is a
    // round trip to the server, paid by each exchange's reply otherwise.
    if (awaited)
        SetEvent(delivered_.Get());
}
