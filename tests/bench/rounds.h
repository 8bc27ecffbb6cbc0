// The benchmarks' clock and their way of comparing: entrants run in turn, round after round, so a
// change in the machine's load falls on all alike; each time is the median of its runs, each ratio
// the median of the rounds' ratios.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

namespace bench {

constexpr int kRuns = 5;
constexpr int kAllModulesRuns = 15; // short runs: more of them keep the median steady

LONGLONG Now();
double Seconds(LONGLONG ticks);
double Median(std::vector<double> values);
// The seconds work took.
double Timed(const std::function<void()>& work);

// The plug-in's time and what it is compared with, each a median, and the median of the ratios.
struct Timing {
  double plugin;
  double floor;
  double ratio;
};

// Runs each entrant in turn, count rounds; each returns the seconds it took. The times of each.
std::vector<std::vector<double>> Rounds(const std::vector<std::function<double()>>& entrants, int count);
// The medians of a and of b, and the median of a's time over b's, round by round.
Timing Compared(const std::vector<double>& a, const std::vector<double>& b);

void Report(const char* what, Timing timing, double target, const char* against = "floor");

} // namespace bench
