#include "log_test_support.h"

#include <windows.h>

#include <cstdio>
#include <fstream>

void TempFolderTest::SetUp() {
  char buffer[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryA(sizeof buffer, buffer), 0u);
  previous_ = buffer;
  char temp[MAX_PATH];
  ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
  // CreateDirectoryA fails on a name that exists, so a folder left by an earlier process with the
  // same id only costs one attempt. GetTempPathA's result ends in a backslash, hence none in the
  // format.
  for (unsigned attempt = 0; folder_.empty() && attempt < 1000; ++attempt) {
    snprintf(buffer, sizeof buffer, "%sdwlog-%lu-%u", temp, GetCurrentProcessId(), attempt);
    if (CreateDirectoryA(buffer, nullptr)) folder_ = buffer;
  }
  ASSERT_FALSE(folder_.empty());
  ASSERT_TRUE(SetCurrentDirectoryA(folder_.c_str()));
}

void TempFolderTest::TearDown() {
  // Comes first because the current directory cannot be removed.
  SetCurrentDirectoryA(previous_.c_str());
  // TearDown runs even when SetUp failed. With an empty folder_ the pattern below would be "\*",
  // and files in the root of the current drive would be deleted.
  if (folder_.empty()) return;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder_ + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    // The search also yields "." and "..", on which DeleteFileA just fails. Subfolders are not
    // removed, so a test that makes one must remove it itself.
    do DeleteFileA((folder_ + "\\" + found.cFileName).c_str());
    while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(folder_.c_str());
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void WriteFileText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

size_t CountFiles(const std::string& folder) {
  size_t count = 0;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  // Adds 1 for a file and 0 for a directory, which leaves out "." and "..".
  do count += (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  while (FindNextFileA(search, &found));
  FindClose(search);
  return count;
}
