/*
 * Wraps a server extension's entry so that an exception report raised while the host handles a
 * request reaches the client as an HTML page. ExtensionProcWrapper copies the server's control
 * block, puts SupportFunctionHook in place of its callback, records the copy with the original
 * callback in a process-wide table, and calls the host entry with the copy. The hook forwards each
 * call to the original callback; before that, it writes any pending report as a header and page,
 * and it notes when a header went out. A request that finishes on return leaves the table then; a
 * pending one leaves it at kDoneWithSession. Reports arrive through the per-thread
 * PendingExtensionReport.
 */
#include "dialog/box/win/ExtensionOutput.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialog/box/ExceptionPage.h"
#include "dialog/box/win/MessageText.h"
#include "settings/win/ZeSettings.h"
#include "faultguard/ThreadSlot.h"

namespace {

constexpr size_t kFirstConnections = 64;

// One request whose copy of the server's block is in use.
struct TConnection {
    TServerSupport originalSupport = nullptr;
    bool headerSent = false;
    std::unique_ptr<TExtensionControlBlock> copy;
};

// Taken under the lock and used outside it; index is only a hint, because a removal may move
// entries.
struct TFoundConnection {
    size_t index = 0;
    TServerSupport originalSupport = nullptr;
    const TExtensionControlBlock* copy = nullptr;
};

// The requests in flight, process-wide; a request's removal frees its copy.
class TConnectionTable {
public:
    size_t Add(std::unique_ptr<TExtensionControlBlock> copy, TServerSupport originalSupport)
    {
        const std::lock_guard guard(lock_);
        if (entries_.capacity() == 0)
            entries_.reserve(kFirstConnections);
        entries_.push_back({originalSupport, false, std::move(copy)});
        // The returned index is a hint for later lookups, not a stable key.
        return entries_.size() - 1;
    }

    std::optional<TFoundConnection> Find(TConnectionId connection)
    {
        const std::lock_guard guard(lock_);
        for (size_t index = 0; index < entries_.size(); ++index) {
            // Entries are matched by the connection id in their copy, so the first entry with that
            // id wins.
            if (entries_[index].copy->connection == connection)
                return TFoundConnection{index, entries_[index].originalSupport, entries_[index].copy.get()};
        }
        return std::nullopt;
    }

    void MarkHeaderSent(TConnectionId connection, size_t hint)
    {
        const std::lock_guard guard(lock_);
        if (const std::optional<size_t> index = IndexOf(hint, [&](const TConnection& entry) {
                return entry.copy->connection == connection;
            }))
            entries_[*index].headerSent = true;
    }

    // Whether the request's header went out.
    bool Remove(const TExtensionControlBlock* copy, size_t hint)
    {
        const std::lock_guard guard(lock_);
        const std::optional<size_t> index =
            IndexOf(hint, [&](const TConnection& entry) { return entry.copy.get() == copy; });
        if (!index)
            return false;
        const bool headerSent = entries_[*index].headerSent;
        // Swap-with-last removal moves the last entry into the freed slot, which is why indices
        // only serve as hints.
        std::swap(entries_[*index], entries_.back());
        entries_.pop_back();
        return headerSent;
    }

    size_t Count()
    {
        const std::lock_guard guard(lock_);
        return entries_.size();
    }

private:
    // The hint first, then a search: entries move when others are removed.
    template <typename TMatch>
    std::optional<size_t> IndexOf(size_t hint, const TMatch& matches) const
    {
        if (hint < entries_.size() && matches(entries_[hint]))
            return hint;
        for (size_t index = 0; index < entries_.size(); ++index) {
            if (matches(entries_[index]))
                return index;
        }
        return std::nullopt;
    }

    std::mutex lock_;
    std::vector<TConnection> entries_;
};

TConnectionTable& Connections()
{
    static TConnectionTable table;
    return table;
}

TExtensionEntry& HostEntry()
{
    static TExtensionEntry entry = nullptr;
    return entry;
}

// The header ends with the blank line, so whatever WritePage sends next is the body.
char kContentTypeHeader[] = "Content-Type: text/html\r\n\r\n";

void SendHeader(TServerSupport support, TConnectionId connection)
{
    if (support)
        support(connection, kSendResponseHeader, nullptr, nullptr, reinterpret_cast<DWORD*>(kContentTypeHeader));
}

// The report as the exception page, under the settings of the module its exception lies in.
std::string ReportPage(const TPendingExtensionReport& pending)
{
    // The page follows the settings of the module that holds the exception address.
    const TSettingsRef settings = GetSettingsOfAddress(reinterpret_cast<const void*>(pending.address));
    const UnicodeString message = ReportMessageText(*settings, settings->Module(), pending.text);
    return BuildExceptionPage(ExceptionPageTexts(*settings, message, pending.text));
}

void WritePage(TWriteClient write, TConnectionId connection, std::string page)
{
    if (!write)
        return;
    DWORD length = static_cast<DWORD>(page.size());
    write(connection, page.data(), &length, 0);
}

} // namespace

TPendingExtensionReport& PendingExtensionReport()
{
    // One report slot per thread, shared by the wrapper and the hook that run on it.
    static constinit TThreadSlot<TPendingExtensionReport> pending;
    return pending.Mine();
}

void SetHostExtensionEntry(TExtensionEntry entry)
{
    HostEntry() = entry;
}

size_t OpenExtensionConnections()
{
    return Connections().Count();
}

DWORD WINAPI ExtensionProcWrapper(TExtensionControlBlock* block)
{
    try {
        const TExtensionEntry entry = HostEntry();
        if (!block || !entry)
            return kExtensionError;
        const TServerSupport originalSupport = block->serverSupport;
        // The host works on the copy, which carries the hook; the server's block keeps its own
        // callback.
        auto owned = std::make_unique<TExtensionControlBlock>(*block);
        TExtensionControlBlock* copy = owned.get();
        copy->serverSupport = &SupportFunctionHook;
        const size_t index = Connections().Add(std::move(owned), originalSupport);

        TPendingExtensionReport& pending = PendingExtensionReport();
        // Cleared so that a report left over from an earlier request on this thread is not written
        // into this one.
        pending = {};
        const DWORD status = entry(copy);
        const TPendingExtensionReport report = std::exchange(pending, {});

        bool headerSent = false;
        // A pending request goes on after the return, so its copy stays in the table for the hook
        // until kDoneWithSession.
        if (status != kExtensionPending) {
            // The host's changes go back; the server keeps its own callback.
            *block = *copy;
            block->serverSupport = originalSupport;
            headerSent = Connections().Remove(copy, index);
        }
        // A page is written only for an error status with a report. The header goes first unless
        // the host already sent one; for example, after a header followed by a throw, only the
        // page is written.
        if (status == kExtensionError && !report.text.empty()) {
            if (!headerSent)
                SendHeader(originalSupport, block->connection);
            WritePage(block->writeClient, block->connection, ReportPage(report));
        }
        return status;
    } catch (...) {
        // Nothing may unwind into the server.
        return kExtensionError;
    }
}

BOOL WINAPI SupportFunctionHook(TConnectionId connection, DWORD request, void* buffer, DWORD* size, DWORD* dataType)
{
    try {
        const std::optional<TFoundConnection> found = Connections().Find(connection);
        // Calls for connections that are unknown, or already removed, fail without reaching the
        // server.
        if (!found || !found->originalSupport)
            return FALSE;
        TPendingExtensionReport& pending = PendingExtensionReport();
        // A report raised earlier on this thread is written ahead of the host's own call, so the
        // page comes before whatever the host sends.
        if (!pending.text.empty()) {
            const TPendingExtensionReport report = std::exchange(pending, {});
            SendHeader(found->originalSupport, connection);
            Connections().MarkHeaderSent(connection, found->index);
            WritePage(found->copy->writeClient, connection, ReportPage(report));
        }
        const bool succeeded = found->originalSupport(connection, request, buffer, size, dataType) != FALSE;
        // Only a successful header send counts, so a failed one still lets the error page send its
        // own header.
        if (succeeded && (request == kSendResponseHeader || request == kSendResponseHeaderEx))
            Connections().MarkHeaderSent(connection, found->index);
        // After this the connection is gone from the table, and later calls for it return FALSE.
        if (request == kDoneWithSession)
            Connections().Remove(found->copy, found->index);
        return succeeded ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}
