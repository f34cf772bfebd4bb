/*
 * Tests TDLLInterface, which puts a Conduvex link behind ICommunicationInterface. An adapter is
 * made from a connection string or attached to a handle, and is notified either by callback or by
 * a window on the creating thread. Each adapter has a registry key that Conduvex gets as user
 * data; a notification brings the key back. TDLLInterfaceRegistry::Find returns a held reference
 * only while the adapter lives, so notifications for freed adapters, even from another thread, are
 * dropped. Notifications for the adapter's own link become open, close, data and configuration
 * announcements. A fake Conduvex, installed before each test, records calls and scripted replies,
 * and the last test runs a Vantel stack over an adapter.
 */
#include "iobrant/binding/FakeConduvex.h"
#include "iobrant/vantel/RecordingDevice.h"

#include "CiEventers.h"
#include "ConduvexError.h"
#include "binding/DLLInterface.h"
#include "binding/DLLInterfaceRegistry.h"
#include "vantel/VantelStack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using fake_conduvex::kLinkHandle;
using fake_conduvex::State;

// Counts the adapter's announcements.
struct TAnnouncements {
    // One counter per sort of announcement, raised by the handlers below.
    int opened = 0;
    int closed = 0;
    int data = 0;
    int configuration = 0;

    void OnOpen(ICommunicationInterface*) { ++opened; }
    void OnClose(ICommunicationInterface*) { ++closed; }
    void OnData(ICommunicationInterface*) { ++data; }
    void OnConfiguration(ICommunicationInterface*) { ++configuration; }

    // Open, close and configuration listeners are added to eventers that can hold several; data
    // has a single handler, set directly.
    void Listen(TDLLInterface& adapter)
    {
        adapter.OpenEventer()->Add(MakeMethod<&TAnnouncements::OnOpen>(this));
        adapter.CloseEventer()->Add(MakeMethod<&TAnnouncements::OnClose>(this));
        adapter.SetOnDataReceived(MakeMethod<&TAnnouncements::OnData>(this));
        adapter.ConfigChangedEventer()->Add(MakeMethod<&TAnnouncements::OnConfiguration>(this));
    }
};

LRESULT SendNotification(HWND window, uint32_t handle, uint16_t kind)
{
    // SendMessageA returns only after the window procedure has run, so announcements are already
    // counted when it returns; wParam is the handle and the kind is the low word of lParam, with a
    // zero high word.
    return SendMessageA(window, TDLLInterface::kNotificationMessage, handle, MAKELPARAM(kind, 0));
}

// Dispatches everything waiting in this thread's queue, including what another thread posted to a
// window created here.
void PumpMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
}

class DLLInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override { fake_conduvex::Install(); }
};

TEST_F(DLLInterfaceTest, CallbackNotificationsBecomeAnnouncements)
{
    auto adapter = TDLLInterface::CreateCB("SERIAL_PORT;PORT=21");
    // The connection string reaches Conduvex's create unchanged.
    EXPECT_EQ(State().createdWith, "SERIAL_PORT;PORT=21");
    EXPECT_NE(0u, adapter->RegistryKey());
    // The registry key is the user data Conduvex got with the callback, and it comes back with
    // each notification.
    EXPECT_EQ(State().userData, adapter->RegistryKey());
    EXPECT_EQ(adapter->GetCIHandle(), kLinkHandle);
    // A callback adapter makes no window.
    EXPECT_EQ(adapter->NotificationWindow(), nullptr);

    TAnnouncements seen;
    seen.Listen(*adapter);
    // Between them these seven kinds give one announcement of each of the four sorts.
    for (const uint32_t kind : {256u, 257u, 258u, 259u, 260u, 261u, 512u})
        fake_conduvex::NotifyByCallBack(kind);
    EXPECT_EQ(seen.opened, 1);
    EXPECT_EQ(seen.closed, 1);
    EXPECT_EQ(seen.data, 1);
    EXPECT_EQ(seen.configuration, 1);

    // A notification naming another link handle is dropped.
    fake_conduvex::NotifyByCallBack(CI_NOTIFY_DATA_RECEIVED, kLinkHandle + 1);
    // User data 0 finds no adapter in the registry, so this data notification is dropped too.
    State().callback(kLinkHandle, CI_NOTIFY_DATA_RECEIVED, 0, 0);
    EXPECT_EQ(seen.data, 1);
}

TEST_F(DLLInterfaceTest, WindowNotificationsArriveOnTheCreatingThread)
{
    // AttachM makes a window on this thread and registers it with Conduvex for the link.
    auto adapter = TDLLInterface::AttachM(kLinkHandle, true);
    const HWND window = adapter->NotificationWindow();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(State().window, window);
    EXPECT_EQ(State().message, 1091u);
    // The attached window asks Conduvex for sent messages.
    EXPECT_EQ(State().send, CI_TRUE);

    TAnnouncements seen;
    seen.Listen(*adapter);
    SendNotification(window, kLinkHandle, CI_NOTIFY_OPENED);
    SendNotification(window, kLinkHandle, CI_NOTIFY_DATA_RECEIVED);
    // A notification for another handle is dropped.
    SendNotification(window, kLinkHandle + 1, CI_NOTIFY_DATA_RECEIVED);
    SendNotification(window, kLinkHandle, 259);
    EXPECT_EQ(seen.opened, 1);
    EXPECT_EQ(seen.data, 1);

    // Releasing on the creating thread destroys the window at once.
    adapter.Reset();
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(DLLInterfaceTest, CreatedLinksAskForSentOrPostedMessages)
{
    // CreateM's flag chooses the delivery: false asks Conduvex to send messages, true to post
    // them.
    auto sent = TDLLInterface::CreateM("TCP_CLIENT", false);
    EXPECT_EQ(State().send, CI_TRUE);
    EXPECT_EQ(State().window, sent->NotificationWindow());
    auto posted = TDLLInterface::CreateM("TCP_CLIENT", true);
    EXPECT_EQ(State().send, CI_FALSE);
}

TEST_F(DLLInterfaceTest, ARefusedCreateOrAttachRaisesConduvexsError)
{
    State().createFails = true;
    try {
        TDLLInterface::CreateCB("nonsense");
        FAIL() << "a refused create did not raise";
    } catch (const EConduvexError& error) {
        // The raised text is Conduvex's last error for the refused create.
        EXPECT_STREQ(error.what(), "Bad parameters in connection string.");
    }
    // The message-road create raises the same way.
    EXPECT_THROW(TDLLInterface::CreateM("nonsense", false), EConduvexError);
    try {
        TDLLInterface::AttachCB(99, true);
        FAIL() << "attaching an unknown handle did not raise";
    } catch (const EConduvexError& error) {
        EXPECT_STREQ(error.what(), "Invalid handle.");
    }
    // Nothing was released for the handle that never became the adapter's.
    EXPECT_EQ(std::count(State().calls.begin(), State().calls.end(), "ciRelease"), 0);
}

TEST_F(DLLInterfaceTest, AnOwnedLinkIsReleasedAnAttachedOneOnlyLeft)
{
    // A created link is released last when its adapter goes.
    TDLLInterface::CreateCB("SERIAL_PORT").Reset();
    EXPECT_EQ(State().calls.back(), "ciRelease");

    State().calls.clear();
    // Attached with true, the adapter registers its callback and, on release, only unregisters it;
    // the link stays the host's.
    TDLLInterface::AttachCB(kLinkHandle, true).Reset();
    EXPECT_EQ(State().calls, (std::vector<std::string>{"ciRegisterCallBackNotifications",
                                                      "ciUnregisterCallBackNotifications"}));

    // Only the road the adapter registered is given up; the host keeps the other.
    State().calls.clear();
    TDLLInterface::AttachM(kLinkHandle, true).Reset();
    EXPECT_EQ(State().calls, (std::vector<std::string>{"ciRegisterMsgNotifications",
                                                      "ciUnregisterMsgNotifications"}));

    State().calls.clear();
    // Attached with false, the link is released with the adapter.
    TDLLInterface::AttachM(kLinkHandle, false).Reset();
    EXPECT_EQ(State().calls.back(), "ciRelease");
}

TEST_F(DLLInterfaceTest, OnlyLiveAdaptersAreFoundAndFoundOnesAreHeld)
{
    // Two adapters on one link get different keys, so their notifications can be told apart.
    auto adapter = TDLLInterface::AttachCB(kLinkHandle, true);
    auto other = TDLLInterface::AttachCB(kLinkHandle, true);
    const uint32_t key = adapter->RegistryKey();
    EXPECT_NE(key, other->RegistryKey());
    const LONG count = adapter->RefCount();
    {
        // Find returns a held reference: the count rises by one while found lives and falls back
        // when the block ends.
        const auto found = TDLLInterfaceRegistry::Find(key);
        EXPECT_EQ(found.Get(), adapter.Get());
        EXPECT_EQ(adapter->RefCount(), count + 1);
    }
    EXPECT_EQ(TDLLInterfaceRegistry::Find(other->RegistryKey()).Get(), other.Get());
    // Key 0 finds nothing.
    EXPECT_FALSE(TDLLInterfaceRegistry::Find(0));
    adapter.Reset();
    // Once the last reference goes, the key finds nothing.
    EXPECT_FALSE(TDLLInterfaceRegistry::Find(key));
}

TEST_F(DLLInterfaceTest, NotificationsForAFreedAdapterAreDroppedAndALiveOnesArrive)
{
    auto live = TDLLInterface::AttachCB(kLinkHandle, true);
    TAnnouncements heard;
    heard.Listen(*live);
    auto freed = TDLLInterface::AttachCB(kLinkHandle, true);
    const uint32_t freedKey = freed->RegistryKey();
    freed.Reset();
    // Conduvex still has the freed one's registration in hand, or one of no adapter at all.
    constexpr uint32_t kNoAdaptersKey = 0x7FFFFFFF;
    for (const uint32_t key : {freedKey, kNoAdaptersKey})
        State().callback(kLinkHandle, CI_NOTIFY_DATA_RECEIVED, 0, key);
    EXPECT_EQ(heard.data, 0);
    // The same call with a live adapter's key arrives.
    State().callback(kLinkHandle, CI_NOTIFY_DATA_RECEIVED, 0, live->RegistryKey());
    EXPECT_EQ(heard.data, 1);
}

// Adapters come and go on this thread while another one notifies the newest (perhaps freed
// meanwhile) and a kept one: the kept one hears each of its notifications, the others none.
TEST_F(DLLInterfaceTest, AdaptersFreedWhileNotificationsArriveOnAnotherThread)
{
    auto kept = TDLLInterface::AttachCB(kLinkHandle, true);
    TAnnouncements heard;
    heard.Listen(*kept);
    const uint32_t keptKey = kept->RegistryKey();
    // The callback pointer is copied now so the notifier thread can call it with keptKey directly.
    const CI_NOTIFY_CALLBACK callback = State().callback;
    // From here on Conduvex's registration names another adapter than the kept one.
    auto first = TDLLInterface::AttachCB(kLinkHandle, true);
    std::atomic<bool> stop = false;
    std::atomic<int> delivered = 0;
    // Each round first notifies through the fake, which names the newest registration, then calls
    // with keptKey; delivered counts a round only after both calls.
    std::thread notifier([&] {
        while (!stop) {
            fake_conduvex::NotifyByCallBack(CI_NOTIFY_DATA_RECEIVED);
            callback(kLinkHandle, CI_NOTIFY_DATA_RECEIVED, 0, keptKey);
            ++delivered;
        }
    });
    // Lets a few rounds reach first while it still lives, before it is freed.
    while (delivered < 10)
        Sleep(0);
    first.Reset();
    // At least 200 adapters are made and freed, and more until 2000 rounds were delivered, so
    // frees overlap notifications many times; each adapter is freed at the end of its pass.
    for (int i = 0; i < 200 || delivered < 2000; ++i) {
        auto adapter = TDLLInterface::AttachCB(kLinkHandle, true);
        Sleep(0);
    }
    stop = true;
    notifier.join();
    // Read after join: every round reached the kept adapter once, and no notification meant for
    // another adapter reached it.
    EXPECT_EQ(heard.data, delivered.load());
}

TEST_F(DLLInterfaceTest, AWindowFreedOnAnotherThreadClosesOnItsOwnThread)
{
    auto adapter = TDLLInterface::AttachM(kLinkHandle, true);
    const HWND window = adapter->NotificationWindow();
    // Released on another thread, the window is left for its own thread to destroy.
    std::thread([adapter = std::move(adapter)]() mutable { adapter.Reset(); }).join();
    EXPECT_TRUE(IsWindow(window));
    // The window still exists and answers a notification with 0.
    EXPECT_EQ(SendNotification(window, kLinkHandle, CI_NOTIFY_DATA_RECEIVED), 0);
    // Pumping here runs what the other thread left queued for the window, and the window is
    // destroyed.
    PumpMessages();
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(DLLInterfaceTest, TransportGoesThroughConduvex)
{
    auto adapter = TDLLInterface::AttachCB(kLinkHandle, true);
    // Inactive until opened.
    EXPECT_FALSE(adapter->IsActive());
    adapter->Open();
    EXPECT_TRUE(adapter->IsActive());
    // Write gives the number of bytes taken: 3 here, or 0 when refused.
    EXPECT_EQ(adapter->Write("abc"), 3);
    State().refuseWrite = true;
    EXPECT_EQ(adapter->Write("def"), 0);
    EXPECT_EQ(State().written, "abc");

    State().incoming = "xyz";
    // ReadLength reports the waiting bytes without taking them, as the Read after it still gets
    // them.
    EXPECT_EQ(adapter->ReadLength(), 3);
    EXPECT_EQ(adapter->Read(), "xyz");
    EXPECT_EQ(adapter->GetID(), "COM21");
    EXPECT_EQ(adapter->GetDescription(), "Serial port COM21");
    EXPECT_EQ(adapter->GetProvider(), "SERIAL_PORT");
    EXPECT_EQ(adapter->GetConnectionString(), "");
    EXPECT_TRUE(adapter->GetValid());
    EXPECT_TRUE(adapter->ConfigDialogAvailable());

    State().refuseOpen = true;
    adapter->Close();
    // Open raises when refused, and the adapter stays inactive.
    EXPECT_THROW(adapter->Open(), EConduvexError);
    EXPECT_FALSE(adapter->IsActive());

    // The adapter also answers a query for IDLLInterface, through which the Conduvex handle is
    // reached.
    auto asked = QueryAs<IDLLInterface>(static_cast<ICommunicationInterface*>(adapter.Get()), IID_IDLLInterface);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->GetCIHandle(), kLinkHandle);
}

// The stack on an adapter: data notifications reach the device, exchanges take answers.
TEST_F(DLLInterfaceTest, AStackRunsOverTheAdapter)
{
    auto adapter = TDLLInterface::AttachCB(kLinkHandle, true);
    adapter->Open();
    auto stack = MakeObject<TVantelStack>();
    stack->SetCommInterface(adapter.Get());
    auto module = MakeObject<TRecordingDevice>(3);
    // Address 3 matches the frames built below.
    stack->AddDevice(module.Get());

    State().incoming = BuildVantel97(3, 1, 13, "\x01");
    // A data notification makes the stack read the incoming frame and hand it to the device as one
    // automatic message.
    fake_conduvex::NotifyByCallBack(CI_NOTIFY_DATA_RECEIVED);
    EXPECT_EQ(module->Automatic().size(), 1u);

    // The fake answers as soon as a request is written, so the identification call gets its reply
    // without waiting.
    State().replyOnWrite = BuildVantel97(3, 0, 0, "ident");
    std::string reply;
    EXPECT_TRUE(module->GetIdentificationText(reply));
    EXPECT_EQ(reply, "ident");
    // The request the device wrote to ask for its identification.
    EXPECT_EQ(State().written, BuildVantel97(3, 0, 0xF3, {}));

    // Detaches the module and the adapter from the stack before the locals are destroyed, module
    // first.
    stack->RemoveDevice(module.Get());
    stack->SetCommInterface(nullptr);
}

} // namespace
