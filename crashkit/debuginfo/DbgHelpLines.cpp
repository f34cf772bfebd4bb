/*
 * Opens a segment at each change of file or drop in address, adds every record as a line, then
 * sorts the segments, joins them with gaps filled, and stretches the last code segment to the
 * code's end.
 */
#include "debuginfo/DbgHelpLines.h"

#include "text/CaseFolding.h"

void AddDbgHelpLines(const std::vector<TDbgHelpLine>& records, TMapFile& map)
{
    const TDbgHelpLine* previous = nullptr;
    for (const TDbgHelpLine& record : records) {
        if (!previous || record.address < previous->address || !SameTextW(record.file, previous->file))
            map.AddSegment(true, record.address, 0, record.file, false, false);
        previous = &record;
        map.AddLine(record.line, record.address, false);
    }
    map.SortSegments();
    map.JoinSegments(true);
    map.ReachCodeEnd();
}
