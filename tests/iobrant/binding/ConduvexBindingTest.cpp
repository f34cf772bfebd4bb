#include "iobrant/binding/FakeConduvex.h"

#include "ConduvexError.h"
#include "binding/ForwardedError.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A Conduvex stand-in, in its folder beside this program.
std::string StandIn(const char* folder)
{
    return Beside(std::string(folder) + "\\Conduvex.dll");
}

std::string ThrownMessage(TConduvexBinding& binding)
{
    // EnsureBound raises the kept message when binding failed; "(nothing raised)" makes a library
    // that did bind show up plainly in a failed comparison.
    try {
        binding.EnsureBound();
    } catch (const EConduvexError& error) {
        return error.what();
    }
    return "(nothing raised)";
}

struct TAsked {
    std::string text;
    std::string caption;
    UINT type = 0;
    // What AskTerminate returns; IDNO unless a test sets it.
    int answer = IDNO;
};

// Global because AskTerminate is passed as a plain function pointer with no user data to carry it.
TAsked asked;

// Has the signature of MessageBoxA and records the question instead of showing it; the binding
// must ask with no owner window.
int WINAPI AskTerminate(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    EXPECT_EQ(owner, nullptr);
    asked.text = text;
    asked.caption = caption;
    asked.type = type;
    return asked.answer;
}

bool QuitPosted()
{
    MSG message;
    // PM_REMOVE takes the WM_QUIT out of this thread's queue, so a later check is false unless
    // another quit was posted in between.
    return PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

TEST(ConduvexBinding, AMissingLibraryIsKeptAsTheReason)
{
    TConduvexBinding binding(StandIn("no-such-folder"));
    EXPECT_FALSE(binding.Bind());
    EXPECT_FALSE(binding.IsBound());
    EXPECT_EQ(binding.KeptMessage(), "Can't load library Conduvex.dll.");
    EXPECT_EQ(ThrownMessage(binding), "Can't load library Conduvex.dll.");
}

TEST(ConduvexBinding, AMissingExportIsNamedAndTheLibraryFreed)
{
    const std::string path = StandIn("missing-export");
    ASSERT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
    TConduvexBinding binding(path);
    EXPECT_FALSE(binding.Bind());
    EXPECT_EQ(binding.KeptMessage(), "Can not map function ciSetValid in Conduvex.dll");
    // GetModuleHandleA returning null shows the library was unloaded after the failed mapping.
    EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);
    // One attempt per binding: later uses report it without loading again.
    EXPECT_EQ(ThrownMessage(binding), "Can not map function ciSetValid in Conduvex.dll");
    EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);
    // Any wrapper, not only EnsureBound, raises on a binding that failed.
    EXPECT_THROW(binding.Open(1), EConduvexError);
}

TEST(ConduvexBinding, EveryExportIsFoundByName)
{
    const std::string path = StandIn("complete-exports");
    TConduvexBinding binding(path);
    ASSERT_TRUE(binding.Bind()) << binding.KeptMessage();
    EXPECT_TRUE(binding.KeptMessage().empty());
    EXPECT_NE(GetModuleHandleA(path.c_str()), nullptr);
    const TConduvexFunctions& table = binding.Functions();
    // Reads the table as an array of pointers; the size check below shows it holds exactly one
    // slot per name in kConduvexExports.
    const auto* slots = reinterpret_cast<void* const*>(&table);
    for (size_t i = 0; i < sizeof(table) / sizeof(void*); ++i)
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
    EXPECT_EQ(sizeof(table) / sizeof(void*), kConduvexExports.size());

    binding.Unbind();
    EXPECT_FALSE(binding.IsBound());
    // Unbind unloads the library as well as clearing the binding.
    EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);
}

TEST(ConduvexBinding, AFailureAtLoadOffersToEndTheApplication)
{
    TConduvexBinding binding(StandIn("missing-export"));
    asked = {};
    asked.answer = IDNO;
    EXPECT_FALSE(BindOrOfferToTerminate(binding, &AskTerminate));
    EXPECT_EQ(asked.text, "Can not map function ciSetValid in Conduvex.dll\r\nTerminate aplication?");
    EXPECT_EQ(asked.caption, "Error in loading library");
    EXPECT_EQ(asked.type, static_cast<UINT>(MB_YESNO | MB_ICONERROR));
    // With IDNO the application keeps running: no WM_QUIT is posted.
    EXPECT_FALSE(QuitPosted());

    // A new binding, since each binding tries to load only once; with IDYES a quit is posted and
    // false is still returned.
    TConduvexBinding again(StandIn("missing-export"));
    asked.answer = IDYES;
    EXPECT_FALSE(BindOrOfferToTerminate(again, &AskTerminate));
    EXPECT_TRUE(QuitPosted());

    TConduvexBinding good(StandIn("complete-exports"));
    asked = {};
    EXPECT_TRUE(BindOrOfferToTerminate(good, &AskTerminate));
    // A library that binds raises no question at all.
    EXPECT_TRUE(asked.text.empty());
}

uint32_t CI_CALL SilentlyRefusingOpen(CI_HANDLE)
{
    // Returns a failure code without setting Conduvex's last error text, like a call whose error
    // another thread cleared.
    return CI_ERR_API;
}

class ConduvexWrappers : public ::testing::Test {
protected:
    void SetUp() override { fake_conduvex::Install(); }

    // The process's single binding, shared by every test; SetUp installs the fake Conduvex before
    // each test.
    TConduvexBinding& binding = ProcessConduvex();
    // The one handle the fake knows; unknown stands for any other.
    const CI_HANDLE link = fake_conduvex::kLinkHandle;
    const CI_HANDLE unknown = 99;
};

TEST_F(ConduvexWrappers, FailuresRaiseConduvexsText)
{
    EXPECT_TRUE(binding.Open(link));
    EXPECT_TRUE(binding.IsActive(link));
    EXPECT_TRUE(binding.Close(link));
    EXPECT_FALSE(binding.IsActive(link));

    fake_conduvex::State().refuseOpen = true;
    try {
        binding.Open(link);
        FAIL() << "a refused open did not raise";
    } catch (const EConduvexError& error) {
        // The raised text is what the fake put in Conduvex's last error when it refused.
        EXPECT_STREQ(error.what(), "Port COM21 is busy");
    }
    // Each wrapper raises for a handle the fake does not know instead of returning false.
    EXPECT_THROW(binding.Close(unknown), EConduvexError);
    EXPECT_THROW(binding.IsActive(unknown), EConduvexError);
    EXPECT_THROW(binding.GetValid(unknown), EConduvexError);
    EXPECT_THROW(binding.SetValid(unknown, true), EConduvexError);
    EXPECT_THROW(binding.GetID(unknown), EConduvexError);
}

// Another thread's call may clear the process's last error between a failure and its raise.
TEST_F(ConduvexWrappers, AFailureCodeWhoseLastErrorIsGoneRaisesTheCodesText)
{
    TConduvexFunctions table = fake_conduvex::Table();
    table.ciOpen = &SilentlyRefusingOpen;
    // Adopt makes the binding call through this table, which is the fake's own except for ciOpen.
    binding.Adopt(table);
    try {
        binding.Open(link);
        FAIL() << "a failure code passed as success";
    } catch (const EConduvexError& error) {
        // With no last error text left, the text is the one belonging to the code itself,
        // CI_ERR_API.
        EXPECT_STREQ(error.what(), "API Error.");
    }
}

TEST_F(ConduvexWrappers, WriteReportsWhetherConduvexTookTheBytes)
{
    EXPECT_TRUE(binding.Write(link, "abc"));
    EXPECT_EQ(fake_conduvex::State().written, "abc");
    // An empty write still counts as taken.
    EXPECT_TRUE(binding.Write(link, ""));
    fake_conduvex::State().refuseWrite = true;
    EXPECT_FALSE(binding.Write(link, "def"));
    // Refusal and an unknown handle both give false instead of raising, and neither adds to
    // written.
    EXPECT_FALSE(binding.Write(unknown, "def"));
    EXPECT_EQ(fake_conduvex::State().written, "abc");
}

TEST_F(ConduvexWrappers, ReadTakesWhatIsWaiting)
{
    EXPECT_EQ(binding.Read(link), "");
    fake_conduvex::State().incoming = std::string("he\0llo", 6);
    // The embedded zero byte is kept: all 6 bytes come back, and the read empties what was
    // waiting.
    EXPECT_EQ(binding.Read(link), std::string("he\0llo", 6));
    EXPECT_EQ(fake_conduvex::State().incoming, "");
    try {
        binding.Read(unknown);
        FAIL() << "reading an unknown handle did not raise";
    } catch (const EConduvexError& error) {
        EXPECT_STREQ(error.what(), "Invalid handle.");
    }
}

TEST_F(ConduvexWrappers, TextsComeWithoutTheirTerminator)
{
    EXPECT_EQ(binding.GetID(link), "COM21");
    EXPECT_EQ(binding.GetDescription(link), "Serial port COM21");
    EXPECT_EQ(binding.GetProvider(link), "SERIAL_PORT");
    fake_conduvex::State().id.clear();
    // An empty ID comes back as an empty string.
    EXPECT_EQ(binding.GetID(link), "");

    fake_conduvex::SetLastError(CI_ERR_NO_RESPONSE, "No response from device.");
    EXPECT_EQ(binding.ConduvexLastErrorText(), "No response from device.");
    fake_conduvex::SetLastError(0, "");
    fake_conduvex::State().lastErrorText.clear();
    // With code 0 and the text cleared, the last error text is empty.
    EXPECT_EQ(binding.ConduvexLastErrorText(), "");
}

TEST_F(ConduvexWrappers, IobrantsLastErrorIsConduvexs)
{
    // Setting Iobrant's last error sets Conduvex's, with Conduvex's text for the code.
    EXPECT_EQ(IobrantSetLastError(CI_ERR_NO_RESPONSE), CI_ERR_NO_RESPONSE);
    EXPECT_EQ(fake_conduvex::State().lastErrorText, "No response from device.");
    EXPECT_EQ(IobrantLastError(), CI_ERR_NO_RESPONSE);

    // An exception becomes CI_ERR_EXCEPTION with its what() as text; a null exception pointer is
    // no error and gives 0, and so does clearing.
    EXPECT_EQ(IobrantHandleException(std::make_exception_ptr(std::runtime_error("broken"))), CI_ERR_EXCEPTION);
    EXPECT_EQ(fake_conduvex::State().lastErrorText, "broken");
    EXPECT_EQ(IobrantHandleException(nullptr), 0u);
    EXPECT_EQ(IobrantClearError(), 0u);

    binding.Unbind();
    // Once the process binding is unbound, every last-error function answers
    // CI_ERR_LIBRARY_MISSING, and SetLastError returns that instead of the code it was given.
    EXPECT_EQ(IobrantLastError(), CI_ERR_LIBRARY_MISSING);
    EXPECT_EQ(IobrantSetLastError(CI_ERR_NO_RESPONSE), CI_ERR_LIBRARY_MISSING);
    char text[64] = {};
    int32_t length = sizeof(text);
    EXPECT_EQ(IobrantLastErrorText(text, &length), CI_ERR_LIBRARY_MISSING);
}

} // namespace
