// The window title template and its placeholders, replaced in a fixed order.
#include "core/title.h"
#include "comm/io.h"
#include "core/hooks.h"
#include "core/tevmain.h"
#include "tev/progopts.h"
#include "settings/opts.h"

#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {
// msc_SetTitleHost fills the first two fields and msc_SetTitleBar the last two. The host fields
// stay filled while there is no connection, since HostText decides whether they are shown.
struct TITLESTATE {
  STRING entryName;  // the connected host directory entry
  STRING called;     // the number or address called
  STRING last;       // the title last given to the window
  bool haveLast = false;
};
TITLESTATE Title;

std::string Cut127(std::string v) {
  if (v.size() > 127) v.resize(127);
  return v;
}

std::string HostText() {
  // Without a carrier the remembered names are ignored, so they need not be cleared on disconnect.
  if (io_QueryCarrier() <= 0) return "";
  std::string name = Title.entryName.c_str();
  if (name.empty() || name == "N/A") name = Title.called.c_str();
  return name;
}

std::string OptionsText() {
  char cur[OPTS_NAMEMAX];
  opts_CurrentName(cur, sizeof cur);
  if (!cur[0]) return "";
  std::string name = cur;
  std::string wd = Main.workDir.c_str();
  // The work directory is taken off without regard to case: with "/home/u" as work directory,
  // "/home/u/a.cfg" is shown as "[a.cfg]".
  if (!wd.empty() && name.size() >= wd.size() && strncasecmp(name.c_str(), wd.c_str(), wd.size()) == 0) {
    name = name.substr(wd.size());
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) name = name.substr(1);
  }
  return "[" + name + "]";
}

// Replaces every occurrence, going on after each inserted value.
void ReplaceAll(std::string& s, const char* key, const std::string& value) {
  size_t klen = strlen(key), pos = 0;
  while ((pos = s.find(key, pos)) != std::string::npos) {
    s.replace(pos, klen, value);
    // Stepping past the value keeps the loop finite when a value contains its own key, such as an
    // entry named "%HOST%".
    pos += value.size();
  }
}

std::string ComputerName() {
  char host[256];
  if (gethostname(host, sizeof host) != 0) return "<N/A>";
  // gethostname may leave a name that was cut short without a terminating zero.
  host[sizeof host - 1] = 0;
  return host;
}
} // namespace

void msc_SetTitleHost(const char* entryName, const char* called) {
  Title.entryName = entryName ? entryName : "";
  Title.called = called ? called : "";
}

// Makes the next msc_SetTitleBar set the window text even if the title is unchanged, which is
// needed when the last one was remembered before the window existed.
void msc_ResetTitle() { Title.haveLast = false; }

STRING msc_BuildTitle(bool minimised) {
  std::string host = Cut127(HostText());
  std::string base = TEV_PRODUCT " " TEV_VERSION;
  std::string tmpl;
  char hookText[256] = {0};
  int32_t answer = 0;
  // A text from the hook wins over the WindowTitle setting, but counts only with a nonzero answer.
  // While connected it gets a %HOST% prefix, which is filled in below like any other placeholder.
  if (hook_Call(HOOK_TITLE, &answer, 1, (intptr_t)hookText) && answer) {
    hookText[255] = 0;
    tmpl = host.empty() ? std::string(hookText) : std::string("%HOST% - ") + hookText;
  } else if (ProgOpts.WindowTitle[0]) {
    tmpl.assign(ProgOpts.WindowTitle, strnlen(ProgOpts.WindowTitle, sizeof ProgOpts.WindowTitle));
  }
  std::string options = Cut127(OptionsText());
  if (!tmpl.empty()) {
    os_LogStdErr("msc_SetTitleBar found custom title %s\n", tmpl.c_str());
    char connected[256] = "";
    if (!host.empty()) snprintf(connected, sizeof connected, os_GetText(9596), host.c_str());
    // The order shows in the result: a placeholder inside an inserted value is still replaced by
    // the later steps. Main.title goes in last, so placeholders in it stay as they are.
    ReplaceAll(tmpl, "%COMPUTERNAME%", Cut127(ComputerName()));
    ReplaceAll(tmpl, "%VERSION%", TEV_VERSION);
    ReplaceAll(tmpl, "%HOST%", host);
    ReplaceAll(tmpl, "%OPTIONS%", options);
    ReplaceAll(tmpl, "%TEVORHOST%", host.empty() ? base : host);
    ReplaceAll(tmpl, "%CONNECTEDTOHOST%", Cut127(connected));
    ReplaceAll(tmpl, "%INSTANCE%", std::to_string(Main.instance + 1));
    ReplaceAll(tmpl, "%CUSTOMTITLE%", Cut127(Main.title));
    os_LogStdErr("msc_SetTitleBar after Replace: %s\n", tmpl.c_str());
    return STRING(tmpl);
  }
  // A minimised window shows the host alone, or product and version when there is none.
  if (minimised && !host.empty()) return STRING(host);
  std::string t = base;
  if (!minimised) {
    if (!host.empty()) {
      char connected[256];
      snprintf(connected, sizeof connected, os_GetText(9596), host.c_str());
      t += connected;
    }
    t += " " + options;
  }
  return STRING(t);
}

void msc_SetTitleBar(const char* text) {
  os_LogStdErr("msc_SetTitleBar=%s\n", text ? text : "");
  STRING title;
  if (text) title = text;
  else {
    OS_SWP swp{};
    bool minimised = Main.hwndMainWin && os_QueryWinPos(Main.hwndMainWin, &swp) && (swp.flags & OS_SWP_MINIMIZE);
    title = msc_BuildTitle(minimised);
  }
  // An unchanged title is not sent to the window again.
  if (Title.haveLast && strcmp(Title.last, title) == 0) return;
  Title.last = title;
  Title.haveLast = true;
  if (Main.hwndMainWin) os_SetWindowText(Main.hwndMainWin, title);
}

STRING msc_QueryHostText() { return STRING(HostText()); }
