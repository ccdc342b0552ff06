// A module that looks like a hook library but lacks the entry: loading must not call anything.
extern "C" __attribute__((visibility("default"))) int NotTheHookEntry() { return 0; }
