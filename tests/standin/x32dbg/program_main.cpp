// x32dbg_standin.exe, the stand-in x32dbg as a program (x64dbg_standin.exe, the stand-in x64dbg, in
// the 64-bit tree): loads plugins\Driftwarden.dp32 (.dp64) beside it and prints what a user would see.
//
//   x32dbg_standin.exe [--debuggee "PROGRAM FLAGS"] [--command "LINE" | --dialog "STEPS" | --stop | --picture]...
//
// The debuggee starts first, then the plug-in is loaded (pluginit, plugsetup); the commands
// follow in the order given: --command types LINE on the command line, --dialog opens the scan
// dialog from the plug-in's menu and takes the steps there as a user (dialog_steps.h), --stop
// ends the debugging, --picture asks for a picture of the main window, which shows the last
// reference view (its place on the screen goes to picture.wanted in the current directory, and
// the host carries out its messages until someone outside has taken the picture and deleted the
// file). The plug-in is stopped at the end (plugstop).
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/standin/program/dialog_steps.h"
#include "tests/standin/user/scripted_user.h"
#include "tests/standin/x32dbg/debugger_files.h"
#include "tests/standin/x32dbg/x32_host.h"

namespace {

struct Step {
  enum Kind { kCommand, kDialog, kStop, kPicture } kind;
  std::string text;
};

struct Options {
  std::string debuggee;
  std::vector<Step> steps;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--stop" || word == "--picture") {
      options.steps.push_back({word == "--stop" ? Step::kStop : Step::kPicture, ""});
      continue;
    }
    if (i + 1 >= argc) throw std::invalid_argument(word + " needs a value");
    const std::string value = argv[++i];
    if (word == "--debuggee")
      options.debuggee = value;
    else if (word == "--command")
      options.steps.push_back({Step::kCommand, value});
    else if (word == "--dialog")
      options.steps.push_back({Step::kDialog, value});
    else
      throw std::invalid_argument("unknown option " + word);
  }
  return options;
}

// Prints what the host recorded since the last call: log lines, boxes, writes, $result.
class Transcript {
public:
  explicit Transcript(const standin::X32Host& host) : host_(host) {}

  void PrintNews() {
    const std::vector<std::string> lines = host_.LogLines();
    for (size_t i = lines_; i < lines.size(); ++i) std::printf("  log: %s\n", lines[i].c_str());
    lines_ = lines.size();
    const std::vector<standin::BoxRecord> boxes = host_.Boxes();
    for (size_t i = boxes_; i < boxes.size(); ++i)
      std::printf("  box \"%s\": \"%s\", answered %d\n", boxes[i].caption.c_str(), boxes[i].text.c_str(),
                  boxes[i].answer);
    boxes_ = boxes.size();
    const std::vector<standin::WriteCall> writes = host_.Writes();
    for (size_t i = writes_; i < writes.size(); ++i)
      std::printf("  DbgMemWrite at %08llX, %u bytes: %u written\n", static_cast<unsigned long long>(writes[i].address),
                  writes[i].size, writes[i].written);
    writes_ = writes.size();
  }

  void PrintReferenceView() const {
    const std::vector<standin::ReferenceView> views = host_.ReferenceViews();
    if (views.size() == views_) return;
    const standin::ReferenceView& view = views.back();
    std::printf("  reference view \"%s\":", view.title.c_str());
    for (const std::string& column : view.columns) std::printf(" | %s", column.c_str());
    std::printf("\n");
    for (const auto& row : view.rows) {
      std::printf("   ");
      for (const std::string& cell : row) std::printf(" | %s", cell.c_str());
      std::printf("\n");
    }
  }

  void NoteViews() { views_ = host_.ReferenceViews().size(); }

private:
  const standin::X32Host& host_;
  size_t lines_ = 0;
  size_t boxes_ = 0;
  size_t writes_ = 0;
  size_t views_ = 0;
};

constexpr char kPictureRequest[] = "picture.wanted";
constexpr DWORD kPictureTimeoutMs = 60000;

void CarryOutMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

// The window drawn whole first: the reference view's rows are posted to it.
void WaitForPicture(HWND window) {
  CarryOutMessages();
  SetForegroundWindow(window);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  CarryOutMessages();
  RECT place = {};
  GetWindowRect(window, &place);
  FILE* request = std::fopen(kPictureRequest, "w");
  if (request == nullptr) throw std::runtime_error("cannot make picture.wanted");
  std::fprintf(request, "%ldx%ld+%ld+%ld\n", place.right - place.left, place.bottom - place.top, place.left, place.top);
  std::fclose(request);
  const DWORD asked = GetTickCount();
  while (GetFileAttributesA(kPictureRequest) != INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount() - asked > kPictureTimeoutMs) throw std::runtime_error("no picture was taken");
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    CarryOutMessages();
  }
}

void RunStep(standin::X32Host& host, const Step& step, Transcript& transcript) {
  transcript.NoteViews();
  switch (step.kind) {
  case Step::kCommand: {
    std::printf("command: %s\n", step.text.c_str());
    const standin::CommandRun run = host.RunCommand(step.text);
    transcript.PrintNews();
    transcript.PrintReferenceView();
    const auto values = host.Values();
    const auto result = values.find("$result");
    std::printf("  command %s; $result = %s\n", run.succeeded ? "succeeded" : "failed",
                result == values.end() ? "unset" : std::to_string(result->second).c_str());
    break;
  }
  case Step::kDialog:
    std::printf("menu: Plugins > Driftwarden > &Driftwarden, with a user at the scan dialog\n");
    standin::RunDialogScript(
        host.UiThreadId(), [&] { host.ClickMenu(0); },
        [&](standin::ScriptedUser& user) {
          standin::RunDialogSteps(user, [&] { return host.Boxes(); }, standin::ParseDialogSteps(step.text),
                                  [&] { transcript.PrintNews(); });
        });
    transcript.PrintNews();
    transcript.PrintReferenceView();
    break;
  case Step::kPicture:
    std::printf("picture of the main window\n");
    WaitForPicture(host.MainWindow());
    break;
  case Step::kStop:
    std::printf("debugging stopped\n");
    host.StopDebugging();
    break;
  }
}

int Run(const Options& options) {
  standin::X32Host host;
  Transcript transcript(host);
  if (!options.debuggee.empty()) {
    host.StartDebuggee(options.debuggee);
    const standin::DebuggeeReport& report = host.Debuggee();
    std::printf("debuggee: process %lu, %s at %08llX\n", static_cast<unsigned long>(report.processId),
                report.modulePath.c_str(), static_cast<unsigned long long>(report.moduleBase));
  }
  const bool loaded = host.LoadPlugin();
  std::printf("plug-in \"%s\": pluginit %s\n", host.PluginName().c_str(), loaded ? "true" : "false");
  for (const standin::MenuEntry& entry : host.Menu())
    std::printf("  menu %s, entry %d: \"%s\"\n", entry.menu == standin::X32Host::kPluginMenu ? "Plugins" : "Disasm",
                entry.entry, entry.title.c_str());
  for (const std::string& command : host.Commands()) std::printf("  command %s\n", command.c_str());
  transcript.PrintNews();
  if (loaded)
    for (const Step& step : options.steps) RunStep(host, step, transcript);
  std::printf("plugstop\n");
  host.ClosePlugin();
  transcript.PrintNews();
  for (const std::string& failure : host.Failures()) std::printf("FAILED: %s\n", failure.c_str());
  return host.Failures().empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr,
                 "%s\nusage: %s_standin.exe [--debuggee \"PROGRAM FLAGS\"]\n"
                 "                          [--command \"LINE\" | --dialog \"STEPS\" | --stop | --picture]...\n",
                 error.what(), standin::kDebuggerName);
    return 2;
  }
  try {
    return Run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "stand-in x32dbg: %s\n", error.what());
    return 1;
  }
}
