/*
 * Creates Tarvo module handles on a Conduvex link, either one made here from a connection string
 * (owned and released on failure) or one the host already holds (left to its owner). Both entry
 * points bind Conduvex first, copy the host's texts, then hand over to CreateTarvoDevice. That
 * wraps the link in an adapter of the requested notification kind and reads ADDR and an optional
 * AUTO_NOTIFY from the parameter text. It builds a TTarvo on a TVantelStack of its own and
 * registers it in the handle table. Exceptions are reported and give handle 0, unless the handle
 * already exists.
 */
#include "api/TarvoCreation.h"

#include "binding/ConduvexBinding.h"
#include "ConnectionString.h"
#include "binding/DLLInterface.h"
#include "api/IobrantApiFrame.h"
#include "tarvo/Tarvo.h"
#include "vantel/VantelStack.h"

namespace {

// Module address used when the parameters carry no ADDR.
constexpr int32_t kDefaultAddress = 254;
constexpr int32_t kAutoNotifyOff = 0;

// Only kTarvoKindCallBack selects callback notifications; any other kind value attaches with
// window messages.
TIntfPtr<TDLLInterface> MakeAdapter(uint32_t ciHandle, bool notOwned, int32_t kind)
{
    return kind == kTarvoKindCallBack ? TDLLInterface::AttachCB(ciHandle, notOwned)
                                      : TDLLInterface::AttachM(ciHandle, notOwned);
}

// The stack and the Tarvo object refer to each other; until the table holds the object,
// a failure takes it off the stack again so that both are freed.
uint32_t AddTarvoOnStack(TDLLInterface& adapter, uint8_t address)
{
    const auto tarvo = MakeObject<TTarvo>(address);
    const auto stack = MakeObject<TVantelStack>();
    // The stack talks through the adapter; the adapter outlives this call only through the stack's
    // hold on it.
    stack->SetCommInterface(&adapter);
    stack->AddDevice(tarvo.Get());
    try {
        return TarvoHandles().AddTarvo(tarvo.Get());
    } catch (...) {
        stack->RemoveDevice(tarvo.Get());
        stack->SetCommInterface(nullptr);
        throw;
    }
}

void SwitchAutoNotify(uint32_t handle, const TConnectionString& settings)
{
    if (!settings.HasParam("AUTO_NOTIFY"))
        return;
    // Applied only when the parameter is present, so an absent AUTO_NOTIFY leaves the module's
    // setting untouched.
    const uint8_t value = RequiredByte(settings.GetInt("AUTO_NOTIFY", kAutoNotifyOff));
    // The handle stands even when the module does not take it; the host sees why.
    if (!RequireTarvo(handle)->SetAutoNotifyCached(value))
        Fail(kErrActionFailed);
}

uint32_t CreateTarvoDevice(uint32_t ciHandle, const std::string& parameters, bool notOwned, int32_t kind)
{
    uint32_t handle = 0;
    try {
        IobrantClearError();
        TIntfPtr<TDLLInterface> adapter;
        try {
            adapter = MakeAdapter(ciHandle, notOwned, kind);
        } catch (...) {
            // A link created by CreateTarvoOnNewLink belongs to this call, so a failed attachment
            // releases it; a host's link is never released here.
            if (!notOwned)
                ProcessConduvex().Functions().ciRelease(ciHandle);
            throw;
        }
        const TConnectionString settings(parameters);
        const uint8_t address = RequiredByte(settings.GetInt("ADDR", kDefaultAddress));
        handle = AddTarvoOnStack(*adapter, address);
        // Runs after the handle is assigned: an exception here is still reported, but the handle
        // below is returned, not 0.
        SwitchAutoNotify(handle, settings);
    } catch (...) {
        ReportCaughtException();
    }
    return handle;
}

} // namespace

uint32_t CreateTarvoOnNewLink(const char* connectionString, const char* parameters, int32_t kind)
{
    return QCallValue(0u, [&]() -> uint32_t {
        if (!ProcessConduvex().Bind()) {
            Fail(kErrLibraryMissing);
            return 0;
        }
        // The host's texts are read here, so that Conduvex is never handed the host's pointer.
        const std::string linkText = HostText(connectionString);
        const std::string settings = HostText(parameters);
        const uint32_t ciHandle = ProcessConduvex().Functions().ciCreate(linkText.c_str());
        // Zero means Conduvex refused the connection string; its own error is left for the host to
        // read.
        if (ciHandle == 0)
            return 0; // Conduvex's error stands
        return CreateTarvoDevice(ciHandle, settings, false, kind);
    });
}

uint32_t CreateTarvoOnHostLink(uint32_t ciHandle, const char* parameters, int32_t kind)
{
    return QCallValue(0u, [&]() -> uint32_t {
        if (!ProcessConduvex().Bind()) {
            Fail(kErrLibraryMissing);
            return 0;
        }
        const std::string settings = HostText(parameters);
        CI_BOOL active = CI_FALSE;
        // Only the call's result code is checked; the active flag is ignored, so a valid but
        // closed link is accepted.
        if (ciHandle == 0 || ProcessConduvex().Functions().ciIsActive(ciHandle, &active) != CI_OK) {
            Fail(kErrInvalidHandle);
            return 0;
        }
        return CreateTarvoDevice(ciHandle, settings, true, kind);
    });
}
