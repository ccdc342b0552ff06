// Shared ground of the device I/O tests: a headless platform with a client window whose
// message 1030 runs the data-available handler, a home directory holding just the plug-ins a
// test names, and a recorder of the batches handed to event 8010.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comm/io.h"
#include "comm/subsys.h"
#include "comm/trace.h"
#include "core/tevmain.h"
#include "tev/opts.h"
#include "tev/progopts.h"

// A fresh home directory with links to the named modules (test plug-ins or real ones).
std::string comm_MakeHome(const std::vector<std::string>& modules);
// A fresh empty directory.
std::string comm_TempDir(const char* tag);

// Batches received through event 8010, as byte strings (cells above 255 as "<m%d>").
extern std::vector<std::string> comm_Batches;
extern std::vector<ULONG> comm_Events;
// Messages 1030 handled so far, the one each batch came in, and what runs after each batch.
extern int comm_DataAvailCalls;
extern std::vector<int> comm_BatchCall;
extern std::function<void()> comm_OnBatch;
// In order: "b" for each batch, "m" for each message COMM_MSG_NOTE the client window handled.
#define COMM_MSG_NOTE 0x7F01
extern std::vector<std::string> comm_Notes;
std::string comm_AllText();
// Runs the message loop until pred holds or ms passed; true when it held.
bool comm_PumpUntil(const std::function<bool()>& pred, int ms = 5000);
// Waits (without handling messages, so nothing drains the pipe) until pred holds.
bool comm_WaitFor(const std::function<bool()>& pred, int ms = 5000);
// Texts the event script got (DEVOPEN/DEVCLOSE).
extern std::vector<std::string> comm_Scripts;

// Session options the receive path reads, set to plain values.
void comm_ResetOpts();

// Subsystem table, pipe and a home with the given modules; everything undone afterwards.
class CommTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  void UseHome(const std::vector<std::string>& modules);
  // dev_Control of the open device, reply as text.
  std::string Control(const std::string& command);
  std::string savedCwd_;
};
