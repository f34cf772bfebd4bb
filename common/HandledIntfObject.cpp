/*
 * Builds handle-table entries. The base entry holds the interface and derives a 32-bit handle from
 * its identity. The notifying entry forwards every registration, query and notification to a
 * relay, which is told each handle change and detached when the entry goes.
 */
#include "HandledIntfObject.h"

// The handle starts as the identity cut to its low 32 bits; the table may later replace it through
// AssignHandle.
THandledIntfObject::THandledIntfObject(IUnknown* held)
    : held_(held), identity_(IdentityOf(held)), handle_(static_cast<uint32_t>(identity_))
{
}

THandledIntfEvntObject::THandledIntfEvntObject(IUnknown* held)
    : THandledIntfObject(held), relay_(MakeObject<TNotificationRelay>())
{
    // The relay has the handle from the start, so a notification before any reassignment already
    // carries it.
    relay_->SetHandle(GetHandle());
}

THandledIntfEvntObject::~THandledIntfEvntObject()
{
    // Subscriptions may still hold the relay after this entry is gone.
    relay_->Detach();
}

void THandledIntfEvntObject::AssignHandle(uint32_t handle)
{
    THandledIntfObject::AssignHandle(handle);
    // Keeps the relay's handle in step with the entry's.
    relay_->SetHandle(handle);
}

void THandledIntfEvntObject::SetMsgNotification(HWND window, UINT message, bool send)
{
    relay_->SetMsgNotification(window, message, send);
}

void THandledIntfEvntObject::ClearMsgNotification()
{
    relay_->ClearMsgNotification();
}

void THandledIntfEvntObject::SetCallBackNotification(TCiNotifyCallback callback, uint32_t userData)
{
    relay_->SetCallBackNotification(callback, userData);
}

void THandledIntfEvntObject::ClearCallBackNotification()
{
    relay_->ClearCallBackNotification();
}

void THandledIntfEvntObject::ClearAllNotifications()
{
    ClearMsgNotification();
    ClearCallBackNotification();
}

bool THandledIntfEvntObject::GetMsgNotification(HWND& window, UINT& message, bool& send) const
{
    return relay_->GetMsgNotification(window, message, send);
}

bool THandledIntfEvntObject::GetCallBackNotification(TCiNotifyCallback& callback, uint32_t& userData) const
{
    return relay_->GetCallBackNotification(callback, userData);
}

void THandledIntfEvntObject::Notify(uint16_t kind, uint16_t data)
{
    relay_->Notify(kind, data);
}
