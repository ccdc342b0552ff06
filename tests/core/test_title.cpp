// The window title: template placeholders and the fixed form.
#include "core/tevmain.h"
#include "core/title.h"
#include "tev/progopts.h"
#include "settings/opts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
struct TitleCase {
  const char* tmpl;
  const char* want;
};

TEST(Title, TemplatePlaceholders) {
  Main.workDir = "/home/u/tev";
  // Counted from zero: instance 2 appears as #3 in the title.
  Main.instance = 2;
  // The custom title itself contains a placeholder. %HOST% is empty here, so a second scan would
  // give " custom" instead of the full text.
  snprintf(Main.title, sizeof Main.title, "%s", "%HOST% custom");
  opts_SetCurrentName("/home/u/tev/Options/Standard.tev");
  const TitleCase cases[] = {
      {"%TEVORHOST% %OPTIONS%", "TEV/Pro 4.15 [Options/Standard.tev]"},
      {"#%INSTANCE% v%VERSION%", "#3 v4.15"},
      {"[%HOST%|%HOST%]%CONNECTEDTOHOST%", "[|]"},
      // a value is never scanned again for the placeholder it replaced
      {"%CUSTOMTITLE%", "%HOST% custom"},
  };
  for (const auto& c : cases) {
    // Going through "%s" keeps the template's percent signs from being read as conversions.
    snprintf(ProgOpts.WindowTitle, sizeof ProgOpts.WindowTitle, "%s", c.tmpl);
    EXPECT_STREQ(msc_BuildTitle(false).c_str(), c.want) << c.tmpl;
  }
  // A profile outside workDir keeps its full path, whereas one below it loses that prefix.
  opts_SetCurrentName("/elsewhere/my.tev");
  // Here the template is the format string itself, so each %% yields a single percent sign.
  snprintf(ProgOpts.WindowTitle, sizeof ProgOpts.WindowTitle, "%%OPTIONS%%");
  EXPECT_STREQ(msc_BuildTitle(false).c_str(), "[/elsewhere/my.tev]");
}

TEST(Title, FixedFormWithoutTemplate) {
  // An empty template selects the fixed form.
  ProgOpts.WindowTitle[0] = 0;
  Main.workDir = "/w";
  opts_SetCurrentName("/w/Options/Standard.tev");
  EXPECT_STREQ(msc_BuildTitle(false).c_str(), "TEV/Pro 4.15 [Options/Standard.tev]");
  opts_SetCurrentName("");
  EXPECT_STREQ(msc_BuildTitle(false).c_str(), "TEV/Pro 4.15 "); // ends with the space
}
} // namespace
