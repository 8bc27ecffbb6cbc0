// The stand-in takes a plug-in's imports (its boxes, its process snapshots) by rewriting its import
// slots; here in this test program's own image, which has the tree's width as a plug-in does.
#include <gtest/gtest.h>

#include <windows.h>

#include "tests/standin/services/plugin_module.h"

namespace {

constexpr DWORD kStandInId = 0x5EED;

DWORD WINAPI StandInProcessId() { return kStandInId; }

// A call that reads the slot anew: the compiler takes an import's slot for a constant within one
// function.
__attribute__((noinline)) DWORD CallThroughTheSlot() { return GetCurrentProcessId(); }

TEST(RedirectImport, TheProgramsCallsGoWhereTheSlotNowLeads) {
  HMODULE self = GetModuleHandleA(nullptr);
  const DWORD real = CallThroughTheSlot();
  void* original = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetCurrentProcessId"));
  ASSERT_NE(original, nullptr);

  ASSERT_TRUE(standin::RedirectImport(self, "kernel32.dll", "GetCurrentProcessId",
                                      reinterpret_cast<void*>(&StandInProcessId)));
  const DWORD redirected = CallThroughTheSlot();
  ASSERT_TRUE(standin::RedirectImport(self, "kernel32.dll", "GetCurrentProcessId", original));

  EXPECT_EQ(redirected, kStandInId);
  EXPECT_EQ(CallThroughTheSlot(), real);
}

TEST(RedirectImport, AFunctionNotImportedIsRefused) {
  EXPECT_FALSE(standin::RedirectImport(GetModuleHandleA(nullptr), "kernel32.dll", "NoSuchFunction",
                                       reinterpret_cast<void*>(&StandInProcessId)));
  EXPECT_FALSE(standin::RedirectImport(GetModuleHandleA(nullptr), "nosuch.dll", "GetCurrentProcessId",
                                       reinterpret_cast<void*>(&StandInProcessId)));
}

} // namespace
