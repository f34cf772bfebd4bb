// Converter enumeration through the exports. The library binds its driver once, when it
// loads, so each driver situation runs in a process of its own: this program again, copied
// into a folder that holds Conduvex.dll and the chosen driver (or none), running only the
// child suite of that situation. Outside such a child the child suites skip.
#include "conduvex/ftdi/FtdiStandInFiles.h"
#include "conduvex/api/HostEnumerationLibrary.h"
#include "support/ChildSuite.h"
#include "support/ConcurrentLives.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Runs the child suite with Conduvex.dll and the driver variant (or none) beside it; its
// exit code (0: every test passed).
DWORD RunChild(const char* suite, const char* driverVariant)
{
    // Conduvex.dll is always copied. A driver is copied as ftd2xx.dll only for a named variant, so
    // the no-driver child has nothing beside the library to bind.
    std::vector<child_suite::TFileCopy> files{{Beside("Conduvex.dll"), "Conduvex.dll"}};
    if (driverVariant)
        files.push_back({ftdi_standin::DriverPath(driverVariant), "ftd2xx.dll"});
    return child_suite::RunChildSuite(suite, files);
}

TEST(HostFtdiTest, WithTheStandInDriverAndTwoDevices)
{
    // The parent passes only when every test of the child suite passed, which the child reports
    // with exit code 0.
    EXPECT_EQ(0u, RunChild("HostFtdiChildStandIn", "standin"));
}

TEST(HostFtdiTest, WithADriverThatLacksAFunction)
{
    EXPECT_EQ(0u, RunChild("HostFtdiChildMissingFunction", "missing"));
}

TEST(HostFtdiTest, WithoutADriver)
{
    EXPECT_EQ(0u, RunChild("HostFtdiChildNoDriver", nullptr));
}

// The child suites: fixtures that run only inside their own child.
template <const char* Suite>
class THostFtdiChild : public ::testing::Test {
protected:
    // Outside its own child each fixture skips. Inside, it requires the library to be loaded and
    // attaches the same two devices, so every test starts from that list.
    void SetUp() override
    {
        if (!child_suite::IsChildSuite(Suite))
            GTEST_SKIP() << "runs in a child process of HostFtdiTest";
        ASSERT_TRUE(lib_.Loaded());
        standIn_.Attach(ftdi_standin::TwoDevices());
    }

    // lib_ refers to the object returned by Get. standIn_ is created per test and names its files
    // through environment variables, which the driver loaded in this process reads.
    THostEnumerationLibrary& lib_ = THostEnumerationLibrary::Get();
    ftdi_standin::TStandInFiles standIn_;
};

// Namespace-scope constexpr arrays, so each can be the const char* template argument of
// THostFtdiChild. The same name selects the child suite that RunChild starts.
constexpr char kStandInSuite[] = "HostFtdiChildStandIn";
constexpr char kMissingSuite[] = "HostFtdiChildMissingFunction";
constexpr char kNoDriverSuite[] = "HostFtdiChildNoDriver";

using HostFtdiChildStandIn = THostFtdiChild<kStandInSuite>;
using HostFtdiChildMissingFunction = THostFtdiChild<kMissingSuite>;
using HostFtdiChildNoDriver = THostFtdiChild<kNoDriverSuite>;

TEST_F(HostFtdiChildStandIn, CountsTheDevicesAndGivesTheirDetails)
{
    EXPECT_EQ(2, lib_.FTDDeviceCount());
    // The count reached the driver through FT_CreateDeviceInfoList, as the call log shows.
    EXPECT_TRUE(standIn_.Called("FT_CreateDeviceInfoList"));
    // flags and type start at 9 so that a written 0 is visible. Only flags is checked.
    uint32_t flags = 9, type = 9, id = 0, location = 0;
    char serialNumber[17] = {};
    char description[65] = {};
    ASSERT_EQ(0u, lib_.FTDGetDetailByIndex(1, &flags, &type, &id, &location, serialNumber,
                                           description));
    EXPECT_EQ(0u, flags);
    EXPECT_EQ(0x12345678u, id);
    EXPECT_EQ(0x0212u, location);
    EXPECT_STREQ("ftq77C", serialNumber);
    EXPECT_STREQ("Vantel USB Adapter", description);
    // Every out pointer may be null: the call still succeeds and writes nothing.
    EXPECT_EQ(0u, lib_.FTDGetDetailByIndex(0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr));

    uint32_t vendor = 0, product = 0;
    // Device 0's ids come back split: vendor 0x0403, product 0x6010.
    EXPECT_EQ(0u, lib_.FTDVidPidByIndex(0, &vendor, &product));
    EXPECT_EQ(0x0403u, vendor);
    EXPECT_EQ(0x6010u, product);
}

TEST_F(HostFtdiChildStandIn, TextsByIndexFollowTheBufferRules)
{
    char text[70] = {};
    // The length goes in as buffer capacity and comes out as text length. "FT4XA1B2" is 8
    // characters plus a terminator, so 9 fits and 8 comes back.
    int32_t length = 9;
    EXPECT_EQ(0u, lib_.FTDSerNumByIndex(0, text, &length));
    EXPECT_STREQ("FT4XA1B2", text);
    EXPECT_EQ(8, length);
    length = 8;
    // With 8 there is no room for the terminator: the call fails and reports 9, the size needed.
    EXPECT_EQ(0x20000004u, lib_.FTDSerNumByIndex(0, text, &length));
    EXPECT_EQ(9, length);
    length = 0;
    // A null buffer with length 0 succeeds and reports the size needed: 18 characters plus a
    // terminator gives 19.
    EXPECT_EQ(0u, lib_.FTDDevNameByIndex(1, nullptr, &length));
    EXPECT_EQ(19, length);
    length = sizeof text;
    EXPECT_EQ(0u, lib_.FTDDevNameByIndex(1, text, &length));
    EXPECT_STREQ("Vantel USB Adapter", text);
}

TEST_F(HostFtdiChildStandIn, IndexesOutsideTheDevices)
{
    char text[32];
    int32_t length = sizeof text;
    // A negative index and one past the end give different codes. Only the second carries the
    // device-not-found text.
    EXPECT_EQ(0x20000002u, lib_.FTDSerNumByIndex(-1, text, &length));
    EXPECT_EQ(0x20000066u, lib_.FTDSerNumByIndex(2, text, &length));
    EXPECT_EQ("0x20000066 FTD error - Device not found.", lib_.Error());
}

TEST_F(HostFtdiChildStandIn, ADeviceWithoutSerialNumberHasNoDetails)
{
    // Attach replaces the list. The blank device still counts, but its details fail with the
    // required-data code.
    standIn_.Attach({{"", "Blank"}});
    EXPECT_EQ(1, lib_.FTDDeviceCount());
    char serialNumber[17] = {};
    char description[65] = {};
    EXPECT_EQ(0x20000008u, lib_.FTDGetDetailByIndex(0, nullptr, nullptr, nullptr, nullptr,
                                                    serialNumber, description));
    EXPECT_EQ("0x20000008 Required data not available.", lib_.Error());
}

TEST_F(HostFtdiChildStandIn, FindsByEveryCriterion)
{
    // index starts at 7 so that every result shows it was written.
    int32_t index = 7;
    EXPECT_EQ(0u, lib_.FTDFindDevice(0, "FTQ77C", nullptr, nullptr, nullptr, &index));
    EXPECT_EQ(1, index);
    EXPECT_EQ(0u, lib_.FTDFindDevice(0, nullptr, "usb", nullptr, nullptr, &index));
    EXPECT_EQ(1, index);
    const uint32_t vendor = 0x0403, product = 0x5678;
    EXPECT_EQ(0u, lib_.FTDFindDevice(0, nullptr, nullptr, &vendor, nullptr, &index));
    EXPECT_EQ(0, index);
    // A search that matches nothing is not an error: it returns 0 and sets index to -1. Only a
    // null index pointer fails, with 0x20000009.
    EXPECT_EQ(0u, lib_.FTDFindDevice(0, nullptr, nullptr, &vendor, &product, &index));
    EXPECT_EQ(-1, index);
    EXPECT_EQ(0u, lib_.FTDFindDevice(1, nullptr, "rs232", nullptr, nullptr, &index));
    EXPECT_EQ(-1, index);
    EXPECT_EQ(0u, lib_.FTDFindDevice(5, nullptr, nullptr, nullptr, nullptr, &index));
    EXPECT_EQ(-1, index);
    EXPECT_EQ(0x20000009u, lib_.FTDFindDevice(0, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(HostFtdiChildStandIn, FindsByConnectionString)
{
    int32_t index = 7;
    EXPECT_EQ(0u, lib_.FTDFindDeviceCS(0, "provider=FTD_USB;serial_number=ftq77c", &index));
    EXPECT_EQ(1, index);
    EXPECT_EQ(0u, lib_.FTDFindDeviceCS(0, "device=RS232;vid=$0403", &index));
    EXPECT_EQ(0, index);
    // An index past the devices fails with 0x20000002 and still sets index to -1.
    EXPECT_EQ(0x20000002u, lib_.FTDFindDeviceCS(0, "INDEX=5", &index));
    EXPECT_EQ(-1, index);
    EXPECT_EQ("0x20000002 FTD device index doesn't exists.", lib_.Error());
}

TEST_F(HostFtdiChildStandIn, DriverStatusesBecomeFtdCodes)
{
    // Status 4 becomes 0x20000064 + 4 = 0x20000068, and 6 becomes 0x2000006A. Heal clears the
    // first failure so the second call gets as far as FT_GetDeviceInfoDetail.
    standIn_.Fail("FT_CreateDeviceInfoList", 4);
    EXPECT_EQ(-1, lib_.FTDDeviceCount());
    EXPECT_EQ("0x20000068 FTD error - IO Error.", lib_.Error());
    standIn_.Heal();
    standIn_.Fail("FT_GetDeviceInfoDetail", 6);
    uint32_t vendor = 0, product = 0;
    EXPECT_EQ(0x2000006Au, lib_.FTDVidPidByIndex(0, &vendor, &product));
    EXPECT_EQ("0x2000006A FTD error - Invalid parameter.", lib_.Error());
}

TEST_F(HostFtdiChildStandIn, ALinkToAConverterCarriesData)
{
    // active=1 opens the link at creation. The ID is the serial number as the driver has it,
    // "ftq77C", though it was asked for in upper case.
    const CI_HANDLE handle = lib_.ciCreate("provider=FTD_USB;serial_number=FTQ77C;active=1");
    ASSERT_NE(0u, handle) << lib_.Error();
    CI_BOOL active = CI_FALSE;
    EXPECT_EQ(0u, lib_.ciIsActive(handle, &active));
    EXPECT_EQ(CI_TRUE, active);
    char id[32] = {};
    int32_t length = sizeof id;
    EXPECT_EQ(0u, lib_.ciGetID(handle, id, &length));
    EXPECT_STREQ("ftq77C", id);

    // The device's bridgePort is 0, so whatever is written comes back. The loop polls every 5 ms
    // for up to 3000 ms until the four bytes arrive.
    EXPECT_EQ(0u, lib_.ciWrite(handle, reinterpret_cast<const uint8_t*>("ping"), 4));
    const DWORD start = GetTickCount();
    while (lib_.ciReadLength(handle) < 4 && GetTickCount() - start < 3000)
        Sleep(5);
    uint8_t answer[8] = {};
    length = sizeof answer;
    EXPECT_EQ(0u, lib_.ciRead(handle, answer, &length));
    EXPECT_EQ("ping", std::string(reinterpret_cast<char*>(answer), static_cast<size_t>(length)));
    EXPECT_EQ(0u, lib_.ciRelease(handle));
    // Releasing the link closed its driver handle.
    EXPECT_TRUE(standIn_.Called("FT_Close"));
}

TEST_F(HostFtdiChildStandIn, ALinkToNoMatchingConverterIsRefused)
{
    // No matching converter gives handle 0 and leaves 0x20000010 with its text as the error.
    EXPECT_EQ(0u, lib_.ciCreate("provider=FTD;serial_number=NONE"));
    EXPECT_EQ("0x20000010 Device is not available.", lib_.Error());
}

// One round of a host thread that works with one converter: its description through a
// link's settings, a link to it by serial number, and its search. What was wrong, as text.
std::string ConverterRound(CI_HANDLE settings, const ftdi_standin::TDevice& device)
{
    // Makes three checks and appends a note for each one that fails; an empty result means all
    // passed. The description comes from a settings link pointed at the serial number, the ID from
    // a new link, and then a connection-string search follows.
    THostEnumerationLibrary& lib = THostEnumerationLibrary::Get();
    const std::string named = "serial_number=" + device.serialNumber;
    std::string wrong;
    char text[80] = {};
    int32_t length = sizeof text;
    if (lib.ciSetConfig(settings, named.c_str()) != 0 ||
        lib.ciGetDescription(settings, text, &length) != 0 || text != device.description)
        wrong += "description \"" + std::string(text) + "\" ";
    const CI_HANDLE link = lib.ciCreate(("provider=FTD_USB;" + named).c_str());
    // Cleared so a failed ciGetID cannot report the description left in the buffer.
    text[0] = 0;
    length = sizeof text;
    if (link == 0 || lib.ciGetID(link, text, &length) != 0 || text != device.serialNumber)
        wrong += "link to \"" + std::string(text) + "\" ";
    // Released only if created, so a failed creation releases nothing.
    if (link != 0)
        lib.ciRelease(link);
    int32_t index = -1;
    if (lib.FTDFindDeviceCS(0, named.c_str(), &index) != 0 || index < 0)
        wrong += "not found";
    return wrong;
}

// A thread per converter, and one counting, while every other make of the driver's list
// finds 40 devices more: each thread gets its own converter, no list is written past its end
// (the process would fall over, or a list would hold another converter), and the counting
// thread, though it asks again at once, takes no more than its turns.
TEST_F(HostFtdiChildStandIn, ThreadsGetTheirOwnConverterWhileTheListChangesOnEveryMake)
{
    // The settings links are created before the list starts growing, so each one is made against
    // the two attached devices. Each life captures its handle and device by value.
    std::vector<concurrent_lives::TStep> lives;
    std::vector<CI_HANDLE> settings;
    for (const ftdi_standin::TDevice& device : ftdi_standin::TwoDevices()) {
        const std::string named = "provider=FTD_USB;serial_number=" + device.serialNumber;
        settings.push_back(lib_.ciCreate(named.c_str()));
        ASSERT_NE(0u, settings.back()) << lib_.Error();
        lives.push_back([handle = settings.back(), device] { return ConverterRound(handle, device); });
    }
    // From here every other list make finds 40 more devices ahead of the two, so a count is 2 or
    // 42. Both are accepted, and the tallies show both occurred.
    standIn_.GrowOnCreate(40);
    std::atomic<int> shorter = 0;
    std::atomic<int> longer = 0;
    const concurrent_lives::TOutcome outcome = concurrent_lives::RunConcurrently(
        lives,
        [&]() -> std::string {
            const int32_t count = lib_.FTDDeviceCount();
            ++(count == 2 ? shorter : longer);
            return count == 2 || count == 42 ? "" : "FTDDeviceCount gave " + std::to_string(count);
        },
        2000);
    EXPECT_EQ(0, outcome.failed) << testing::PrintToString(outcome.firstFailures);
    // Fewer than ten listings per life: the counting thread did not crowd out the lives.
    EXPECT_GT(outcome.lives * 10, outcome.listings) << "the counting kept the others waiting";
    EXPECT_TRUE(shorter > 0 && longer > 0) << "the list did not change";
    for (const CI_HANDLE handle : settings)
        EXPECT_EQ(0u, lib_.ciRelease(handle));
}

// Without a usable driver every converter export says so, and none reaches a driver.
void ExpectDriverNotLoaded(const ftdi_standin::TStandInFiles& standIn)
{
    // Shared by both children. The count, the by-index text, the connection-string search
    // (0x20000002 with the library text), the criteria search (0 with index -1 but last error
    // 0x20000015) and ciCreate all report the unloaded driver.
    THostEnumerationLibrary& lib = THostEnumerationLibrary::Get();
    EXPECT_EQ(-1, lib.FTDDeviceCount());
    EXPECT_EQ("0x20000015 Library ftd2xx.dll was not loaded.", lib.Error());
    char text[32];
    int32_t length = sizeof text;
    EXPECT_EQ(0x20000015u, lib.FTDSerNumByIndex(0, text, &length));
    int32_t index = 7;
    EXPECT_EQ(0x20000002u, lib.FTDFindDeviceCS(0, "serial_number=ftq77C", &index));
    EXPECT_EQ(-1, index);
    EXPECT_EQ("0x20000002 Library ftd2xx.dll was not loaded.", lib.Error());
    EXPECT_EQ(0u, lib.FTDFindDevice(0, "ftq77C", nullptr, nullptr, nullptr, &index));
    EXPECT_EQ(-1, index);
    EXPECT_EQ(0x20000015u, lib.LastError());
    EXPECT_EQ(0u, lib.ciCreate("provider=FTD_USB;serial_number=ftq77C"));
    EXPECT_EQ("0x20000015 Library ftd2xx.dll was not loaded.", lib.Error());
    // The driver's log stays empty, so no export reached any driver function.
    EXPECT_TRUE(standIn.Calls().empty());
}

TEST_F(HostFtdiChildMissingFunction, TheDriverDoesNotCountAsLoaded)
{
    ExpectDriverNotLoaded(standIn_);
}

// No driver at all behaves exactly like a driver that lacks one function.
TEST_F(HostFtdiChildNoDriver, NoConverterCanBeReached)
{
    ExpectDriverNotLoaded(standIn_);
}

} // namespace
