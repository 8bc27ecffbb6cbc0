// The scan log as the tests read it: its messages, and the lines that are not whole.
#pragma once

#include <string>
#include <vector>

// The messages of the time-stamped lines, in order, without their stamps.
std::vector<std::string> LogMessages(const std::string& text);

// Lines that are neither banner lines, empty lines, nor one time-stamped message of a form the
// plug-in writes, each ended by CR LF: what two writers mixing their lines would leave.
std::vector<std::string> BrokenLines(const std::string& text);

// True when the text ends with an end banner and nothing after it.
bool EndsWithEndBanner(const std::string& text);
