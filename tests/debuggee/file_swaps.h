// Files of a module that stays loaded while other bytes take their place on disk, as when a DLL
// is updated or replaced while a process runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A folder of this process's own under the temporary folder, made now; its path ends in '\'.
std::string OwnFolder(const std::string& purpose);

Bytes ReadWholeFile(const std::string& path);

// Puts `bytes` where the file at `path` is. A loaded image can be renamed but not overwritten, so
// the file itself moves aside to path + ".loaded" and a new one takes its name.
void SwapFile(const std::string& path, const Bytes& bytes);

// The same image as from another build: its time stamp one later and its first section one
// paragraph shorter in memory; still a PE image.
Bytes RebuiltImage(Bytes image);

// The same image as relinked: its section table and size the same, its time stamp one later,
// its entry point 3 bytes on, 16 bytes of its first section's code and the RVA of its export
// zlibVersion other. Compared against what was loaded, it would give Diff and Eat lines that are all noise.
Bytes RelinkedImage(Bytes image);

// The image's headers alone (SizeOfHeaders bytes): every section's raw data lies outside.
Bytes HeadersOf(Bytes image);
