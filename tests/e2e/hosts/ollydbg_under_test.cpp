// The OllyDbg stand-in, driven through the scan dialog from the CPU pane as a user drives it.
#include <windows.h>

#include "tests/e2e/fixtures/plugin_fixture.h"
#include "tests/e2e/hosts/host_under_test.h"
#include "tests/standin/user/scripted_user.h"
#include "ui/resource_ids.h"

namespace {

constexpr int kHostVersion = 110;

class OllyDbgUnderTest : public HostUnderTest {
public:
  void StartDebuggee(const std::string& commandLine) override { host_.StartDebuggee(commandLine); }
  const standin::DebuggeeReport& Debuggee() const override { return host_.Debuggee(); }
  void StopDebugging() override { host_.StopDebugging(); }
  void Load() override {
    host_.LoadPlugin(PLUGIN_DLL);
    // Anything but 0 is a refusal, and throwing here ends the test before a dialog script runs
    // without a plug-in.
    if (host_.InitPlugin(kHostVersion) != 0) throw std::runtime_error("the plug-in refused to start");
  }
  void Close() override { host_.ClosePlugin(); }

  void SearchHook(const std::string& text) override { Press(IDC_SEARCHHOOK, text); }
  void Xor(const std::string& text) override { Press(IDC_XOR, text); }
  // The empty text makes Press tick the box for all modules, as SearchHook does when it is given
  // "".
  void Restore() override { Press(IDC_RESTORE, ""); }

  std::vector<std::string> FindingsShown() const override {
    std::vector<std::string> shown;
    // Address 0 marks a line tied to no place in the debuggee, so those lines are dropped here,
    // while LinesShown keeps them.
    for (const standin::HostLogLine& line : host_.HostLog())
      if (line.address != 0) shown.push_back(line.text);
    return shown;
  }
  std::vector<ShownLine> LinesShown() const override {
    std::vector<ShownLine> shown;
    for (const standin::HostLogLine& line : host_.HostLog()) shown.push_back({line.address, line.text});
    return shown;
  }
  // OllyDbg's addresses are 32 bits wide.
  Instruction Disassemble(uint64_t address) override { return DisassembleInOllyDbg(static_cast<uint32_t>(address)); }
  // A partial read counts as a failure, though out may already be partly filled. Breakpoint bytes
  // are skipped, so a caller sees the debuggee's own code.
  bool Read(void* out, uint64_t address, uint32_t size) override {
    return HostReadMemory(out, static_cast<uint32_t>(address), size, host_abi::kReadSkipBreakpoints) == size;
  }
  std::vector<standin::WriteCall> Writes() const override { return host_.Writes(); }
  std::vector<std::string> Failures() const override { return host_.Failures(); }

private:
  // Opens the dialog, types text (or ticks "Scan All Module" for none), presses the button and
  // waits for the box that ends the scan, then closes the dialog.
  void Press(int button, const std::string& text) {
    // Counted before the script runs, so the closing box of an earlier scan is not taken for this
    // one: with 2 boxes already recorded, Ended looks from index 2 on.
    const size_t boxes = host_.Boxes().size();
    standin::RunDialogScript(host_, kOriginDisasm, [&](standin::ScriptedUser& user) {
      if (text.empty())
        user.TickAllModules();
      else
        user.Type(text);
      user.Press(button);
      user.WaitFor([&] { return Ended(boxes); }, "the box that ends the scan", kScanTimeoutMs);
      // The box alone is not enough: Escape is pressed only once the search button is enabled
      // again, so the dialog is not closed while its buttons are still off.
      user.WaitFor([&] { return user.IsEnabled(IDC_SEARCHHOOK); }, "the buttons to come back");
      user.PressEscape();
    });
  }

  // Polled by WaitFor until it returns true. Boxes with any other text are passed over, and the
  // list is copied once so that its size and its elements come from the same snapshot.
  bool Ended(size_t boxesBefore) const {
    const std::vector<standin::BoxRecord> boxes = host_.Boxes();
    for (size_t i = boxesBefore; i < boxes.size(); ++i)
      if (boxes[i].text == kDoneText) return true;
    return false;
  }

  standin::Host host_;
};

} // namespace

std::unique_ptr<HostUnderTest> MakeOllyDbgHost() { return std::make_unique<OllyDbgUnderTest>(); }
