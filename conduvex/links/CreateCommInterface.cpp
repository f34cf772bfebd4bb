/*
 * Creates a communication link from a host's connection string and enters it in the global handle
 * table. The Provider key, in any letter case, picks one of four builders: TCP and UDP clients
 * take HOST and PORT, a serial port takes its COM number, and a converter is found through the
 * driver's device list; serial and converter links then get the optional serial keys. Once the
 * link has a handle, the host's window and callback registrations are added and ACTIVE, if
 * present, is applied. Every exception is reported, and the handle held by then is returned, 0
 * when there is none.
 */
#include "links/CreateCommInterface.h"

#include "api/ApiFrame.h"
#include "ConnectionString.h"
#include "HostMemory.h"
#include "ftdi/FTDIDevice.h"
#include "ftdi/FtdiDeviceLookup.h"
#include "serial/SerialPortInterface.h"
#include "socket/TcpClientInterface.h"
#include "socket/UdpClientInterface.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

using TLinkPtr = TIntfPtr<ICommunicationInterface>;
using TLinkBuilder = TLinkPtr (*)(const TConnectionString& settings);

constexpr char kDefaultHost[] = "127.0.0.1";
constexpr uint64_t kDefaultComPort = 1;

[[noreturn]] void Refuse(uint32_t code, const std::string& text)
{
    throw EConduvexError(text, code);
}

std::string UpperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    return text;
}

// As a setting's boolean, except that an empty value is false.
bool BooleanOf(const std::string& text)
{
    // Example: "ACTIVE=" with no value leaves the link inactive without asking SettingToBool.
    return !text.empty() && SettingToBool(text);
}

uint8_t ByteOf(int32_t value)
{
    // A DATABITS of 256 or -1 raises instead of being cut down to a byte.
    if (value < 0 || value > 255)
        throw EConduvexError("Range check error");
    return static_cast<uint8_t>(value);
}

uint16_t RemotePort(const TConnectionString& settings)
{
    const std::optional<std::string> port = settings.GetValue("PORT");
    // A missing PORT refuses the connection string; a present but unusable port is left to
    // PortFromText.
    if (!port)
        Refuse(kErrBadConnectionString, "PORT was not specified.");
    return TSockClientCoreInterface::PortFromText(*port);
}

std::string RemoteHost(const TConnectionString& settings)
{
    // HOST falls back to the local address.
    return settings.GetValueDef("HOST", kDefaultHost);
}

TLinkPtr BuildTcpLink(const TConnectionString& settings)
{
    const uint16_t port = RemotePort(settings);
    return MakeObject<TTCPClientInterface>(RemoteHost(settings), port);
}

TLinkPtr BuildUdpLink(const TConnectionString& settings)
{
    const uint16_t port = RemotePort(settings);
    return MakeObject<TUDPClientInterface>(RemoteHost(settings), port, uint16_t{0});
}

// The serial keys a host may add; each present one is applied, in this order, with the
// link's current value standing in for a value that does not convert.
void ApplySerialKeys(ISerialPortInterface& link, const TConnectionString& settings)
{
    // The current rate goes in as a signed default, so a BAUDRATE that does not convert leaves the
    // rate unchanged.
    if (settings.HasParam("BAUDRATE"))
        link.SetBaudRate(static_cast<uint32_t>(
            settings.GetInt("BAUDRATE", static_cast<int32_t>(link.GetBaudRate()))));
    if (settings.HasParam("DATABITS"))
        link.SetDataBits(ByteOf(settings.GetInt("DATABITS", link.GetDataBits())));
    if (settings.HasParam("RTS"))
        link.SetRTS(settings.GetBool("RTS", link.GetRTS()));
    if (settings.HasParam("DTR"))
        link.SetDTR(settings.GetBool("DTR", link.GetDTR()));
}

TLinkPtr BuildSerialLink(const TConnectionString& settings)
{
    // Either key admits the link, but the number comes from the whole connection string through
    // PortNumberOf; when that finds none, COM1 is opened.
    if (!settings.HasParam("COMPORT") && !settings.HasParam("PORTNAME"))
        Refuse(kErrBadConnectionString, "COMPORT was not specified.");
    const uint64_t number =
        TSerialPortInterface::PortNumberOf(settings.GetText()).value_or(kDefaultComPort);
    const auto link = MakeObject<TSerialPortInterface>("COM" + std::to_string(number));
    ApplySerialKeys(*link, settings);
    return link;
}

// The link reads the device's details from the list the lookup found it in: a list made
// again might hold another device at that index. The lookup raises "Library ftd2xx.dll was
// not loaded." without the driver, and its own error when no converter matches.
TIntfPtr<TFTDIDevice> FoundConverter(const TConnectionString& settings)
{
    // The turn lasts from the lookup's make of the list through the device's construction, so no
    // other thread's make can replace the list in between.
    const TFtdiListTurn turn;
    return MakeObject<TFTDIDevice>(turn, FindFtdiDeviceIndex(turn, settings), std::string());
}

TLinkPtr BuildFtdiLink(const TConnectionString& settings)
{
    const auto link = FoundConverter(settings);
    ApplySerialKeys(*link, settings);
    return link;
}

struct TProviderRow {
    const char* name;
    const char* alias;
    TLinkBuilder build;
};

constexpr TProviderRow kProviders[] = {
    {"TCP", "TCP_CLIENT", &BuildTcpLink},
    {"UDP", "UDP_CLIENT", &BuildUdpLink},
    {"COM", "SERIAL_PORT", &BuildSerialLink},
    {"FTD", "FTD_USB", &BuildFtdiLink},
};

TLinkBuilder BuilderOf(const std::string& provider)
{
    for (const TProviderRow& row : kProviders) {
        // The provider is already upper case, so "ftd_usb" selects the converter; an empty or
        // other name is refused with kErrBadConnectionString.
        if (provider == row.name || provider == row.alias)
            return row.build;
    }
    Refuse(kErrBadConnectionString, "Inknown provider " + provider + ".");
}

void RegisterNotifications(uint32_t handle, HWND window, UINT message,
                           TCiNotifyCallback callback, bool send, uint32_t userData)
{
    // A window registration needs a nonzero message; either registration may be made without the
    // other.
    if (window && message != 0)
        GlobalHandles().RegisterMsgNotifications(handle, window, message, send);
    if (callback)
        GlobalHandles().RegisterCallBackNotifications(handle, callback, userData);
}

} // namespace

uint32_t CreateCommInterface(const char* text, HWND window, UINT message,
                             TCiNotifyCallback callback, bool send, uint32_t userData)
{
    const TGuardBoundary boundary;
    uint32_t handle = 0;
    try {
        // Cleared first so that a call that succeeds leaves no earlier failure in the last error.
        ClearError();
        const TConnectionString settings(HostText(text));
        const std::string provider = UpperCase(settings.GetValueDef("Provider", ""));
        const TLinkPtr link = BuilderOf(provider)(settings);
        handle = GlobalHandles().AddCommInterface(link.Get());
        // A zero handle returns at once, with no registrations and no ACTIVE.
        if (handle == 0)
            return 0;
        RegisterNotifications(handle, window, message, callback, send, userData);
        // ACTIVE comes last, after the registrations, so notifications raised by opening the link
        // can reach the host.
        if (const std::optional<std::string> active = settings.GetValue("ACTIVE"))
            link->SetActive(BooleanOf(*active));
    } catch (...) {
        // An exception thrown after the link got its handle still returns that handle.
        ReportOverFaultStack([] { return ReportCaughtException(); });
    }
    return handle;
}
