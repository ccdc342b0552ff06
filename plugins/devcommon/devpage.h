// Settings page of a device plug-in: one labelled entry per field of its option string. The
// module hands the page's template text to the host (dev_DialogTemplate) and the dialog
// procedure below fills the entries from the options buffer and writes them back on OK.
#pragma once

#include <string>
#include <vector>

#include "tev/subsys.h"

struct DVFIELD {
  std::string label;
  std::string key; // "" for the head of the option string (the target or the port line)
  bool flag = false; // "1" or "0": a check box
};

// Implemented by the device objects that have a page.
class DVPAGEOWNER {
public:
  virtual ~DVPAGEOWNER() {}
  virtual std::vector<DVFIELD> page_Fields() = 0;
  // Field values for an options string (in page_Fields order).
  virtual std::vector<std::string> page_Values(const char* options) = 0;
  // A new options string from field values; false with a reason when they do not make one.
  virtual bool page_Compose(const std::vector<std::string>& values, std::string& options, std::string& error) = 0;
  char* pageBuffer = nullptr; // the buffer dev_SettingsDlg was given
};

// Template text of the page (dialog id 2000 + index) for these fields.
std::string dv_PageTemplate(int dialogId, const char* title, const std::vector<DVFIELD>& fields);
// The page's dialog procedure; its user pointer is the device object.
SS_MRESULT dv_PageProc(SS_HWND page, uint32_t msg, SS_MPARAM mp1, SS_MPARAM mp2);
// Control ids: labels 100 + i, entries 200 + i.
#define DV_PAGE_LABEL 100
#define DV_PAGE_ENTRY 200
