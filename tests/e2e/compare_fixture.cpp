/*
 * Drives the plug-in through its scan dialog and supplies what expected log lines are built from.
 * AtTheDialog brackets a script between plug-in start and close, and the search helpers run inside
 * that script. Both detect the end of a search by a growing count of host message boxes.
 */
#include "compare_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "ui/resource_ids.h"

namespace {

constexpr int kHostVersion = 110;

} // namespace

void CompareTest::AtTheDialog(const std::function<void(standin::ScriptedUser&)>& script) {
  // A failed start returns from this helper alone: the script never runs, yet the calling test
  // goes on.
  ASSERT_EQ(host_.InitPlugin(kHostVersion), 0);
  standin::RunDialogScript(host_, kOriginDisasm, [&](standin::ScriptedUser& user) {
    script(user);
    user.PressEscape();
  });
  host_.ClosePlugin();
}

void CompareTest::SearchHook(standin::ScriptedUser& user, const std::string& text) {
  // Counted before the press, so boxes from earlier searches don't end the wait.
  const size_t boxes = host_.Boxes().size();
  user.Type(text);
  user.Press(IDC_SEARCHHOOK);
  user.WaitFor([&] { return host_.Boxes().size() > boxes; }, "the box that ends the search");
  user.WaitFor([&] { return user.IsEnabled(IDC_SEARCHHOOK); }, "the buttons to come back");
}

void CompareTest::SearchAllModules(standin::ScriptedUser& user) {
  const size_t boxes = host_.Boxes().size();
  if (!user.IsChecked(IDC_SCANALL)) user.TickAllModules();
  user.Press(IDC_SEARCHHOOK);
  user.WaitFor([&] { return host_.Boxes().size() > boxes; }, "the worker's final box");
}

std::vector<std::string> CompareTest::Messages() const { return LogMessages(LogText()); }

Instruction DisassembleInHost(uint32_t address) {
  uint8_t bytes[16] = {};
  HostReadMemory(bytes, address, sizeof bytes, host_abi::kReadSkipBreakpoints);
  host_abi::DisasmRecord record = {};
  HostDisasm(bytes, sizeof bytes, address, nullptr, &record, host_abi::kDisasmFull, 0);
  auto field = [&](size_t offset) { return std::string(reinterpret_cast<const char*>(record.bytes + offset)); };
  Instruction shown = {field(host_abi::kDumpOffset), field(host_abi::kResultOffset), field(host_abi::kCommentOffset), 0};
  // Counting only hex digits skips separators: "E9 12345678" has ten, so length 5.
  shown.length = static_cast<uint32_t>(
      std::count_if(shown.dump.begin(), shown.dump.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }) / 2);
  return shown;
}

std::string BesideTheDebuggee(const std::string& name) {
  const std::string program = TEST_DEBUGGEE;
  // With no separator, npos + 1 wraps to 0 and name comes back without a folder.
  return program.substr(0, program.find_last_of("\\/") + 1) + name;
}

std::string Text(const char* format, ...) {
  // Longer results are cut to 1023 characters.
  char text[1024];
  va_list values;
  va_start(values, format);
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  return text;
}

std::string Lower(std::string path) {
  // The unsigned char cast matters because tolower is undefined for negative values other than
  // EOF.
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return path;
}
