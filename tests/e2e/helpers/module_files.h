// The module files of the comparison tests, built by the tests' PE builder, and written where a
// scripted process says its module's file lies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/pe_builder.h"

namespace fixture {

// The module these tests start from: the builder's code section, and a second section at RVA
// 0x2000 (raw data at 0x600, 0x200 bytes), executable as the builder makes every section, whose
// first 8 bytes are the import address table, so the hook search compares the module instead of
// skipping it as packed; an image of 0x3000 bytes; every byte behind the section table filler that
// is never 0, so that a changed byte gives a Diff line.
PeBuilder PlainModule();

// Writes bytes to path, replacing the file; throws std::runtime_error when it cannot.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace fixture
