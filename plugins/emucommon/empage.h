// Settings page of an emulation plug-in: one labelled entry per key of its options string.
// The module exports emu_DialogTemplate(index) with the page's template text; the dialog
// procedure fills the entries from the options buffer and writes the string back on OK.
#pragma once

#include <string>
#include <vector>

#include "tev/subsys.h"

struct EMPAGEFIELD {
  const char* label;
  const char* key;
  int maxLen;      // longest value accepted
  bool flag;       // 0 or 1 only: a check box
};

class EMPAGEOWNER {
public:
  virtual ~EMPAGEOWNER() = default;
  virtual const std::vector<EMPAGEFIELD>& PageFields() const = 0;
  virtual int PageId() const = 0;  // the emulation id that heads the options string
  char* pageBuffer = nullptr;      // the buffer the settings page edits
};

std::string emp_PageTemplate(int dialogId, const char* title, const std::vector<EMPAGEFIELD>& fields);
// The options string from field values ("0"/"1" for flags; an empty flag leaves its key out),
// or false with a reason.
bool emp_PageCompose(int id, const std::vector<EMPAGEFIELD>& fields, const std::vector<std::string>& values,
                     std::string& options, std::string& error);
SS_MRESULT emp_PageProc(SS_HWND page, uint32_t msg, SS_MPARAM mp1, SS_MPARAM mp2);
#define EMP_PAGE_LABEL 100
#define EMP_PAGE_ENTRY 200
