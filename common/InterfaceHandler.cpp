/*
 * Keeps the handle table: each entry owns one held object, is given a handle by FreeHandleFor when
 * added, and is found by index, handle or object identity through linear scans of entries_. Public
 * methods take lock_ and then call the private EntryBy helpers, which rely on it being held.
 * Removal moves an entry out under the lock and lets it be destroyed only after the lock is
 * released, so no entry's destructor runs locked. The event-handler subclass forwards notification
 * registrations to the relay of the entry found by handle.
 */
#include "InterfaceHandler.h"

#include <algorithm>

TInterfaceHandler::~TInterfaceHandler()
{
    // Destroying the table frees the remaining entries through the same unlocked path as Clear.
    Clear();
}

int32_t TInterfaceHandler::Count() const
{
    const TLockGuard guard(lock_);
    return static_cast<int32_t>(entries_.size());
}

const THandledIntfObject* TInterfaceHandler::EntryByIndex(int32_t index) const
{
    // Callers hold lock_; an index of -1 or of Count() gives null.
    if (index < 0 || static_cast<size_t>(index) >= entries_.size())
        return nullptr;
    return entries_[static_cast<size_t>(index)].get();
}

uint32_t TInterfaceHandler::HandleByIndex(int32_t index) const
{
    const TLockGuard guard(lock_);
    const THandledIntfObject* entry = EntryByIndex(index);
    // Handle 0 marks an index outside the table, since AddEntry never assigns 0.
    return entry ? entry->GetHandle() : 0;
}

TIntfPtr<IUnknown> TInterfaceHandler::InterfaceByIndex(int32_t index) const
{
    const TLockGuard guard(lock_);
    const THandledIntfObject* entry = EntryByIndex(index);
    return entry ? entry->GetInterface() : nullptr;
}

std::vector<uint32_t> TInterfaceHandler::Handles() const
{
    const TLockGuard guard(lock_);
    std::vector<uint32_t> handles;
    handles.reserve(entries_.size());
    for (const auto& entry : entries_)
        handles.push_back(entry->GetHandle());
    return handles;
}

uint32_t TInterfaceHandler::AddEntry(std::unique_ptr<THandledIntfObject> entry)
{
    // An entry without an object would be a handle 0, which means "no handle".
    if (!entry || entry->GetIdentity() == 0)
        return 0;
    const TLockGuard guard(lock_);
    // Picked under the same lock as the push_back, so two threads adding at once cannot both take
    // the same free handle.
    const uint32_t handle = FreeHandleFor(*entry);
    entry->AssignHandle(handle);
    entries_.push_back(std::move(entry));
    return handle;
}

uint32_t TInterfaceHandler::Add(IUnknown* held)
{
    return AddEntry(std::make_unique<THandledIntfObject>(held));
}

uint32_t TInterfaceHandler::FreeHandleFor(const THandledIntfObject& entry) const
{
    // Only x86_64 identities can share their low 32 bits.
    uint32_t handle = entry.GetHandle();
    // Probes upward from the entry's own handle until one is free or already belongs to the same
    // identity: with the entry's handle 5 and handles 5 and 6 held by other objects, the result is
    // 7. Handle 0 is skipped even when free, and stepping past 0xFFFFFFFF wraps to 0 and so goes
    // on to 1.
    for (;;) {
        const THandledIntfObject* holder = EntryByHandle(handle);
        // An object added twice gets the handle of its first entry, so both entries share it and
        // handle lookups reach the first.
        if (handle != 0 && (!holder || holder->GetIdentity() == entry.GetIdentity()))
            return handle;
        ++handle;
    }
}

const THandledIntfObject* TInterfaceHandler::EntryByIdentity(uintptr_t identity) const
{
    for (const auto& entry : entries_) {
        if (entry->GetIdentity() == identity)
            return entry.get();
    }
    return nullptr;
}

const THandledIntfObject* TInterfaceHandler::EntryByHandle(uint32_t handle) const
{
    for (const auto& entry : entries_) {
        if (entry->GetHandle() == handle)
            return entry.get();
    }
    return nullptr;
}

TIntfPtr<IUnknown> TInterfaceHandler::InterfaceByHandle(uint32_t handle) const
{
    const TLockGuard guard(lock_);
    const THandledIntfObject* entry = EntryByHandle(handle);
    return entry ? entry->GetInterface() : nullptr;
}

bool TInterfaceHandler::IsValidHandle(uint32_t handle) const
{
    const TLockGuard guard(lock_);
    return EntryByHandle(handle) != nullptr;
}

uint32_t TInterfaceHandler::HandleOf(IUnknown* any) const
{
    // Asked before the lock: the object's own code runs.
    const uintptr_t identity = IdentityOf(any);
    // An object without an identity is never in the table, so 0 is returned without taking the
    // lock.
    if (identity == 0)
        return 0;
    const TLockGuard guard(lock_);
    const THandledIntfObject* entry = EntryByIdentity(identity);
    return entry ? entry->GetHandle() : 0;
}

TIntfPtr<TNotificationRelay> TInterfaceHandler::RelayByHandle(uint32_t handle) const
{
    const TLockGuard guard(lock_);
    // dynamic_cast yields null for entries that do not notify, so their handles get no relay.
    const auto* entry = dynamic_cast<const THandledIntfEvntObject*>(EntryByHandle(handle));
    return entry ? entry->relay_ : nullptr;
}

template <class Matches>
std::unique_ptr<THandledIntfObject> TInterfaceHandler::TakeOut(Matches&& matches)
{
    const TLockGuard guard(lock_);
    const auto position = std::find_if(entries_.begin(), entries_.end(), matches);
    if (position == entries_.end())
        return nullptr;
    // Moved out before the erase, so the entry survives it and is destroyed by whoever drops the
    // returned pointer, after the guard is gone.
    std::unique_ptr<THandledIntfObject> removed = std::move(*position);
    entries_.erase(position);
    return removed;
}

bool TInterfaceHandler::RemoveHandle(uint32_t handle)
{
    // The temporary holding the removed entry dies at the end of this statement, after TakeOut has
    // released the lock.
    return TakeOut([handle](const auto& entry) { return entry->GetHandle() == handle; }) != nullptr;
}

bool TInterfaceHandler::RemoveInterface(IUnknown* any)
{
    const uintptr_t identity = IdentityOf(any);
    return identity != 0 &&
           TakeOut([identity](const auto& entry) { return entry->GetIdentity() == identity; }) != nullptr;
}

void TInterfaceHandler::Clear()
{
    // Entries die in table order, each after the table no longer lists it.
    TEntries removed;
    {
        const TLockGuard guard(lock_);
        // The swap leaves the table empty under the lock; the entries are then reset outside it.
        removed.swap(entries_);
    }
    for (auto& entry : removed)
        entry.reset();
}

void TInterfaceEvntHandler::RegisterMsgNotifications(uint32_t handle, HWND window,
                                                     UINT message, bool send)
{
    // RelayByHandle hands back its own reference, so the relay stays alive even if another thread
    // removes the handle meanwhile.
    if (const auto relay = RelayByHandle(handle))
        relay->SetMsgNotification(window, message, send);
}

void TInterfaceEvntHandler::UnregisterMsgNotifications(uint32_t handle)
{
    if (const auto relay = RelayByHandle(handle))
        relay->ClearMsgNotification();
}

void TInterfaceEvntHandler::RegisterCallBackNotifications(uint32_t handle,
                                                          TCiNotifyCallback callback,
                                                          uint32_t userData)
{
    if (const auto relay = RelayByHandle(handle))
        relay->SetCallBackNotification(callback, userData);
}

void TInterfaceEvntHandler::UnregisterCallBackNotifications(uint32_t handle)
{
    if (const auto relay = RelayByHandle(handle))
        relay->ClearCallBackNotification();
}

void TInterfaceEvntHandler::UnregisterAllNotifications(uint32_t handle)
{
    if (const auto relay = RelayByHandle(handle)) {
        relay->ClearMsgNotification();
        relay->ClearCallBackNotification();
    }
}

bool TInterfaceEvntHandler::GetMsgNotifications(uint32_t handle, HWND& window, UINT& message,
                                                bool& send) const
{
    const auto relay = RelayByHandle(handle);
    // False for an unknown handle, an entry that cannot notify, or a relay with no window
    // registered.
    return relay && relay->GetMsgNotification(window, message, send);
}

bool TInterfaceEvntHandler::GetCallBackNotifications(uint32_t handle,
                                                     TCiNotifyCallback& callback,
                                                     uint32_t& userData) const
{
    const auto relay = RelayByHandle(handle);
    return relay && relay->GetCallBackNotification(callback, userData);
}
