#include "scan/walk_host_adapter.h"

#include <windows.h>

#include <cstring>

#include "core/base/code_width.h"
#include "host/debugger.h"
#include "scan/scan_screen.h"
#include "scan/stop_request.h"

namespace {

struct OneInstruction {
  uint64_t address;
  HostInstruction* into;
};

void ReadAndDisassemble(void* context) {
  auto* job = static_cast<OneInstruction*>(context);
  HostInstruction& instruction = *job->into;
  instruction = {};
  instruction.address = job->address;
  Debugger& debugger = HostDebugger();
  debugger.ReadMemory(instruction.bytes, job->address, sizeof instruction.bytes);
  debugger.Disassemble(instruction.bytes, sizeof instruction.bytes, job->address, &instruction.text);
}

struct RunRequest {
  uint64_t address;
  uint64_t end;
  uint32_t capacity;
  WalkHostAdapter::Run* run;
};

// On the user-interface thread: the instruction at address, then each following one while it
// starts below end and the run has room. Each under a guard of its own, so those before a fault
// are kept and the fault is raised where the walk wants the faulting one.
void FetchRun(void* context) {
  auto* request = static_cast<RunRequest*>(context);
  WalkHostAdapter::Run& run = *request->run;
  uint64_t address = request->address;
  run.count = 0;
  run.faulted = false;
  do {
    OneInstruction job = {address, &run.instructions[run.count]};
    if (!RunGuarded(ReadAndDisassemble, &job, &run.fault)) {
      run.faulted = true;
      return;
    }
    const uint64_t next = address + InstructionStep(run.instructions[run.count++].text);
    if (next >= AddressSpaceTop()) return; // the end of the address space
    address = next;
  } while (run.count < request->capacity && address < request->end);
}

} // namespace

void WalkHostAdapter::Disassemble(uint64_t address, uint8_t bytes[16], InstructionText* out) {
  if (next_ == run_.count || run_.instructions[next_].address != address) {
    if (next_ == run_.count && run_.faulted) RaiseForwardedFault(run_.fault);
    RunRequest request = {address, end_, end_ ? Run::kCapacity : 1, &run_};
    HostDebugger().RunOnHostThread(FetchRun, &request);
    next_ = 0;
    if (run_.count == 0) RaiseForwardedFault(run_.fault);
  }
  const HostInstruction& instruction = run_.instructions[next_++];
  std::memcpy(bytes, instruction.bytes, sizeof instruction.bytes);
  *out = instruction.text;
}

void WalkHostAdapter::DisassembleCopy(uint64_t address, const uint8_t bytes[16], InstructionText* out) {
  HostDebugger().Disassemble(bytes, 16, address, out);
}

uint32_t WalkHostAdapter::InstructionLength(uint64_t address, const uint8_t bytes[16]) {
  return HostDebugger().InstructionLength(bytes, 16, address);
}

bool WalkHostAdapter::StopRequested() { return ScanStopRequested(); }

// The bar's own thread carries out nothing posted to the bar until the walk has returned: each
// position it posted would only wait in its queue, to be repainted one after the other ahead of
// the user's click on the box that follows. That thread posts the range and its end alone.
void WalkHostAdapter::PostProgressRange(uint32_t max) {
  progressEnd_ = max;
  onBarThread_ = screen_ != nullptr && screen_->DrawnOnThisThread();
  if (screen_ != nullptr) screen_->PostProgressRange(max);
}

void WalkHostAdapter::PostProgressPos(uint32_t pos) {
  if (onBarThread_ && pos != progressEnd_) return;
  if (screen_ != nullptr) screen_->PostProgressPos(pos);
}
