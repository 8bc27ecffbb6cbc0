// Resource and control numbers shared by the resource script and the code.
#pragma once

#define IDD_SCAN 101

#define IDC_PROGRESS 1000
#define IDC_DLLNAME 1001
#define IDC_SEARCHHOOK 1002
#define IDC_SCANALL 1003
#define IDC_XOR 1005
#define IDC_STATUS 1006
#define IDC_VIEWLOG 1007
#define IDC_RESTORE 1008
