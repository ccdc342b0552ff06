// Command and event numbers. Menu command ids are event numbers: a menu item, an accelerator, a
// toolbar button, a script command and an internal request all name one of these, and
// term_ProcessEvent carries it out. CMD_* are commands the user can give (menu items, keys,
// buttons); EV_* are events only the program raises. One flat list in number order; a new
// number goes in at its place. The resource files (menus, dialogs) spell the same numbers.
#pragma once

#include <cstdint>

enum : uint32_t {
  EV_SHOWRECEIVED = 8010,        // received text into the emulation
  EV_SENDTYPED = 8015,           // bytes typed: byte = count, pointer = bytes (none: byte is the byte)
  EV_TIMER500 = 8020,            // every 500 ms
  EV_TIMER1000 = 8025,           // every second
  CMD_LOGTOFILE = 8030,          // Log to File (toggle; byte bit 7 = quiet)
  CMD_SETLOGFILENAME = 8045,     // Set Logfile Name
  CMD_DEFAULTLOGFILENAME = 8060, // Use Default Logfile Name
  CMD_DELETELOGFILES = 8078,     // Delete Logfiles
  CMD_SAVEPROFILE = 8080,        // Save
  CMD_SAVEPROFILEAS = 8081,      // Save As
  CMD_LOADPROFILE = 8085,        // Load Session Profile
  CMD_RESETPROFILE = 8090,       // Reset
  CMD_IOSTATUS = 8095,           // IO-STATUS
  EV_ONLINE = 8110,              // carrier came: phone cost tracking starts (byte 1: a dial began)
  EV_OFFLINE = 8115,             // carrier went: phone cost tracking stops
  EV_OFFLINENOCALL = 8120,       // offline, for a call that had no carrier
  CMD_STARTSCRIPT = 8125,        // Start REXX Script
  EV_WAITMATCHED = 8130,         // a "wait for" of the older script language matched
  EV_SCRIPTTIMER = 8135,         // the older script language's timer expired
  CMD_STOPSCRIPT = 8140,         // Stop Script
  CMD_EDITSCRIPT = 8141,         // Edit REXX Script
  CMD_ENCRYPTSCRIPT = 8142,      // Encrypt REXX Script
  EV_SCRIPTSTEP = 8145,          // the 500 ms statement step of the older script language
  CMD_EDITOR = 8155,             // Editor
  EV_SESSIONTIMER = 8185,        // session timer (pointer "hh:mm:ss", none: asked)
  CMD_LOCKFKEYS = 8190,          // lock function keys
  CMD_UNLOCKFKEYS = 8195,        // unlock function keys
  CMD_CALLNEXT = 8200,           // Call Next in Queue
  CMD_SCROLLBACKWINDOW = 8210,   // Scroll Back as Window
  CMD_COMMANDSHELL = 8215,       // Command Shell
  CMD_EXTERNALXFER = 8225,       // external transfer command
  CMD_EXTERNALDOSXFER = 8228,    // external transfer command (DOS)
  CMD_EDITPROFILE = 8230,        // Edit Session Profile (the whole dialog)
  CMD_PAGEDEVICE = 8235,         // option page: device
  CMD_PAGETERMINAL = 8240,       // option page: terminal
  CMD_PAGEMODEM = 8245,          // option page: modem
  CMD_PAGETRANSFER = 8250,       // option page: transfer
  CMD_PAGEEMULATION = 8255,      // option page: emulation
  CMD_PROGRAMSETTINGS = 8260,    // Program Settings
  CMD_PAGEFKEYS = 8270,          // option page: function keys
  CMD_PAGECOLOURS = 8280,        // option page: colours
  CMD_PAGEFONTS = 8281,          // option page: fonts
  CMD_PAGELOGGING = 8285,        // option page: logging
  CMD_PAGEAUTOMACROS = 8286,     // option page: automacros
  CMD_SHOWMENU = 8290,           // window element: menu (toggle)
  CMD_SHOWTOOLBAR = 8291,        // window element: toolbar (toggle)
  CMD_SHOWUSERBAR = 8292,        // window element: user buttons (toggle)
  CMD_SHOWCHAT = 8293,           // window element: local typing (toggle)
  CMD_SHOWSTATUSLINE = 8294,     // window element: status bar (toggle)
  CMD_SHOWSCROLLBAR = 8295,      // window element: scroll bar (toggle)
  CMD_HELPCONTENTS = 8301,       // help contents
  CMD_PRODUCTINFO = 8330,        // product information (with Alt: the game)
  CMD_MARK = 8350,               // Mark
  CMD_COPYWINDOW = 8352,         // Copy Window
  CMD_PASTE = 8355,              // Paste
  CMD_PASTENOBREAKS = 8360,      // Paste (no line breaks)
  CMD_PASTEQUOTED = 8365,        // Paste Quoted
  CMD_PASTECISQUOTED = 8367,     // Paste CIS-Quoted
  CMD_EDITCLIPBOARD = 8370,      // Edit Clipboard
  CMD_PRINTCLIPBOARD = 8375,     // Print Clipboard
  CMD_HOSTDIRECTORY = 8380,      // Host Directory
  CMD_QUICKCONNECT = 8381,       // Quick Connection (pointer: a device!address string)
  CMD_DISCONNECT = 8382,         // Disconnect (pointer -1: without asking)
  CMD_CAPTURECLEAR = 8390,       // stream capture: clear
  CMD_CAPTURELOAD = 8391,        // stream capture: load
  CMD_CAPTURESAVE = 8392,        // stream capture: save
  CMD_CAPTUREEDIT = 8393,        // stream capture: edit
  CMD_CAPTUREPRINT = 8394,       // stream capture: print
  CMD_CAPTURESHOW = 8395,        // stream capture: show
  CMD_CLEARSCREEN = 8410,        // Clear Screen
  CMD_INITDEVICE = 8415,         // Initialize Device
  CMD_NEWWINDOW = 8420,          // New Window
  EV_ENDPROGRAM = 8425,          // End Program
  CMD_KEYMAP = 8430,             // Key Map
  CMD_LOADKEYMAP = 8431,         // load key map (pointer: file)
  CMD_TOOLBARSETUP = 8435,       // Toolbar Setup
  CMD_EDITPHONECOST = 8440,      // Edit Phone Cost
  CMD_EDITTRANSLATION = 8441,    // Edit Translation Profiles
  CMD_PAGEBUTTONS = 8442,        // option page: buttons
  EV_STANDBY = 8445,             // standby: byte 1 minimised, 0 restored
  CMD_ACCEPTCALLS = 8450,        // Accept Connections (toggle)
  CMD_ANSWERON = 8451,           // answering on
  CMD_ANSWEROFF = 8452,          // answering off
  CMD_LOGTOPRINTER = 8455,       // Log to Printer (toggle)
  CMD_PRINTERLOGON = 8456,       // printer logging on
  CMD_PRINTERLOGOFF = 8457,      // printer logging off
  EV_USERBUTTON = 8460,          // user button: byte = slot
  EV_FUNCTIONKEY = 8465,         // function key: byte = key
  EV_AUTOREPLY = 8467,           // auto-reply: byte = entry
  CMD_RECORDSCRIPT = 8470,       // Record REXX Script
  CMD_STOPRECORDING = 8471,      // Stop Recording
  CMD_STOPAUTOLOGIN = 8475,      // Stop AutoLogin
  CMD_IEMSISETTINGS = 8477,      // IEMSI settings
  CMD_SNIPPETS = 8478,           // Snippets (toggle)
  CMD_SPLITCHAT = 8479,          // Split Chat (toggle)
  EV_ACTIONTEXT = 8480,          // action text in the pointer
  CMD_PRINTSCREEN = 8482,        // Print Screen
  CMD_SAVESCREEN = 8484,         // Save Screen
  CMD_SCROLLTOEDITOR = 8486,     // scroll buffer to editor
  CMD_SCROLLFIND = 8487,         // find in scroll buffer
  CMD_SCROLLBACK = 8488,         // scroll back (byte = lines, 0 means 12)
  CMD_SCROLLCLEAR = 8489,        // clear scroll buffer
  CMD_RESERVED = 8498,           // bound to a key, does nothing
  CMD_SENDBREAK = 8499,          // Send Break
  CMD_DEVMENU_FIRST = 8500,      // device menu items 8500..8507
  CMD_DEVMENU_LAST = 8507,
  CMD_SENDBINARY = 8516,         // Send Binary File
  CMD_SENDTEXT = 8517,           // Send Textfile
  CMD_UPLOAD = 8518,             // Upload
  CMD_DOWNLOAD = 8519,           // Download
  CMD_XFRMENU_FIRST = 8520,      // transfer menu items 8520..8527
  CMD_XFRMENU_LAST = 8527,
  EV_HOSTDIRITEM = 8600,         // host directory menu item (pointer: its id)
  CMD_HOSTDIRMENU_FIRST = 8601,  // host directory menu items 8601..8699, carried out as 8600
  CMD_HOSTDIRMENU_LAST = 8699,
};
