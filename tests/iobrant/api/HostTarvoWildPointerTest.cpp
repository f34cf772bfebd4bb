// Iobrant's exports handed wild pointers by a careless host, on a Tarvo over UDP to the module
// simulator: every pointer argument of every export in turn, and a nil wherever a result or a
// length goes (support/WildPointers.h).
#include "iobrant/api/HostTarvoSuite.h"
#include "support/WildPointers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using wild_pointers::TArg;
using wild_pointers::TResult;
using wild_pointers::TShape;
using wild_pointers::TWild;
using enum TArg;

// Matches the simulator's --address 3 and the ADDR=3 parameters below; it is the number the
// context hands the prober.
constexpr uint32_t kAddress = 3;
// Thermostat settings: one 8-byte answer for each channel byte the request holds.
constexpr uint8_t kReadThermostats = 0x1B;
constexpr const char* kModuleOptions = "--address 3 --inputs 12 --outputs 10 --thermometers 2";

// qGetUserData before qSetUserData, which stores nothing of its zero bytes.
const std::vector<TShape> kShapes = {
    {"qGetInputPPS", TResult::Code, {Handle, Zero, Zero, OutValue}},
    {"qGetOutputPWM", TResult::Code, {Handle, Zero, OutValue}},
    {"qGetTemperature", TResult::Code, {Handle, Zero, OutValue}},
    {"qSndRcvVant97", TResult::Code, {Handle, Instruction, InBytes, Count, CheckedOut, OutBuffer, Capacity, Timeout}},
    {"qGetFactoryInfo", TResult::Code, {Handle, OutValue, OutValue, OutValue}},
    {"qGetUserData", TResult::Code, {Handle, OutBuffer, Capacity}},
    {"qSetUserData", TResult::Code, {Handle, InBytes, Count}},
    {"qSetAddress", TResult::Code, {Handle, InNumber}},
    {"qGetAddress", TResult::Code, {Handle, OutValue}},
    {"qCreateTarvoEx", TResult::Handle, {LinkText, ParamsText, Zero}},
    {"qCreateTarvoCIEx", TResult::Handle, {HostLink, ParamsText, Zero}},
    {"qInfo", TResult::Code, {Handle, OutBuffer, Capacity}},
    {"qGetCounterSetting", TResult::Code, {Handle, Zero, OutValue, OutValue}},
    {"qGetAutoNotify", TResult::Code, {Handle, OutValue}},
    {"qGetRecentCounterSettingByIndex", TResult::Code, {Handle, Zero, OutValue, OutValue}},
    {"qGetRecentInputCounterByIndex", TResult::Code, {Handle, Zero, OutValue}},
    {"qGetRecentOutputByIndex", TResult::Code, {Handle, Zero, OutValue}},
    {"qGetRecentInputByIndex", TResult::Code, {Handle, Zero, OutValue}},
    {"qGetRecentOutputsState", TResult::Code, {Handle, OutBuffer, Capacity}},
    {"qGetRecentInputsState", TResult::Code, {Handle, OutBuffer, Capacity}},
    {"qSetOutputs", TResult::Code, {Handle, InBytes, Count}},
    {"qGetOutputs", TResult::Code, {Handle, OutBuffer, Capacity}},
    {"qGetInputs", TResult::Code, {Handle, OutBuffer, Capacity}},
    {"qInputCounterValueByIndex", TResult::Code, {Handle, Zero, CheckedOut, One}},
    {"qOutputStateByIndex", TResult::Code, {Handle, Zero, OutValue}},
    {"qInputStateByIndex", TResult::Code, {Handle, Zero, OutValue}},
    {"qIsOpened", TResult::Code, {Handle, OutValue}},
    {"qCreateTarvo", TResult::Handle, {LinkText, ParamsText}},
    {"qCreateTarvoCI", TResult::Handle, {HostLink, ParamsText}},
    {"ciGetConnectionStringDlg", TResult::Code, {ClearedBuffer, Capacity, OutValue, AnyText, AnyText}},
    {"SetLastError", TResult::Code, {Zero, AnyText}},
    {"LastErrorText", TResult::Code, {OutBuffer, Capacity}},
    {"DllInfo", TResult::Code, {OutBuffer, Capacity}},
};

class HostTarvoWildPointers : public THostTarvoSuite<HostTarvoWildPointers> {
public:
    // StartSimulator is this test's one addition to the suite: the simulator listens on sockets
    // instead of a COM port, and the Tarvo reaches it over UDP.
    static std::unique_ptr<TModuleSimulator> StartSimulator()
    {
        return std::make_unique<TModuleSimulator>(TModuleSimulator::kSockets, kModuleOptions);
    }
};

TEST_F(HostTarvoWildPointers, EveryWildPointerFailsItsCallEveryNilResultIsRefusedAndTheExportWorksOn)
{
    // ASSERT_NO_FATAL_FAILURE ends the test if opening the Tarvo over UDP failed inside the
    // helper.
    ASSERT_NO_FATAL_FAILURE(OpenTarvo(simulator->UdpConnectionString(), "fault none"));
    // Every recent state known and user data stored, so that each export has something to give.
    ASSERT_EQ(iobrant.qRefreshRecentStates(handle, 1, 1, 1, 1), 0u) << iobrant.ErrorText();
    const uint8_t userData[] = {'a', 'b', 'c'};
    // Three bytes with no terminator, so qGetUserData has stored bytes to return.
    ASSERT_EQ(iobrant.qSetUserData(handle, userData, sizeof userData), 0u) << iobrant.ErrorText();
    // A link of Conduvex's own for the HostLink argument of qCreateTarvoCI and qCreateTarvoCIEx;
    // it stays open for every probe and is released after the loop.
    const CI_HANDLE hostLink = conduvex->ciCreate(simulator->UdpConnectionString().c_str());
    ASSERT_NE(hostLink, 0u) << conduvex->ErrorText();

    // Values the prober gives the arguments of kShapes by their kind: the Tarvo handle, the host
    // link, the number, the instruction and both texts.
    wild_pointers::TContext context;
    context.handle = handle;
    context.hostLink = hostLink;
    context.number = kAddress;
    context.instruction = kReadThermostats;
    context.linkText = simulator->UdpConnectionString();
    context.paramsText = "ADDR=3";
    // Each handle a creating export returns is released through Iobrant and must release with code
    // 0, so probes of qCreateTarvo and its variants leave no objects behind.
    context.release = [this](uint32_t created) { EXPECT_EQ(iobrant.qReleaseTarvo(created), 0u); };
    // The prober gets Iobrant's last error and its text through these two.
    context.lastError = iobrant.LastError;
    context.lastErrorText = [this] { return iobrant.ErrorText(); };
    wild_pointers::TProber prober(iobrant.Module(), context);
    // Each shape is crossed with TWild::NoAccess, TWild::HalfWay and TWild::Nil.
    const auto probes = wild_pointers::ProbesOf(kShapes, {TWild::NoAccess, TWild::HalfWay, TWild::Nil});
    for (const wild_pointers::TProbe& probe : probes)
        EXPECT_EQ(prober.Run(probe), "") << wild_pointers::NameOf(probe);
    // Released only after all probes, since every HostLink argument uses it.
    EXPECT_EQ(conduvex->ciRelease(hostLink), 0u);
}

} // namespace
