#include "plugin_x32dbg/command_screen.h"

#include "host/x32dbg/host_log.h"

void CommandScreen::Tell(const char* text, const char*) { PutHostLogLine(text); }

bool CommandScreen::Ask(const char* text, const char* caption) {
  return MessageBoxA(mainWindow_, text, caption, MB_YESNO) == IDYES;
}

// The lines of what the log lacks; a scan whose log has it all needs no word.
void CommandScreen::TellDone(const char* notWritten) {
  if (notWritten[0] != '\0') PutHostLogLine(notWritten);
}
