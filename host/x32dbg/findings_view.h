// The findings of a search in a reference view of their own, x32dbg's table of addresses that a
// double click follows into the disassembly: one row a finding shown at an address (address,
// kind, module, the line). Any thread.
#pragma once

#include <cstdint>

// User-interface thread, at initialisation, before any other call.
void InitFindingsView();
// The next row opens a new view; the count starts again.
void StartFindingsView();
void AddFindingRow(uint64_t address, const char* module, const char* line);
// The rows since StartFindingsView.
int FindingRows();
