// dlg: the settings dialogs. The session profile notebook (every value row of the session
// option table on one of its pages), the program settings notebook and the product
// information window. Pages whose rows the option tables describe well enough are made from
// the tables (dlg_pagegen.cpp); the device, transfer, emulation, colour and font pages are
// laid out by hand around the plug-ins' own pages and the previews.
#pragma once

#include "platform/vplat.h"

// The session profile dialog opened at the page of event (CMD_EDITPROFILE: the first page).
// OK and Save apply the pages to Opts (1), Cancel leaves Opts as it was (0); Save and Save As
// also write the profile. The caller applies a changed Opts to the running session.
int dlg_SessionProfile(ULONG event);
// The program settings dialog: 1 when confirmed (ProgOpts changed and saved; the other
// instances are told to reload), 0 when cancelled or refused.
int dlg_ProgramSettings();
// The product information window.
void dlg_ProductInfo();

// Template ids of the session profile's pages, in notebook order, and of the program
// settings pages (for F1 each has its help topic).
extern const ULONG dlg_ProfilePages[];
extern const int dlg_ProfilePageCount;
extern const ULONG dlg_ProgramPages[];
extern const int dlg_ProgramPageCount;

// Control ids shared by both notebooks.
enum : ULONG {
  DLG_TABS = 100,      // the notebook
  DLG_SAVE = 3,        // Save (session profile)
  DLG_SAVEAS = 4,      // Save As (session profile)
  DLG_HELP = 5,        // Help: the current page's topic
};
