// The host's texts of an instruction for a line, read at most to the end of their fields; none
// without an instruction.
#pragma once

#include "core/base/walk_host.h"

struct InstructionTexts {
  explicit InstructionTexts(const InstructionText* text)
      : resultLength(text ? static_cast<int>(sizeof text->result) : 0),
        result(text ? text->result : ""),
        commentLength(text ? static_cast<int>(sizeof text->comment) : 0),
        comment(text ? text->comment : "") {}
  int resultLength;
  const char* result;
  int commentLength;
  const char* comment;
};
