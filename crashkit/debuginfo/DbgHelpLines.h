#pragma once
// The line records of a program database, as the system's debug helper enumerates them, turned
// into the units' code segments and the line items of a module's debug information.
#include <cstdint>
#include <vector>

#include "debuginfo/MapFile.h"

struct TDbgHelpLine {
    UnicodeString file; // without its folder
    uint64_t address;   // absolute
    int32_t line;
};

// Every record is a line item. A record starts a new segment, named by its file, where its
// address falls below the previous one's or its file differs (in any case). Each segment reaches
// the next one's start, the last one the code's end (the map's layout is set first), so that a
// unit's last line, and a unit of one record, lie in their segment.
void AddDbgHelpLines(const std::vector<TDbgHelpLine>& records, TMapFile& map);
