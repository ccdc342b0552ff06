// The headless platform, set up once per test process.
#include "platform_once.h"

#include <gtest/gtest.h>

#include "platform/vplat.h"

void netdev_Platform() {
  static bool done = false;
  if (done)
    return;
  static char arg0[] = "test_netdev";
  static char* argv[] = {arg0, nullptr};
  ASSERT_EQ(os_Initialize(nullptr, 1, argv), 0);
  os_SetUnattended(true); // message boxes are logged, never shown
  done = true;
}
