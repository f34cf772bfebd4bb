/*
 * Saves and removes a handle's host registrations in the constructor and restores them in the
 * destructor, after quieting data announcements.
 */
#include "links/SuspendedNotifications.h"

TSuspendedNotifications::TSuspendedNotifications(TCommIntfHandler& table, uint32_t handle)
    : table_(table), handle_(handle)
{
    // Each Get reports whether a registration existed, so only those are restored.
    hadWindow_ = table_.GetMsgNotifications(handle_, window_, message_, send_);
    hadCallback_ = table_.GetCallBackNotifications(handle_, callback_, userData_);
    table_.UnregisterMsgNotifications(handle_);
    table_.UnregisterCallBackNotifications(handle_);
}

TSuspendedNotifications::~TSuspendedNotifications()
{
    // Quieting comes before re-registering, so a data report of the reply that arrives late
    // reaches no host.
    table_.QuietUntilNewBytes(handle_);
    if (hadCallback_)
        table_.RegisterCallBackNotifications(handle_, callback_, userData_);
    if (hadWindow_)
        table_.RegisterMsgNotifications(handle_, window_, message_, send_);
}
