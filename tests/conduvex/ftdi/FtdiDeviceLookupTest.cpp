// Finding a converter by index, serial number, description and IDs, over the stand-in
// driver with two devices attached.
#include "ftdi/FtdiDeviceLookup.h"

#include "ConduvexError.h"
#include "ConnectionString.h"
#include "conduvex/ftdi/FtdiDriverPins.h"
#include "conduvex/ftdi/FtdiStandInFixture.h"
#include "LastError.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

using namespace ftd2xx;

namespace {

// Each helper builds a fresh TFtdiListTurn and connection string per call. The tests use the
// fixture's standIn_ to change the attached devices and the injected failures.
class FtdiDeviceLookupTest : public TFtdiStandInFixture {
protected:
    // Returns the index of the first match at or after start, or -1. A bad index or a missing
    // driver is raised as EConduvexError instead.
    static int32_t Find(const char* connectionString, int32_t start = 0)
    {
        return FindFTDDevice(TFtdiListTurn(), TConnectionString(connectionString), start);
    }

    // The expected texts in the tests take the form of the code in decimal, a space, then the
    // message.
    static std::string FailureOf(const char* connectionString)
    {
        return RaisedBy(
            [&] { FindFtdiDeviceIndex(TFtdiListTurn(), TConnectionString(connectionString)); });
    }
};

TEST_F(FtdiDeviceLookupTest, CountsAndDescribesTheAttachedDevices)
{
    EXPECT_EQ(2, FtdiDeviceCount(TFtdiListTurn()));
    TFtdiDeviceDetail detail;
    // Returns 0 and fills detail. The id 0x12345678 splits into VendorId 0x1234 (high half) and
    // ProductId 0x5678 (low half).
    ASSERT_EQ(0u, ReadFtdiDetail(TFtdiListTurn(), 1, detail));
    EXPECT_EQ("ftq77C", detail.serialNumber);
    EXPECT_EQ("Vantel USB Adapter", detail.description);
    EXPECT_EQ(0x12345678u, detail.id);
    EXPECT_EQ(0x1234u, detail.VendorId());
    EXPECT_EQ(0x5678u, detail.ProductId());
    EXPECT_EQ(0x0212u, detail.location);
    // The two bad indexes fail differently: a negative index is raised, while one past the end is
    // returned as kErrFtdDeviceNotFound.
    EXPECT_THROW(ReadFtdiDetail(TFtdiListTurn(), -1, detail), EConduvexError);
    EXPECT_EQ(kErrFtdDeviceNotFound, ReadFtdiDetail(TFtdiListTurn(), 2, detail));
}

TEST_F(FtdiDeviceLookupTest, SerialNumberInAnyLetterCase)
{
    EXPECT_EQ(1, Find("serial_number=FTQ77c"));
    EXPECT_EQ(0, Find("SERIAL_NUMBER=ft4xa1b2"));
    // The comparison ignores case but covers the whole serial number, so the prefix "ftq77"
    // matches nothing.
    EXPECT_EQ(-1, Find("serial_number=ftq77"));
}

TEST_F(FtdiDeviceLookupTest, DescriptionIsFoundAnywhereInAnyLetterCase)
{
    // "usb" is found inside "Vantel USB Adapter" (index 1) and "rs232" inside "Dual RS232-HS A"
    // (index 0). A start of 2 is past both devices.
    EXPECT_EQ(1, Find("device=usb"));
    EXPECT_EQ(0, Find("device=rs232"));
    EXPECT_EQ(-1, Find("device=usb", 2));
}

TEST_F(FtdiDeviceLookupTest, VendorAndProductIdsAndCombinedCriteria)
{
    // Ids are read as "$" hex, "0x" hex or decimal: 4660 is 0x1234 and 22136 is 0x5678.
    EXPECT_EQ(1, Find("vid=$1234"));
    EXPECT_EQ(0, Find("pid=0x6010"));
    EXPECT_EQ(1, Find("vid=4660;pid=22136"));
    // Every given criterion must hold on the same device. 0x0403 is device 0's vendor and 0x5678
    // is device 1's product, so neither matches.
    EXPECT_EQ(-1, Find("vid=0x0403;pid=0x5678"));
    EXPECT_EQ(-1, Find("device=Vantel;serial_number=FT4XA1B2"));
    // Keys that are not search criteria are ignored. With no criterion left, the first device is
    // taken.
    EXPECT_EQ(0, Find("provider=FTD_USB;baudrate=9600")) << "no criterion: the first device";
}

TEST_F(FtdiDeviceLookupTest, StartLimitsTheSearch)
{
    EXPECT_EQ(0, Find("pid=0x6010", 0));
    EXPECT_EQ(-1, Find("pid=0x6010", 1));
    // A negative start yields -1 rather than an exception.
    EXPECT_EQ(-1, Find("pid=0x6010", -1));
}

TEST_F(FtdiDeviceLookupTest, ByIndex)
{
    EXPECT_EQ(1, Find("index=1"));
    EXPECT_EQ(0, Find("INDEX=0", 1)) << "an index ignores the start";
    // An out-of-range index, whether high or negative, is raised with kErrException and one fixed
    // text.
    for (const char* text : {"index=2", "index=5", "index=-1"}) {
        try {
            Find(text);
            ADD_FAILURE() << text;
        } catch (const EConduvexError& error) {
            EXPECT_STREQ("FTD device index doesn't exists.", error.what());
            EXPECT_EQ(kErrException, error.Code());
        }
    }
}

TEST_F(FtdiDeviceLookupTest, DevicesWithoutSerialNumberAreNeverFound)
{
    standIn_.Attach({{"", "Blank USB"}, {"S2", "Second USB"}});
    // The blank device's description also contains "USB", yet only the second device is found.
    EXPECT_EQ(1, Find("device=usb"));
}

TEST_F(FtdiDeviceLookupTest, LinkCreationGetsAnIndexOrTheReason)
{
    // Each failure becomes a raised code with its own text: no match, a driver status, or an
    // unloaded driver.
    EXPECT_EQ(1, FindFtdiDeviceIndex(TFtdiListTurn(),
                                     TConnectionString("provider=FTD;serial_number=ftq77c")));
    EXPECT_EQ(std::to_string(kErrDeviceNotAvailable) + " Device is not available.",
              FailureOf("provider=FTD;serial_number=other"));
    standIn_.Fail("FT_CreateDeviceInfoList", kFtIoError);
    EXPECT_EQ(std::to_string(kErrFtdIoError) + " FTD error - IO Error.",
              FailureOf("provider=FTD;serial_number=ftq77c"));
    UnloadFtd2xx();
    EXPECT_EQ(std::to_string(kErrLibraryMissing) + " Library ftd2xx.dll was not loaded.",
              FailureOf("provider=FTD;serial_number=ftq77c"));
}

// The last error is one for the process: another thread setting and clearing it meanwhile
// changes nothing in what link creation concludes from its own driver calls.
TEST_F(FtdiDeviceLookupTest, LinkCreationDecidesByItsOwnCallsWhateverTheLastErrorSays)
{
    // This thread keeps setting and clearing the process-wide last error. If link creation read
    // that shared error to reach its verdict, some of the 50 rounds below would differ.
    const std::jthread other([](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            SetError(kErrFtdInvalidHandle);
            ClearError();
        }
    });
    for (int round = 0; round < 50; ++round)
        ASSERT_EQ(std::to_string(kErrDeviceNotAvailable) + " Device is not available.",
                  FailureOf("provider=FTD;serial_number=other")) << round;
    standIn_.Fail("FT_CreateDeviceInfoList", kFtIoError);
    for (int round = 0; round < 50; ++round)
        ASSERT_EQ(std::to_string(kErrFtdIoError) + " FTD error - IO Error.",
                  FailureOf("provider=FTD;serial_number=ftq77c")) << round;
}

TEST_F(FtdiDeviceLookupTest, DriverFailuresBecomeFtdCodes)
{
    standIn_.Fail("FT_CreateDeviceInfoList", kFtInsufficientResources);
    // A failed count gives -1 and leaves the translated code and message in the last error. Find
    // then answers -1 rather than raising.
    EXPECT_EQ(-1, FtdiDeviceCount(TFtdiListTurn()));
    EXPECT_EQ(kErrFtdInsufficientResources, LastErrorCode());
    EXPECT_EQ("FTD error - Insufficient resources.", LastErrorMessage());
    EXPECT_EQ(-1, Find("device=usb"));

    standIn_.Fail("FT_GetDeviceInfoDetail", kFtInvalidHandle);
    TFtdiDeviceDetail detail;
    EXPECT_EQ(kErrFtdInvalidHandle, ReadFtdiDetail(TFtdiListTurn(), 0, detail));
    EXPECT_EQ("FTD error - Invalid handle.", LastErrorMessage());
}

TEST_F(FtdiDeviceLookupTest, WithoutTheDriver)
{
    // Without the driver the count and the detail report kErrLibraryMissing. Find raises, unlike
    // the driver-failure case above.
    UnloadFtd2xx();
    EXPECT_EQ(-1, FtdiDeviceCount(TFtdiListTurn()));
    EXPECT_EQ(kErrLibraryMissing, LastErrorCode());
    EXPECT_EQ("Library ftd2xx.dll was not loaded.", LastErrorMessage());
    TFtdiDeviceDetail detail;
    EXPECT_EQ(kErrLibraryMissing, ReadFtdiDetail(TFtdiListTurn(), 0, detail));
    EXPECT_THROW(Find("serial_number=ftq77C"), EConduvexError);
}

} // namespace
