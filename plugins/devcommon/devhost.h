// The program's own services a device module calls when it runs inside the program: the weak
// references of tev/osplug.h (null in a host without them; the module then logs to stderr).
#pragma once

#include "tev/osplug.h"
