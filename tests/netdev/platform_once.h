// The headless platform for the tests that need windows or device I/O, set up once per process.
#pragma once

void netdev_Platform();
