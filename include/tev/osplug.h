// The part of the platform a plug-in module may call besides its host record: logging, message
// boxes, the main-thread check and the services of a settings page. The references are weak: a
// module also loads into a host without them (a fuzz target, a bare test host), where each is
// null and the module does without. Everything else reaches the program through SSHOST.
#pragma once

#include "platform/vplat.h"

void os_LogStdErr(const char* format, ...) __attribute__((weak));
int os_MessageBox(HWND owner, const char* text, int kind) __attribute__((weak));
bool os_IsMainThread() __attribute__((weak));
void os_CoreLoop() __attribute__((weak));
bool os_MenuInsertItem(HMENU menu, int pos, ULONG id, const char* text) __attribute__((weak));
void os_SetDlgItemText(HWND dialog, ULONG id, const char* text) __attribute__((weak));
STRING os_QueryDlgItemText(HWND dialog, ULONG id) __attribute__((weak));
void os_SetDlgItemCheck(HWND dialog, ULONG id, int state) __attribute__((weak));
int os_QueryDlgItemCheck(HWND dialog, ULONG id) __attribute__((weak));
void os_SetWindowUser(HWND window, void* p) __attribute__((weak));
void* os_WindowUser(HWND window) __attribute__((weak));
MRESULT os_DefWindowProc(HWND window, ULONG msg, MPARAM mp1, MPARAM mp2) __attribute__((weak));
