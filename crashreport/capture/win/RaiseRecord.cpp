/*
 * Keeps one raise record per thread for the latest C++ throw: object, type, demangled class name,
 * what() text, address, copied registers and fault record, and the earlier raises it replaced.
 * Base-class tests use the runtime's catch matching on the thrown type, so no exception needs to
 * be thrown to test a base class. Readers trust the record only when its type equals the current
 * exception's type. ClearRaiseRecord resets every field except the suspended flag.
 */
#include "capture/win/RaiseRecord.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>

#include "capture/win/ThrowSnapshot.h"
#include "text/ZelException.h"
#include "faultguard/ThreadSlot.h"

namespace {

constinit TThreadSlot<TRaiseRecord> records;

// The object as a pointer to the base class when the type derives from it.
template <class Base>
const Base* AsBase(const void* object, const std::type_info* type)
{
    if (!object || !type)
        return nullptr;
    void* adjusted = const_cast<void*>(object);
    // The type_info __do_catch of the Itanium C++ ABI adjusts the pointer in place to the Base
    // subobject when a Base handler would catch the type, so the right address comes back even at
    // a non-zero base offset.
    return typeid(Base).__do_catch(type, &adjusted, 1) ? static_cast<const Base*>(adjusted) : nullptr;
}

} // namespace

TRaiseRecord& ThisThreadRaiseRecord()
{
    return records.Mine();
}

TRaiseRecord* FindThisThreadRaiseRecord() noexcept
{
    return records.Find();
}

void RecordRaise(const void* object, const std::type_info* type, const void* address, const CONTEXT* context,
                 bool external, const EXCEPTION_RECORD* faultRecord)
{
    TRaiseRecord* kept = records.TryMine();
    // Nothing is recorded when the thread has no slot or recording is suspended.
    if (!kept || kept->suspended)
        return;
    TRaiseRecord& record = *kept;
    // A new object replacing a live one keeps the old description in inner. For example, throw A
    // and then throw B before A is freed: inner holds A and the record describes B. Recording the
    // same object again adds nothing.
    if (record.object && record.object != object)
        record.inner.push_back({record.className, record.message, record.external, record.address});
    record.object = object;
    record.type = type;
    record.className = ThrownClassName(type);
    record.message = ThrownMessage(object, type);
    record.address = address;
    record.external = external;
    record.reraised = false;
    // Copied because the caller's structures do not outlive the throw.
    record.context = context ? std::make_unique<CONTEXT>(*context) : nullptr;
    record.faultRecord = faultRecord ? std::make_unique<EXCEPTION_RECORD>(*faultRecord) : nullptr;
    // The chain pointer would point into memory the record does not own.
    if (record.faultRecord)
        record.faultRecord->ExceptionRecord = nullptr; // the chain is not kept
}

void ClearRaiseRecord()
{
    TRaiseRecord* record = records.Find();
    if (!record)
        return;
    // Suspension survives a clear, so a suspended thread stays unrecorded.
    const bool suspended = record->suspended;
    *record = TRaiseRecord{};
    record->suspended = suspended;
}

AnsiString ThrownClassName(const std::type_info* type)
{
    if (!type)
        return {};
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, or null on failure; in that case the mangled name
    // is returned.
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    if (!demangled)
        return type->name();
    AnsiString name(demangled);
    std::free(demangled); // the demangler's own allocation
    return name;
}

AnsiString ThrownMessage(const void* object, const std::type_info* type)
{
    const std::exception* exception = AsBase<std::exception>(object, type);
    return exception ? AnsiString(exception->what()) : AnsiString();
}

bool IsExternalException(const void* object, const std::type_info* type)
{
    return AsBase<EExternal>(object, type) != nullptr;
}

bool CurrentExceptionIsExternal()
{
    // Known from the raise record when it holds the type (the library's own errors, caught by
    // the exports in normal operation, are not thrown again to find out).
    const TRaiseRecord* record = records.Find();
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type && record && record->type && *record->type == *type)
        return record->external;
    // Rethrowing with no exception in flight calls std::terminate, so this must be called from a
    // handler.
    try {
        throw;
    } catch (const EExternal&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The class name comes from the current type and the message from a rethrow. The object, address,
// registers, fault record and inner list come only from a record of the same type; those pointers
// borrow from the record until it changes.
TCaughtException DescribeCurrentException(TCaptureSource source, bool continueAllowed)
{
    TCaughtException caught;
    caught.source = source;
    caught.continueAllowed = continueAllowed;
    const std::type_info* type = abi::__cxa_current_exception_type();
    caught.className = ThrownClassName(type);
    try {
        // Outside a handler current_exception is null and nothing is rethrown.
        if (std::current_exception())
            std::rethrow_exception(std::current_exception());
    } catch (const std::exception& exception) {
        caught.message = exception.what();
    } catch (...) {
        // Not a std::exception: no message.
    }
    const TRaiseRecord* record = records.Find();
    if (record && record->object && record->type && type && *record->type == *type) {
        caught.object = record->object;
        caught.address = record->address;
        caught.context = record->context.get();
        caught.record = record->faultRecord.get();
        // When RecordRaise got no registers, the snapshot's registers for the same object stand
        // in.
        if (!caught.context)
            if (const TThrowSnapshot* snapshot = ThisThreadThrowSnapshot())
                caught.context = snapshot->ContextFor(record->object);
        caught.inner = record->inner;
    }
    return caught;
}
