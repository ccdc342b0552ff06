// The launcher: calls TevMain with the process's arguments and returns its exit code.
#include "core/tevmain.h"

int main(int argc, char** argv) {
  return TevMain(argc, argv, 0, nullptr);
}
