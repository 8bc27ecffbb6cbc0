#include "dialog_steps.h"

#include <cstdio>
#include <stdexcept>

#include "core/restore/restore_text.h"
#include "tests/standin/services/standin_host.h"
#include "tests/standin/user/scripted_user.h"
#include "ui/resource_ids.h"
#include "ui/texts.h"

namespace standin {
namespace {

// Within the host's watchdog on the dialog's action (60 s), so that a box that never comes is named.
constexpr DWORD kScanTimeoutMs = 50000;
constexpr DWORD kPictureTimeoutMs = 30000;
constexpr char kPictureRequest[] = "picture.wanted";

std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

DialogStep ParseStep(const std::string& step) {
  size_t blank = step.find(' ');
  std::string word = step.substr(0, blank);
  std::string rest = blank == std::string::npos ? "" : step.substr(blank + 1);
  if (word == "type") return {DialogStep::kType, rest, 0};
  if (word == "tick" && rest.empty()) return {DialogStep::kTick, "", 0};
  if (word == "press" && rest == "SearchHook") return {DialogStep::kPress, rest, IDC_SEARCHHOOK};
  if (word == "press" && rest == "XOR") return {DialogStep::kPress, rest, IDC_XOR};
  if (word == "press" && rest == "Restore") return {DialogStep::kPress, rest, IDC_RESTORE};
  if (word == "picture" && rest.empty()) return {DialogStep::kPicture, "", 0};
  throw std::invalid_argument("unknown dialog step \"" + step + "\"");
}

// The box that ends a command: a restore may ask its question first. A scan whose log lacks lines
// ends with a Done box that says so below its first line.
bool EndsTheCommand(const BoxRecord& box) {
  return box.text == texts::kDoneText || box.text.rfind(texts::kDoneNotWrittenText, 0) == 0 ||
         box.text == texts::kNotFoundText || box.text == kRestoreNotPaused;
}

void PressAndWait(ScriptedUser& user, const BoxesShown& shownBoxes, int control) {
  size_t boxesBefore = shownBoxes().size();
  user.Press(control);
  user.WaitFor(
      [&] {
        const std::vector<BoxRecord> boxes = shownBoxes();
        for (size_t i = boxesBefore; i < boxes.size(); ++i)
          if (EndsTheCommand(boxes[i])) return true;
        return false;
      },
      "the scan's box", kScanTimeoutMs);
  user.WaitFor([&] { return user.IsEnabled(IDC_SEARCHHOOK) && user.IsEnabled(IDC_XOR); }, "the scan buttons");
  ProgressState bar = user.Progress();
  std::printf("    status line \"%s\", progress bar %d..%d at %d\n", user.Text(IDC_STATUS).c_str(), bar.low, bar.high,
              bar.position);
}

void WaitForPicture(const ScriptedUser& user) {
  RECT place = {};
  GetWindowRect(user.Dialog(), &place);
  FILE* request = std::fopen(kPictureRequest, "w");
  if (request == nullptr) throw std::runtime_error("cannot make picture.wanted");
  std::fprintf(request, "%ldx%ld+%ld+%ld\n", place.right - place.left, place.bottom - place.top, place.left, place.top);
  std::fclose(request);
  user.WaitFor([] { return GetFileAttributesA(kPictureRequest) == INVALID_FILE_ATTRIBUTES; },
               "the picture to be taken (picture.wanted deleted)", kPictureTimeoutMs);
}

} // namespace

std::vector<DialogStep> ParseDialogSteps(const std::string& script) {
  std::vector<DialogStep> steps;
  size_t start = 0;
  for (;;) {
    size_t end = script.find(';', start);
    std::string step = Trimmed(script.substr(start, end == std::string::npos ? end : end - start));
    if (!step.empty()) steps.push_back(ParseStep(step));
    if (end == std::string::npos) return steps;
    start = end + 1;
  }
}

void RunDialogSteps(ScriptedUser& user, const BoxesShown& boxes, const std::vector<DialogStep>& steps,
                    const std::function<void()>& shown) {
  std::printf("  the scan dialog opens\n");
  for (const DialogStep& step : steps) {
    switch (step.kind) {
    case DialogStep::kType:
      std::printf("  user types \"%s\"\n", step.text.c_str());
      user.Type(step.text);
      break;
    case DialogStep::kTick:
      user.TickAllModules();
      std::printf("  user %s \"Scan All Module\"; the edit box is %s\n",
                  user.IsChecked(IDC_SCANALL) ? "ticks" : "unticks",
                  user.IsEnabled(IDC_DLLNAME) ? "enabled" : "disabled");
      break;
    case DialogStep::kPress:
      std::printf("  user presses \"%s\"\n", step.text.c_str());
      PressAndWait(user, boxes, step.control);
      break;
    case DialogStep::kPicture:
      std::printf("  user holds still for a picture of the dialog\n");
      WaitForPicture(user);
      break;
    }
    shown();
  }
  std::printf("  user presses Escape\n");
  user.PressEscape();
  user.WaitUntilClosed();
}

} // namespace standin
