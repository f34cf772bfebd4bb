/*
 * Holds Iobrant's binding to the Conduvex library. Bind makes a single attempt to load it and map
 * every entry of kConduvexExports into a function table, keeping the failure text. Functions and
 * EnsureBound then raise that text on each later use. The wrappers call through the table and turn
 * a nonzero result code into EConduvexError, preferring Conduvex's last-error text.
 * Variable-length texts are fetched in two calls: a length query with a null buffer, then a
 * filling call.
 */
#include "binding/ConduvexBinding.h"

#include "ConduvexError.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr const char* kCannotLoad = "Can't load library Conduvex.dll.";
constexpr const char* kTerminateQuestion = "Terminate aplication?";
constexpr const char* kBindingCaption = "Error in loading library";

// A binding failure; only this kind is turned into the kept message.
class EBindingError : public EConduvexError {
public:
    using EConduvexError::EConduvexError;
};

// Clamps the reported length to the buffer: 10 bytes with length 25 give 10 bytes; zero or
// negative gives an empty string.
std::string BytesOf(const std::vector<char>& buffer, int32_t length)
{
    if (length <= 0)
        return {};
    return std::string(buffer.data(), std::min(buffer.size(), static_cast<size_t>(length)));
}

} // namespace

TConduvexBinding::TConduvexBinding(std::string path) : path_(std::move(path)) {}

TConduvexBinding::~TConduvexBinding() = default;

bool TConduvexBinding::Bind()
{
    // tried_ stays set after a failure, and Unbind does not clear it, so later calls report false
    // without loading again.
    if (tried_)
        return bound_;
    tried_ = true;
    keptMessage_.clear();
    try {
        library_.reset(LoadLibraryA(path_.c_str()));
        if (!library_)
            throw EBindingError(kCannotLoad);
        // The first export that cannot be mapped raises, which unloads the library and keeps a
        // message naming that function.
        for (const TConduvexExport& entry : kConduvexExports)
            MapConduvexFunction(entry);
        bound_ = true;
    } catch (const EBindingError& error) {
        library_.reset();
        keptMessage_ = error.what();
    }
    return bound_;
}

void TConduvexBinding::MapConduvexFunction(const TConduvexExport& entry)
{
    const FARPROC address = GetProcAddress(library_.get(), entry.name);
    if (!address)
        throw EBindingError(std::string("Can not map function ") + entry.name + " in " + kLibraryName);
    entry.store(functions_, address);
}

void TConduvexBinding::EnsureBound()
{
    if (!Bind())
        throw EConduvexError(keptMessage_);
}

const TConduvexFunctions& TConduvexBinding::Functions()
{
    EnsureBound();
    return functions_;
}

void TConduvexBinding::Adopt(const TConduvexFunctions& functions)
{
    // Any loaded library is freed; marking the attempt done and bound makes Bind return true
    // without loading.
    library_.reset();
    functions_ = functions;
    keptMessage_.clear();
    tried_ = true;
    bound_ = true;
}

void TConduvexBinding::Unbind()
{
    library_.reset();
    keptMessage_.clear();
    bound_ = false;
}

void TConduvexBinding::Abandon()
{
    // Releases ownership without FreeLibrary being called.
    static_cast<void>(library_.release());
    bound_ = false;
}

std::string TConduvexBinding::ConduvexLastErrorText()
{
    const TConduvexFunctions& f = Functions();
    int32_t length = 0;
    // First call only learns the size; a length below 1 means there is no text.
    f.LastErrorText(nullptr, &length);
    if (length < 1)
        return {};
    std::vector<char> buffer(static_cast<size_t>(length));
    f.LastErrorText(buffer.data(), &length);
    // The reported length counts the terminating NUL; the text ends before it.
    const std::string text = BytesOf(buffer, length);
    // Cuts at the first NUL: a 6-byte buffer holding "Error" and its NUL gives "Error".
    return text.substr(0, std::strlen(text.c_str()));
}

void TConduvexBinding::RaiseConduvexFailure(uint32_t code)
{
    const std::string text = ConduvexLastErrorText();
    throw EConduvexError(text.empty() ? std::string(ResultCodeText(code)) : text, code);
}

bool TConduvexBinding::Open(CI_HANDLE h)
{
    // Any nonzero code is a failure; success always returns true.
    if (const uint32_t code = Functions().ciOpen(h))
        RaiseConduvexFailure(code);
    return true;
}

bool TConduvexBinding::Close(CI_HANDLE h)
{
    if (const uint32_t code = Functions().ciClose(h))
        RaiseConduvexFailure(code);
    return true;
}

bool TConduvexBinding::StateResult(uint32_t code, CI_BOOL state)
{
    if (code != CI_OK)
        RaiseConduvexFailure(code);
    return state != CI_FALSE;
}

bool TConduvexBinding::IsActive(CI_HANDLE h)
{
    CI_BOOL state = CI_FALSE;
    const uint32_t code = Functions().ciIsActive(h, &state);
    return StateResult(code, state);
}

bool TConduvexBinding::GetValid(CI_HANDLE h)
{
    CI_BOOL state = CI_FALSE;
    const uint32_t code = Functions().ciGetValid(h, &state);
    return StateResult(code, state);
}

void TConduvexBinding::SetValid(CI_HANDLE h, bool valid)
{
    if (const uint32_t code = Functions().ciSetValid(h, valid ? CI_TRUE : CI_FALSE))
        RaiseConduvexFailure(code);
}

std::string TConduvexBinding::Read(CI_HANDLE h)
{
    const TConduvexFunctions& f = Functions();
    // ciReadLength returns a count, not a result code.
    const int32_t waiting = f.ciReadLength(h);
    // A count gives no code: a failure says only that it failed.
    if (waiting < 0)
        RaiseConduvexFailure(CI_ERR_UNDEFINED);
    if (waiting == 0)
        return {};
    // Room for what arrives between the two calls.
    std::vector<char> buffer(static_cast<size_t>(waiting) * 2);
    int32_t length = static_cast<int32_t>(buffer.size());
    if (const uint32_t code = f.ciRead(h, reinterpret_cast<uint8_t*>(buffer.data()), &length))
        RaiseConduvexFailure(code);
    return BytesOf(buffer, length);
}

bool TConduvexBinding::Write(CI_HANDLE h, const std::string& bytes)
{
    // Nothing is sent for an empty string, and it counts as taken.
    if (bytes.empty())
        return true;
    try {
        return Functions().ciWrite(h, reinterpret_cast<const uint8_t*>(bytes.data()),
                                   static_cast<int32_t>(bytes.size())) == CI_OK;
    } catch (...) {
        return false;
    }
}

std::string TConduvexBinding::TextOf(TTextGetter getter, CI_HANDLE h)
{
    int32_t length = 0;
    if (const uint32_t code = getter(h, nullptr, &length))
        RaiseConduvexFailure(code);
    if (length <= 0)
        return {};
    std::vector<char> buffer(static_cast<size_t>(length));
    if (const uint32_t code = getter(h, buffer.data(), &length))
        RaiseConduvexFailure(code);
    return BytesOf(buffer, length);
}

std::string TConduvexBinding::GetDescription(CI_HANDLE h)
{
    return TextOf(Functions().ciGetDescription, h);
}

std::string TConduvexBinding::GetID(CI_HANDLE h)
{
    return TextOf(Functions().ciGetID, h);
}

std::string TConduvexBinding::GetProvider(CI_HANDLE h)
{
    return TextOf(Functions().ciGetProvider, h);
}

TConduvexBinding& ProcessConduvex()
{
    // Function-local static: constructed on first use, shared by every caller in the process.
    static TConduvexBinding binding;
    return binding;
}

bool BindOrOfferToTerminate(TConduvexBinding& binding, TAskBox ask)
{
    if (binding.Bind())
        return true;
    const std::string text = binding.KeptMessage() + "\r\n" + kTerminateQuestion;
    // The text is the kept reason followed by the question on a new line.
    if (ask(nullptr, text.c_str(), kBindingCaption, MB_YESNO | MB_ICONERROR) == IDYES) {
        // No application window inside a library: the quit lands in the loading thread's queue.
        PostMessageA(nullptr, WM_QUIT, 0, 0);
    }
    return false;
}
