// Creating and releasing Tarvo objects, their link, their notifications and the handles.
#include "binding/IDLLInterface.h"
#include "api/IobrantApiFrame.h"
#include "api/TarvoCreation.h"
#include "iobrant.h"

namespace {

// The link under the object's stack; "Required data not available." when it has none, and
// "Invalid handle." when another thread released the handle while this call ran (which takes
// the object off its stack).
TIntfPtr<ICommunicationInterface> RequireLink(Q_HANDLE handle, ITarvo& tarvo)
{
    // The stack can be missing for an object that another thread has released, and then the link
    // is null too, so the check below cannot tell a released object from one that never had a
    // link.
    const auto stack = tarvo.GetStack();
    TIntfPtr<ICommunicationInterface> link = stack ? stack->GetCommInterface() : nullptr;
    if (!link)
        RaiseCode(TarvoHandles().IsValidHandle(handle) ? kErrDataNotAvailable : kErrInvalidHandle);
    return link;
}

} // namespace

extern "C" Q_HANDLE Q_CALL qCreateTarvo(const char* connectionString, const char* parameters)
{
    // Kind 0 delivers notifications through a hidden window of the calling thread, so that thread
    // must keep processing messages.
    return CreateTarvoOnNewLink(connectionString, parameters, Q_KIND_MESSAGE);
}

extern "C" Q_HANDLE Q_CALL qCreateTarvoEx(const char* connectionString, const char* parameters, int32_t kind)
{
    return CreateTarvoOnNewLink(connectionString, parameters, kind);
}

extern "C" Q_HANDLE Q_CALL qCreateTarvoCI(uint32_t conduvexHandle, const char* parameters)
{
    // The host's Conduvex link is used as it is and stays the host's to release.
    return CreateTarvoOnHostLink(conduvexHandle, parameters, Q_KIND_MESSAGE);
}

extern "C" Q_HANDLE Q_CALL qCreateTarvoCIEx(uint32_t conduvexHandle, const char* parameters, int32_t kind)
{
    return CreateTarvoOnHostLink(conduvexHandle, parameters, kind);
}

extern "C" uint32_t Q_CALL qReleaseTarvo(Q_HANDLE handle)
{
    // QCallTarvo resolves the handle first, so an unknown handle fails with Q_ERR_INVALID_HANDLE
    // before ReleaseTarvo is reached.
    return QCallTarvo(handle, [&](ITarvo&) -> uint32_t {
        TarvoHandles().ReleaseTarvo(handle);
        return 0;
    });
}

extern "C" uint32_t Q_CALL qGetTarvoCIHandle(Q_HANDLE handle)
{
    // A result of 0 means either failure or a link that is not a Conduvex adapter. In the second
    // case the last error stays clear, so only the last error tells the two apart.
    return QCallTarvoValue(handle, 0u, [&](ITarvo& tarvo) -> uint32_t {
        const auto stack = tarvo.GetStack();
        const auto link = stack ? stack->GetCommInterface() : nullptr;
        const auto adapter = QueryAs<IDLLInterface>(link.Get(), IID_IDLLInterface);
        return adapter ? adapter->GetCIHandle() : 0;
    });
}

extern "C" uint32_t Q_CALL qOpen(Q_HANDLE handle)
{
    return QCallTarvo(handle, [&](ITarvo& tarvo) -> uint32_t {
        // A failure of Open is thrown and turned into the last error by the frame.
        RequireLink(handle, tarvo)->Open();
        return 0;
    });
}

extern "C" uint32_t Q_CALL qClose(Q_HANDLE handle)
{
    return QCallTarvo(handle, [&](ITarvo& tarvo) -> uint32_t {
        RequireLink(handle, tarvo)->Close();
        return 0;
    });
}

extern "C" uint32_t Q_CALL qIsOpened(Q_HANDLE handle, Q_BOOL* active)
{
    return QCallTarvo(handle, [&](ITarvo& tarvo) -> uint32_t {
        // The pointer is checked before the link is looked up, so a NULL pointer gives
        // Q_ERR_INVALID_PARAMETERS even on an object without a link.
        Required(active);
        PutBool(active, RequireLink(handle, tarvo)->IsActive());
        return 0;
    });
}

extern "C" uint32_t Q_CALL qRegisterMsgNotifications(Q_HANDLE handle, HWND window, uint32_t message, int32_t)
{
    // Registrations are kept by the handle table, keyed by handle; the object is only used to
    // prove the handle is valid.
    return QCallTarvo(handle, [&](ITarvo&) -> uint32_t {
        // The fixed true makes messages always be sent; the host's fourth argument is dropped.
        TarvoHandles().RegisterMsgNotifications(handle, window, message, true);
        return 0;
    });
}

extern "C" uint32_t Q_CALL qUnregisterMsgNotifications(Q_HANDLE handle)
{
    return QCallTarvo(handle, [&](ITarvo&) -> uint32_t {
        TarvoHandles().UnregisterMsgNotifications(handle);
        return 0;
    });
}

extern "C" uint32_t Q_CALL qRegisterCallBackNotifications(Q_HANDLE handle, Q_NOTIFY_CALLBACK callback,
                                                          uint32_t userData)
{
    return QCallTarvo(handle, [&](ITarvo&) -> uint32_t {
        TarvoHandles().RegisterCallBackNotifications(handle, callback, userData);
        return 0;
    });
}

extern "C" uint32_t Q_CALL qUnregisterCallBackNotifications(Q_HANDLE handle)
{
    return QCallTarvo(handle, [&](ITarvo&) -> uint32_t {
        TarvoHandles().UnregisterCallBackNotifications(handle);
        return 0;
    });
}

extern "C" Q_HANDLE Q_CALL qHandleByIndex(int32_t index)
{
    return QCallValue(0u, [&]() -> Q_HANDLE {
        // No handle is 0: the index was outside the table as it stood.
        const Q_HANDLE handle = TarvoHandles().HandleByIndex(index);
        // Fail only records the error, and 0 still comes back as the handle. With three handles,
        // for example, index 3 or -1 both give 0 and Q_ERR_INDEX_OUT_OF_BAND.
        if (handle == 0)
            Fail(kErrIndexOutOfBand);
        return handle;
    });
}

extern "C" int32_t Q_CALL qHandlesCount()
{
    // The count itself is returned; -1 appears only when the frame catches an exception.
    return QCallValue(-1, [] { return TarvoHandles().Count(); });
}
