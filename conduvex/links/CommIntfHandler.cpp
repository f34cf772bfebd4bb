/*
 * Binds a communication link's four event sources to the relay of its handle-table entry: the
 * entry subscribes when built and unsubscribes when destroyed, building the same table of eventer
 * and handler pairs both times.
 */
#include "links/CommIntfHandler.h"

#include "CiEventers.h"

THandledCommObject::THandledCommObject(IUnknown* held) : THandledIntfEvntObject(held)
{
    SetSubscriptions(true);
}

THandledCommObject::~THandledCommObject()
{
    SetSubscriptions(false);
}

void THandledCommObject::SetSubscriptions(bool subscribe)
{
    const auto link = QueryAs<ICommunicationInterface>(GetInterface().Get(),
                                                       IID_ICommunicationInterface);
    // A held object that is not a communication link gets no subscriptions, so its destruction
    // unsubscribes nothing.
    if (!link)
        return;
    using TRelay = TNotificationRelay;
    // Each row pairs an eventer getter with the relay handler for one notification kind; data
    // arrival uses DataAnnouncing, and the other three use Announcing with the link's interface
    // type.
    const struct {
        TeventerCiNotify* (ICommunicationInterface::*eventer)();
        TCiNotifyMethod handler;
    } forwarded[] = {
        {&ICommunicationInterface::OpenEventer, TRelay::Announcing<kCiNotifyOpened, ICommunicationInterface*>(Relay())},
        {&ICommunicationInterface::CloseEventer, TRelay::Announcing<kCiNotifyClosed, ICommunicationInterface*>(Relay())},
        {&ICommunicationInterface::DataReceivedEventer, TRelay::DataAnnouncing<kCiNotifyDataReceived>(Relay())},
        {&ICommunicationInterface::ConfigChangedEventer,
         TRelay::Announcing<kCiNotifyConfigChanged, ICommunicationInterface*>(Relay())},
    };
    for (const auto& event : forwarded) {
        TeventerCiNotify* eventer = (link.Get()->*event.eventer)();
        // Subscribing also passes RelayOwner(); unsubscribing names only eventer and handler.
        if (subscribe)
            SubscribeEventer(eventer, event.handler, RelayOwner());
        else
            UnsubscribeEventer(eventer, event.handler);
    }
}

TIntfPtr<ICommunicationInterface> TCommIntfHandler::CommInterfaceByIndex(int32_t index) const
{
    return QueryAs<ICommunicationInterface>(InterfaceByIndex(index).Get(),
                                            IID_ICommunicationInterface);
}

TIntfPtr<ICommunicationInterface> TCommIntfHandler::CommInterfaceByHandle(uint32_t handle) const
{
    return QueryByHandle<ICommunicationInterface>(handle, IID_ICommunicationInterface);
}

uint32_t TCommIntfHandler::AddCommInterface(IUnknown* link)
{
    return AddEntry(std::make_unique<THandledCommObject>(link));
}

void TCommIntfHandler::QuietUntilNewBytes(uint32_t handle)
{
    // An unknown handle is ignored.
    if (const auto relay = RelayByHandle(handle))
        relay->QuietUntilNewBytes();
}
