// What the import and export address table checks need from the plug-in beside the debuggee's
// memory: a name for where a changed slot or entry now leads, the scan log and the stop request.
// Called only on the thread that runs the check.
#pragma once

#include <cstddef>
#include <cstdint>

class TableCheckHost {
public:
  virtual ~TableCheckHost() = default;

  // Names address into out (capacity counts the NUL; terminated, cut to fit): the code name of
  // an address in a loaded module ("hookdll.dll!MyCreateFile") or what the memory there is
  // ("outside every module (private, RWX)").
  virtual void DescribeDestination(uint32_t address, char* out, size_t capacity) = 0;

  // Writes one whole log line as it is (the plug-in passes it through a constant "%s").
  virtual void Log(const char* line) = 0;

  // True once the check should end quietly.
  virtual bool StopRequested() = 0;
};
