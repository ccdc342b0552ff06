// Settings page of a transfer protocol: a check box for each option word and a labelled entry
// for each number of its options string. The module exports xfr_DialogTemplate(index) with the
// page's template text; the page procedure fills the controls from the options buffer and
// writes the string back on OK.
#pragma once

#include <string>
#include <vector>

#include "tev/subsys.h"

struct XPFIELD {
  const char* label;
  const char* key;
  bool flag;          // a word that is there or not; else KEY=number
  long min, max;      // range of a number
};

class XPAGEOWNER {
public:
  virtual ~XPAGEOWNER() = default;
  virtual const std::vector<XPFIELD>& PageFields() const = 0;
  virtual int PageId() const = 0; // the protocol id that heads the options string
  char* pageBuffer = nullptr;     // the buffer the page edits (SS_XFROPTS_MAX)
};

std::string xpage_Template(int dialogId, const char* title, const std::vector<XPFIELD>& fields);
// The options string for control values ("1"/"0" for flags, the entry text for numbers; an
// empty number is left out), or false with a reason. Words the page does not show are kept.
bool xpage_Compose(int id, const char* old, const std::vector<XPFIELD>& fields, const std::vector<std::string>& values,
                   std::string& options, std::string& error);
SS_MRESULT xpage_Proc(SS_HWND page, uint32_t msg, SS_MPARAM mp1, SS_MPARAM mp2);
#define XP_PAGE_LABEL 100
#define XP_PAGE_CONTROL 200
