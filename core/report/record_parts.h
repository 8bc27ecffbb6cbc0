// The fields records share: how a record opens, a place in a module, an instruction's texts, a
// destination. For the kinds' writers (kinds/).
#pragma once

#include <cstdint>

#include "core/base/walk_host.h"
#include "core/report/json_record.h"
#include "core/report/record_scope.h"

// "record", "time", "pid", "module", "base" and "section": how a module's record opens.
void PutScope(JsonRecord& record, const char* kind, const RecordScope& scope);

// "record", "time" and the pid under pidKey: how a record about the whole run or debuggee opens.
void PutRunHead(JsonRecord& record, const char* kind, const LogTime& time, const char* pidKey, uint32_t pid);

// "address" and "rva" of a place in the scope's module.
void PutPlace(JsonRecord& record, const RecordScope& scope, uint64_t address);

// "instruction" and "comment", read at most to the end of their fields; nothing without text.
void PutInstruction(JsonRecord& record, const InstructionText* text);

// "destination", "owner" and "outside".
void PutDestination(JsonRecord& record, uint64_t destination, const char* owner, bool outside);
