/*
 * Manages the handle-table entries for Tarvo modules. Each THandledTarvoObject subscribes at
 * construction to the module's four I/O change eventers, and to its link's open and close eventers
 * when there is a link, turning each into a relay notification 512 to 517. Its destructor removes
 * the same subscriptions. TSSDeviceIntfHandler answers lookups with nil instead of exceptions.
 * TTarvoIntfHandler adds modules and releases them by removing the handle first, then detaching
 * the module from its stack.
 */
#include "api/TarvoIntfHandler.h"

#include "CiEventers.h"

uint16_t TarvoChangeData(uint16_t position, bool newState, bool oldState)
{
    // Position keeps its low byte; the states fill the high byte. Example: position 3, new on, old
    // off gives 3 | (2 << 8) = 0x0203.
    return static_cast<uint16_t>((position & 0xFF) | (2 * newState + oldState) << 8);
}

namespace {

// The handler of a one-I/O change eventer: the kind with the change's position and states.
template <TTarvoNotifyKind Kind>
TMethod<ITarvo*, uint16_t, bool, bool> OneChangeAnnouncer(TNotificationRelay* relay)
{
    // The handler captures nothing: the relay arrives as self, and the module pointer is ignored.
    return {[](void* self, ITarvo*, uint16_t position, bool newState, bool oldState) {
                static_cast<TNotificationRelay*>(self)->Notify(Kind, TarvoChangeData(position, newState, oldState));
            },
            relay};
}

} // namespace

THandledTarvoObject::THandledTarvoObject(IUnknown* held)
    : THandledSSDObject(held), tarvo_(QueryAs<ITarvo>(held, IID_ITarvo))
{
    try {
        // The link is read once here and kept, because by destruction the module may already be
        // off its stack.
        if (const auto stack = tarvo_ ? tarvo_->GetStack() : nullptr)
            link_ = stack->GetCommInterface();
        SetSubscriptions(true);
    } catch (...) {
        // The entry stands without the subscriptions it could not make.
    }
}

THandledTarvoObject::~THandledTarvoObject()
{
    try {
        SetSubscriptions(false);
    } catch (...) {
        // Nothing may leave a destructor.
    }
}

void THandledTarvoObject::SetSubscriptions(bool subscribe)
{
    if (!tarvo_)
        return;
    // Subscribing and unsubscribing build their handlers from the same relay, so the destructor's
    // pass names the handlers the constructor subscribed.
    const auto apply = [this, subscribe](auto* eventer, auto handler) {
        if (subscribe)
            SubscribeEventer(eventer, handler, RelayOwner());
        else
            UnsubscribeEventer(eventer, handler);
    };
    using TRelay = TNotificationRelay;
    TRelay* relay = Relay();
    apply(tarvo_->InputsChangedEventer(), TRelay::Announcing<kTarvoNotifyInputsChanged, ITarvo*, const TIOsChngRec&>(relay));
    apply(tarvo_->InputChangedEventer(), OneChangeAnnouncer<kTarvoNotifyInputChanged>(relay));
    apply(tarvo_->OutputsChangedEventer(),
          TRelay::Announcing<kTarvoNotifyOutputsChanged, ITarvo*, const TIOsChngRec&>(relay));
    apply(tarvo_->OutputChangedEventer(), OneChangeAnnouncer<kTarvoNotifyOutputChanged>(relay));
    // Without a link only the module's four eventers are used.
    if (!link_)
        return;
    apply(link_->OpenEventer(), TRelay::Announcing<kTarvoNotifyLinkOpened, ICommunicationInterface*>(relay));
    apply(link_->CloseEventer(), TRelay::Announcing<kTarvoNotifyLinkClosed, ICommunicationInterface*>(relay));
}

TIntfPtr<IVantelStackDevice> TSSDeviceIntfHandler::DeviceByIndex(int32_t index)
{
    return QueryAs<IVantelStackDevice>(InterfaceByIndex(index).Get(), IID_IVantelStackDevice);
}

TIntfPtr<IVantelStackDevice> TSSDeviceIntfHandler::DeviceByHandle(uint32_t handle)
{
    try {
        // Any failure, such as an unknown handle or a device of another kind, becomes nil.
        return QueryByHandle<IVantelStackDevice>(handle, IID_IVantelStackDevice);
    } catch (...) {
        return nullptr;
    }
}

uint32_t TSSDeviceIntfHandler::AddDevice(std::unique_ptr<THandledIntfObject> entry)
{
    return AddEntry(std::move(entry));
}

TTarvoIntfHandler::~TTarvoIntfHandler()
{
    ReleaseAll();
}

TIntfPtr<ITarvo> TTarvoIntfHandler::TarvoByHandle(uint32_t handle)
{
    try {
        return QueryDeviceByHandle<ITarvo>(handle, IID_ITarvo);
    } catch (...) {
        return nullptr;
    }
}

uint32_t TTarvoIntfHandler::AddTarvo(ITarvo* tarvo)
{
    return AddDevice(std::make_unique<THandledTarvoObject>(tarvo));
}

bool TTarvoIntfHandler::ReleaseTarvo(uint32_t handle)
{
    // Fetched before the handle is removed, so the module can still be reached for detaching
    // afterwards.
    const TIntfPtr<ITarvo> tarvo = TarvoByHandle(handle);
    // The handle goes first, so that no other thread finds the object half taken apart.
    if (!RemoveHandle(handle))
        return false;
    // Each object has a stack of its own, which its link lets go of once detached.
    if (const auto stack = tarvo ? tarvo->GetStack() : nullptr) {
        stack->RemoveDevice(tarvo.Get());
        // Clearing the stack's interface lets its link go, completing the separation of the module
        // and stack, which refer to each other.
        stack->SetCommInterface(nullptr);
    }
    return true;
}

void TTarvoIntfHandler::ReleaseAll()
{
    // Always takes the first entry, since each release removes it from the table.
    while (Count() > 0)
        ReleaseTarvo(HandleByIndex(0));
}
