/*
 * Serial link over a TScComPort: the constructor sets the default rate and buffer sizes, binds the
 * port's events to this object's handlers and applies a non-empty connection string. The port
 * number comes from the COMPORT or PORTNAME setting, or from a string that starts with COM, and it
 * also names the link. Settings are read and written under StateLock; operations on the device
 * take the interface lock scope first. Rate and data-bit changes are announced after the state
 * lock is released. The port's open, close, failure, data and modem-line events are passed on as
 * this link's own announcements.
 */
#include "serial/SerialPortInterface.h"

#include "ConduvexError.h"

#include <algorithm>
#include <cctype>

namespace {

// Data bits map to TScDatabits by subtracting this, so 4 to 8 become 0 to 4.
constexpr uint8_t kLowestDataBits = 4;
constexpr uint8_t kHighestDataBits = 8;

// The run of decimal digits after the leading non-digits.
std::optional<uint64_t> DigitsAfterPrefix(const std::string& text)
{
    // The cast keeps negative char values away from isdigit.
    const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    auto digit = std::find_if(text.begin(), text.end(), isDigit);
    if (digit == text.end())
        return std::nullopt;
    uint64_t number = 0;
    // Saturation keeps long runs from overflowing: "COM99999999999" gives 4294967295, which
    // SetConnectionString rejects as above 0xFFFF.
    constexpr uint64_t kSaturation = 0xFFFFFFFFull;
    for (; digit != text.end() && isDigit(*digit); ++digit)
        number = std::min(number * 10 + static_cast<uint64_t>(*digit - '0'), kSaturation);
    return number;
}

std::string UpperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return text;
}

} // namespace

TSerialPortInterface::TSerialPortInterface(const std::string& connectionString)
    : port_(std::make_unique<TScComPort>(this))
{
    // Defaults come before the connection string, so the string overrides them.
    port_->SetUserBaudRate(kDefaultBaudRate);
    port_->SetOutBufSize(kDefaultBufferSize);
    port_->SetInBufSize(kDefaultBufferSize);
    BindPortEvents();
    if (!connectionString.empty())
        SetConnectionString(connectionString);
}

TSerialPortInterface::~TSerialPortInterface()
{
    // Cleared before the port is destroyed, so nothing from its teardown reaches this object's
    // handlers.
    port_->OnPortOpen = {};
    port_->OnPortClose = {};
    port_->OnPortFailed = {};
    port_->OnDataRecived = {};
    port_->OnRLSDChanged = {};
    port_->OnCTSChanged = {};
    port_->OnDSRChanged = {};
    port_->OnRINGDetected = {};
    port_.reset();
}

void TSerialPortInterface::BindPortEvents()
{
    port_->OnPortOpen = MakeMethod<&TSerialPortInterface::PortOpened>(this);
    port_->OnPortClose = MakeMethod<&TSerialPortInterface::PortClosed>(this);
    port_->OnPortFailed = MakeMethod<&TSerialPortInterface::PortFailed>(this);
    port_->OnDataRecived = MakeMethod<&TSerialPortInterface::PortDataReceived>(this);
    port_->OnRLSDChanged = MakeMethod<&TSerialPortInterface::CarrierDetectChanged>(this);
    port_->OnCTSChanged = MakeMethod<&TSerialPortInterface::CtsChanged>(this);
    port_->OnDSRChanged = MakeMethod<&TSerialPortInterface::DsrChanged>(this);
    port_->OnRINGDetected = MakeMethod<&TSerialPortInterface::RingDetected>(this);
}

std::optional<uint64_t> TSerialPortInterface::PortNumberOf(const std::string& connectionString)
{
    // Uppercased so keys and the COM prefix match in any case.
    const TParamSet settings = SplitSettings(UpperCase(connectionString));
    // COMPORT comes before PORTNAME; a key whose value holds no digits falls through to the next.
    for (const char* key : {"COMPORT", "PORTNAME"}) {
        if (const auto value = settings.GetValue(key)) {
            if (const auto number = DigitsAfterPrefix(*value))
                return number;
        }
    }
    // A bare "com3" gives 3; a string with neither a key with digits nor a COM prefix gives no
    // number.
    const std::string whole = UpperCase(connectionString);
    if (whole.rfind("COM", 0) == 0)
        return DigitsAfterPrefix(whole);
    return std::nullopt;
}

// Moving an open port to another number closes and opens it, which is announced: that runs
// outside the state lock.
void TSerialPortInterface::SetConnectionString(const std::string& text)
{
    const auto number = PortNumberOf(text);
    // A number above 0xFFFF throws before anything changes; no number leaves the port number as it
    // was but names the link "COM unknown".
    if (number && *number > 0xFFFF)
        throw EConduvexError("Range check error");
    if (number)
        port_->SetComNumber(static_cast<uint16_t>(*number));
    {
        const TLockGuard guard(StateLock());
        id_ = number ? "COM" + std::to_string(*number) : "COM unknown";
    }
    TSerialPortCoreInterface::SetConnectionString(text);
}

std::string TSerialPortInterface::GetConnectionString()
{
    // comport is appended last, so the text can be handed back to SetConnectionString unchanged.
    return TSerialPortCoreInterface::GetConnectionString() + ";comport=" + std::to_string(GetComPort());
}

bool TSerialPortInterface::IsActive()
{
    return port_->Active();
}

bool TSerialPortInterface::Open()
{
    const TAnnouncingLockScope lock(*this);
    // Reapplying the rate keeps the character time and the port's user rate in step before the
    // device is programmed.
    SetBaudRate(GetBaudRate());
    port_->Open();
    return port_->Active();
}

// A port whose engine failed is closed too: what is left of it goes.
bool TSerialPortInterface::Close()
{
    const TAnnouncingLockScope lock(*this);
    // With nothing open and nothing failed, returns false without touching the port.
    if (!port_->Active() && !port_->Failed())
        return false;
    port_->Close();
    return !port_->Active();
}

int32_t TSerialPortInterface::Write(const std::string& bytes)
{
    TInterfaceLockScope lock(*this);
    Trace(1, bytes);
    port_->WriteString(bytes);
    // Reports the full length passed in, not what the device accepted.
    return static_cast<int32_t>(bytes.size());
}

std::string TSerialPortInterface::Read()
{
    TInterfaceLockScope lock(*this);
    const std::string bytes = port_->ReadString();
    Trace(2, bytes);
    return bytes;
}

bool TSerialPortInterface::WaitForNewBytes(uint32_t maxMs)
{
    return port_->AwaitInput(maxMs);
}

int32_t TSerialPortInterface::ReadLength()
{
    return static_cast<int32_t>(port_->InBufUsed());
}

std::string TSerialPortInterface::GetID()
{
    const TLockGuard guard(StateLock());
    return id_;
}

void TSerialPortInterface::SetValid(bool valid)
{
    TSerialPortCoreInterface::SetValid(valid);
    // An invalidated link is closed as well.
    if (!valid)
        Close();
}

bool TSerialPortInterface::ExecuteConfigDialog()
{
    if (!port_->ExecuteConfigDialog())
        return false;
    DoConfigChanged();
    return true;
}

bool TSerialPortInterface::ConfigDialogAvailable()
{
    return true;
}

uint32_t TSerialPortInterface::GetBaudRate()
{
    const TLockGuard guard(StateLock());
    return ComPortBaudValue(*port_);
}

// The user rate also selects brUser: the device is programmed with exactly this rate.
void TSerialPortInterface::SetBaudRate(uint32_t rate)
{
    {
        const TLockGuard guard(StateLock());
        // The base computes the character time first; if it throws, the port keeps its old rate
        // and no change is announced.
        TSerialPortCoreInterface::SetBaudRate(rate);
        port_->SetUserBaudRate(rate);
    }
    // Announced outside the state lock.
    DoConfigChanged();
}

bool TSerialPortInterface::GetRTS()
{
    const TLockGuard guard(StateLock());
    return port_->RTS();
}

void TSerialPortInterface::SetRTS(bool on)
{
    // Interface lock before state lock, the same order as in SetDTR, so two threads never hold
    // them crosswise.
    TInterfaceLockScope lock(*this);
    const TLockGuard guard(StateLock());
    port_->SetRTS(on);
}

bool TSerialPortInterface::GetDTR()
{
    const TLockGuard guard(StateLock());
    return port_->DTR();
}

void TSerialPortInterface::SetDTR(bool on)
{
    TInterfaceLockScope lock(*this);
    const TLockGuard guard(StateLock());
    port_->SetDTR(on);
}

bool TSerialPortInterface::GetCTS()
{
    return port_->ModemLine(TScModemLine::mlCTS);
}

bool TSerialPortInterface::GetDSR()
{
    return port_->ModemLine(TScModemLine::mlDSR);
}

void TSerialPortInterface::PurgeRx()
{
    TInterfaceLockScope lock(*this);
    port_->PurgeRx();
}

void TSerialPortInterface::PurgeTx()
{
    TInterfaceLockScope lock(*this);
    port_->PurgeTx();
}

void TSerialPortInterface::SetComPort(uint16_t number)
{
    port_->SetComNumber(number);
}

uint16_t TSerialPortInterface::GetComPort()
{
    return port_->ComNumber();
}

uint8_t TSerialPortInterface::GetDataBits()
{
    const TLockGuard guard(StateLock());
    // A stored value of 4 reads back as 8 bits.
    return static_cast<uint8_t>(static_cast<uint8_t>(port_->Databits()) + kLowestDataBits);
}

void TSerialPortInterface::SetDataBits(uint8_t bits)
{
    // Outside 4 to 8 throws before anything changes; 7 is stored as 3.
    if (bits < kLowestDataBits || bits > kHighestDataBits)
        throw EConduvexError("Range check error");
    {
        const TLockGuard guard(StateLock());
        port_->SetDatabits(static_cast<TScDatabits>(bits - kLowestDataBits));
    }
    DoConfigChanged();
}

uint32_t TSerialPortInterface::GetOutBufSize()
{
    return port_->OutBufSize();
}

void TSerialPortInterface::SetOutBufSize(uint32_t size)
{
    port_->SetOutBufSize(size);
}

uint32_t TSerialPortInterface::GetInBufSize()
{
    return port_->InBufSize();
}

void TSerialPortInterface::SetInBufSize(uint32_t size)
{
    port_->SetInBufSize(size);
}

void TSerialPortInterface::PortOpened(TScComPort*)
{
    DoOpen();
}

void TSerialPortInterface::PortClosed(TScComPort*)
{
    DoClose();
}

void TSerialPortInterface::PortFailed(TScComPort*, std::exception_ptr fault)
{
    AnnounceFaultClose(fault);
}

void TSerialPortInterface::PortDataReceived(TScComPort*, uint32_t)
{
    DoDataReceived(this);
}

void TSerialPortInterface::CarrierDetectChanged(TScComPort*)
{
    // Each modem-line report carries its code and the line's state read at that moment.
    DoChangeEvent(kLineCodeCarrierDetect, port_->ModemLine(TScModemLine::mlRLSD));
}

void TSerialPortInterface::CtsChanged(TScComPort*)
{
    DoChangeEvent(kLineCodeCts, port_->ModemLine(TScModemLine::mlCTS));
}

void TSerialPortInterface::DsrChanged(TScComPort*)
{
    DoChangeEvent(kLineCodeDsr, port_->ModemLine(TScModemLine::mlDSR));
}

void TSerialPortInterface::RingDetected(TScComPort*)
{
    DoChangeEvent(kLineCodeRing, port_->ModemLine(TScModemLine::mlRING));
}
