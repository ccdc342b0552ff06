// tap: the file access given to transfer plug-ins (host record slots 76..82). Each function
// wraps its standard stream function over the shared file-open service (os_fopen) and, while
// the session option StartTap is on, reports each file event to the picture-preview plug-in
// (tev/tapview.h), loaded on the first picture opened for writing.
#pragma once

#include <cstdio>
#include <cstddef>

FILE* tap_fopen(const char* name, const char* mode);
int tap_close(FILE* f);
int tap_fseek(FILE* f, long offset, int whence);
long tap_ftell(FILE* f);
size_t tap_fwrite(const void* p, size_t size, size_t n, FILE* f);
size_t tap_fread(void* p, size_t size, size_t n, FILE* f);
int tap_getc(FILE* f);
// Sends the stop event and unloads the preview module (shutdown; StartTap switched off).
void tap_Unload();
// Whether a name is a picture the preview is started for (".gif", ".jpg", ".jpeg", ".png").
bool tap_IsImage(const char* name);
// Test access: the preview entry in use, or none.
void* tap_QueryEntry();
