/*
 * Drives one USB serial converter through the converter driver's functions. Open finds the device
 * by serial number, starts a reader thread, and pushes the kept baud rate, word length, DTR and
 * RTS to it. CloseDevice stops that reader before the driver handle goes. The atomic handle is
 * shared with the reader; null means closed, so nearly every operation checks IsActive first.
 * Driver failures pass through ReportDriverError, which records them in the last error and
 * force-closes on an I/O error, so a step may find the device already gone after the step before
 * it.
 */
#include "ftdi/FTDIDevice.h"

#include "ConduvexError.h"
#include "dialogs/FTDIdialog.h"
#include "ftdi/FtdiDeviceLookup.h"
#include "LastError.h"
#include "runtime/FaultReport.h"

using namespace ftd2xx;

namespace {

// Gives the members a converter has no use for (COM number, buffer sizes) one exception to raise.
[[noreturn]] void RaiseAbstract()
{
    throw EConduvexError("Abstract Error");
}

// For the seven statuses FtStatusText knows, the text is "step - meaning"; for any other status it
// is the text of the status's result code instead.
std::string DriverErrorText(const char* step, TFtStatus status)
{
    const std::string text = FtStatusText(step, status);
    return text.empty() ? std::string(ResultCodeText(FtStatusCode(status))) : text;
}

} // namespace

TFTDIDevice::TFTDIDevice(const std::string& connectionString)
{
    // An empty string leaves every setting at its default and the serial number empty, so Open
    // refuses until a serial number is given.
    if (!connectionString.empty())
        SetConnectionString(connectionString);
}

TFTDIDevice::TFTDIDevice(const TFtdiListTurn& turn, int32_t index, const std::string& name)
    : name_(name), index_(index)
{
    TFtdiDeviceDetail detail;
    const TFtStatus status = QueryFtdiDetail(turn, index, detail);
    // On failure the serial number stays empty, so Open on this link returns false.
    if (status != kFtOk) {
        ReportDriverError("GetFTDeviceSerialNo", status);
        return;
    }
    serialNumber_ = detail.serialNumber;
    description_ = detail.description;
}

// A link released while open lets its device go without announcing it.
TFTDIDevice::~TFTDIDevice()
{
    // The handle is exchanged to null before the driver close, so IsActive is already false; an
    // exception cannot leave a destructor, so any is reported here instead.
    try {
        StopReader();
        if (const TFtHandle handle = handle_.exchange(nullptr))
            FT_Close(handle);
    } catch (...) {
        ReportOverFaultStack([] { ReportFaultWhereItRuns(); });
    }
}

void* TFTDIDevice::FindInterface(REFIID iid)
{
    if (IsEqualIID(iid, IID_IFTDISerialPortInterface))
        return static_cast<IFTDISerialPortInterface*>(this);
    return TSerialPortCoreInterface::FindInterface(iid);
}

bool TFTDIDevice::IsActive()
{
    return handle_ != nullptr;
}

bool TFTDIDevice::Open()
{
    // Refuses a second open and a link with no serial number; neither case sets the last error.
    if (IsActive() || serialNumber_.empty())
        return false;
    TFtHandle handle = nullptr;
    const TFtStatus status =
        FT_OpenEx(const_cast<char*>(serialNumber_.c_str()), kFtOpenBySerialNumber, &handle);
    if (status != kFtOk) {
        ReportDriverError("Open_USB_Device_By_Serial_Number", status);
        return false;
    }
    // Stored before the reader and settings start, because an I/O error in any of them
    // force-closes through this handle, which the IsActive check below then sees.
    handle_ = handle;
    StartReader(handle);
    // Pushes the kept rate to the device; this also announces a configuration change.
    SetBaudRate(baudRate_);
    ApplyLineSettings();
    // An I/O error while starting or configuring has already closed the device, so the open fails
    // without DoOpen's announcement.
    if (!IsActive())
        return false;
    DoOpen();
    return true;
}

void TFTDIDevice::StartReader(TFtHandle handle)
{
    // At most one reader per link: a start while one exists does nothing.
    if (reader_)
        return;
    TFtStatus armed = kFtOk;
    try {
        // If starting throws, the fresh handle is cleared and closed so the link stays closed, and
        // the exception goes on to the caller.
        reader_ = TFTDIDevicecore::Start(*this, handle, arrival_.Get(), armed);
    } catch (...) {
        handle_ = nullptr;
        FT_Close(handle);
        throw;
    }
    // Without the driver's signal the reader hears of nothing: the user is told the status.
    if (armed != kFtOk)
        ShowDriverErrorBox(std::to_string(armed));
    // Does nothing when arming worked; on an I/O error it also force-closes.
    ReportDriverError("FT_SetEventNotification", armed);
}

// Also waits for a reader that stopped itself, once called from another thread.
void TFTDIDevice::StopReader()
{
    // endingReader_ is stopped first. A Stop that returns false (called on that reader's own
    // thread) cannot wait for itself, so that reader is parked in endingReader_ for the next call
    // from another thread.
    for (std::shared_ptr<TFTDIDevicecore>* slot : {&endingReader_, &reader_}) {
        if (const std::shared_ptr<TFTDIDevicecore> reader = std::move(*slot); reader && !reader->Stop())
            endingReader_ = reader;
    }
}

// Settings given while closed were only kept: the device gets them now.
void TFTDIDevice::ApplyLineSettings()
{
    // Each step checks again, because an I/O error in the step before has closed the device.
    if (IsActive())
        ReportDriverError("FT_SetDataCharacteristics",
                          FT_SetDataCharacteristics(handle_, wordLength_, stopBits_, parity_));
    if (IsActive())
        ReportDriverError("FT_SetDTR/FT_ClrDTR", ApplyDtr(dtr_));
    if (IsActive())
        ReportDriverError("FT_SetRTS/FT_ClrRTS", ApplyRts(rts_));
}

bool TFTDIDevice::Close()
{
    return CloseDevice(false);
}

// The reader asks the driver about the handle: it stops before the handle goes, and starts
// again when the device stays open.
bool TFTDIDevice::CloseDevice(bool force)
{
    if (!IsActive()) {
        // Closed by its failed reader: the host's close waits for that thread's end.
        StopReader();
        return false;
    }
    // Holds a reference across the close, since DoClose may run host code that drops the host's
    // last one.
    const TIntfPtr<IFTDISerialPortInterface> keepAlive(this);
    // The reader queries this handle, so it must stop before FT_Close.
    StopReader();
    const TFtStatus status = FT_Close(handle_);
    const bool closed = status == kFtOk;
    // An I/O error also counts as closed; a plain refusal leaves the handle open and gives it a
    // new reader.
    if (closed || force || status == kFtIoError) {
        handle_ = nullptr;
        DoClose();
    } else {
        StartReader(handle_);
    }
    // Reported only now: the closed announcement may run host code that clears it.
    SetFtStatusError("FT_Close", status);
    return closed;
}

void TFTDIDevice::ReaderFailed(std::exception_ptr fault)
{
    // The error is set before the close so the close announcement carries the exception.
    SetExceptionError(fault);
    CloseDevice(true);
}

void TFTDIDevice::ReportDriverError(const char* step, TFtStatus status)
{
    // FT_OK is ignored, so callers may pass every status through here.
    if (status == kFtOk)
        return;
    // Closed first: the closed announcement may run host code that clears the last error.
    if (status == kFtIoError)
        CloseDevice(true);
    SetFtStatusError(step, status);
}

void TFTDIDevice::RaiseDriverError(const char* step, TFtStatus status)
{
    // The exception's text and code come from step and status alone, built before the report may
    // close the device.
    const EConduvexError error(DriverErrorText(step, status), FtStatusCode(status));
    ReportDriverError(step, status);
    throw error;
}

int32_t TFTDIDevice::Write(const std::string& bytes)
{
    uint32_t written = 0;
    TFtStatus status = kFtOk;
    {
        const TInterfaceLockScope lock(*this);
        // A closed link is an error here, unlike Read, which just returns nothing.
        if (!IsActive())
            throw EConduvexError(std::string(ResultCodeText(kErrNotOpened)), kErrNotOpened);
        // Traced before the empty check, so an empty write is traced but never reaches the driver
        // and returns 0.
        Trace(1, bytes);
        if (bytes.empty())
            return 0;
        status = FT_Write(handle_, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
    }
    // Outside the lock: closing waits for the reader, whose announcement may want it.
    if (status != kFtOk)
        RaiseDriverError("FT_WRITE", status);
    // The count the driver wrote, which may be fewer than bytes.size().
    return static_cast<int32_t>(written);
}

std::string TFTDIDevice::Read()
{
    std::string bytes;
    // Tracks which call is running, so the report names the one that failed.
    const char* step = "FT_GetQueueStatus";
    TFtStatus status = kFtOk;
    {
        const TInterfaceLockScope lock(*this);
        if (!IsActive())
            return bytes;
        uint32_t waiting = 0;
        status = FT_GetQueueStatus(handle_, &waiting);
        // Reads exactly what the queue held: with 5 waiting, the buffer is sized 5, FT_Read asks
        // for 5, and the string is trimmed to the count read, or to empty on failure.
        if (status == kFtOk && waiting > 0) {
            bytes.resize(waiting);
            uint32_t read = 0;
            step = "FT_Read";
            status = FT_Read(handle_, bytes.data(), waiting, &read);
            bytes.resize(status == kFtOk ? read : 0);
        }
        Trace(2, bytes);
    }
    // Reported outside the lock, because an I/O error closes the device.
    ReportDriverError(step, status);
    return bytes;
}

bool TFTDIDevice::WaitForNewBytes(uint32_t maxMs)
{
    // False only without an arrival event or on a closed link; a wait that times out still returns
    // true.
    if (!arrival_ || !IsActive())
        return false;
    // Waits only when nothing is queued; bytes already waiting return at once.
    if (ReadLength() == 0)
        WaitForSingleObject(arrival_.Get(), maxMs);
    return true;
}

int32_t TFTDIDevice::ReadLength()
{
    if (!IsActive())
        return 0;
    uint32_t waiting = 0;
    const TFtStatus status = FT_GetQueueStatus(handle_, &waiting);
    ReportDriverError("FT_GetQueueStatus", status);
    // After recording the failure, a failed query counts as zero bytes.
    return status == kFtOk ? static_cast<int32_t>(waiting) : 0;
}

std::string TFTDIDevice::GetID()
{
    return serialNumber_;
}

std::string TFTDIDevice::GetDescription()
{
    return description_;
}

void TFTDIDevice::SetValid(bool valid)
{
    TSerialPortCoreInterface::SetValid(valid);
    // The close is forced whatever the flag's value.
    CloseDevice(true);
}

// The converter's dialog only shows the baud rate; it has no way to end with OK, so in
// practice this reports false.
bool TFTDIDevice::ExecuteConfigDialog()
{
    TfFTDIdialog dialog(GetBaudRate());
    if (!dialog.Execute())
        return false;
    // The change is announced only when the dialog ends with OK.
    DoConfigChanged();
    return true;
}

bool TFTDIDevice::ConfigDialogAvailable()
{
    return true;
}

std::string TFTDIDevice::GetConnectionString()
{
    // For example, serial number "A1" gives "provider=FTD_USB;serial_number=A1;" followed by the
    // base class's serial settings.
    return "provider=FTD_USB;serial_number=" + serialNumber_ + ";" +
           TSerialPortCoreInterface::GetConnectionString();
}

void TFTDIDevice::SetConnectionString(const std::string& text)
{
    const TParamSet settings = SplitSettings(text);
    const bool wasOpen = IsActive();
    // Closed before the serial number changes, so the reopen below opens the new device.
    Close();
    if (const std::optional<std::string> serialNumber = settings.GetValue("serial_number")) {
        serialNumber_ = *serialNumber;
        // An unknown serial number leaves the description empty; the lookup may show a driver
        // error box.
        description_ = FindFTDescription(serialNumber_).value_or(std::string());
    }
    if (wasOpen)
        Open();
    // The base class gets the whole text only after the reopen.
    TSerialPortCoreInterface::SetConnectionString(text);
}

uint32_t TFTDIDevice::GetBaudRate()
{
    return baudRate_;
}

void TFTDIDevice::SetBaudRate(uint32_t rate)
{
    TSerialPortCoreInterface::SetBaudRate(rate);
    TFtStatus status = kFtOk;
    {
        const TInterfaceLockScope lock(*this);
        if (IsActive())
            status = FT_SetBaudRate(handle_, rate);
        // When closed the rate is only kept; when open it is kept only if the driver accepted it.
        // DoConfigChanged runs either way.
        if (status == kFtOk)
            baudRate_ = rate;
    }
    ReportDriverError("FT_SetBaudRate", status);
    DoConfigChanged();
}

bool TFTDIDevice::GetRTS()
{
    return rts_;
}

TFtStatus TFTDIDevice::ApplyRts(bool on)
{
    return on ? FT_SetRts(handle_) : FT_ClrRts(handle_);
}

void TFTDIDevice::SetRTS(bool on)
{
    TFtStatus status = kFtOk;
    {
        const TInterfaceLockScope lock(*this);
        if (IsActive())
            status = ApplyRts(on);
        // Kept the same way as the baud rate: when closed, or when the driver accepted it.
        if (status == kFtOk)
            rts_ = on;
    }
    ReportDriverError("FT_SetRTS/FT_ClrRTS", status);
}

bool TFTDIDevice::GetDTR()
{
    return dtr_;
}

TFtStatus TFTDIDevice::ApplyDtr(bool on)
{
    return on ? FT_SetDtr(handle_) : FT_ClrDtr(handle_);
}

void TFTDIDevice::SetDTR(bool on)
{
    const TFtStatus status = IsActive() ? ApplyDtr(on) : kFtOk;
    // Kept the same way as RTS, but without taking the interface lock.
    if (status == kFtOk)
        dtr_ = on;
    ReportDriverError("FT_SetDTR/FT_ClrDTR", status);
}

bool TFTDIDevice::GetCTS()
{
    return false;
}

bool TFTDIDevice::GetDSR()
{
    return false;
}

void TFTDIDevice::PurgeRx()
{
    if (IsActive())
        ReportDriverError("FT_Purge RX", FT_Purge(handle_, kFtPurgeRx));
}

void TFTDIDevice::PurgeTx()
{
    if (IsActive())
        ReportDriverError("FT_Purge TX", FT_Purge(handle_, kFtPurgeTx));
}

void TFTDIDevice::SetComPort(uint16_t)
{
    RaiseAbstract();
}

uint16_t TFTDIDevice::GetComPort()
{
    RaiseAbstract();
}

uint8_t TFTDIDevice::GetDataBits()
{
    return wordLength_;
}

void TFTDIDevice::SetDataBits(uint8_t bits)
{
    // FT_SetDataCharacteristics takes word length, stop bits and parity together, so the new
    // length goes in first and is restored on failure: 8 set to 7 and refused stays 8.
    const uint8_t previous = wordLength_;
    wordLength_ = bits;
    const TFtStatus status =
        IsActive() ? FT_SetDataCharacteristics(handle_, wordLength_, stopBits_, parity_) : kFtOk;
    if (status != kFtOk)
        wordLength_ = previous;
    ReportDriverError("FT_SetDataCharacteristics", status);
    DoConfigChanged();
}

uint32_t TFTDIDevice::GetOutBufSize()
{
    RaiseAbstract();
}

void TFTDIDevice::SetOutBufSize(uint32_t)
{
    RaiseAbstract();
}

uint32_t TFTDIDevice::GetInBufSize()
{
    RaiseAbstract();
}

void TFTDIDevice::SetInBufSize(uint32_t)
{
    RaiseAbstract();
}

std::string TFTDIDevice::GetSerialNumber()
{
    return serialNumber_;
}

std::string TFTDIDevice::GetDeviceDescription()
{
    return description_;
}

int32_t TFTDIDevice::GetDeviceIndex()
{
    return index_;
}

std::string TFTDIDevice::GetDeviceName()
{
    return name_;
}

TFtHandle TFTDIDevice::GetFTHandle()
{
    return handle_;
}

void TFTDIDevice::NotifyDataReceived()
{
    DoDataReceived();
}

bool TFTDIDevice::EraseEE()
{
    // True only when the driver reports success.
    return FT_EraseEE(handle_) == kFtOk;
}
