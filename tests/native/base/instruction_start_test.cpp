#include "core/base/instruction_start.h"

#include <cstdint>
#include <map>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Lengths from a table; 1 at addresses it does not list. Calls are counted.
class TableLengths : public InstructionLengths {
public:
  explicit TableLengths(std::map<uint32_t, uint32_t> table) : table_(std::move(table)) {}
  uint32_t LengthAt(uint64_t address) override {
    ++calls;
    auto found = table_.find(address);
    return found != table_.end() ? found->second : 1;
  }
  uint32_t calls = 0;

private:
  std::map<uint32_t, uint32_t> table_;
};

TEST(FindInstructionStart, DecodesForwardFromTheBoundary) {
  const std::map<uint32_t, uint32_t> code = {{0x1000, 2}, {0x1002, 1}, {0x1003, 5}, {0x1008, 6}};
  struct Case {
    uint32_t boundary;
    uint32_t target;
    uint32_t start;
  };
  const Case cases[] = {
      {0x1000, 0x1000, 0x1000},                           // the boundary itself
      {0x1000, 0x1004, 0x1003},                           // inside a five-byte instruction: a displacement byte
      {0x1000, 0x1007, 0x1003},                           // its last byte
      {0x1000, 0x1008, 0x1008},                           // the next one's start
      {0x1000, 0x100D, 0x1008},                           // inside the six-byte one
      {0x1003, 0x1006, 0x1003}, {0x1005, 0x1004, 0x1004}, // boundary above the target: the target itself
  };
  for (const Case& c : cases) {
    TableLengths lengths(code);
    EXPECT_EQ(FindInstructionStart(c.boundary, c.target, lengths), c.start) << std::hex << c.target;
  }
}

TEST(FindInstructionStart, FallsBackToTheTargetAtItsBounds) {
  TableLengths far({});
  EXPECT_EQ(FindInstructionStart(0x1000, 0x1000 + kMaxStartDistance + 1, far), 0x1000 + kMaxStartDistance + 1);
  EXPECT_EQ(far.calls, 0u);

  TableLengths oneByteEach({}); // within the distance, but more steps than allowed
  EXPECT_EQ(FindInstructionStart(0x1000, 0x1000 + kMaxStartSteps + 1, oneByteEach), 0x1000 + kMaxStartSteps + 1);
  EXPECT_EQ(oneByteEach.calls, kMaxStartSteps);

  TableLengths withinSteps({}); // the last step reaches it
  EXPECT_EQ(FindInstructionStart(0x1000, 0x1000 + kMaxStartSteps - 1, withinSteps), 0x1000 + kMaxStartSteps - 1);

  TableLengths unknown({{0x1000, 2}, {0x1002, 0}});
  EXPECT_EQ(FindInstructionStart(0x1000, 0x1005, unknown), 0x1005u);
}

TEST(FindInstructionStart, AnInstructionAtTheTopDoesNotWrap) {
  TableLengths top({{0xFFFFFFF0, 0x20}});
  EXPECT_EQ(FindInstructionStart(0xFFFFFFF0, 0xFFFFFFFF, top), 0xFFFFFFF0u);
}

} // namespace
