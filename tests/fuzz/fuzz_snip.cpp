// Received bytes through the link detector, and the input as one word through the classifier.
#include <cstddef>
#include <cstdint>
#include <string>

#include "display/snip.h"
#include "tev/opts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Opts.ShowSnippets = 1;
  snip_Reset();
  for (size_t i = 0; i < size; i++) snip_Detect(data[i]);
  std::string word((const char*)data, size);
  snip_Classify(word, word);
  if (snip_List().size() > SNIP_MAXLIST) __builtin_trap();
  return 0;
}
