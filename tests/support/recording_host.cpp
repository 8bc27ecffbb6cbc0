#include "tests/support/recording_host.h"

void RecordingHost::Disassemble(uint64_t address, uint8_t bytes[16], InstructionText* out) {
  disassembled.push_back(address);
  Answer(address, bytes, out);
}

bool RecordingHost::StopRequested() {
  ++stopChecks;
  // With stopAfterChecks 2, the third check is the first to answer true.
  stopped = stopAfterChecks >= 0 && stopChecks > stopAfterChecks;
  return stopped;
}
