// The generic key line reader and writer over option tables: one row as a file line, one
// line into a row's storage, whole tables to and from open text files.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "platform/vplat.h"
#include "settings/opts.h"

// Stored form of line breaks inside string values, so a value never spans lines.
#define OPTS_LF_CODE '\xfb'
#define OPTS_CR_CODE '\xfe'

static int CaseCompareN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    int ca = tolower((unsigned char)a[i]), cb = tolower((unsigned char)b[i]);
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
  return 0;
}
static int CaseCompare(const char* a, const char* b) { return CaseCompareN(a, b, SIZE_MAX); }

static void ResolveTable(const OPTENTRY*& table, int& rows) {
  if (!table || rows <= 0) {
    table = optlist;
    rows = OPTLIST_ROWS;
  }
}

static void EncodeLineBreaks(char* s) {
  for (; *s; s++) {
    if (*s == '\n') *s = OPTS_LF_CODE;
    else if (*s == '\r') *s = OPTS_CR_CODE;
  }
}

// Leading decimal number (sign allowed), 0 when none; clamped to the int32 range.
static int32_t LeadingNumber(const char* s) {
  while (*s == ' ' || *s == '\t') s++;
  char* end = nullptr;
  long long v = strtoll(s, &end, 10);
  if (end == s) return 0;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (int32_t)v;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = (char)tolower((unsigned char)c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Quoted value -> field of size len: cut to len - 1 characters, the rest of the field cleared.
static bool StoreQuoted(const char* value, char* field, int32_t len, bool decode) {
  size_t n = strlen(value);
  if (n < 2 || value[0] != '"' || value[n - 1] != '"' || len <= 0) return false;
  n -= 2;
  if (n > (size_t)len - 1) n = (size_t)len - 1;
  memset(field, 0, (size_t)len);
  memcpy(field, value + 1, n);
  if (decode) {
    for (size_t i = 0; i < n; i++) {
      if (field[i] == OPTS_LF_CODE) field[i] = '\n';
      else if (field[i] == OPTS_CR_CODE) field[i] = '\r';
    }
  }
  return true;
}

static void ReportUnknown(const char* key) {
  char text[1200];
  snprintf(text, sizeof text, "Ignoring unknown option %s", key);
  os_LogStdErr("%s\n", text);
  if (!os_IsUnattended()) os_MessageBox(nullptr, text, OS_MB_WARNING);
}

int opts_ParseLine(const char* input, const OPTENTRY* table, int rows, bool report) {
  ResolveTable(table, rows);
  if (!input) return 1;
  char line[1024];
  snprintf(line, sizeof line, "%s", input);

  char* eq = strchr(line, '=');
  if (!eq) return 1;
  *eq = 0;
  char* key = line;
  while (isspace((unsigned char)*key)) key++;
  char* kend = key + strlen(key);
  while (kend > key && isspace((unsigned char)kend[-1])) *--kend = 0;
  for (char* p = key; *p; p++) *p = (char)tolower((unsigned char)*p);
  if (!*key) return 1;
  char* value = eq + 1;
  while (isspace((unsigned char)*value)) value++;

  const OPTENTRY* row = nullptr;
  for (int i = 0; i < rows && !row; i++) {
    const OPTENTRY& r = table[i];
    if (r.type == OPT_SECTION || !r.name) continue;
    if (tolower((unsigned char)r.name[0]) != key[0]) continue;
    size_t n = strlen(r.name);
    if (r.type == OPT_ARRAY) {
      if (CaseCompareN(key, r.name, n) == 0) row = &r;
    } else if (CaseCompare(key, r.name) == 0) {
      row = &r;
    }
  }
  if (!row) {
    if (report) ReportUnknown(key);
    return 1;
  }

  switch (row->type) {
  case OPT_STRING:
    return StoreQuoted(value, (char*)row->var, row->len, true) ? 0 : 1;
  case OPT_ARRAY: {
    const char* hash = strchr(key, '#');
    if (!hash || !isdigit((unsigned char)hash[1])) return 1;
    long index = 0;
    for (const char* p = hash + 1; isdigit((unsigned char)*p); p++) {
      index = index * 10 + (*p - '0');
      if (index >= row->Max) return 1;
    }
    if (index >= row->Max) return 1;
    char* element = (char*)row->var + (size_t)index * (size_t)row->len;
    return StoreQuoted(value, element, row->len, false) ? 0 : 1;
  }
  case OPT_FLAG: {
    for (char* p = value; *p; p++) *p = (char)tolower((unsigned char)*p);
    int32_t v;
    if (strcmp(value, "yes") == 0) v = 1;
    else if (strcmp(value, "no") == 0) v = 0;
    else if (strcmp(value, "maybe") == 0) v = 2;
    else v = LeadingNumber(value);
    *(int32_t*)row->var = v;
    return 0;
  }
  case OPT_NUMBER:
    *(int32_t*)row->var = LeadingNumber(value);
    return 0;
  case OPT_HEX: {
    if (value[0] != 'x' && value[0] != 'X') return 1;
    if (value[1] != '\'') return 1;
    unsigned char* field = (unsigned char*)row->var;
    const char* p = value + 2;
    // Digit pairs beyond the field's size are not stored.
    for (int32_t i = 0; i < row->len; i++) {
      int hi = HexDigit(p[0]);
      if (hi < 0) break;
      int lo = HexDigit(p[1]);
      if (lo < 0) break;
      field[i] = (unsigned char)(hi * 16 + lo);
      p += 2;
    }
    return 1;
  }
  default: // obsolete
    return 1;
  }
}

void opts_FormatOption(int index, char* out, const OPTENTRY* table) {
  int rows = table ? INT_MAX : OPTLIST_ROWS;
  ResolveTable(table, rows);
  out[0] = 0;
  if (index < 0 || index >= rows) return;
  const OPTENTRY& r = table[index];
  switch (r.type) {
  case OPT_STRING: {
    // The field may lack its NUL only if a caller wrote past len - 1; never read beyond it.
    const char* s = (const char*)r.var;
    int n = (int)strnlen(s, (size_t)r.len);
    snprintf(out, OPTS_FORMATMAX, "%s=\"%.*s\"", r.name, n, s);
    EncodeLineBreaks(out);
    break;
  }
  case OPT_FLAG: {
    int32_t v = *(const int32_t*)r.var;
    if (v == 0) snprintf(out, OPTS_FORMATMAX, "%s=no", r.name);
    else if (v == 1) snprintf(out, OPTS_FORMATMAX, "%s=yes", r.name);
    else if (v == 2) snprintf(out, OPTS_FORMATMAX, "%s=maybe", r.name);
    else snprintf(out, OPTS_FORMATMAX, "%s=%d", r.name, (int)v);
    break;
  }
  case OPT_NUMBER:
    snprintf(out, OPTS_FORMATMAX, "%s=%d", r.name, (int)*(const int32_t*)r.var);
    break;
  case OPT_HEX:
  case OPT_OBSOLETE: {
    int n = snprintf(out, OPTS_FORMATMAX, "%s=x'", r.name);
    const unsigned char* b = (const unsigned char*)r.var;
    int32_t len = r.type == OPT_HEX ? r.len : 0;
    for (int32_t i = 0; i < len && n + 3 < OPTS_FORMATMAX; i++)
      n += snprintf(out + n, (size_t)(OPTS_FORMATMAX - n), "%02x", b[i]);
    if (n + 1 < OPTS_FORMATMAX) {
      out[n++] = '\'';
      out[n] = 0;
    }
    break;
  }
  default: // arrays and sections have no single line
    break;
  }
}

void opts_WriteTable(FILE* f, const OPTENTRY* table, int rows) {
  ResolveTable(table, rows);
  char line[OPTS_FORMATMAX];
  for (int i = 0; i < rows; i++) {
    const OPTENTRY& r = table[i];
    if (r.type == OPT_SECTION) {
      fprintf(f, "\n[%s]\n", r.name);
    } else if (r.type == OPT_OBSOLETE) {
      continue;
    } else if (r.type == OPT_ARRAY) {
      for (int j = 0; j < r.Max; j++) {
        const char* e = (const char*)r.var + (size_t)j * (size_t)r.len;
        int n = (int)strnlen(e, (size_t)r.len);
        // A raw line break inside an element would split the line in two and let the rest
        // be read as a key of its own; it is stored in the string form instead.
        char buf[OPTS_FORMATMAX];
        snprintf(buf, sizeof buf, "%.*s", n, e);
        EncodeLineBreaks(buf);
        fprintf(f, "%s#%02d=\"%s\"\n", r.name, j, buf);
      }
    } else {
      opts_FormatOption(i, line, table);
      if (line[0]) fprintf(f, "%s\n", line);
    }
  }
  fputs("\n\n", f);
}

// One line of at most OPTS_LINEMAX characters without its line break; the rest of a longer
// line is dropped so that it cannot be taken for a line of its own. false at the end.
bool opts_GetLine(FILE* f, char* buf, size_t size) {
  size_t n = 0;
  int c;
  bool any = false;
  while ((c = fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (n + 1 < size && n < OPTS_LINEMAX) buf[n++] = (char)c;
  }
  if (!any) return false;
  if (n > 0 && buf[n - 1] == '\r') n--; // files written with CR LF line ends
  buf[n] = 0;
  return true;
}

void opts_ReadLines(FILE* f, const OPTENTRY* table, int rows, bool report) {
  ResolveTable(table, rows);
  char line[OPTS_LINEMAX + 1];
  while (opts_GetLine(f, line, sizeof line)) {
    if (line[0] == 0 || line[0] == '[') continue;
    opts_ParseLine(line, table, rows, report);
  }
}

void opts_QueryOption(const char* key, char* out, size_t size) {
  if (!out || size == 0) return;
  snprintf(out, size, "%s=<NOT FOUND>", key ? key : "");
  if (!key) return;
  char line[OPTS_FORMATMAX];
  for (int i = 0; i < OPTLIST_ROWS; i++) {
    const OPTENTRY& r = optlist[i];
    if (r.type == OPT_SECTION) continue;
    size_t n = strlen(r.name);
    if (r.type == OPT_ARRAY) {
      if (CaseCompareN(key, r.name, n) != 0) continue;
      const char* hash = strchr(key, '#');
      if (!hash || !isdigit((unsigned char)hash[1])) return;
      long index = 0;
      for (const char* p = hash + 1; isdigit((unsigned char)*p); p++) {
        index = index * 10 + (*p - '0');
        if (index >= r.Max) return;
      }
      const char* e = (const char*)r.var + (size_t)index * (size_t)r.len;
      snprintf(out, size, "%s#%02ld=\"%.*s\"\n", r.name, index, (int)strnlen(e, (size_t)r.len), e);
      return;
    }
    if (CaseCompare(key, r.name) == 0) {
      opts_FormatOption(i, line, optlist);
      snprintf(out, size, "%s", line);
      return;
    }
  }
}

int opts_CompareVersion(const char* version, const char* with) {
  return strncmp(version, with, 4);
}
