/*
 * Tests TSerialPortInterface in two ways. The first tests only parse connection strings and check
 * the settings they produce. The fixture tests use the pair of ports kPair: TSerialPeer holds one
 * end and the link opens the other. Each fixture link gets a TLinkListener that counts every
 * announcement, and the tests then check those counts together with the bytes the peer sees, the
 * device settings read back, and the thread and handle counts. Arrivals are announced through the
 * owning thread's messages, so every wait here pumps messages.
 */
#include "serial/SerialPortInterface.h"

#include "CiEventers.h"
#include "conduvex/serial/SerialTestData.h"
#include "support/ProcessProbe.h"
#include "support/SerialPeer.h"
#include "support/SerialPeers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace serial_peers;

// Picks the pair of ports that LinkPort and PeerPort resolve for every fixture test; SetUp fails
// when its peer end is not open.
constexpr int kPair = 1;
// Longest time allowed, 500 ms, from the peer's write to the DataReceived announcement that this
// pumping thread sees.
constexpr DWORD kAnnounceBoundMs = 200 + 300;

// Counts and records what a link announces.
struct TLinkListener {
    int opened = 0;
    int closed = 0;
    int configChanged = 0;
    int dataReceived = 0;
    // Thread of the latest DataReceived call, compared with the test's own thread to prove where
    // arrivals are announced.
    DWORD dataThread = 0;
    // Each (code, state) in arrival order, compared whole against an expected vector so order and
    // duplicates both count.
    std::vector<std::pair<int32_t, bool>> lineChanges;

    void Opened(ICommunicationInterface*) { ++opened; }
    void Closed(ICommunicationInterface*) { ++closed; }
    void ConfigChanged(ICommunicationInterface*) { ++configChanged; }
    void DataReceived(ICommunicationInterface*)
    {
        ++dataReceived;
        dataThread = GetCurrentThreadId();
    }
    void LineChanged(ICommunicationInterface*, int32_t code, bool state) { lineChanges.emplace_back(code, state); }

    // Binds all five handlers to this listener, so the tests can read the counters straight
    // afterwards.
    void Listen(ICommunicationInterface& link)
    {
        link.OpenEventer()->Add(MakeMethod<&TLinkListener::Opened>(this));
        link.CloseEventer()->Add(MakeMethod<&TLinkListener::Closed>(this));
        link.ConfigChangedEventer()->Add(MakeMethod<&TLinkListener::ConfigChanged>(this));
        link.DataReceivedEventer()->Add(MakeMethod<&TLinkListener::DataReceived>(this));
        link.ChangeEventEventer()->Add(MakeMethod<&TLinkListener::LineChanged>(this));
    }
};

TIntfPtr<TSerialPortInterface> NewLink(const std::string& text = {})
{
    return MakeObject<TSerialPortInterface>(text);
}

// For example, "comport=5" when the link end of the pair is port 5.
std::string LinkPortText(int pair = kPair)
{
    return "comport=" + std::to_string(LinkPort(pair));
}

TEST(SerialPortInterfaceSettings, ANewLinkReportsItsDefaults)
{
    const auto link = NewLink();
    // With an empty string, the defaults are 9600 baud, 8 data bits, dtr and rts written as -1,
    // and port 0 with an empty ID.
    EXPECT_EQ(link->GetConnectionString(), "baudrate=9600;databits=8;dtr=-1;rts=-1;comport=0");
    EXPECT_EQ(link->GetID(), "");
    EXPECT_FALSE(link->IsActive());
    EXPECT_EQ(link->GetInBufSize(), 10000000u);
    EXPECT_EQ(link->GetOutBufSize(), 10000000u);
    EXPECT_TRUE(link->ConfigDialogAvailable());
    // Both queries go through the ISerialPortInterface pointer, so one object must answer both
    // interface IDs.
    EXPECT_TRUE(QueryAs<ISerialPortInterface>(static_cast<ISerialPortInterface*>(link.Get()), IID_ISerialPortInterface));
    EXPECT_TRUE(QueryAs<ICommunicationInterface>(static_cast<ISerialPortInterface*>(link.Get()),
                                                 IID_ICommunicationInterface));
}

TEST(SerialPortInterfaceSettings, AConnectionStringSelectsPortAndRate)
{
    const auto link = NewLink("comport=3;baudrate=19200");
    EXPECT_EQ(link->GetComPort(), 3);
    EXPECT_EQ(link->GetID(), "COM3");
    EXPECT_EQ(link->GetDescription(), "COM3");
    EXPECT_EQ(link->GetBaudRate(), 19200u);
    EXPECT_EQ(link->GetConnectionString(), "baudrate=19200;databits=8;dtr=-1;rts=-1;comport=3");
}

TEST(SerialPortInterfaceSettings, ThePortNumberRule)
{
    // The number may come from "COMn" in either case, from "comport=" even behind a device path
    // prefix, or, when "comport=x" has no digits, from a later "portname="; only leading digits
    // count, so "7x8" gives 7, and text with no port key or no digits gives nullopt.
    EXPECT_EQ(TSerialPortInterface::PortNumberOf("COM12"), 12u);
    EXPECT_EQ(TSerialPortInterface::PortNumberOf("com12"), 12u);
    EXPECT_EQ(TSerialPortInterface::PortNumberOf("comport=12"), 12u);
    EXPECT_EQ(TSerialPortInterface::PortNumberOf("comport=\\\\.\\COM3"), 3u);
    EXPECT_EQ(TSerialPortInterface::PortNumberOf("baudrate=9600;comport=x;portname=COM5"), 5u);
    EXPECT_EQ(TSerialPortInterface::PortNumberOf("COMPORT=7x8"), 7u);
    EXPECT_EQ(TSerialPortInterface::PortNumberOf("COM"), std::nullopt);
    EXPECT_EQ(TSerialPortInterface::PortNumberOf("baudrate=9600"), std::nullopt);

    const auto link = NewLink("PORTNAME=COM7");
    EXPECT_EQ(link->GetComPort(), 7);
    link->SetConnectionString("COM4");
    EXPECT_EQ(link->GetComPort(), 4);
    EXPECT_EQ(link->GetID(), "COM4");
    // A string without a port keeps the last number, 4, but the ID turns to "COM unknown".
    link->SetConnectionString("baudrate=9600");
    EXPECT_EQ(link->GetComPort(), 4);
    EXPECT_EQ(link->GetID(), "COM unknown");
    // 70000 is out of range, so the call raises and the port stays 4.
    EXPECT_EQ(ErrorText([&] { link->SetConnectionString("comport=70000"); }), "Range check error");
    EXPECT_EQ(link->GetComPort(), 4);
}

TEST(SerialPortInterfaceSettings, DataBitsAndLineValues)
{
    const auto link = NewLink("databits=7;dtr=0;rts=false");
    EXPECT_EQ(link->GetDataBits(), 7);
    EXPECT_FALSE(link->GetDTR());
    EXPECT_FALSE(link->GetRTS());
    // Before any open, the DCB already holds DTR disabled, so the value applies when the port next
    // opens.
    EXPECT_EQ(link->Port().GetDCB().fDtrControl, DTR_CONTROL_DISABLE) << "holds at the next open";
    // "TRUE" and the nonzero "5" both read as true.
    link->SetConnectionString("dtr=TRUE;rts=5");
    EXPECT_TRUE(link->GetDTR());
    EXPECT_TRUE(link->GetRTS());
    // The string still reports dtr=-1 and rts=-1 while both read true; only the data bits show the
    // change.
    EXPECT_EQ(link->GetConnectionString(), "baudrate=9600;databits=7;dtr=-1;rts=-1;comport=0");
}

TEST(SerialPortInterfaceSettings, BadValuesRaiseConversionErrors)
{
    const auto link = NewLink();
    EXPECT_EQ(ErrorText([&] { link->SetConnectionString("baudrate=fast"); }), "'fast' is not a valid integer value");
    EXPECT_EQ(ErrorText([&] { link->SetConnectionString("dtr=maybe"); }), "'maybe' is not a valid boolean value");
    EXPECT_EQ(ErrorText([&] { link->SetConnectionString("databits=300"); }), "Range check error");
    EXPECT_EQ(ErrorText([&] { link->SetConnectionString("databits=9"); }), "Range check error");
    // A zero rate raises the engine's division text.
    EXPECT_EQ(ErrorText([&] { link->SetBaudRate(0); }), "Floating point division by zero");
    // None of the rejected values changed a setting.
    EXPECT_EQ(link->GetConnectionString(), "baudrate=9600;databits=8;dtr=-1;rts=-1;comport=0");
}

TEST(SerialPortInterfaceSettings, EachSettingAnnouncesAConfigurationChange)
{
    const auto link = NewLink();
    TLinkListener listener;
    listener.Listen(*link);
    link->SetConnectionString("baudrate=19200;databits=7");
    // Two keys gave four announcements here, and the single port key below gives two.
    EXPECT_EQ(listener.configChanged, 4);
    listener.configChanged = 0;
    link->SetConnectionString("comport=5");
    EXPECT_EQ(listener.configChanged, 2);
}

class SerialPortInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops at once with the command that creates the ports when the peer end is missing.
        ASSERT_TRUE(peer_.IsOpen()) << "COM" << PeerPort(kPair) << " is missing: run tools/pty-ports.sh start";
        link_ = NewLink(LinkPortText());
        listener_.Listen(*link_);
    }

    // Built before SetUp runs, since it is a member initializer: it opens PeerPort and names
    // LinkPort as its counterpart.
    TSerialPeer peer_{PeerPort(kPair), LinkPort(kPair)};
    TIntfPtr<TSerialPortInterface> link_;
    TLinkListener listener_;
};

TEST_F(SerialPortInterface, OnlyTrueOrOneAsksToOpen)
{
    // Only "1" or a case-insensitive "true" opens; "yes" leaves the link closed.
    link_->SetConnectionString(LinkPortText() + ";active=yes");
    EXPECT_FALSE(link_->IsActive());
    listener_.configChanged = 0;
    link_->SetConnectionString(LinkPortText() + ";active=1");
    EXPECT_TRUE(link_->IsActive());
    EXPECT_EQ(listener_.configChanged, 3) << "the open refreshes the rate, which announces too";
    link_->SetConnectionString(LinkPortText() + ";active=0");
    EXPECT_TRUE(link_->IsActive()) << "a false value closes nothing";
    EXPECT_TRUE(link_->Close());
    link_->SetConnectionString(LinkPortText() + ";active=TrUe");
    EXPECT_TRUE(link_->IsActive());
    // One open came from active=1 and one from active=TrUe; active=0 opened and closed nothing.
    EXPECT_EQ(listener_.opened, 2);
}

TEST_F(SerialPortInterface, OpenSetsTheCharacterTimeAndCloseReportsWhetherItClosed)
{
    // Close on a link that never opened returns false.
    EXPECT_FALSE(link_->Close());
    ASSERT_TRUE(link_->Open());
    // Ten bit times per character: 1000 / 9600 * 10 is about 1.042 ms, and at 19200 it halves to
    // about 0.521 ms.
    EXPECT_DOUBLE_EQ(link_->GetCharTime(), 1000.0 / 9600 * 10);
    link_->SetBaudRate(19200);
    EXPECT_DOUBLE_EQ(link_->GetCharTime(), 1000.0 / 19200 * 10);
    EXPECT_TRUE(link_->Close());
    // A second Close returns false and announces nothing, so only one Closed is counted.
    EXPECT_FALSE(link_->Close());
    EXPECT_EQ(listener_.opened, 1);
    EXPECT_EQ(listener_.closed, 1);
}

TEST_F(SerialPortInterface, InvalidatingClosesTheLink)
{
    ASSERT_TRUE(link_->Open());
    // Invalidating an open link closes it and announces the close once.
    link_->SetValid(false);
    EXPECT_FALSE(link_->GetValid());
    EXPECT_FALSE(link_->IsActive());
    EXPECT_EQ(listener_.closed, 1);
}

TEST_F(SerialPortInterface, OpenFailuresRaiseTheEnginesTexts)
{
    // Ports 90, 91 and 92 each fail the open at a different step, and each raises its own engine
    // text.
    link_->SetConnectionString("comport=90");
    EXPECT_EQ(ErrorText([&] { link_->Open(); }), "Can't open device COM90");
    link_->SetConnectionString("comport=91");
    EXPECT_EQ(ErrorText([&] { link_->Open(); }), "Invalid port number (COM91)");
    link_->SetConnectionString("comport=92");
    EXPECT_EQ(ErrorText([&] { link_->Open(); }), "Error setting timeouts");
    // A failed open leaves the link inactive and announces nothing.
    EXPECT_FALSE(link_->IsActive());
    EXPECT_EQ(listener_.opened, 0);
    link_->Lock(); // the failed opens released the interface lock
    link_->Unlock();
}

TEST_F(SerialPortInterface, BytesTravelInOrderBothWaysAndArrivalsAreAnnouncedOnTheOwningThread)
{
    ASSERT_TRUE(link_->Open());
    std::string sent;
    // 50 chunks of 1 to 40 bytes (1 + i % 40), each seeded by i, so that a lost or reordered chunk
    // changes the concatenation the peer must read back.
    for (uint32_t i = 0; i < 50; ++i) {
        const std::string chunk = BytePattern(1 + i % 40, i);
        EXPECT_EQ(link_->Write(chunk), static_cast<int32_t>(chunk.size()));
        sent += chunk;
    }
    EXPECT_EQ(peer_.Read(sent.size(), 5000), sent);

    const std::string answer = BytePattern(300, 99);
    const DWORD start = GetTickCount();
    ASSERT_TRUE(peer_.Write(answer));
    // The first announcement may come before all 300 bytes are buffered, so the length is polled
    // separately below.
    ASSERT_TRUE(PumpMessagesUntil([&] { return listener_.dataReceived > 0; }, 2000));
    EXPECT_LE(GetTickCount() - start, kAnnounceBoundMs);
    EXPECT_EQ(listener_.dataThread, GetCurrentThreadId());
    ASSERT_TRUE(WaitUntil([&] { return link_->ReadLength() == 300; }, 2000));
    // Read with no size returns everything buffered and empties it, as the next line checks.
    EXPECT_EQ(link_->Read(), answer);
    EXPECT_EQ(link_->ReadLength(), 0);
}

TEST_F(SerialPortInterface, AMegabyteWriteArrivesWhole)
{
    ASSERT_TRUE(link_->Open());
    // 1 << 20 is 1048576 bytes; the == check keeps gtest from printing a megabyte on failure.
    const std::string block = BytePattern(1 << 20, 11);
    EXPECT_EQ(link_->Write(block), 1 << 20);
    const std::string received = peer_.Read(block.size(), 30000);
    EXPECT_EQ(received.size(), block.size());
    EXPECT_TRUE(received == block);
}

TEST_F(SerialPortInterface, SettingsReachTheDevice)
{
    link_->SetConnectionString(LinkPortText() + ";baudrate=19200;active=1");
    ASSERT_TRUE(link_->IsActive());
    // DeviceSettingsOf returns the stty text of the link end, so these checks see what the device
    // really holds.
    std::string stty = DeviceSettingsOf(LinkPort(kPair));
    EXPECT_NE(stty.find("speed 19200 baud"), std::string::npos) << stty;
    link_->SetBaudRate(57600);
    // Rate and stop bits change on the open port, and the next read must already show them.
    link_->Port().SetStopbits(TScStopbits::sbTwo);
    stty = DeviceSettingsOf(LinkPort(kPair));
    EXPECT_NE(stty.find("speed 57600 baud"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" cstopb"), std::string::npos) << stty;
}

TEST_F(SerialPortInterface, AHighTableRateIsReportedAndKeptAsItIs)
{
    // A rate set through the port's table enum shows in the connection string and stays 460800
    // through the open.
    link_->Port().SetBaudRate(TScBaudrate::br460800); // as the configuration dialog sets it
    EXPECT_EQ(link_->GetConnectionString(),
              "baudrate=460800;databits=8;dtr=-1;rts=-1;comport=" + std::to_string(LinkPort(kPair)));
    ASSERT_TRUE(link_->Open());
    EXPECT_EQ(link_->GetBaudRate(), 460800u);
    const std::string stty = DeviceSettingsOf(LinkPort(kPair));
    EXPECT_NE(stty.find("speed 460800 baud"), std::string::npos) << stty;
}

TEST_F(SerialPortInterface, LineSettersActOnAnOpenPort)
{
    ASSERT_TRUE(link_->Open());
    // Setting dtr=0 by connection string on an open port changes the line and keeps the link open.
    link_->SetConnectionString(LinkPortText() + ";dtr=0");
    EXPECT_FALSE(link_->GetDTR());
    EXPECT_TRUE(link_->IsActive());
    link_->SetRTS(false);
    EXPECT_FALSE(link_->GetRTS());
    EXPECT_FALSE(link_->GetCTS()) << "a pty has no modem lines";
    EXPECT_FALSE(link_->GetDSR());
    // Both purges only have to run on an open port without raising.
    link_->PurgeRx();
    link_->PurgeTx();
}

TEST_F(SerialPortInterface, LineEventsBecomeChangeEventsWithTheirCodes)
{
    ASSERT_TRUE(link_->Open());
    std::atomic<bool> done{false};
    // The port event runs on a second thread while this thread pumps messages, because
    // announcements are delivered on the owning thread.
    std::thread engine([&] {
        link_->Port().HandlePortEvent(nullptr, {TScCoreEvent::ceLineEvent, EV_CTS | EV_DSR | EV_RING | EV_RLSD, nullptr});
        done = true;
    });
    PumpMessagesUntil([&] { return done.load(); }, 5000);
    engine.join();
    // The four mask bits come out as codes 1, 3, 4 and 0, in that order, each with state false.
    const std::vector<std::pair<int32_t, bool>> expected{{1, false}, {3, false}, {4, false}, {0, false}};
    EXPECT_EQ(listener_.lineChanges, expected);
    // No EV_RXCHAR was in the mask, so nothing is announced as data.
    EXPECT_EQ(listener_.dataReceived, 0);
}

// A handler of the data that lets go of the last reference to the link (a host releasing it
// from its notification) does not end the port under the rest of the event.
struct TLinkDropper {
    // Points at the fixture's own pointer, so Reset drops the reference the test holds.
    TIntfPtr<TSerialPortInterface>* link;
    void DataReceived(ICommunicationInterface*) { link->Reset(); }
};

TEST_F(SerialPortInterface, ALinkLetGoInsideItsDataEventStaysUntilTheEventIsDone)
{
    ASSERT_TRUE(link_->Open());
    TLinkDropper dropper{&link_};
    link_->DataReceivedEventer()->Add(MakeMethod<&TLinkDropper::DataReceived>(&dropper));
    TScComPort& port = link_->Port();
    std::atomic<bool> done{false};
    std::thread engine([&] {
        // EV_RXCHAR comes first, so the dropper runs before the CTS and DSR parts of the same
        // event.
        port.HandlePortEvent(nullptr, {TScCoreEvent::ceLineEvent, EV_RXCHAR | EV_CTS | EV_DSR, nullptr});
        done = true;
    });
    PumpMessagesUntil([&] { return done.load(); }, 5000);
    engine.join();
    // The fixture's pointer is empty, yet listener_ still received the line changes that followed
    // the data.
    EXPECT_FALSE(link_);
    EXPECT_EQ(listener_.dataReceived, 1);
    const std::vector<std::pair<int32_t, bool>> expected{{1, false}, {3, false}};
    EXPECT_EQ(listener_.lineChanges, expected) << "the events after the data still came";
}

TEST_F(SerialPortInterface, ReleasingAnOpenLinkWhileThePeerSendsLeavesNoThreadOrHandle)
{
    // The fixture's link is released first so that its thread and handles are not part of the
    // baseline.
    link_.Reset();
    peer_.StartFlood(BytePattern(256, 4), 2);
    Sleep(50); // the flood thread has made its handles
    // Counted after the flood thread is running, so only what the new link creates can change the
    // counts.
    const size_t threadsBefore = ThreadIdsOfProcess().size();
    const size_t handlesBefore = OpenHandleCount();
    auto link = NewLink(LinkPortText());
    TLinkListener listener;
    listener.Listen(*link);
    ASSERT_TRUE(link->Open());
    PumpMessagesFor(300);
    // Releasing the only reference while data keeps arriving must stop the link's threads and
    // close its handles.
    link.Reset();
    EXPECT_EQ(ThreadIdsOfProcess().size(), threadsBefore);
    EXPECT_EQ(OpenHandleCount(), handlesBefore);
    EXPECT_EQ(listener.closed, 0) << "a released link closes without announcing it";
    EXPECT_GT(listener.dataReceived, 0);
}

} // namespace
