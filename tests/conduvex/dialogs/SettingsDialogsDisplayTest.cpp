// The settings dialogs opened through their exports and worked as a user would, from a
// second thread; each leaves a picture of itself under artifacts/.
#include "dialogs/ConnectionStringDialog.h"
#include "conduvex/dialogs/DialogDriver.h"
#include "ftdi/FTDIDevice.h"
#include "ftdi/Ftd2xx.h"
#include "conduvex/ftdi/FtdiDriverPins.h"
#include "conduvex/api/LinkTableFixture.h"
#include "dialogs/ScPortComboBox.h"
#include "dialogs/SettingsDialogIds.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace dialog_driver;

namespace {

// Fields start at values the tests never expect from the export (a code of all ones, an accepted
// flag of 5), so an expectation on them passes only if the call actually wrote that field.
struct TDialogOutcome {
    uint32_t code = 0xFFFFFFFF;
    CI_BOOL accepted = 5;
    int32_t length = 0;
    std::string text;
};

// Handles made through Create are collected in created_ and released in TearDown, so a test never
// releases what it made itself.
class SettingsDialogsDisplayTest : public TLinkTableFixture {
protected:
    void SetUp() override
    {
        TLinkTableFixture::SetUp();
        InstallConnectionStringDialog(nullptr);
    }
    void TearDown() override
    {
        // The handles are released before the base TearDown runs, while the link table they were
        // created in is still set up.
        for (const CI_HANDLE handle : created_)
            ciRelease(handle);
        TLinkTableFixture::TearDown();
    }

    // Runs the export on the calling thread and returns only once the dialog closes, so a
    // TDialogDriver must already be waiting for the window. The buffer starts as "junk" so a
    // cancelled run shows whether the export cleared it (the cancel tests expect ""). The length
    // is passed in as the capacity, 256, and comes back as the length of the string, which the
    // serial test compares with the built text's size.
    static TDialogOutcome RunConnStrDlg(const char* initial, const char* caption)
    {
        TDialogOutcome outcome;
        char buffer[256] = "junk";
        outcome.length = sizeof buffer;
        outcome.code = ciGetConnectionStringDlg(buffer, &outcome.length, &outcome.accepted,
                                                initial, caption);
        outcome.text = buffer;
        return outcome;
    }

    // A zero handle fails the test with the error text but is still recorded, and TearDown
    // releases it with the others.
    CI_HANDLE Create(const char* connectionString)
    {
        const CI_HANDLE handle = ciCreate(connectionString);
        EXPECT_NE(0u, handle) << ErrorText();
        created_.push_back(handle);
        return handle;
    }

    // Reads the link's current settings through ciGetConfig, so a test can check what a dialog
    // wrote back.
    std::string ConfigOf(CI_HANDLE handle) { return TextOf(ciGetConfig, handle); }

    std::vector<CI_HANDLE> created_;
};

// Each wide character is cut down to one char. The strings compared here are plain ASCII, so they
// pass through unchanged.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

bool ApplyEnabled(HWND dialog)
{
    return IsWindowEnabled(GetDlgItem(dialog, IDC_APPLY)) != FALSE;
}

// Counts the tabs on the TCP/IP dialog's page control. The TCP test expects 1 and the UDP test
// expects 2.
LRESULT TcpIpPageCount(HWND dialog)
{
    return SendMessageW(GetDlgItem(dialog, IDC_TCPIP_PAGES), TCM_GETITEMCOUNT, 0, 0);
}

// The driver's steps run on a second thread once the dialog appears, while RunConnStrDlg blocks
// this thread in the modal dialog. ItemWithData picks the port whose item data is 1, whatever its
// position in the list. The DTR box has three states, so two clicks are needed to take it from
// undecided to on.
TEST_F(SettingsDialogsDisplayTest, SerialPageBuildsTheStringFromItsFieldsAndOkHandsItOver)
{
    std::wstring caption;
    std::wstring built;
    bool saved = false;
    TDialogDriver driver([&](HWND dialog, DWORD) {
        caption = WindowText(dialog);
        ChooseItem(dialog, IDC_COM_PORT, ItemWithData(dialog, IDC_COM_PORT, 1));
        TypeInto(dialog, IDC_COM_BAUDRATE, L"9600");
        Click(dialog, IDC_COM_DTR); // undecided -> off
        Click(dialog, IDC_COM_DTR); // off -> on
        built = ItemText(dialog, IDC_CONN_STRING);
        saved = SaveScreenshot(dialog, "ConnStrDlg-serial");
        Click(dialog, IDOK);
    });
    const TDialogOutcome outcome = RunConnStrDlg(nullptr, nullptr);
    // Join comes before any expectation because the captured strings are written on the driver
    // thread.
    driver.Join();
    ASSERT_TRUE(driver.Found());
    EXPECT_EQ(L"Connection string dialog", caption);
    EXPECT_EQ(L"provider=SERIAL_PORT;comport=1;baudrate=9600;dtr=True", built);
    EXPECT_TRUE(saved);
    EXPECT_EQ(0u, outcome.code);
    EXPECT_EQ(CI_TRUE, outcome.accepted);
    EXPECT_EQ(Narrow(built), outcome.text);
    // The returned length counts the characters of the string without a terminator: 51 for the
    // built serial string.
    EXPECT_EQ(static_cast<int32_t>(built.size()), outcome.length);
}

// An empty initial string still honours the given caption. Choosing tab 1 fills in the TCP client
// defaults. Cancel returns code 0 with accepted false and an emptied buffer, so the "junk" is
// gone.
TEST_F(SettingsDialogsDisplayTest, SwitchingToTheTcpPageGivesItsDefaultsAndCancelGivesNothing)
{
    std::wstring built;
    TDialogDriver driver([&](HWND dialog, DWORD) {
        ChoosePage(dialog, IDC_PAGE_PROVIDER, 1);
        built = ItemText(dialog, IDC_CONN_STRING);
        SaveScreenshot(dialog, "ConnStrDlg-tcp");
        Click(dialog, IDCANCEL);
    });
    const TDialogOutcome outcome = RunConnStrDlg("", "Pick a link");
    driver.Join();
    ASSERT_TRUE(driver.Found());
    EXPECT_EQ(L"provider=TCP_CLIENT;port=10001", built);
    EXPECT_EQ(0u, outcome.code);
    EXPECT_EQ(CI_FALSE, outcome.accepted);
    EXPECT_EQ("", outcome.text);
}

// A given string selects its provider's tab, here 2 for udp, shows only that page's controls, and
// fills missing fields with their defaults (port 10001). The string itself is shown and returned
// exactly as given, with its lowercase provider and no port. Enter, posted to the dialog's thread,
// accepts it as OK would.
TEST_F(SettingsDialogsDisplayTest, AGivenStringOpensItsProvidersPageWithItsValuesAndEnterAccepts)
{
    std::wstring caption, host, port, shown;
    LRESULT page = -1;
    bool udpVisible = false, serialVisible = true;
    TDialogDriver driver([&](HWND dialog, DWORD thread) {
        caption = WindowText(dialog);
        page = SendMessageW(GetDlgItem(dialog, IDC_PAGE_PROVIDER), TCM_GETCURSEL, 0, 0);
        host = ItemText(dialog, IDC_UDP_HOST);
        port = ItemText(dialog, IDC_UDP_PORT);
        shown = ItemText(dialog, IDC_CONN_STRING);
        udpVisible = IsWindowVisible(GetDlgItem(dialog, IDC_UDP_HOST));
        serialVisible = IsWindowVisible(GetDlgItem(dialog, IDC_COM_PORT));
        SaveScreenshot(dialog, "ConnStrDlg-udp");
        PressKey(thread, VK_RETURN);
    });
    const TDialogOutcome outcome = RunConnStrDlg("provider=udp;host=10.1.2.3", "Pick a link");
    driver.Join();
    ASSERT_TRUE(driver.Found());
    EXPECT_EQ(L"Pick a link", caption);
    EXPECT_EQ(2, page);
    EXPECT_TRUE(udpVisible);
    EXPECT_FALSE(serialVisible);
    EXPECT_EQ(L"10.1.2.3", host);
    EXPECT_EQ(L"10001", port);
    EXPECT_EQ(L"provider=udp;host=10.1.2.3", shown);
    EXPECT_TRUE(driver.ClosedBySteps());
    EXPECT_EQ(CI_TRUE, outcome.accepted);
    EXPECT_EQ("provider=udp;host=10.1.2.3", outcome.text);
}

// The initial string names a different provider, but choosing tab 3 still builds the converter
// string from the typed serial number and the chosen baud rate. Escape then cancels, so the export
// returns nothing.
TEST_F(SettingsDialogsDisplayTest, ConverterPageTakesSerialAndBaudRateAndEscapeCancels)
{
    std::wstring built;
    TDialogDriver driver([&](HWND dialog, DWORD thread) {
        ChoosePage(dialog, IDC_PAGE_PROVIDER, 3);
        TypeInto(dialog, IDC_USB_SERIAL, L"FT4XA1B2");
        ChooseItem(dialog, IDC_USB_BAUDRATE, 13); // 115200
        Sleep(200);                               // the rebuild after a list choice is posted
        built = ItemText(dialog, IDC_CONN_STRING);
        SaveScreenshot(dialog, "ConnStrDlg-ftd");
        PressKey(thread, VK_ESCAPE);
    });
    const TDialogOutcome outcome = RunConnStrDlg("provider=COM;comport=1", nullptr);
    driver.Join();
    ASSERT_TRUE(driver.Found());
    EXPECT_EQ(L"provider=FTD_USB;serial_number=FT4XA1B2;baudrate=115200", built);
    EXPECT_TRUE(driver.ClosedBySteps());
    EXPECT_EQ(0u, outcome.code);
    EXPECT_EQ(CI_FALSE, outcome.accepted);
    EXPECT_EQ("", outcome.text);
}

// The converter page counts afresh each time it fills its list, and a driver that cannot
// count leaves it empty and no last error. A link whose driver fails to count the converters
// or to arm its signal tells the user in an error box.
TEST_F(SettingsDialogsDisplayTest, ConverterPageListsTheConvertersAnewAndDriverFailuresAreShownInBoxes)
{
    ftdi_standin::TStandInFiles standIn;
    std::vector<ftdi_standin::TDevice> devices = ftdi_standin::TwoDevices();
    devices.push_back({"NODESC01", ""}); // nothing to show for it: left out
    standIn.Attach(devices);
    ftd2xx::LoadFtd2xx(ftdi_standin::DriverPath("standin").c_str());
    ASSERT_TRUE(ftd2xx::Ftd2xxLoaded());

    std::vector<std::wstring> listed;
    std::vector<std::wstring> relisted;
    std::vector<std::wstring> uncounted;
    std::wstring serial;
    std::wstring built;
    TDialogDriver driver([&](HWND dialog, DWORD thread) {
        listed = ListItems(dialog, IDC_FTD_DEVICES);
        // The adapter is looked up by its exact text across the whole list (start -1), because the
        // list order comes from the driver. Choosing it fills the serial box with ftq77C and
        // rebuilds the string.
        const LRESULT adapter = SendMessageW(GetDlgItem(dialog, IDC_FTD_DEVICES), CB_FINDSTRINGEXACT,
                                             static_cast<WPARAM>(-1),
                                             reinterpret_cast<LPARAM>(L"Vantel USB Adapter"));
        ChooseItem(dialog, IDC_FTD_DEVICES, static_cast<int>(adapter));
        Sleep(200); // the rebuild after a list choice is posted
        serial = ItemText(dialog, IDC_USB_SERIAL);
        built = ItemText(dialog, IDC_CONN_STRING);
        SaveScreenshot(dialog, "ConnStrDlg-ftd-devices");
        // The attached set is replaced before Regen is clicked, so the relisted entries show that
        // the list is read again from the driver and not kept from the first count.
        standIn.Attach({devices[0], {"FTLATE01", "Attached Later"}});
        Click(dialog, IDC_FTD_REGEN);
        relisted = ListItems(dialog, IDC_FTD_DEVICES);
        // With the counting call failing, Regen empties the list. The check on LastError after the
        // dialog closes shows that this failure leaves no last error.
        standIn.Fail("FT_CreateDeviceInfoList", ftd2xx::kFtIoError);
        Click(dialog, IDC_FTD_REGEN);
        uncounted = ListItems(dialog, IDC_FTD_DEVICES);
        PressKey(thread, VK_ESCAPE);
    });
    // A converter string opens the dialog on its page, so the list is filled as soon as it
    // appears. The unknown serial number NONE selects none of the listed converters.
    const TDialogOutcome outcome = RunConnStrDlg("provider=FTD_USB;serial_number=NONE", nullptr);
    driver.Join();
    ASSERT_TRUE(driver.Found());
    EXPECT_EQ((std::vector<std::wstring>{L"Dual RS232-HS A", L"Vantel USB Adapter"}), listed);
    EXPECT_EQ(L"ftq77C", serial);
    EXPECT_EQ(L"provider=FTD_USB;serial_number=ftq77C", built);
    EXPECT_EQ((std::vector<std::wstring>{L"Dual RS232-HS A", L"Attached Later"}), relisted);
    EXPECT_TRUE(uncounted.empty());
    EXPECT_EQ(0u, outcome.code);
    EXPECT_EQ(CI_FALSE, outcome.accepted);
    EXPECT_EQ(0u, LastError()) << ErrorText();

    // The driver is healed before ciCreate so the link is created with a working driver; each row
    // below then fails one call on purpose.
    standIn.Heal();
    const CI_HANDLE link = ciCreate("provider=FTD_USB;serial_number=FTLATE01");
    ASSERT_NE(0u, link) << ErrorText();
    // Each row gives the driver call to fail, its status, the export that meets the failure, a
    // picture name and a text the error box must contain.
    const struct {
        const char* failing;
        uint32_t status;
        std::function<uint32_t()> call;
        const char* picture;
        std::wstring told;
    } boxes[] = {
        {"FT_ListDevices", ftd2xx::kFtInsufficientResources,
         [&] { return ciSetConfig(link, "serial_number=FTLATE01"); }, "FtdiErrorBox-count",
         L"GetFTDeviceCount - Insufficient Resources..."},
        {"FT_SetEventNotification", ftd2xx::kFtInvalidParameter, [&] { return ciOpen(link); },
         "FtdiErrorBox-events", L"\n6\n"},
    };
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.failing);
        standIn.Fail(box.failing, box.status);
        std::wstring caption;
        std::wstring texts;
        TDialogDriver boxDriver([&](HWND shown, DWORD) {
            caption = WindowText(shown);
            // A newline is put in front of the gathered texts so that an expected text which
            // starts with a newline can also match at the very beginning.
            texts = L"\n" + ChildTexts(shown);
            SaveScreenshot(shown, box.picture);
            Click(shown, IDOK);
        });
        // The export runs on this thread while the box is up; boxDriver clicks OK from its own
        // thread. The export is still expected to return 0, since the failure is shown in the box.
        EXPECT_EQ(0u, box.call()) << ErrorText();
        boxDriver.Join();
        // Healing right after each row means the next row starts from a working driver with only
        // its own call failing.
        standIn.Heal();
        ASSERT_TRUE(boxDriver.Found());
        EXPECT_TRUE(boxDriver.ClosedBySteps());
        EXPECT_EQ(L"Error", caption);
        EXPECT_NE(std::wstring::npos, texts.find(box.told)) << Narrow(texts);
    }
    EXPECT_EQ(0u, ciRelease(link));
    ftd2xx::UnloadFtd2xx();
}

// The link's host and port appear in the dialog's fields. Apply is disabled until a field is
// edited, and OK writes the edited values into the link's settings, so ciExecuteConfigDialog
// returns CI_TRUE.
TEST_F(SettingsDialogsDisplayTest, TcpDialogShowsItsCzechCaptionAndOkSetsHostAndPort)
{
    const CI_HANDLE link = Create("provider=TCP_CLIENT;host=127.0.0.1;port=5000");
    std::wstring caption, host, port;
    bool applyAtStart = true, applyAfterEdit = false;
    LRESULT pages = 0;
    TDialogDriver driver([&](HWND dialog, DWORD) {
        caption = WindowText(dialog);
        host = ItemText(dialog, IDC_HOST);
        port = ItemText(dialog, IDC_PORT);
        pages = TcpIpPageCount(dialog);
        applyAtStart = ApplyEnabled(dialog);
        TypeInto(dialog, IDC_HOST, L"10.0.0.7");
        TypeInto(dialog, IDC_PORT, L"6000");
        applyAfterEdit = ApplyEnabled(dialog);
        SaveScreenshot(dialog, "TCPIPDialog-tcp");
        Click(dialog, IDOK);
    });
    EXPECT_EQ(CI_TRUE, ciConfigDialogAvailable(link));
    EXPECT_EQ(CI_TRUE, ciExecuteConfigDialog(link));
    driver.Join();
    ASSERT_TRUE(driver.Found());
    EXPECT_EQ(L"Nastaven\u00ED TCP", caption);
    EXPECT_EQ(L"127.0.0.1", host);
    EXPECT_EQ(L"5000", port);
    EXPECT_EQ(1, pages);
    EXPECT_FALSE(applyAtStart);
    EXPECT_TRUE(applyAfterEdit);
    EXPECT_EQ("provider=TCP_CLIENT;host=10.0.0.7;port=6000", ConfigOf(link));
}

// Edits that were neither applied nor confirmed with OK are dropped: Escape returns CI_FALSE and
// the settings stay as they were.
TEST_F(SettingsDialogsDisplayTest, TcpDialogCancelledWithoutApplyChangesNothing)
{
    const CI_HANDLE link = Create("provider=TCP_CLIENT;host=127.0.0.1;port=5000");
    TDialogDriver driver([&](HWND dialog, DWORD thread) {
        TypeInto(dialog, IDC_PORT, L"6000");
        PressKey(thread, VK_ESCAPE);
    });
    EXPECT_EQ(CI_FALSE, ciExecuteConfigDialog(link));
    driver.Join();
    ASSERT_TRUE(driver.Found());
    EXPECT_TRUE(driver.ClosedBySteps());
    EXPECT_EQ("provider=TCP_CLIENT;host=127.0.0.1;port=5000", ConfigOf(link));
}

// Apply commits port 7000 at once and disables itself again. The later port 70000 is refused on
// OK, so the dialog stays open. Cancel then keeps the applied value and the export still returns
// CI_TRUE. The UDP dialog has a second tab whose local port shows 0.
TEST_F(SettingsDialogsDisplayTest, UdpDialogKeepsWhatWasAppliedBeforeCancel)
{
    const CI_HANDLE link = Create("provider=UDP_CLIENT;host=127.0.0.1;port=5001");
    std::wstring caption, localPort;
    LRESULT pages = 0;
    bool applyAfterApply = true, stillOpenAfterBadOk = false;
    TDialogDriver driver([&](HWND dialog, DWORD) {
        caption = WindowText(dialog);
        pages = TcpIpPageCount(dialog);
        TypeInto(dialog, IDC_PORT, L"7000");
        Click(dialog, IDC_APPLY);
        applyAfterApply = ApplyEnabled(dialog);
        TypeInto(dialog, IDC_PORT, L"70000"); // beyond 16 bits: refused, the dialog stays
        Click(dialog, IDOK);
        stillOpenAfterBadOk = IsWindow(dialog) && IsWindowVisible(dialog);
        ChoosePage(dialog, IDC_TCPIP_PAGES, 1);
        localPort = ItemText(dialog, IDC_LISTEN_PORT);
        SaveScreenshot(dialog, "TCPIPDialog-udp-local");
        Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(CI_TRUE, ciExecuteConfigDialog(link));
    driver.Join();
    ASSERT_TRUE(driver.Found());
    EXPECT_EQ(L"Nastaven\u00ED UDP", caption);
    EXPECT_EQ(2, pages);
    EXPECT_FALSE(applyAfterApply);
    EXPECT_TRUE(stillOpenAfterBadOk);
    EXPECT_EQ(L"0", localPort);
    EXPECT_EQ("Host=127.0.0.1;Port=7000", ConfigOf(link));
}

// The device is added to the table directly, not through a connection string. None of the three
// buttons and not Enter closes the dialog; the 200 ms pause lets Enter be handled before the
// window is checked. Only Escape ends it, so the export returns CI_FALSE.
TEST_F(SettingsDialogsDisplayTest, ConverterDialogShowsTheBaudRateAndCannotBeAccepted)
{
    const CI_HANDLE link = Add(MakeObject<TFTDIDevice>("serial_number=FT4XA1B2;baudrate=19200"));
    std::wstring label;
    bool openAfterButtons = false;
    TDialogDriver driver([&](HWND dialog, DWORD thread) {
        label = ItemText(dialog, IDC_FTDI_BAUD_LABEL);
        for (const int button : {IDC_FTDI_BUTTON1, IDC_FTDI_BUTTON2, IDC_FTDI_BUTTON3})
            Click(dialog, button);
        PressKey(thread, VK_RETURN);
        Sleep(200);
        openAfterButtons = IsWindow(dialog) != FALSE;
        SaveScreenshot(dialog, "FTDIdialog");
        PressKey(thread, VK_ESCAPE);
    });
    EXPECT_EQ(CI_TRUE, ciConfigDialogAvailable(link));
    EXPECT_EQ(CI_FALSE, ciExecuteConfigDialog(link));
    driver.Join();
    ASSERT_TRUE(driver.Found());
    EXPECT_EQ(L"Baud rate: 19200", label);
    EXPECT_TRUE(openAfterButtons);
    EXPECT_TRUE(driver.ClosedBySteps());
}

// Each pass opens the dialog again, once closing it with OK and once with Cancel. The export
// returns CI_TRUE only for OK.
TEST_F(SettingsDialogsDisplayTest, SerialLinkShowsThePlatformsPortDialog)
{
    const CI_HANDLE link = Create("provider=SERIAL_PORT;comport=1");
    for (const int button : {IDOK, IDCANCEL}) {
        TDialogDriver driver([&](HWND dialog, DWORD) {
            if (button == IDOK)
                SaveScreenshot(dialog, "SerialPortDialog");
            Click(dialog, button);
        });
        const int32_t result = ciExecuteConfigDialog(link);
        driver.Join();
        ASSERT_TRUE(driver.Found());
        EXPECT_TRUE(driver.ClosedBySteps());
        EXPECT_EQ(button == IDOK ? CI_TRUE : CI_FALSE, result) << button;
    }
}

// A window holding one owner-drawn list, for the port list on its own.
class TPortListWindow {
public:
    // parent_ is declared before combo_, so it is created first, as the combo box needs its
    // handle. Neither window has WS_VISIBLE. CBS_HASSTRINGS keeps item texts in the list, so
    // CB_GETLBTEXT still works on the owner-drawn combo box.
    TPortListWindow()
        : parent_(CreateWindowExW(0, L"STATIC", L"ports", WS_POPUP, 0, 0, 200, 200, nullptr,
                                  nullptr, nullptr, nullptr)),
          combo_(CreateWindowExW(0, L"COMBOBOX", L"",
                                 WS_CHILD | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
                                 0, 0, 150, 100, parent_, nullptr, nullptr, nullptr))
    {
    }
    // Destroying the parent also destroys the combo box, its child.
    ~TPortListWindow() { DestroyWindow(parent_); }
    HWND Combo() const { return combo_; }

private:
    HWND parent_;
    HWND combo_;
};

// Stands in for the port check: port 2 is in use, port 3 is absent and every other number is free.
TSerialPortState FakeProbe(int32_t number)
{
    switch (number) {
    case 2:
        return TSerialPortState::InUse;
    case 3:
        return TSerialPortState::Absent;
    default:
        return TSerialPortState::Free;
    }
}

// Returns the item data of each entry in list order, which is where the combo box keeps each
// port's number and state.
std::vector<uint32_t> ListedItems(HWND combo)
{
    std::vector<uint32_t> items;
    const auto count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT index = 0; index < count; ++index)
        items.push_back(static_cast<uint32_t>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0)));
    return items;
}

TEST(ScPortComboBoxDisplayTest, OptionsFilterThePortsAndItemsCarryNumberAndState)
{
    TPortListWindow window;
    TScPortComboBox ports(&FakeProbe);
    ports.Attach(window.Combo());
    // In these values the low 16 bits hold the port number and the high word is 1 for the free
    // ports and 0 for the one in use. The default list leaves out absent port 3.
    const uint32_t free1 = 0x10001, inUse2 = 0x00002, free4 = 0x10004;
    EXPECT_EQ((std::vector<uint32_t>{free1, inUse2, free4}), ListedItems(window.Combo()));
    wchar_t caption[16] = {};
    SendMessageW(window.Combo(), CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(caption));
    EXPECT_STREQ(L"COM 2", caption);

    // The selection is made before filtering. It follows port 4 to its new index 1 once in-use
    // port 2 is filtered out.
    ports.SelectPort(4);
    ports.SetOptions(pcCheckExist | pcDisableOpen);
    EXPECT_EQ((std::vector<uint32_t>{free1, free4}), ListedItems(window.Combo()));
    EXPECT_EQ(1, SendMessageW(window.Combo(), CB_GETCURSEL, 0, 0));

    // With no options and a maximum of 5, all five ports are listed, the absent one too.
    // CB_SETCURSEL sends no selection notice, so ItemChosen is called by hand; index 2 gives port
    // 3.
    ports.SetOptions(0);
    ports.SetMaxComPorts(5);
    EXPECT_EQ(5u, ListedItems(window.Combo()).size());
    SendMessageW(window.Combo(), CB_SETCURSEL, 2, 0);
    ports.ItemChosen();
    EXPECT_EQ(3, ports.SelectedPort());
}

} // namespace
