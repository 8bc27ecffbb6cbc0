// The Memory lines: each content's form, the allocation's protection when nothing is executable
// now, the count of hooks, outside texts kept to one line, and lines cut to their room.
#include "core/memory/memory_text.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/base/walk_host.h"
#include "core/memory/memory_region.h"

namespace {

// Builds the baseline that the tests vary: private, executable, with the allocation's protection
// equal to the current one and the image base equal to the address. Those equalities keep
// "allocated ..." and "at 0x..." out of the line until a test changes a field. Hooks are not set,
// which the expected lines show as "no hook leads here".
MemoryFinding Place(MemoryContent content) {
  MemoryFinding finding;
  finding.hasPlace = true;
  finding.address = 0x00A30000;
  finding.size = 0x6000;
  finding.type = kMemPrivate;
  finding.protect = 0x40;
  finding.allocationProtect = 0x40;
  finding.executable = true;
  finding.content = content;
  finding.imageBase = 0x00A30000;
  return finding;
}

// Copies the text up to its NUL into a string, so the buffer may go out of scope. The returned
// length is not looked at here; the test of cut lines checks it.
std::string Line(const MemoryFinding& finding) {
  char line[kMemoryLineCapacity];
  FormatMemoryLine(line, sizeof line, finding);
  return line;
}

TEST(MemoryText, EachContentHasItsForm) {
  MemoryFinding named = Place(MemoryContent::PeImage);
  named.name = "handmap.dll";
  named.hasEntry = true;
  named.entryPoint = 0x00A31280;
  named.sections = 9;
  named.hooks = 2;
  // With the address moved to 0x00A31000 and the image base left at 0x00A30000, the line has to
  // name the base. Counts of 1 ask for the singular "1 section" and "1 hook leads". The allocation
  // stays RWX while the region is RX, yet is not mentioned, because the region is still
  // executable.
  MemoryFinding nameless = named;
  nameless.name = "";
  nameless.hasEntry = false;
  nameless.sections = 1;
  nameless.hooks = 1;
  nameless.address = 0x00A31000;
  nameless.size = 0x1000;
  nameless.protect = 0x20;
  MemoryFinding erased = Place(MemoryContent::HeadersErased);
  erased.address = 0x00A31000;
  erased.size = 0x1000;
  erased.protect = 0x20;
  erased.allocationProtect = 0x04;
  erased.hooks = 1;
  // Headers erased but a section count known: the count is printed. The finding above sets none,
  // and its line leaves the count out.
  MemoryFinding leftTable = Place(MemoryContent::HeadersErased);
  leftTable.sections = 4;
  MemoryFinding mapped = Place(MemoryContent::MappedImage);
  mapped.type = kMemImage;
  mapped.path = "c:\\windows\\system32\\unlinked.dll";
  MemoryFinding unnamedFile = mapped;
  unnamedFile.path = "";
  // Findings hold only a pointer to this text, and so do their copies in the table, so it has to
  // live until the loop at the end has run.
  InstructionText push = {};
  std::snprintf(push.result, sizeof push.result, "PUSH EBP");
  MemoryFinding code = Place(MemoryContent::Code);
  code.size = 0x1000;
  code.instruction = &push;
  code.hooks = 3;
  MemoryFinding unreadable = code;
  unreadable.instruction = nullptr;
  unreadable.type = kMemMapped;
  unreadable.protect = 0x20;
  unreadable.hooks = 0;
  // Only a region that is not executable now shows the allocation's protection too: RW now,
  // "allocated RWX" from the baseline's 0x40.
  MemoryFinding noLonger = code;
  noLonger.executable = false;
  noLonger.protect = 0x04;
  // The instruction's place is printed as the region's start plus an offset: 0x00A31000 -
  // 0x00A30000 gives +0x1000.
  MemoryFinding pastZeros = code;
  pastZeros.instructionAt = 0x00A31000;
  // Without hasPlace there is no address, size or hook count to print; the reason alone follows
  // the prefix.
  MemoryFinding more;
  more.reason = "12 more regions outside every module";

  const std::pair<MemoryFinding, const char*> cases[] = {
      {named,
       "Memory - [0x00A30000] 0x6000 bytes, private RWX, PE image \"handmap.dll\" (not in the module list), "
       "entry point 0x00A31280, 9 sections; 2 hooks lead here"},
      {nameless,
       "Memory - [0x00A31000] 0x1000 bytes, private RX, PE image at 0x00A30000 (not in the module list), "
       "1 section; 1 hook leads here"},
      {erased,
       "Memory - [0x00A31000] 0x1000 bytes, private RX, PE image at 0x00A30000, headers erased (not in the "
       "module list); 1 hook leads here"},
      {leftTable,
       "Memory - [0x00A30000] 0x6000 bytes, private RWX, PE image, headers erased (not in the module "
       "list), 4 sections; no hook leads here"},
      {mapped,
       "Memory - [0x00A30000] 0x6000 bytes, mapped image of c:\\windows\\system32\\unlinked.dll (not in the "
       "module list); no hook leads here"},
      {unnamedFile,
       "Memory - [0x00A30000] 0x6000 bytes, mapped image, its file unknown (not in the module list); "
       "no hook leads here"},
      {code, "Memory - [0x00A30000] 0x1000 bytes, private RWX, code, first instruction PUSH EBP; 3 hooks lead here"},
      {unreadable,
       "Memory - [0x00A30000] 0x1000 bytes, mapped RX, code, first instruction unreadable; no hook "
       "leads here"},
      {noLonger,
       "Memory - [0x00A30000] 0x1000 bytes, private RW, allocated RWX, code, first instruction PUSH EBP; "
       "3 hooks lead here"},
      {pastZeros,
       "Memory - [0x00A30000] 0x1000 bytes, private RWX, code, first instruction at 0x00A30000+0x1000 PUSH EBP; "
       "3 hooks lead here"},
      {more, "Memory - 12 more regions outside every module"},
  };
  for (const auto& [finding, expected] : cases) EXPECT_EQ(Line(finding), expected);
}

// Names and paths from the debuggee cannot break the line; the longest of each still fits.
TEST(MemoryText, OutsideTextsStayOnOneLineAndFit) {
  MemoryFinding named = Place(MemoryContent::PeImage);
  // Each control character becomes one question mark, so CR and LF give two and the text keeps its
  // length.
  named.name = "evil\r\n.dll";
  EXPECT_EQ(Line(named),
            "Memory - [0x00A30000] 0x6000 bytes, private RWX, PE image \"evil??.dll\" (not in the "
            "module list); no hook leads here");
  const std::string path(259, 'p');
  MemoryFinding mapped = Place(MemoryContent::MappedImage);
  mapped.path = path.c_str();
  // Above 2147483647, so a count printed as signed would come out negative; its ten digits also
  // make the line longer.
  mapped.hooks = 4000000000u;
  EXPECT_EQ(Line(mapped), "Memory - [0x00A30000] 0x6000 bytes, mapped image of " + path +
                              " (not in the module list); 4000000000 hooks lead here");
  InstructionText full;
  std::memset(&full, 'I', sizeof full); // unterminated, as a host may leave it
  MemoryFinding code = Place(MemoryContent::Code);
  // With no NUL in the field, the formatter has to stop at the field's size; the expected text
  // holds exactly that many letters.
  code.instruction = &full;
  const std::string line = Line(code);
  EXPECT_EQ(line, "Memory - [0x00A30000] 0x6000 bytes, private RWX, code, first instruction " +
                      std::string(sizeof full.result, 'I') + "; no hook leads here");
}

TEST(MemoryText, ALineIsCutToItsRoom) {
  MemoryFinding code = Place(MemoryContent::Code);
  // Room for 23 characters and the NUL. The return value is the length written, not the length the
  // whole line would need.
  char line[24] = {};
  EXPECT_EQ(FormatMemoryLine(line, sizeof line, code), 23u);
  EXPECT_STREQ(line, "Memory - [0x00A30000] 0");
  // Starts as a visible character, so the check below proves that the NUL was written even when
  // nothing else fits.
  char none[1] = {'#'};
  EXPECT_EQ(FormatMemoryLine(none, sizeof none, code), 0u);
  EXPECT_EQ(none[0], '\0');
  EXPECT_EQ(FormatMemoryLine(nullptr, 0, code), 0u);
}

} // namespace
