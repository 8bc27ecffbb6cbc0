// OLLYDBG.EXE, the stand-in host as a program: runs a plug-in through the host's call sequence and
// prints what a user would see.
//
//   OLLYDBG.EXE --plugin PATH [--version N] [--debuggee "PROGRAM FLAGS"] [--late-modules-unlisted]
//               [--menu ORIGIN | --action ORIGIN,ACTION | --dialog "STEPS" | --close]...
//
// The debuggee starts first and the plug-in is then loaded and initialised with host version N
// (110 if not given); the menu, action, dialog and close commands follow in the order given, and
// the plug-in is unloaded at the end. --dialog opens the scan dialog from the main menu (its item
// 0) and takes the steps there as a user (dialog_steps.h). --late-modules-unlisted: the host has
// no module record of what the debuggee loaded after its start (Host::SetLateModulesUnlisted).
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialog_steps.h"
#include "tests/standin/services/standin_host.h"
#include "tests/standin/user/scripted_user.h"

namespace {

struct Command {
  enum Kind { kMenu, kAction, kDialog, kClose } kind;
  int origin;
  int action;
  std::vector<standin::DialogStep> steps;
};

constexpr int kOriginMainMenu = 0;

struct Options {
  std::string plugin;
  std::string debuggee;
  int version = host_abi::kPluginVersion;
  bool lateModulesUnlisted = false;
  std::vector<Command> commands;
};

int ParseNumber(const std::string& text) {
  size_t used = 0;
  int value = std::stoi(text, &used);
  if (used != text.size()) throw std::invalid_argument(text);
  return value;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--close") {
      options.commands.push_back({Command::kClose, 0, 0, {}});
      continue;
    }
    if (word == "--late-modules-unlisted") {
      options.lateModulesUnlisted = true;
      continue;
    }
    if (i + 1 >= argc) throw std::invalid_argument(word + " needs a value");
    std::string value = argv[++i];
    if (word == "--plugin") {
      options.plugin = value;
    } else if (word == "--debuggee") {
      options.debuggee = value;
    } else if (word == "--version") {
      options.version = ParseNumber(value);
    } else if (word == "--menu") {
      options.commands.push_back({Command::kMenu, ParseNumber(value), 0, {}});
    } else if (word == "--action") {
      size_t comma = value.find(',');
      if (comma == std::string::npos) throw std::invalid_argument("--action needs ORIGIN,ACTION");
      options.commands.push_back(
          {Command::kAction, ParseNumber(value.substr(0, comma)), ParseNumber(value.substr(comma + 1)), {}});
    } else if (word == "--dialog") {
      options.commands.push_back({Command::kDialog, kOriginMainMenu, 0, standin::ParseDialogSteps(value)});
    } else {
      throw std::invalid_argument("unknown option " + word);
    }
  }
  if (options.plugin.empty()) throw std::invalid_argument("--plugin is required");
  return options;
}

// Prints what appeared since the last call: host-log lines, then message boxes.
class Transcript {
public:
  explicit Transcript(const standin::Host& host) : host_(host) {}

  void NameDialog(HWND dialog) { dialog_ = dialog; }

  void PrintNews() {
    std::vector<standin::HostLogLine> lines = host_.HostLog();
    for (; linesShown_ < lines.size(); ++linesShown_) {
      const standin::HostLogLine& line = lines[linesShown_];
      std::printf("  log window: \"%s\" (address %08llX, highlight %d)\n", line.text.c_str(),
                  static_cast<unsigned long long>(line.address), line.highlight);
    }
    std::vector<standin::BoxRecord> boxes = host_.Boxes();
    for (; boxesShown_ < boxes.size(); ++boxesShown_) {
      const standin::BoxRecord& box = boxes[boxesShown_];
      std::string owner = box.owner == host_.MainWindow() ? "the main window"
                          : box.owner == dialog_          ? "the scan dialog"
                                                          : "window " + Hex(box.owner);
      std::printf("  message box \"%s\": \"%s\", owner %s, style %#x, answered %d\n", box.caption.c_str(),
                  box.text.c_str(), owner.c_str(), box.style, box.answer);
    }
  }

private:
  static std::string Hex(HWND window) {
    char text[16];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
    return text;
  }

  const standin::Host& host_;
  HWND dialog_ = nullptr;
  size_t linesShown_ = 0;
  size_t boxesShown_ = 0;
};

std::string HexBytes(const std::vector<uint8_t>& bytes) {
  std::string text;
  char digits[3];
  for (uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

void RunCommand(standin::Host& host, const Command& command, Transcript& transcript) {
  switch (command.kind) {
  case Command::kMenu: {
    char data[host_abi::kMenuSize] = {};
    int result = host.Menu(command.origin, data);
    if (result != 0)
      std::printf("menu %d: %d, \"%s\"\n", command.origin, result, data);
    else
      std::printf("menu %d: 0, no entry\n", command.origin);
    break;
  }
  case Command::kAction:
    std::printf("action %d,%d\n", command.origin, command.action);
    host.Action(command.origin, command.action);
    break;
  case Command::kDialog:
    std::printf("action %d,0, with a user at the scan dialog\n", command.origin);
    standin::RunDialogScript(host, command.origin, [&](standin::ScriptedUser& user) {
      transcript.NameDialog(user.Dialog());
      standin::RunDialogSteps(user, [&] { return host.Boxes(); }, command.steps, [&] { transcript.PrintNews(); });
    });
    break;
  case Command::kClose: std::printf("close: %d\n", host.ClosePlugin()); break;
  }
}

int Run(const Options& options) {
  standin::Host host;
  host.SetLateModulesUnlisted(options.lateModulesUnlisted);
  Transcript transcript(host);
  if (!options.debuggee.empty()) {
    host.StartDebuggee(options.debuggee);
    const standin::DebuggeeReport& report = host.Debuggee();
    std::printf("debuggee: process %lu, %s at %08X\n", static_cast<unsigned long>(report.processId),
                report.modulePath.c_str(), report.moduleBase);
    for (const standin::DebuggeeReport::Patch& patch : report.patches)
      std::printf("  patched at %08X: %s -> %s\n", patch.address, HexBytes(patch.before).c_str(),
                  HexBytes(patch.after).c_str());
  }
  host.LoadPlugin(options.plugin);
  int init = host.InitPlugin(options.version);
  std::printf("plug-in \"%s\" (interface %d), init with host version %d: %d\n", host.PluginShortName().c_str(),
              host.PluginInterfaceVersion(), options.version, init);
  transcript.PrintNews();
  if (init == 0) {
    for (const Command& command : options.commands) {
      RunCommand(host, command, transcript);
      transcript.PrintNews();
    }
  }
  host.UnloadPlugin();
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
                 "%s\nusage: OLLYDBG.EXE --plugin PATH [--version N] [--debuggee \"PROGRAM FLAGS\"]\n"
                 "                   [--late-modules-unlisted]\n"
                 "                   [--menu ORIGIN | --action ORIGIN,ACTION | --dialog \"STEPS\" | --close]...\n",
                 error.what());
    return 2;
  }
  try {
    return Run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "stand-in host: %s\n", error.what());
    return 1;
  }
}
