// The scripted user of the host program: steps taken at the scan dialog, written on the command
// line as "type TEXT; tick; press SearchHook; press XOR; picture" (";" between steps). After the
// last step the user presses Escape, which ends the dialog.
//
//   type TEXT       types TEXT into the edit box (the rest of the step, blanks included)
//   tick            ticks "Scan All Module", or unticks it
//   press BUTTON    presses "SearchHook" or "XOR" and waits for the scan's box
//   picture         asks for a picture of the dialog: writes its place on the screen into
//                   picture.wanted in the current directory ("WIDTHxHEIGHT+X+Y") and waits until
//                   someone outside has taken the picture and deleted the file
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace standin {

struct BoxRecord;
class ScriptedUser;

struct DialogStep {
  enum Kind { kType, kTick, kPress, kPicture } kind;
  std::string text; // what is typed; the button's name
  int control;      // the button pressed
};

// Throws std::invalid_argument on a step it does not know.
std::vector<DialogStep> ParseDialogSteps(const std::string& script);

// Takes the steps as the user; after each, prints what the dialog shows and calls shown().
// boxes: every box the plug-in showed so far, as the host recorded them.
using BoxesShown = std::function<std::vector<BoxRecord>()>;
void RunDialogSteps(ScriptedUser& user, const BoxesShown& boxes, const std::vector<DialogStep>& steps,
                    const std::function<void()>& shown);

} // namespace standin
