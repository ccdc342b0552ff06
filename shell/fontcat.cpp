// Fixed-pitch font catalogue: families from the platform, filtered by pitch, style and the
// /FI: and /FX: lists, each candidate size tried in the OEM and the ANSI character set.
#include "shell/fontcat.h"

#include "core/tevmain.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

bool ot_ListHasFace(const char* list, const char* face) {
  if (!list || !face) return false;
  const char* p = list;
  size_t n = std::strlen(face);
  while (*p) {
    const char* bar = std::strchr(p, '|');
    size_t len = bar ? (size_t)(bar - p) : std::strlen(p);
    if (len == n && strncasecmp(p, face, n) == 0) return true;
    if (!bar) break;
    p = bar + 1;
  }
  return false;
}

namespace {

struct CANDIDATE {
  std::string face; // as listed ("*" after a bold scalable face)
  LONG w, h;
  bool boldScalable;
};

bool ot_SizeOk(LONG w, LONG h) { return (w == 0 || w > 3) && h > 4; }

// A try fits when the platform chose the face asked for, at the candidate's size and in the
// asked character set. "Name (OEM)" also fits when "Name" was chosen.
bool ot_Fits(const char* face, const CANDIDATE& c, LONG weight, int charset) {
  OS_FONTPROBE p;
  if (!os_FontProbe(face, c.h, weight, charset, &p)) return false;
  bool sameFace = strcasecmp(p.face, face) == 0;
  size_t n = std::strlen(face);
  if (!sameFace && n > 6 && strcasecmp(face + n - 6, " (OEM)") == 0)
    sameFace = std::strlen(p.face) == n - 6 && strncasecmp(p.face, face, n - 6) == 0;
  return sameFace && p.width == c.w && p.height == c.h && p.charset == charset;
}

// Returns whether the candidate is accepted; fills in a measured size and the two fits.
bool ot_TryFont(CANDIDATE& c, LONG codePage, LONG* oemFit, LONG* ansiFit) {
  os_LogStdErr("TRYFONT(%s %dx%d)\n", c.face.c_str(), (int)c.w, (int)c.h);
  if (!ot_SizeOk(c.w, c.h)) {
    os_LogStdErr("  Rejected (size)\n");
    return false;
  }
  std::string face = c.face;
  if (c.boldScalable && !face.empty() && face.back() == '*') face.pop_back();
  LONG weight = c.boldScalable ? 700 : 400;
  if (c.w == 0) {
    OS_FONTPROBE p;
    if (!os_FontProbe(face.c_str(), c.h, weight, -1, &p)) return false;
    c.w = p.width;
    c.h = p.height;
    if (!ot_SizeOk(c.w, c.h) || c.w == 0) {
      os_LogStdErr("  Rejected (size)\n");
      return false;
    }
  }
  int ansi = (codePage == -1 || codePage == 437) ? 850 : (int)codePage;
  bool oem = ot_Fits(face.c_str(), c, weight, 437);
  bool an = ot_Fits(face.c_str(), c, weight, ansi);
  *oemFit = oem;
  *ansiFit = an;
  bool ok = codePage == -1 || (codePage == 437 ? oem : an);
  os_LogStdErr("  cp=%d              OEM:%s ANSI:%s => %s \n", (int)codePage, oem ? "OK" : "FAIL",
               an ? "OK" : "FAIL", ok ? "OK" : "FAIL");
  return ok;
}

} // namespace

LONG ot_QueryFixedFonts(OT_FONTENTRY* list, LONG capacity, HWND window, LONG codePage, BOOL bold) {
  (void)window; // fonts are the same for every window here
  if (!list || capacity < 1) return 0;
  std::memset(list, 0, sizeof(OT_FONTENTRY) * (size_t)capacity);
  LONG count = 0;
  std::vector<OS_FONTFAMILY> families;
  os_FontFamilies(codePage == -1 ? -1 : (int)codePage, families);
  for (const OS_FONTFAMILY& fam : families) {
    if (count >= capacity - 1) break;
    if (!(fam.raster || fam.scalable) || !fam.fixedPitch || fam.italic || fam.underline ||
        fam.weight >= 401 || fam.name[0] == '@')
      continue;
    if (Main.fontInclude[0] && !ot_ListHasFace(Main.fontInclude, fam.name)) {
      os_LogStdErr("  Rejected in/exclude (i=%d)\n", 0);
      continue;
    }
    if (Main.fontExclude[0] && ot_ListHasFace(Main.fontExclude, fam.name)) {
      os_LogStdErr("  Rejected in/exclude (i=%d)\n", 1);
      continue;
    }
    std::vector<CANDIDATE> cands;
    if (fam.raster) {
      std::vector<OS_FONTSIZE> sizes;
      os_FontRasterSizes(fam.name, sizes);
      for (const OS_FONTSIZE& s : sizes)
        if (s.width <= s.height) cands.push_back(CANDIDATE{fam.name, s.width, s.height, false});
    } else {
      for (LONG h = 12; h <= 34; h++)
        cands.push_back(CANDIDATE{std::string(fam.name) + (bold ? "*" : ""), 0, h, bold != 0});
    }
    // successive heights of a scalable face can measure the same: only the first is kept
    LONG lastHeight = -1;
    for (CANDIDATE& c : cands) {
      if (count >= capacity - 1) break;
      LONG oem = 0, ansi = 0;
      if (!ot_TryFont(c, codePage, &oem, &ansi)) continue;
      if (fam.scalable && c.h == lastHeight) continue;
      OT_FONTENTRY& e = list[count];
      std::snprintf(e.face, sizeof e.face, "%s", c.face.c_str());
      e.cellw = c.w;
      e.cellh = c.h;
      e.oemFit = oem;
      e.ansiFit = ansi;
      os_LogStdErr("  added %s %dx%d as %d\n", e.face, (int)e.cellw, (int)e.cellh, (int)count);
      lastHeight = c.h;
      count++;
    }
  }
  os_LogStdErr("ot_QueryFixedFonts numfonts= %d, maxfonts= %d, cp= %d\n", (int)count, (int)capacity,
               (int)codePage);
  os_AssertMsg(count < capacity, "efp.numfonts < maxfonts", __FILE__, __LINE__, 0);
  return count;
}
