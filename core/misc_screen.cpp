// Screen save and the printer service. The visible screen (or the scrollback view laid over
// it) goes row by row as UTF-8 text, trailing blanks removed, to the printer or is appended to
// the file of the program setting SaveScrFile under a heading with date, time and the host.
#include "core/misc.h"

#include "core/term.h"
#include "core/tevmain.h"
#include "core/title.h"
#include "display/emu.h"
#include "display/scroll.h"
#include "tev/opts.h"
#include "tev/progopts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
struct SINK {
  FILE* file = nullptr;
  HPRINTER printer = nullptr;
  bool failed = false;
  void Put(const char* s, size_t n) {
    if (file) {
      if (fwrite(s, 1, n, file) != n) failed = true;
    } else if (printer) {
      if (os_PrinterWrite(printer, s, n) != 0) failed = true;
    }
  }
  void Put(const std::string& s) { Put(s.data(), s.size()); }
};
} // namespace

void msc_StripTrailing(char* text) {
  if (!text) return;
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) text[--n] = 0;
}

STRING msc_PrinterPort() {
  std::string p = ProgOpts.Printer;
  return STRING(p.substr(0, p.find('|')));
}

ULONG msc_PrinterOptions() {
  ULONG high = (ULONG)ProgOpts.PrinterFontsize & 0x7FFF;
  if (ProgOpts.PrinterOrientation) high |= 0x8000;
  return (high << 16) | ((ULONG)Opts.CodePage & 0xFFFF);
}

HPRINTER msc_PrinterOpen(const char* title) {
  HPRINTER p = nullptr;
  os_LogStdErr("msc_PrinterOpen %s options= %08X\n", ProgOpts.Printer, (unsigned)msc_PrinterOptions());
  if (os_PrinterOpen(&p, ProgOpts.Printer, title ? title : "TEV") != 0 || !p) {
    STRING t;
    t.Printf(os_GetText(9275), msc_PrinterPort().c_str());
    os_MessageBox(Main.hwndMainWin, t, OS_MB_ERROR);
    return nullptr;
  }
  os_PrinterSetOptions(p, msc_PrinterOptions());
  if (!Main.noPrintNotify) {
    STRING t;
    t.Printf(os_GetText(9276), msc_PrinterPort().c_str());
    term_Notice(t, 0);
  }
  return p;
}

int msc_SaveScreen(const char* target) {
  bool toPrinter = target && strcmp(target, "$PRINTER") == 0;
  bool toFile = target && strcmp(target, "$FILE") == 0;
  if (!toPrinter && !toFile) {
    os_MessageBox(Main.hwndMainWin, "Internal: msc_SaveScreen", OS_MB_ERROR);
    return -1;
  }
  LONG cols = 0, rows = 0;
  em_QueryScreenSize(&cols, &rows);
  if (cols <= 0) cols = Opts.WinWidth;
  if (rows <= 0) rows = Opts.WinHeight;
  // rows are read as UTF-8 from each cell's code page: the file is for people to read
  std::vector<char> line((size_t)(cols > 0 ? cols : 1) * 4 + 2);
  SINK out;
  FILENAME file(Main.workDir, ProgOpts.SaveScrFile);
  if (toPrinter) {
    out.printer = msc_PrinterOpen(nullptr);
    if (!out.printer) return -1;
    os_PrinterSetOptions(out.printer, (msc_PrinterOptions() & 0xFFFF0000u) | OS_CP_UTF8);
  } else {
    out.file = fopen(file, "a");
    if (!out.file) {
      os_FileError(file, errno);
      return -1;
    }
    msc_UpdateDateTime(1);
    std::string head = "\n" + std::string(79, '-') + "\n  " + msc_Date.dateText + " " + msc_Date.timeText;
    STRING host = msc_QueryHostText();
    if (!host.IsEmpty()) {
      STRING c;
      c.Printf(os_GetText(9596), host.c_str());
      head += c.c_str();
    }
    head += "\n" + std::string(79, '-') + "\n\n";
    out.Put(head);
    STRING n;
    n.Printf(os_GetText(10262), file.c_str());
    term_Notice(n, 0);
  }
  bool fromView = Main.hwndScrollback != nullptr;
  for (LONG y = 0; y < rows; y++) {
    LONG count = cols;
    LONG got = fromView ? sb_ReadText(line.data(), &count, 0, y, OS_CP_UTF8)
                        : em_QueryString(line.data(), &count, 0, y, OS_CP_UTF8);
    if (got < 0) got = 0;
    if (got > cols * 4) got = cols * 4;
    line[(size_t)got] = 0;
    // a NUL cell would end the row early: show it as a blank
    for (LONG i = 0; i < got; i++)
      if (!line[(size_t)i]) line[(size_t)i] = ' ';
    msc_StripTrailing(line.data());
    out.Put(line.data(), strlen(line.data()));
    out.Put("\n", 1);
  }
  out.Put("\n\n", 2);
  int rc = 0;
  if (out.file) {
    if (fclose(out.file) != 0) out.failed = true;
    if (out.failed) os_FileError(file, errno ? errno : EIO);
  } else {
    if (os_PrinterClose(out.printer) != 0) out.failed = true;
  }
  if (out.failed) rc = -1;
  return rc;
}
