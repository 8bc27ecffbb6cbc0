// Lines into x32dbg's log, which takes UTF-8: the plug-in's texts are in the system's ANSI code
// page (paths, export names), so each is converted, and any line break in it becomes a blank so
// that every line stays one line.
#pragma once

void PutHostLogLine(const char* text);
