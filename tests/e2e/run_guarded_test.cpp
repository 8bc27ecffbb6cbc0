// The fault guard itself, in the plug-in's width: what reaches it, what it reports, and that a
// fault an inner guard takes never reaches an outer one.
#include <gtest/gtest.h>

#include <windows.h>

#include "host/fault_guard.h"

namespace {

void WriteToNull(void*) { *static_cast<volatile int*>(nullptr) = 1; }

void Forward(void* fault) { RaiseForwardedFault(*static_cast<GuardFault*>(fault)); }

void Returns(void* ran) { *static_cast<bool*>(ran) = true; }

// An inner guard takes the fault; the body itself then returns.
void InnerGuardTakesIt(void* innerFault) { EXPECT_FALSE(RunGuarded(WriteToNull, nullptr, static_cast<GuardFault*>(innerFault))); }

TEST(RunGuarded, ABodyThatReturnsIsTrue) {
  bool ran = false;
  GuardFault fault{};
  EXPECT_TRUE(RunGuarded(Returns, &ran, &fault));
  EXPECT_TRUE(ran);
}

TEST(RunGuarded, AFaultIsCaughtWithItsCodeAgainAndAgain) {
  for (int i = 0; i < 100; ++i) {
    GuardFault fault{};
    ASSERT_FALSE(RunGuarded(WriteToNull, nullptr, &fault));
    EXPECT_EQ(fault.code, static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_NE(fault.address, 0u);
  }
}

TEST(RunGuarded, AForwardedFaultKeepsItsCodeAndAddress) {
  GuardFault forwarded{0xC000001D, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&Forward))};
  GuardFault fault{};
  EXPECT_FALSE(RunGuarded(Forward, &forwarded, &fault));
  EXPECT_EQ(fault.code, forwarded.code);
  EXPECT_EQ(fault.address, forwarded.address);
}

TEST(RunGuarded, AFaultAnInnerGuardTakesNeverReachesTheOuterOne) {
  GuardFault inner{};
  GuardFault outer{};
  EXPECT_TRUE(RunGuarded(InnerGuardTakesIt, &inner, &outer));
  EXPECT_EQ(inner.code, static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION));
  // And the outer guard still works once the inner one is gone.
  EXPECT_FALSE(RunGuarded(WriteToNull, nullptr, &outer));
}

} // namespace
