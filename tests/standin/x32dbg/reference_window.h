// The stand-in x32dbg's reference view on the screen: a list filling its main window, with the
// columns and rows the plug-in gave, as the real debugger shows a reference view in a tab.
#pragma once

#include <windows.h>

namespace standin {

struct ReferenceView;

class ReferenceWindow {
public:
  explicit ReferenceWindow(HWND parent);
  // The user-interface thread: shows view in place of what was shown.
  void Show(const ReferenceView& view);
  void Fit(); // to the main window's client area

private:
  HWND parent_;
  HWND list_;
  int columns_ = 0;
};

} // namespace standin
