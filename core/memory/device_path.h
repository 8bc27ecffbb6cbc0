// The kernel names a mapped file by its device ("\Device\HarddiskVolume1\dir\a.dll") or by its
// NT path ("\??\C:\dir\a.dll", as Wine does); a user knows it by its drive. Pure: any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for a device name, NUL included.
constexpr size_t kDeviceNameRoom = 128;

// A drive and the device it stands for, as the system's DOS device names give them.
struct DriveDevice {
  char letter = 0;                   // 'C'
  char device[kDeviceNameRoom] = {}; // "\Device\HarddiskVolume1"
};

// Writes the user's path of kernelPath into out (capacity counts the NUL; nothing when it is 0),
// cut to fit: "\??\C:\..." loses its prefix; a path on the device of one of the drives (the device
// name, then '\', letter case aside) gets that drive instead; any other path stays as it is.
void DrivePathOf(char* out, size_t capacity, const char* kernelPath, const DriveDevice* drives, uint32_t count);
