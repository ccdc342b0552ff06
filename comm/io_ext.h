// Inside device I/O: shared helpers of its files and the services of other modules it calls.
// Those services are weak references: a module that is not part of this build leaves its
// pointer null and device I/O goes on without it (no translation, no hook, no event script).
#pragma once

#include "comm/io.h"
#include "core/tevmain.h"

#define IO_WEAK __attribute__((weak))

int trans_Translate(char direction, int character) IO_WEAK;      // -1: not a direction
int hook_Call(int32_t number, int32_t* result, int32_t argc, intptr_t a1, intptr_t a2, intptr_t a3) IO_WEAK; // core/hooks.h
int rx_RunSync(const char* file, const char* arguments) IO_WEAK; // the REXX event script
void rx_ReceiveChar(int c, int inSequence) IO_WEAK;             // receive buffer, waits, auto-replies
int snip_Detect(int c) IO_WEAK;                                  // link detection
int term_ProcessEvent(ULONG event, BYTE parameter, void* pointer) IO_WEAK;
void st_SetLamp(int n, int on, int force) IO_WEAK;               // 2 receive, 3 transmit
void st_ShowLamps(int force) IO_WEAK;
int em_ScanSequence(uint32_t* state, int ch, int process) IO_WEAK;
int em_QueryId() IO_WEAK;
void em_StringOutA(const char* text, int length) IO_WEAK;
void vio_QuerySize(LONG* width, LONG* height) IO_WEAK;
void vio_SetAttr(LONG n) IO_WEAK;

void io_Touch();                        // records the time of the last device activity
void io_EventScript(const char* text);  // DEVOPEN/DEVCLOSE to the REXX event script
void io_Lamp(int n, int on);
void io_ShowLamps();
