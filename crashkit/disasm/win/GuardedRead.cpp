/*
 * Reads memory that may be unmapped or protected. A span is classed as readable, execute-only or
 * not readable, either by live VirtualQuery calls or from a table built by GetReadableRanges and
 * patched by WithRangesQueried. Readable spans are copied under the fault guard. Execute-only
 * spans are copied the same way until that first faults, and after that by switching the pages to
 * execute-read for the copy. Tables are sorted by start, and neighbouring ranges of one class are
 * merged.
 */
#include "GuardedRead.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "FaultGuard.h"

namespace {

constexpr DWORD kAnyReadable = 0x7E;   // readonly to execute-readwrite
constexpr DWORD kPlainReadable = 0x6E;  // the same without execute-only

// Execute-only pages are readable on most systems; the first fault there proves otherwise
// for the rest of the process.
std::atomic<bool> executeOnlyIsReadable{true};

TReadableClass ClassOf(const MEMORY_BASIC_INFORMATION& region) {
  // A region that is not committed, carries the guard flag or has no readable protection bit
  // cannot be read.
  if (region.State != MEM_COMMIT || (region.Protect & PAGE_GUARD) || !(region.Protect & kAnyReadable))
    return kNotReadable;
  return (region.Protect & kPlainReadable) ? kReadable : kExecuteOnly;
}

// The weakest class of the regions that [start, start + count) touches.
TReadableClass ClassOfSpan(std::uintptr_t start, std::size_t count) {
  // An empty span is readable, and a span that wraps past the top of the address space is not.
  if (count == 0) return kReadable;
  if (start + count < start) return kNotReadable;
  TReadableClass weakest = kReadable;
  for (std::uintptr_t at = start; at < start + count;) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) != sizeof region) return kNotReadable;
    // std::min takes the lowest class as the weakest, which needs the classes ordered from not
    // readable up to readable.
    weakest = std::min(weakest, ClassOf(region));
    if (weakest == kNotReadable) return kNotReadable;
    // The walk jumps to the end of each queried region until it passes the span's end.
    at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
  }
  return weakest;
}

bool CopyExecuteOnly(std::uintptr_t source, void* destination, std::size_t count) {
  const void* from = reinterpret_cast<const void*>(source);
  if (executeOnlyIsReadable) {
    // On success the pages were read as they stand. On the first fault the flag is cleared, and
    // every later call goes straight to reprotecting.
    if (CopyUnderFaultGuard(destination, from, count)) return true;
    executeOnlyIsReadable = false;
  }
  DWORD old = 0;
  if (!VirtualProtect(const_cast<void*>(from), count, PAGE_EXECUTE_READ, &old)) return false;
  const bool copied = CopyUnderFaultGuard(destination, from, count);
  // The old protection is restored whether or not the copy succeeded.
  VirtualProtect(const_cast<void*>(from), count, old, &old);
  return copied;
}

// Neighbours of one class are merged, so that a span across them is judged whole.
void Append(TDATryRead& table, const TReadableRange& range) {
  if (!table.empty() && table.back().kind == range.kind && table.back().end == range.start)
    table.back().end = range.end;
  else
    table.push_back(range);
}

// The regions from start on, up to the first that reaches last.
void AppendQueried(TDATryRead& table, std::uintptr_t start, std::uintptr_t last) {
  for (std::uintptr_t at = start; at <= last;) {
    MEMORY_BASIC_INFORMATION region{};
    // The walk stops when the query fails or when a region's end does not advance, as at the top
    // of the address space.
    if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) != sizeof region) break;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    if (end <= at) break;
    // The range starts at `at`, not at the region's base, so the first range begins exactly at the
    // requested start.
    Append(table, {at, end, ClassOf(region)});
    at = end;
  }
}

}  // namespace

TReadableClass ClassInTable(const TDATryRead& table, std::uintptr_t start, std::size_t count) {
  // Finds the last range starting at or before start. Because neighbours of one class are merged,
  // the span must fit wholly inside that range.
  const auto after = std::upper_bound(table.begin(), table.end(), start,
                                      [](std::uintptr_t at, const TReadableRange& range) { return at < range.start; });
  if (after == table.begin()) return kNotReadable;
  const TReadableRange& range = *(after - 1);
  // With a range [0x1000, 0x3000), start 0x2FF0 and count 0x20 exceed the 0x10 bytes left, so the
  // span is not readable.
  if (start >= range.end || count > range.end - start) return kNotReadable;
  return range.kind;
}

bool TryRead(std::uintptr_t source, void* destination, std::size_t count, const TDATryRead* table) {
  // Without a table the class comes from live queries; with one it comes from the snapshot, which
  // may be stale.
  const TReadableClass kind = table ? ClassInTable(*table, source, count) : ClassOfSpan(source, count);
  switch (kind) {
    case kReadable: return CopyUnderFaultGuard(destination, reinterpret_cast<const void*>(source), count);
    case kExecuteOnly: return CopyExecuteOnly(source, destination, count);
    case kNotReadable: break;
  }
  return false;
}

TDATryRead GetReadableRanges() {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  TDATryRead table;
  table.reserve(64);
  // The snapshot covers the whole user address space, from 0 up to the highest application
  // address.
  AppendQueried(table, 0, reinterpret_cast<std::uintptr_t>(system.lpMaximumApplicationAddress));
  table.shrink_to_fit();
  return table;
}

TDATryRead WithRangesQueried(const TDATryRead& table, std::uintptr_t start, std::uintptr_t end) {
  // Rebuilds the table with [start, end) replaced by fresh queries, cutting old ranges at both
  // bounds and merging at the seams. For example, an old readable [0x1000, 0x9000) with [0x4000,
  // 0x5000) now unreadable becomes readable up to 0x4000, unreadable up to 0x5000 and readable
  // again up to 0x9000.
  if (start >= end) return table;
  TDATryRead queried;
  AppendQueried(queried, start, end - 1);
  TDATryRead result;
  result.reserve(table.size() + queried.size() + 2);
  for (const TReadableRange& range : table)
    if (range.start < start) Append(result, {range.start, std::min(range.end, start), range.kind});
  // The last region queried may reach past the end: it is cut there.
  for (const TReadableRange& range : queried) Append(result, {range.start, std::min(range.end, end), range.kind});
  // Old ranges reaching past end keep only their part from end on, which keeps the result sorted.
  for (const TReadableRange& range : table)
    if (range.end > end) Append(result, {std::max(range.start, end), range.end, range.kind});
  return result;
}
