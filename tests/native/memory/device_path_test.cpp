// The kernel's names of mapped files as the user knows them.
#include "core/memory/device_path.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

// The copy is cut to the device field and terminated; passing the path through "%s" keeps it from
// being read as a format.
DriveDevice Drive(char letter, const char* device) {
  DriveDevice drive;
  drive.letter = letter;
  std::snprintf(drive.device, sizeof drive.device, "%s", device);
  return drive;
}

TEST(DevicePath, KernelPathsBecomeDrivePaths) {
  // Volume 1's name is the beginning of volume 10's, so a bare prefix match would turn the
  // latter's a.dll into "C:0\a.dll"; a backslash has to follow the device name. The empty device
  // of E is a prefix of every path and must match none.
  const DriveDevice drives[] = {Drive('C', "\\Device\\HarddiskVolume1"), Drive('D', "\\Device\\HarddiskVolume10"),
                                Drive('E', "")};
  const std::pair<const char*, const char*> cases[] = {
      {"\\Device\\HarddiskVolume1\\Windows\\System32\\a.dll", "C:\\Windows\\System32\\a.dll"},
      {"\\device\\harddiskvolume1\\a.dll", "C:\\a.dll"},                              // letter case aside
      {"\\Device\\HarddiskVolume10\\a.dll", "D:\\a.dll"},                             // not volume 1's
      {"\\Device\\HarddiskVolume11\\a.dll", "\\Device\\HarddiskVolume11\\a.dll"},     // no drive's
      {"\\Device\\HarddiskVolume1", "\\Device\\HarddiskVolume1"},                     // the device alone
      {"\\??\\C:\\windows\\system32\\ntdll.dll", "C:\\windows\\system32\\ntdll.dll"}, // as Wine names it
      {"\\??\\UNC\\server\\share\\a.dll", "\\??\\UNC\\server\\share\\a.dll"},
      {"", ""},
  };
  for (const auto& [kernel, user] : cases) {
    char out[260];
    DrivePathOf(out, sizeof out, kernel, drives, 3);
    EXPECT_STREQ(out, user) << kernel;
  }
}

TEST(DevicePath, CutToItsRoom) {
  const DriveDevice drive = Drive('C', "\\Device\\HarddiskVolume1");
  char out[8] = {};
  DrivePathOf(out, sizeof out, "\\Device\\HarddiskVolume1\\windows\\a.dll", &drive, 1);
  EXPECT_STREQ(out, "C:\\wind");
  // With no room the call must leave the buffer alone, so the text of the call before is still
  // there.
  DrivePathOf(out, 0, "\\??\\C:\\a.dll", &drive, 1);
  EXPECT_STREQ(out, "C:\\wind");
  char wide[16] = {};
  DrivePathOf(wide, sizeof wide, "\\??\\C:\\a.dll", nullptr, 0);
  EXPECT_STREQ(wide, "C:\\a.dll");
}

} // namespace
