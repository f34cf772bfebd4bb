/*
 * Implements the shared behaviour of a link: eventers created on first request, plain method
 * handlers, the announcers that tell them, the locked send-and-wait exchange, and a read-ahead
 * buffer fed from the provider's transport. Each announcement runs inside Announce, which holds a
 * reference to the link and swallows any exception. On a thread inside a TAnnouncingLockScope,
 * announcements are queued and told once the exchange lock is left. SendAndReceive holds the
 * exchange lock for the whole exchange and times its waits from the character time. The buffer
 * calls take the exchange lock before the state lock when they pull from the transport.
 */
#include "CommunicationInterface.h"

#include "DiagnosticTrace.h"
#include "InterfaceLockScope.h"
#include "LastError.h"
#include "Ticks.h"

#include <cmath>
#include <limits>

namespace {

// Milliseconds as a tick span, rounded up; saturates instead of wrapping.
uint32_t CeilSpan(double ms)
{
    // The negated test sends zero, negative and NaN inputs to 0, since every comparison with NaN
    // is false.
    if (!(ms > 0))
        return 0;
    // Rounding up means a span of 2.1 ms waits 3 ticks, never fewer than asked.
    const double rounded = std::ceil(ms);
    // Values at or beyond the uint32_t range clamp to its maximum instead of being cast out of
    // range.
    if (rounded >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(rounded);
}

uint32_t SaturatingAdd(uint32_t a, uint32_t b)
{
    // Unsigned addition wraps, and a wrapped sum is smaller than a: 0xFFFFFFF0 + 0x20 gives 0x10,
    // so the maximum is returned instead.
    const uint32_t sum = a + b;
    return sum < a ? std::numeric_limits<uint32_t>::max() : sum;
}

// Runs an announcement; whatever it throws stays here. A listener may release the last
// reference to the link (a host closing its handle from a callback): the announcement
// keeps the link alive until it is done with it.
template <class Body>
void Announce(TCommunicationInterface* link, Body body)
{
    // The reference is taken before the body and released after it, so the link outlives a
    // listener that drops its own reference.
    const TIntfPtr<TCommunicationInterface> keepAlive(link);
    try {
        body();
    } catch (...) {
        // An announcement never fails the operation that made it.
    }
}

} // namespace

TCommunicationInterface::~TCommunicationInterface() = default;

void* TCommunicationInterface::FindInterface(REFIID iid)
{
    if (IsEqualIID(iid, IID_ICommunicationInterface))
        return static_cast<ICommunicationInterface*>(this);
    if (IsEqualIID(iid, IID_ICommunicationInterfaceCore))
        return static_cast<ICommunicationInterfaceCore*>(this);
    if (IsEqualIID(iid, IID_ILinkArrival))
        return static_cast<ILinkArrival*>(this);
    return TNodedInterface::FindInterface(iid);
}

// Creates the eventer on first request under eventerCreation_, so two threads asking at once get
// the same one.
template <class EventerT>
EventerT* TCommunicationInterface::LazyEventer(std::unique_ptr<EventerT>& slot)
{
    TLockGuard guard(eventerCreation_);
    if (!slot)
        slot = std::make_unique<EventerT>();
    return slot.get();
}

// Unlike LazyEventer this never creates, so an announcement fires no eventer that nobody asked
// for; the lock orders the read after any creation in progress.
template <class EventerT>
EventerT* TCommunicationInterface::ExistingEventer(const std::unique_ptr<EventerT>& slot)
{
    TLockGuard guard(eventerCreation_);
    return slot.get();
}

TeventerCiNotify* TCommunicationInterface::DataReceivedEventer()
{
    return LazyEventer(dataReceivedEventer_);
}

TeventerCiNotify* TCommunicationInterface::OpenEventer()
{
    return LazyEventer(openEventer_);
}

TeventerCiNotify* TCommunicationInterface::CloseEventer()
{
    return LazyEventer(closeEventer_);
}

TeventerCiNotify* TCommunicationInterface::ConfigChangedEventer()
{
    return LazyEventer(configChangedEventer_);
}

TeventerCiNotifyChangeEvent* TCommunicationInterface::ChangeEventEventer()
{
    return LazyEventer(changeEventEventer_);
}

void TCommunicationInterface::SetOnDataReceived(TCiNotifyMethod method, TIntfPtr<IUnknown> owner)
{
    // The old owner is kept here until the function returns, after the guard is left, so the
    // release of its last reference happens outside eventerCreation_.
    TIntfPtr<IUnknown> previous;
    {
        TLockGuard guard(eventerCreation_);
        onDataReceived_ = method;
        previous = std::exchange(onDataReceivedOwner_, std::move(owner));
    }
}

TCiNotifyMethod TCommunicationInterface::GetOnDataReceived()
{
    TLockGuard guard(eventerCreation_);
    return onDataReceived_;
}

TCiNotifyMethod TCommunicationInterface::GetOnOpen()
{
    return onOpen_;
}

void TCommunicationInterface::SetOnOpen(TCiNotifyMethod method)
{
    onOpen_ = method;
}

TCiNotifyMethod TCommunicationInterface::GetOnClose()
{
    return onClose_;
}

void TCommunicationInterface::SetOnClose(TCiNotifyMethod method)
{
    onClose_ = method;
}

TCiChangeEventMethod TCommunicationInterface::GetOnChangeEvent()
{
    return onChangeEvent_;
}

void TCommunicationInterface::SetOnChangeEvent(TCiChangeEventMethod method)
{
    onChangeEvent_ = method;
}

TCommunicationInterface::TAnnouncingLockScope::TAnnouncingLockScope(TCommunicationInterface& link) : link_(link)
{
    link_.Lock();
    // Only the outermost scope on the thread records its id; nested scopes just deepen the count.
    if (link_.announcingDepth_++ == 0)
        link_.announcingThread_ = GetCurrentThreadId();
}

TCommunicationInterface::TAnnouncingLockScope::~TAnnouncingLockScope()
{
    // Held announcements are taken out only when the outermost scope ends; the lock is released
    // first, then they run in the order they were held. Each then finds announcingThread_ no
    // longer matching and runs at once, with the exchange lock free.
    std::vector<std::function<void()>> held;
    if (--link_.announcingDepth_ == 0) {
        link_.announcingThread_ = 0;
        held.swap(link_.heldAnnouncements_);
    }
    link_.Unlock();
    for (const auto& announcement : held)
        announcement();
}

bool TCommunicationInterface::HeldForLater(std::function<void()> announcement)
{
    // Other threads compare unequal and announce at once; the queue is touched only by the thread
    // that holds the exchange lock inside its scope.
    if (announcingThread_ != GetCurrentThreadId())
        return false;
    heldAnnouncements_.push_back(std::move(announcement));
    return true;
}

void TCommunicationInterface::DoDataReceived(ICommunicationInterface* sender)
{
    // The lambda replays the whole call later, so the handler and owner are read at the time it
    // actually runs.
    if (HeldForLater([this, sender] { DoDataReceived(sender); }))
        return;
    Announce(this, [&] {
        if (!sender)
            sender = this;
        // Handler and owner are copied under the lock, so the owner stays referenced for the call
        // even if SetOnDataReceived replaces them meanwhile.
        TCiNotifyMethod handler;
        TIntfPtr<IUnknown> owner;
        {
            TLockGuard guard(eventerCreation_);
            handler = onDataReceived_;
            owner = onDataReceivedOwner_;
        }
        // OnDataReceived goes before its eventer, the reverse of the order in open, close and
        // change event.
        if (handler)
            handler(sender);
        if (auto* eventer = ExistingEventer(dataReceivedEventer_))
            eventer->Fire(sender);
    });
}

void TCommunicationInterface::DoOpen()
{
    if (HeldForLater([this] { DoOpen(); }))
        return;
    Announce(this, [&] {
        if (auto* eventer = ExistingEventer(openEventer_))
            eventer->Fire(this);
        if (onOpen_)
            onOpen_(this);
    });
}

void TCommunicationInterface::DoClose()
{
    if (HeldForLater([this] { DoClose(); }))
        return;
    Announce(this, [&] {
        if (auto* eventer = ExistingEventer(closeEventer_))
            eventer->Fire(this);
        if (onClose_)
            onClose_(this);
    });
}

void TCommunicationInterface::DoConfigChanged()
{
    if (HeldForLater([this] { DoConfigChanged(); }))
        return;
    Announce(this, [&] {
        if (auto* eventer = ExistingEventer(configChangedEventer_))
            eventer->Fire(this);
    });
}

void TCommunicationInterface::DoChangeEvent(int32_t code, bool state)
{
    if (HeldForLater([this, code, state] { DoChangeEvent(code, state); }))
        return;
    Announce(this, [&] {
        if (auto* eventer = ExistingEventer(changeEventEventer_))
            eventer->Fire(this, code, state);
        if (onChangeEvent_)
            onChangeEvent_(this, code, state);
    });
}

void TCommunicationInterface::AnnounceFaultClose(std::exception_ptr fault)
{
    // The error is recorded before the close is announced, so it is in place when close listeners
    // run.
    SetExceptionError(fault);
    DoClose();
}

void TCommunicationInterface::SetActive(bool active)
{
    // Already in the wanted state: nothing is opened or closed again and nothing is announced.
    if (IsActive() == active)
        return;
    if (active)
        Open();
    else
        Close();
}

bool TCommunicationInterface::Open()
{
    // The default character time for providers that call the base Open.
    SetCharTime(10.0);
    return false;
}

bool TCommunicationInterface::Close()
{
    return false;
}

std::string TCommunicationInterface::Read()
{
    return {};
}

bool TCommunicationInterface::GetValid()
{
    return valid_;
}

void TCommunicationInterface::SetValid(bool valid)
{
    valid_ = valid;
}

std::string TCommunicationInterface::GetDescription()
{
    return GetID();
}

bool TCommunicationInterface::ExecuteConfigDialog()
{
    return false;
}

bool TCommunicationInterface::ConfigDialogAvailable()
{
    return false;
}

std::string TCommunicationInterface::GetConnectionString()
{
    return {};
}

void TCommunicationInterface::SetConnectionString(const std::string&)
{
    // The base keeps no text; it only announces the change.
    DoConfigChanged();
}

std::string TCommunicationInterface::SendAndReceive(const std::string& request, uint32_t timeoutMs,
                                                    TStopTest stopTest)
{
    std::string answer;
    // The exchange lock is held across the write and the whole wait, so another thread's exchange
    // or buffered pull cannot take the answer's bytes.
    TLockGuard guard(exchangeLock_);
    // An inactive link gives an empty answer without writing anything.
    if (!IsActive())
        return answer;
    const TAnswerWaitScope answerWait(this);
    BeforeExchange();
    BeforeExchange2();
    // When the answer wait is not ready to receive, the thread gives up its time slice once before
    // the request goes out.
    if (!answerWait.ReceiveReady())
        YieldOnce();
    Write(request);

    const double charTime = GetCharTime();
    // The first wait covers the timeout plus the request's own send time with five extra
    // characters: a 3-byte request at 10 ms per character with timeoutMs 1000 waits 1000 + ceil(8
    // × 10) = 1080 ms.
    const uint32_t firstSpan =
        SaturatingAdd(timeoutMs, CeilSpan((static_cast<double>(request.size()) + 5) * charTime));
    // Once bytes come, the answer ends when the line stays quiet ten character times plus 50 ms,
    // which is 150 ms at 10 ms per character.
    const uint32_t quietSpan = SaturatingAdd(CeilSpan(charTime * 10), 50);
    TTickDeadline deadline(Now(), firstSpan);
    for (;;) {
        // Each wait lasts at most what remains of the current span.
        AwaitArrival(deadline.UntilPassed(Now()));
        if (ReadLength() != 0) {
            answer += Read();
            // Each arrival restarts the deadline with the quiet span, so a long answer keeps the
            // loop going as long as bytes keep coming.
            deadline.Restart(Now(), quietSpan);
        }
        // The deadline is checked after reading, so bytes that came during the last wait still
        // join the answer.
        if (deadline.Passed(Now()))
            break;
        // A stop test returning 0 ends the wait early with the bytes gathered so far.
        if (stopTest && stopTest(answer) == 0)
            break;
    }
    return answer;
}

std::string TCommunicationInterface::ReadWaiting()
{
    // ReadLength is asked first, so Read is never called when nothing waits.
    return ReadLength() != 0 ? Read() : std::string();
}

// The transport is read under the exchange lock, which the providers' reads take anyway: a
// read may not come between another thread's read and its append, or bytes would change
// places.
void TCommunicationInterface::PullIntoBuffer()
{
    const TInterfaceLockScope exchange(*this);
    const TLockGuard guard(stateLock_);
    buffer_ += ReadWaiting();
}

// A count the read-ahead already holds needs no look at the link, which on a socket costs a
// call into the system; what waits there stays counted by ReadLength.
void TCommunicationInterface::PullIfShort(int32_t count)
{
    bool shortOfBytes;
    {
        const TLockGuard guard(stateLock_);
        // A count of 0 or below always pulls; otherwise it pulls only when the buffer holds fewer
        // than count. With 5 bytes held, count 3 skips the pull and count 8 pulls.
        shortOfBytes = count <= 0 || static_cast<size_t>(count) > buffer_.size();
    }
    if (shortOfBytes)
        PullIntoBuffer();
}

std::string TCommunicationInterface::TakeBuffered(int32_t count, bool remove)
{
    std::string taken;
    TakeBufferedBy(count, [&](const std::string& pending) {
        taken = pending;
        // A peek returns 0, so nothing leaves the buffer; a read removes everything it was handed.
        return remove ? pending.size() : 0;
    });
    return taken;
}

void TCommunicationInterface::TakeBufferedBy(int32_t count, const TBufferedTake& take)
{
    // The pull runs before the state lock is taken, because pulling takes the exchange lock, which
    // must come first.
    PullIfShort(count);
    const TLockGuard guard(stateLock_);
    // With buffer "abcdef", count 4 hands "abcd" and a return of 4 leaves "ef"; count -1 or 9
    // hands all six bytes.
    const bool whole = count < 0 || static_cast<size_t>(count) >= buffer_.size();
    // erase runs only after take returns, so a take that throws leaves the buffer as it was.
    buffer_.erase(0, whole ? take(buffer_) : take(buffer_.substr(0, static_cast<size_t>(count))));
}

std::string TCommunicationInterface::ReadBuffered(int32_t count)
{
    return TakeBuffered(count, true);
}

std::string TCommunicationInterface::PeekBuffered(int32_t count)
{
    return TakeBuffered(count, false);
}

int32_t TCommunicationInterface::BufferedLength(bool pull)
{
    // Without pull, the count is only what the read-ahead already holds, not what waits on the
    // transport.
    if (pull)
        PullIntoBuffer();
    const TLockGuard guard(stateLock_);
    return static_cast<int32_t>(buffer_.size());
}

double TCommunicationInterface::GetCharTime()
{
    const TLockGuard guard(stateLock_);
    return charTime_;
}

void TCommunicationInterface::SetCharTime(double msPerChar)
{
    const TLockGuard guard(stateLock_);
    charTime_ = msPerChar;
}

void TCommunicationInterface::BeforeExchange() {}

void TCommunicationInterface::BeforeExchange2() {}

void TCommunicationInterface::Lock()
{
    exchangeLock_.Enter();
}

void TCommunicationInterface::Unlock()
{
    exchangeLock_.Leave();
}

bool TCommunicationInterface::GetAuxFlag()
{
    return auxFlag_;
}

void TCommunicationInterface::SetAuxFlag(bool flag)
{
    auxFlag_ = flag;
}

void TCommunicationInterface::LoadFromXML(IXmlElement* element, bool store)
{
    TNodedInterface::LoadFromXML(element, store);
    // The node's own load still sees a null element; only the connection string is skipped.
    if (!element)
        return;
    if (const auto text = element->GetAttribute("connectionstring"))
        SetConnectionString(*text);
}

void TCommunicationInterface::SaveToXML()
{
    TNodedInterface::SaveToXML();
    // Without a bound node, nothing is written.
    if (const auto element = GetXMLNode())
        element->SetAttribute("connectionstring", GetConnectionString());
}

void TCommunicationInterface::Trace(uint8_t kind, const std::string& bytes)
{
    if (const TTraceHook hook = GetTraceHook())
        hook(this, bytes, kind);
}

uint32_t TCommunicationInterface::Now()
{
    // Milliseconds from the system tick counter, a 32-bit value that wraps.
    return GetTickCount();
}

void TCommunicationInterface::YieldOnce()
{
    Sleep(0);
}

void TCommunicationInterface::AwaitArrival(uint32_t maxMs)
{
    constexpr DWORD kPollStepMs = 1;
    // When the transport cannot wait (the base returns false), one short sleep keeps the caller's
    // loop from spinning.
    if (!WaitForNewBytes(maxMs == 0 ? 1 : maxMs))
        Sleep(kPollStepMs);
}

bool TCommunicationInterface::BeginAnswerWait()
{
    return false;
}

void TCommunicationInterface::EndAnswerWait() {}

bool TCommunicationInterface::WaitForNewBytes(uint32_t)
{
    return false;
}
