/*
 * Keeps the last known state of each input or output position under lock_. Apply and ApplyWrites
 * size the entries, store new states and collect the differences. They then pass those differences
 * to the sink while the lock is still held. Recent and RecentOne read back only entries that are
 * known.
 */
#include "tarvo/TarvoIOCache.h"

#include <algorithm>

void TTarvoIOCache::SizeTo(int knownCount, size_t atLeast)
{
    // A known count sets the size exactly and can drop entries; an unknown count only lets the
    // cache grow to fit the data.
    if (knownCount >= 0)
        entries_.resize(static_cast<size_t>(knownCount));
    else if (entries_.size() < atLeast)
        entries_.resize(atLeast);
}

void TTarvoIOCache::Store(size_t position, bool state, TIOsChngRec& changes)
{
    TIOStatusRec& entry = entries_[position];
    if (entry.known && entry.state == state)
        return;
    // The first store at a position is always reported, with the new state also used as the
    // previous one.
    changes.push_back({static_cast<uint16_t>(position), entry.known ? entry.state : state, state});
    entry.state = state;
    entry.known = true;
}

void TTarvoIOCache::Apply(const TTarvoIOArray& states, int knownCount, const TChangesSink& changed)
{
    TIOsChngRec changes;
    TLockGuard guard(lock_);
    SizeTo(knownCount, states.size());
    // Extra states beyond a known count are ignored.
    const size_t common = std::min(entries_.size(), states.size());
    for (size_t position = 0; position < common; ++position)
        Store(position, states[position], changes);
    if (!changes.empty())
        changed(changes);
}

void TTarvoIOCache::ApplyWrites(const std::vector<std::pair<int, bool>>& writes, int knownCount,
                                const TChangesSink& changed)
{
    TIOsChngRec changes;
    int largest = 0;
    for (const auto& [number, state] : writes)
        largest = std::max(largest, number);
    TLockGuard guard(lock_);
    // An unknown count grows the cache to the highest written number; numbers outside 1 to the
    // size are skipped.
    SizeTo(knownCount, static_cast<size_t>(largest));
    for (const auto& [number, state] : writes) {
        if (number >= 1 && static_cast<size_t>(number) <= entries_.size())
            Store(static_cast<size_t>(number - 1), state, changes);
    }
    if (!changes.empty())
        changed(changes);
}

int TTarvoIOCache::Recent(TTarvoIOArray& states)
{
    TLockGuard guard(lock_);
    // All or nothing: any unknown entry returns 0, and an empty cache also returns 0.
    if (std::any_of(entries_.begin(), entries_.end(), [](const TIOStatusRec& entry) { return !entry.known; }))
        return 0;
    states.resize(entries_.size());
    for (size_t position = 0; position < entries_.size(); ++position)
        states[position] = entries_[position].state;
    return static_cast<int>(entries_.size());
}

bool TTarvoIOCache::RecentOne(int number, bool& state)
{
    TLockGuard guard(lock_);
    if (number < 1 || static_cast<size_t>(number) > entries_.size() || !entries_[number - 1].known)
        return false;
    state = entries_[number - 1].state;
    return true;
}

size_t TTarvoIOCache::Size()
{
    TLockGuard guard(lock_);
    return entries_.size();
}
