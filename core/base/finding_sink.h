// Where findings go, one call each, in the order they are found. The plug-in writes each one's log
// lines, log-window line and record; the tests record them.
#pragma once

#include "core/base/finding.h"

class FindingSink {
public:
  virtual ~FindingSink() = default;
  virtual void Write(const Finding& finding) = 0;
};
