#include "tests/bench/rounds.h"

#include <algorithm>
#include <cstdio>

namespace bench {

double Seconds(LONGLONG ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Timed(const std::function<void()>& work) {
  LONGLONG start = Now();
  work();
  return Seconds(Now() - start);
}

std::vector<std::vector<double>> Rounds(const std::vector<std::function<double()>>& entrants, int count) {
  std::vector<std::vector<double>> times(entrants.size());
  for (int i = 0; i < count; ++i)
    for (size_t k = 0; k < entrants.size(); ++k) times[k].push_back(entrants[k]());
  return times;
}

Timing Compared(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (size_t i = 0; i < a.size(); ++i) ratios.push_back(a[i] / b[i]);
  return {Median(a), Median(b), Median(ratios)};
}

void Report(const char* what, Timing timing, double target, const char* against) {
  std::printf("%-62s plug-in %9.2f ms   %-8s %9.2f ms   ratio %5.2f   (target %.2f)\n", what, timing.plugin * 1e3,
              against, timing.floor * 1e3, timing.ratio, target);
}

} // namespace bench
