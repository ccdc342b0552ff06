// dde: the remote-control server. Other programs of the same user hold a conversation with this
// instance over the local bus (platform/os_bus.h, wire format tev/ddewire.h): initiate with the
// application "TEV" or "TEV<n>" and a topic, execute commands of the command table, request
// results, wait for host output, terminate. One conversation at a time; while it is open it
// counts as a running script of kind 3.
#pragma once

// Opens this instance's bus socket "tev-dde.<instance + 1>". 0 on success, else an errno value.
int dde_Init(int instance);
void dde_Cleanup();
// Once a second (main thread): an idle conversation ends after DDE_IDLE_SECONDS.
void dde_Tick();
// Cancels a pending wait of the conversation (the cancel command of script kind 3).
void dde_CancelWait();
// Whether a conversation is open.
bool dde_Active();

#define DDE_IDLE_SECONDS 600
