/*
 * Keeps the process-wide last error in one function-local static, created on first use, whose code
 * and text are read and written under its lock.
 */
#include "LastError.h"

#include "ConduvexError.h"
#include "CriticalSection.h"
#include "ResultCodes.h"

namespace {

struct TLastError {
    TCriticalSection lock;
    uint32_t code = 0;
    std::string text;
};

TLastError& State()
{
    static TLastError state;
    return state;
}

} // namespace

uint32_t ClearError()
{
    return SetError(0, {});
}

uint32_t SetError(uint32_t code, const std::string& text)
{
    // The text is built before the lock is taken; the swap then moves it in without copying while
    // locked.
    std::string message = text.empty() ? std::string(ResultCodeText(code)) : text;
    TLastError& state = State();
    const TLockGuard guard(state.lock);
    state.code = code;
    state.text.swap(message);
    return code;
}

uint32_t SetExceptionError(std::exception_ptr caught)
{
    if (!caught)
        return ClearError();
    try {
        std::rethrow_exception(caught);
    } catch (const EConduvexError& error) {
        return SetError(error.Code(), error.what());
    } catch (const std::exception& error) {
        return SetError(kErrException, error.what());
    } catch (...) {
        // An exception that is not a standard one has no message, so the code's table text is
        // stored.
        return SetError(kErrException);
    }
}

uint32_t LastErrorCode()
{
    TLastError& state = State();
    const TLockGuard guard(state.lock);
    return state.code;
}

std::string LastErrorMessage()
{
    TLastError& state = State();
    const TLockGuard guard(state.lock);
    return state.text;
}
