/*
 * Shows one reference view at a time in a list-view control laid over the parent window. The
 * constructor makes the control with no size and Fit stretches it over the parent's client area,
 * which has to be repeated whenever the parent changes size. Show throws away the old rows and
 * columns before it fills in the new ones, and columns_ carries the number of columns from one
 * call to the next.
 */
#include "tests/standin/x32dbg/reference_window.h"

#include <commctrl.h>

#include "tests/standin/x32dbg/x32_host.h"

namespace standin {

ReferenceWindow::ReferenceWindow(HWND parent) : parent_(parent) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  list_ = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 0, 0, parent, nullptr,
                          GetModuleHandleA(nullptr), nullptr);
  ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  Fit();
}

void ReferenceWindow::Fit() {
  RECT area = {};
  GetClientRect(parent_, &area);
  MoveWindow(list_, 0, 0, area.right, area.bottom, TRUE);
}

void ReferenceWindow::Show(const ReferenceView& view) {
  SetWindowTextA(parent_, ("x32dbg - References: " + view.title).c_str());
  ListView_DeleteAllItems(list_);
  // Deleting column 0 moves the others down, so index 0 is right each time. The loop leaves
  // columns_ at 0, where the numbering of the new columns starts.
  for (; columns_ > 0; --columns_) ListView_DeleteColumn(list_, 0);
  for (const std::string& title : view.columns) {
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<char*>(title.c_str());
    // The width goes by position: columns 0 and 1 get 70 pixels, column 2 gets 80, column 3 gets
    // 560, and further ones 70 again.
    column.cx = columns_ == 3 ? 560 : columns_ == 2 ? 80 : 70;
    SendMessageA(list_, LVM_INSERTCOLUMNA, columns_++, reinterpret_cast<LPARAM>(&column));
  }
  for (size_t row = 0; row < view.rows.size(); ++row) {
    for (size_t cell = 0; cell < view.rows[row].size(); ++cell) {
      LVITEMA item = {};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(row);
      item.iSubItem = static_cast<int>(cell);
      item.pszText = const_cast<char*>(view.rows[row][cell].c_str());
      // A row comes into being with its cell 0; the other cells are then set on that row, whose
      // index goes in wParam.
      SendMessageA(list_, cell == 0 ? LVM_INSERTITEMA : LVM_SETITEMTEXTA, cell == 0 ? 0 : row,
                   reinterpret_cast<LPARAM>(&item));
    }
  }
}

} // namespace standin
