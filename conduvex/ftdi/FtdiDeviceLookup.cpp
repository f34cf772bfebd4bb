/*
 * Finds the driver's converters. Each public function makes or reads the driver's single device
 * list while the caller holds a turn, and the turn parameter is otherwise unused. Searches make a
 * fresh list, then walk its entries from a start index, ask the driver for each entry's details
 * and test them against criteria built from a connection string's keys. The result is an index, -1
 * for none. A failed list either goes into the last error (FtdiDeviceCount, FindFtdiDevice,
 * FindFTDDevice) or is raised (FindFtdiDeviceIndex), and lookups by index raise when it is out of
 * range.
 */
#include "ftdi/FtdiDeviceLookup.h"

#include "ConduvexError.h"
#include "LastError.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

using namespace ftd2xx;

namespace {

// Lowers byte by byte, passing each through unsigned char because std::tolower accepts only values
// of unsigned char or EOF.
std::string Lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The driver's fields need not end in a zero byte: strnlen stops at the first zero or at size, so
// a full 16-byte serial number yields exactly 16 characters and nothing beyond.
std::string TextOfField(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

} // namespace

// The buffers are one byte larger than the driver's fields and start zeroed. On failure the
// strings in detail keep what they held, while the numeric fields hold whatever the driver wrote;
// the driver's handle is read into a local and dropped.
TFtStatus QueryFtdiDetail(const TFtdiListTurn&, int32_t index, TFtdiDeviceDetail& detail)
{
    char serialNumber[kFtSerialNumberSize + 1] = {};
    char description[kFtDescriptionSize + 1] = {};
    TFtHandle handle = nullptr;
    const TFtStatus status =
        FT_GetDeviceInfoDetail(static_cast<uint32_t>(index), &detail.flags, &detail.type,
                               &detail.id, &detail.location, serialNumber, description, &handle);
    if (status == kFtOk) {
        detail.serialNumber = TextOfField(serialNumber, kFtSerialNumberSize);
        detail.description = TextOfField(description, kFtDescriptionSize);
    }
    return status;
}

namespace {

// A search in a list made for it: the device found (-1: none), or why the list failed.
struct TFtdiFound {
    TFtdiList list;
    // Stays -1 when the list failed, because FirstMatch then sees zero devices.
    int32_t index = -1;
};

std::optional<std::string> TextCriterion(const TParamSet& parameters, const char* key)
{
    // An absent key leaves the criterion out, so it holds for every device.
    if (!parameters.HasParam(key))
        return std::nullopt;
    return parameters.GetValueDef(key, "unknown");
}

std::optional<uint32_t> NumberCriterion(const TParamSet& parameters, const char* key)
{
    if (!parameters.HasParam(key))
        return std::nullopt;
    // Read as a signed integer and cast, so -1 becomes 0xFFFFFFFF and matches no 16-bit ID.
    return static_cast<uint32_t>(parameters.GetInt(key, 0));
}

TFtdiFound DeviceAtIndex(const TFtdiListTurn& turn, int32_t index)
{
    // The list is made before the range check so that the range is the devices attached now:
    // INDEX=2 with two devices raises, and an INDEX that reads as -1 raises too.
    TFtdiFound found{MakeFtdiList(turn), index};
    if (!found.list.Made())
        throw EConduvexError(found.list.failureText);
    if (index < 0 || index >= found.list.devices)
        throw EConduvexError("FTD device index doesn't exists.");
    return found;
}

int32_t FirstMatch(const TFtdiListTurn& turn, int32_t devices, int32_t start,
                   const TFtdiCriteria& criteria)
{
    // A negative start ends the loop at once and gives -1; a start at or past devices finds
    // nothing as well.
    for (int32_t index = start; start >= 0 && index < devices; ++index) {
        TFtdiDeviceDetail device;
        // A device the driver cannot describe, or one without a serial number, is skipped.
        if (QueryFtdiDetail(turn, index, device) == kFtOk && !device.serialNumber.empty() &&
            criteria.Matches(device))
            return index;
    }
    return -1;
}

TFtdiFound Search(const TFtdiListTurn& turn, int32_t start, const TFtdiCriteria& criteria)
{
    // A failed make reports 0 devices, so FirstMatch finds nothing and the failure travels on in
    // list for Reported.
    TFtdiList list = MakeFtdiList(turn);
    const int32_t index = FirstMatch(turn, list.devices, start, criteria);
    return {std::move(list), index};
}

TFtdiFound NamedDevice(const TFtdiListTurn& turn, const TParamSet& parameters, int32_t start)
{
    // INDEX wins: when it is present, the criteria keys and start are ignored.
    if (parameters.HasParam("INDEX"))
        return DeviceAtIndex(turn, parameters.GetInt("INDEX", -1));
    const TFtdiCriteria criteria{
        TextCriterion(parameters, "SERIAL_NUMBER"),
        TextCriterion(parameters, "DEVICE"),
        NumberCriterion(parameters, "VID"),
        NumberCriterion(parameters, "PID"),
    };
    return Search(turn, start, criteria);
}

// The index found; a failed list goes to the last error, for the host to read.
int32_t Reported(const TFtdiFound& found)
{
    // -1 alone does not tell a failed list from no match; only a failed list sets the last error.
    if (!found.list.Made())
        SetError(found.list.failureCode, found.list.failureText);
    return found.index;
}

} // namespace

bool TFtdiCriteria::Matches(const TFtdiDeviceDetail& device) const
{
    // Criteria are tested in order and the first that fails ends the test. Example: id 0x12345678
    // gives vendor 0x1234 and product 0x5678, and a description criterion "ab" matches "XaBy"
    // because both sides are lowered first.
    if (serialNumber && Lowered(*serialNumber) != Lowered(device.serialNumber))
        return false;
    if (description && Lowered(device.description).find(Lowered(*description)) == std::string::npos)
        return false;
    if (vendorId && *vendorId != device.VendorId())
        return false;
    return !productId || *productId == device.ProductId();
}

TFtdiList MakeFtdiList(const TFtdiListTurn&)
{
    // Checked first because unbound driver functions answer kFtNotBound; the text is the library's
    // own.
    if (!Ftd2xxLoaded())
        return {0, kErrLibraryMissing, kFtd2xxNotLoadedText};
    uint32_t count = 0;
    const TFtStatus status = FT_CreateDeviceInfoList(&count);
    if (status != kFtOk) {
        // FtStatusCode gives 0x20000064 + status, never 0, so a failed make never counts as
        // Made().
        const uint32_t code = FtStatusCode(status);
        return {0, code, std::string(ResultCodeText(code))};
    }
    // Success carries failureCode 0, which is what Made() tests.
    return {static_cast<int32_t>(count), 0, {}};
}

int32_t FtdiDeviceCount(const TFtdiListTurn& turn)
{
    const TFtdiList list = MakeFtdiList(turn);
    if (list.Made())
        return list.devices;
    SetError(list.failureCode, list.failureText);
    return -1;
}

uint32_t ReadFtdiDetail(const TFtdiListTurn& turn, int32_t index, TFtdiDeviceDetail& detail)
{
    // The driver check comes before the index check, so without the driver even a negative index
    // returns 0x20000015 instead of raising.
    if (!Ftd2xxLoaded())
        return SetError(kErrLibraryMissing, kFtd2xxNotLoadedText);
    if (index < 0)
        throw EConduvexError("Range check error");
    const TFtStatus status = QueryFtdiDetail(turn, index, detail);
    // 0 is returned without touching the last error; a failure sets only its code.
    return status == kFtOk ? 0 : SetError(FtStatusCode(status));
}

int32_t FindFtdiDevice(const TFtdiListTurn& turn, int32_t start, const TFtdiCriteria& criteria)
{
    return Reported(Search(turn, start, criteria));
}

int32_t FindFTDDevice(const TFtdiListTurn& turn, const TParamSet& parameters, int32_t start)
{
    // Besides this, a failed list raises only on the INDEX path (DeviceAtIndex); otherwise
    // Reported puts it into the last error.
    if (!Ftd2xxLoaded())
        throw EConduvexError(kFtd2xxNotLoadedText);
    return Reported(NamedDevice(turn, parameters, start));
}

int32_t FindFtdiDeviceIndex(const TFtdiListTurn& turn, const TParamSet& parameters)
{
    // Unlike FindFTDDevice, every failure raises with a code and nothing is put into the last
    // error here; the search always starts at device 0.
    if (!Ftd2xxLoaded())
        throw EConduvexError(kFtd2xxNotLoadedText, kErrLibraryMissing);
    const TFtdiFound found = NamedDevice(turn, parameters, 0);
    if (!found.list.Made())
        throw EConduvexError(found.list.failureText, found.list.failureCode);
    if (found.index >= 0)
        return found.index;
    throw EConduvexError(std::string(ResultCodeText(kErrDeviceNotAvailable)),
                         kErrDeviceNotAvailable);
}
