#include <gtest/gtest.h>

#include <cstring>

#include "shared_log_child.h"

// "--log-child ready go": the second process of the shared-log test; otherwise the tests.
int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], kLogChildFlag) == 0) return RunLogChild(argv[2], argv[3]);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
