// A loaded module's file that the debuggee swapped on disk (--replace-file, --headers-only), with
// the folder it made for it: removed when this goes, so declare it before the debuggee starts.
#pragma once

#include <windows.h>

#include <string>

namespace standin {

struct SwappedFileRemover {
  std::string path;
  ~SwappedFileRemover() {
    if (path.empty()) return;
    DeleteFileA(path.c_str());
    DeleteFileA((path + ".loaded").c_str());
    RemoveDirectoryA(path.substr(0, path.find_last_of('\\')).c_str());
  }
};

} // namespace standin
