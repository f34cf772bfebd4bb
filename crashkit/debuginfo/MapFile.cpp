/*
 * Collects a module's segments, publics and line items, then answers address lookups over them.
 * AddSegment merges a new segment into the previous one of its unit when it follows on closely.
 * SortSegments, JoinSegments and ReachCodeEnd then order the segments by kind and start, close
 * gaps and stretch the last code segment, while SortPublics and SortLines order the other two
 * lists. SegmentAt, FindPublic and FindLine use binary search, so they need those sorts first;
 * AddPublic calls SegmentAt, so segments must be sorted before publics are added. lastSegment_
 * holds, for data (0) and code (1), the index last added for merging, and it is forgotten whenever
 * the vector is reordered or cleared.
 */
#include "debuginfo/MapFile.h"

#include <algorithm>

#include "text/CaseFolding.h"
#include "text/Unmangler.h"

namespace {

// A stable sort that leaves an already ordered list (the usual case: the sources write in
// address order) as it is without sorting it again.
template <typename Item, typename Less>
void SortStably(std::vector<Item>& items, Less less)
{
    // The check is linear, so input that is already ordered is left without a sort.
    if (!std::is_sorted(items.begin(), items.end(), less))
        std::stable_sort(items.begin(), items.end(), less);
}

bool EndsWithText(std::u16string_view text, std::u16string_view tail)
{
    // The comparison ignores case, so "Main.PAS" ends with ".pas".
    return text.size() >= tail.size() && SameTextW(text.substr(text.size() - tail.size()), tail);
}

// Names of the runtime's helper records: "@", "$" or "x" first and "$" fifth.
bool IsHelperName(std::u16string_view name)
{
    // For example, "xabc$d" matches, while "xab$" is too short.
    return name.size() >= 5 && (name[0] == u'@' || name[0] == u'$' || name[0] == u'x') && name[4] == u'$';
}

bool SegmentLess(const TMfSegment& a, const TMfSegment& b)
{
    // Code segments come before data segments; within a kind they go by start, and at an equal
    // start the longer comes first.
    if (a.code != b.code)
        return a.code;
    if (a.start != b.start)
        return a.start < b.start;
    return a.length > b.length;
}

} // namespace

void TMapFile::AddSegment(bool code, uint64_t start, uint32_t length, std::u16string_view unitName, bool relative, bool merge)
{
    // In code-only mode data segments are dropped entirely.
    if (codeOnly_ && !code)
        return;
    // At most one extension is removed, so "Forms.pas" becomes "Forms".
    for (std::u16string_view extension : {u".pas", u".dpr"}) {
        if (EndsWithText(unitName, extension)) {
            unitName.remove_suffix(extension.size());
            break;
        }
    }
    if (relative)
        start += code ? layout_.codeStart : layout_.dataStart;
    size_t& last = lastSegment_[code ? 1 : 0];
    if (merge && last != kNone) {
        TMfSegment& previous = segments_[last];
        // Merging needs the same unit, compared exactly, and a start at most 2 bytes past the
        // previous end. For example, a segment at 0x1000 of length 0x10 and a new one at 0x1012 of
        // length 8 become one segment of length 0x1A, and the length is capped at UINT32_MAX.
        if (previous.unitName == unitName && previous.End() <= start && start - previous.End() <= 2) {
            const uint64_t end = start + length;
            previous.length = static_cast<uint32_t>(std::min<uint64_t>(end - previous.start, UINT32_MAX));
            return;
        }
    }
    segments_.push_back({true, code, start, length, UnicodeString(unitName), false});
    last = segments_.size() - 1;
}

void TMapFile::AddPublic(bool code, uint64_t address, UnicodeString cleaned)
{
    // Helper names are dropped, and so are data publics in code-only mode.
    if ((codeOnly_ && !code) || IsHelperName(cleaned))
        return;
    UnicodeString unit;
    UnmangleNameW(cleaned, unit);
    // The "@@" prefix is removed after unmangling.
    if (cleaned.starts_with(u"@@"))
        cleaned.erase(0, 2);
    if (const TMfSegment* segment = SegmentAt(code, address)) {
        const UnicodeString& unitName = segment->unitName;
        // With unit "Forms", the name "Forms.TForm.Show" becomes "TForm.Show", and a name equal to
        // the unit in any case becomes "initialization".
        if (!unitName.empty() && cleaned.size() > unitName.size() && cleaned[unitName.size()] == u'.' &&
            SameTextW(std::u16string_view(cleaned).substr(0, unitName.size()), unitName))
            cleaned.erase(0, unitName.size() + 1);
        else if (SameTextW(cleaned, unitName))
            cleaned = u"initialization";
    }
    publics_.push_back({true, code, std::move(cleaned), address});
}

void TMapFile::AddLine(int32_t line, uint64_t address, bool ascending)
{
    // In ascending mode a line not above the last one kept is dropped, so addresses 10, 20 and 15
    // keep 10 and 20.
    if (ascending && !lines_.empty() && address <= lines_.back().address)
        return;
    lines_.push_back({line, address});
}

void TMapFile::SortSegments()
{
    SortStably(segments_, SegmentLess);
    // Sorting moves the indices, so the merge targets are forgotten.
    ForgetLastSegments();
}

void TMapFile::JoinSegments(bool fillGaps)
{
    std::vector<TMfSegment> joined;
    for (size_t i = 0; i < segments_.size(); ++i) {
        TMfSegment segment = segments_[i];
        // A next segment counts only within the same kind, so the last code segment has none.
        const bool hasNext = i + 1 < segments_.size() && segments_[i + 1].code == segment.code;
        if (hasNext) {
            const uint64_t nextStart = segments_[i + 1].start;
            // With fillGaps each segment reaches the next one's start, otherwise only overlaps are
            // cut. For example, a segment at 100 of length 10 followed by one at 150 grows to
            // length 50, or stays 10 without fillGaps, and one of length 80 is cut to 50 either
            // way.
            if (fillGaps || segment.End() > nextStart)
                segment.length = static_cast<uint32_t>(std::min<uint64_t>(nextStart - segment.start, UINT32_MAX));
        }
        // Touching segments of the same unit, compared ignoring case, become one, and the joined
        // segment has lines if either part had them.
        if (!joined.empty() && joined.back().code == segment.code && joined.back().End() == segment.start &&
            SameTextW(joined.back().unitName, segment.unitName)) {
            TMfSegment& previous = joined.back();
            previous.length = static_cast<uint32_t>(std::min<uint64_t>(segment.End() - previous.start, UINT32_MAX));
            previous.hasLines = previous.hasLines || segment.hasLines;
            continue;
        }
        // A segment cut to length 0, such as the first of two that share a start, is dropped
        // unless it is the last of its kind.
        if (segment.length > 0 || !hasNext)
            joined.push_back(std::move(segment));
    }
    segments_ = std::move(joined);
    ForgetLastSegments();
}

void TMapFile::ReachCodeEnd()
{
    // The last code segment is made to end at codeEnd only when codeEnd lies past its start; this
    // can also shorten it.
    const auto last = std::find_if(segments_.rbegin(), segments_.rend(), [](const TMfSegment& s) { return s.code; });
    if (last != segments_.rend() && layout_.codeEnd > last->start)
        last->length = static_cast<uint32_t>(std::min<uint64_t>(layout_.codeEnd - last->start, UINT32_MAX));
}

void TMapFile::SortPublics()
{
    SortStably(publics_, [](const TMfPublic& a, const TMfPublic& b) { return a.address < b.address; });
}

void TMapFile::SortLines()
{
    // Stable, so that of items sharing an address the one added last is found.
    SortStably(lines_, [](const TMfLine& a, const TMfLine& b) { return a.address < b.address; });
}

void TMapFile::Clear()
{
    segments_.clear();
    publics_.clear();
    lines_.clear();
    // The merge targets are forgotten once the lists are emptied.
    ForgetLastSegments();
}

const TMfSegment* TMapFile::SegmentAt(bool code, uint64_t address) const
{
    // Segments are sorted by kind, then start: the candidate is the last of its kind starting
    // at or before the address.
    auto after = std::upper_bound(segments_.begin(), segments_.end(), std::pair{code, address},
                                  [](const std::pair<bool, uint64_t>& key, const TMfSegment& segment) {
                                      if (key.first != segment.code)
                                          return key.first;
                                      return key.second < segment.start;
                                  });
    if (after == segments_.begin())
        return nullptr;
    const TMfSegment& candidate = *(after - 1);
    // The candidate must be of the same kind and must contain the address. For example, code
    // segments at 0x100 (length 0x20) and 0x200 give the first for 0x110 and none for 0x150.
    return candidate.code == code && candidate.Contains(address) ? &candidate : nullptr;
}

TMfSegment TMapFile::FindSegment(bool code, uint64_t address) const
{
    const TMfSegment* segment = SegmentAt(code, address);
    // When no segment is found the result is a default segment.
    return segment ? *segment : TMfSegment{};
}

TMfPublic TMapFile::FindPublic(uint64_t address) const
{
    auto after = std::upper_bound(publics_.begin(), publics_.end(), address,
                                  [](uint64_t value, const TMfPublic& item) { return value < item.address; });
    if (after == publics_.begin())
        return {};
    // Beyond the last public, addresses at or past codeEnd give nothing; a codeEnd of 0 sets no
    // such limit.
    if (after == publics_.end() && layout_.codeEnd != 0 && address >= layout_.codeEnd)
        return {};
    return *(after - 1);
}

int32_t TMapFile::FindLine(uint64_t address, uint64_t& nextLineAddress) const
{
    // Without a following line item the next line address is taken to be address + 1.
    nextLineAddress = address + 1;
    if (lines_.empty()) {
        const TMfSegment* segment = SegmentAt(true, address);
        // With no line items at all the result is -1 inside a named code segment and 0 otherwise.
        return segment && !segment->unitName.empty() ? -1 : 0;
    }
    auto after = std::upper_bound(lines_.begin(), lines_.end(), address,
                                  [](uint64_t value, const TMfLine& item) { return value < item.address; });
    if (after == lines_.begin())
        return 0;
    if (after == lines_.end() && layout_.codeEnd != 0 && address >= layout_.codeEnd)
        return 0;
    const TMfLine& item = *(after - 1);
    const TMfSegment* segment = SegmentAt(true, address);
    // The line item must lie in the same code segment as the address, so a previous unit's last
    // line is not carried over into another unit.
    if (!segment || !segment->Contains(item.address))
        return 0;
    // For example, with items at 0x100 and 0x120, the address 0x110 gets the line at 0x100 and a
    // next line address of 0x120.
    if (after != lines_.end())
        nextLineAddress = after->address;
    return item.line;
}

uint64_t TMapFile::FindPublicAddressIn(bool code, std::u16string_view unitName, bool byName, std::u16string_view name) const
{
    // A C++ public is found by the name it is called by, without its parameter list, unless the
    // name asked for has one.
    const bool withParameters = name.find(u'(') != std::u16string_view::npos;
    for (const TMfPublic& item : publics_) {
        const std::u16string_view itemName =
            withParameters ? std::u16string_view(item.name) : std::u16string_view(item.name).substr(0, item.name.find(u'('));
        // byName compares exactly and otherwise ignores case; the first match in the list's order
        // wins.
        if (item.code != code || !(byName ? itemName == name : SameTextW(itemName, name)))
            continue;
        // An empty unit name matches a public in any unit.
        if (unitName.empty())
            return item.address;
        const TMfSegment* segment = SegmentAt(code, item.address);
        if (segment && SameTextW(segment->unitName, unitName))
            return item.address;
    }
    return 0;
}

uint64_t TMapFile::FindPublicAddress(bool code, std::u16string_view unitName, bool byName, std::u16string_view name) const
{
    // A result of 0 means nothing was found.
    if (const uint64_t address = FindPublicAddressIn(code, unitName, byName, name))
        return address;
    // A unit name with a dot is taken as already having an extension. Otherwise "Main" is tried as
    // "Main.cpp", "Main.h" and "Main.c", in that order.
    if (unitName.find(u'.') != std::u16string_view::npos)
        return 0;
    for (std::u16string_view extension : {u".cpp", u".h", u".c"}) {
        if (const uint64_t address = FindPublicAddressIn(code, UnicodeString(unitName) + UnicodeString(extension), byName, name))
            return address;
    }
    return 0;
}
