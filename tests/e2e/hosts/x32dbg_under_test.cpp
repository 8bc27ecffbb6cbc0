// The x32dbg stand-in, driven through the plug-in's commands as a script drives it.
#include <windows.h>

#include "tests/e2e/hosts/host_under_test.h"
#include "tests/standin/disassembler/disassembler.h"
#include "tests/standin/x32dbg/x32_host.h"

// Both functions hold the host by reference, so the probe must not outlive it.
HostProbe X32dbgProbe(standin::X32Host& host) {
  return {[&host](uint64_t address) {
            const standin::Disassembly shown = host.Disassemble(address);
            // Filled by position: the order must follow the fields of Instruction, with the length
            // last.
            return Instruction{shown.dump, shown.result, shown.comment, shown.length};
          },
          [&host](void* out, uint64_t address, uint32_t size) { return host.Read(out, address, size); }};
}

namespace {

class X32dbgUnderTest : public HostUnderTest {
public:
  void StartDebuggee(const std::string& commandLine) override { host_.StartDebuggee(commandLine); }
  const standin::DebuggeeReport& Debuggee() const override { return host_.Debuggee(); }
  void StopDebugging() override { host_.StopDebugging(); }
  void Load() override {
    // Unlike the OllyDbg host's InitPlugin, where 0 means success, this returns true when the
    // plug-in started.
    if (!host_.LoadPlugin()) throw std::runtime_error("pluginit refused");
  }
  void Close() override { host_.ClosePlugin(); }

  void SearchHook(const std::string& text) override { Run("driftwarden.search", text); }
  void Xor(const std::string& text) override { Run("driftwarden.xor", text); }
  void Restore() override { Run("driftwarden.restore", ""); }

  std::vector<std::string> FindingsShown() const override {
    std::vector<std::string> shown;
    for (const standin::ReferenceView& view : host_.ReferenceViews())
      for (const std::vector<std::string>& row : view.rows) shown.push_back(row.at(3));
    return shown;
  }
  std::vector<ShownLine> LinesShown() const override {
    std::vector<ShownLine> shown;
    for (const standin::ReferenceView& view : host_.ReferenceViews())
      for (const std::vector<std::string>& row : view.rows)
        shown.push_back({std::stoull(row.at(0), nullptr, 16), row.at(3)});
    return shown;
  }
  Instruction Disassemble(uint64_t address) override { return probe_.disassemble(address); }
  bool Read(void* out, uint64_t address, uint32_t size) override { return probe_.read(out, address, size); }
  std::vector<standin::WriteCall> Writes() const override { return host_.Writes(); }
  std::vector<std::string> Failures() const override { return host_.Failures(); }

private:
  // Empty text sends the bare command with no trailing space; otherwise the text follows as its
  // argument, as in "driftwarden.search zlib1". A failed command throws, so the test does not go
  // on to check views left by an earlier scan.
  void Run(const std::string& command, const std::string& text) {
    if (!host_.RunCommand(text.empty() ? command : command + " " + text).succeeded)
      throw std::runtime_error(command + " failed");
  }

  standin::X32Host host_;
  // Must stay declared after host_: members are built in order and destroyed in reverse, so the
  // reference inside the probe is valid for the probe's whole life.
  const HostProbe probe_ = X32dbgProbe(host_);
};

} // namespace

std::unique_ptr<HostUnderTest> MakeX32dbgHost() { return std::make_unique<X32dbgUnderTest>(); }
