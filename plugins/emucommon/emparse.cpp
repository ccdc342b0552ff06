// Byte parser: a table-free state machine over ground, escape, control sequence and string
// states. Text runs are handed over whole, so the common case costs one scan per run.
#include "emparse.h"

#include <algorithm>
#include <cstring>

void EMPARSER::Reset() {
  state_ = GROUND;
  ninter_ = 0;
  strLen_ = 0;
  strTrunc_ = false;
}

void EMPARSER::StartCsi() {
  std::memset(&csi_, 0, sizeof(csi_));
  csi_.nargs = 1;
  csi_.args[0] = -1;
  argStarted_ = false;
  state_ = CSI_PARAM;
}

void EMPARSER::EndString() {
  if (!sink_->String(strKind_, str_, strLen_, strTrunc_)) sink_->Unhandled("string", strKind_);
  strLen_ = 0;
  strTrunc_ = false;
  state_ = GROUND;
}

// One byte inside a control sequence (after CSI).
void EMPARSER::CsiByte(int c) {
  if (state_ == CSI_PARAM) {
    if (c >= '0' && c <= '9') {
      if (csi_.nargs <= EMP_MAXARGS) {
        int& a = csi_.args[csi_.nargs - 1];
        a = (a < 0 ? 0 : a) * 10 + (c - '0');
        if (a > EMP_ARGMAX) a = EMP_ARGMAX;
      }
      argStarted_ = true;
      return;
    }
    if (c == ';' || c == ':') {
      if (csi_.nargs < EMP_MAXARGS) {
        csi_.args[csi_.nargs] = -1;
        csi_.sub[csi_.nargs] = (c == ':');
        csi_.nargs++;
      } else {
        csi_.nargs = EMP_MAXARGS + 1; // overflow: further parameters are dropped
      }
      argStarted_ = true;
      return;
    }
    if (c >= '<' && c <= '?') {
      if (!argStarted_ && csi_.leader == 0) {
        csi_.leader = c;
        return;
      }
      state_ = CSI_IGNORE;
      return;
    }
  }
  if (c >= 0x20 && c <= 0x2F) {
    if (state_ == CSI_IGNORE) return;
    if (csi_.ninter < EMP_MAXINTER) csi_.inter[csi_.ninter++] = (char)c;
    else state_ = CSI_IGNORE;
    if (state_ != CSI_IGNORE) state_ = CSI_INTER;
    return;
  }
  if (c >= 0x40 && c <= 0x7E) {
    if (state_ != CSI_IGNORE) {
      if (csi_.nargs > EMP_MAXARGS) csi_.nargs = EMP_MAXARGS;
      csi_.final = c;
      state_ = GROUND;
      if (!sink_->Csi(csi_)) sink_->Unhandled("csi", c);
    }
    state_ = GROUND;
    return;
  }
  // parameter bytes after intermediates, or anything else: the sequence is malformed
  state_ = CSI_IGNORE;
}

int EMPARSER::FeedCsi(const uint16_t* s, int n) {
  if (state_ != GROUND || vt52_) return 0;
  int nargs = 1, k = 0;
  for (;;) {
    // one parameter: its digits in a loop of their own, so that a branch per byte is only
    // taken at its end
    int v = 0;
    const int from = k;
    for (unsigned d; k < n && (d = (unsigned)s[k] - '0') <= 9; k++) v = std::min(v * 10 + (int)d, EMP_ARGMAX);
    if (k == from) v = -1;
    if (k >= n) return 0; // the rest is still to come
    const int c = s[k++];
    if (c == ';' || c == ':') {
      if (nargs < EMP_MAXARGS) {
        csi_.args[nargs - 1] = v;
        csi_.sub[nargs] = c == ':';
        nargs++;
        continue;
      }
      // as the byte loop takes them: parameters past the last one kept are dropped
      while (k < n && ((unsigned)s[k] - '0' <= 9 || s[k] == ';' || s[k] == ':')) k++;
      if (k >= n) return 0;
    } else {
      k--;
    }
    const int f = s[k];
    if (f < 0x40 || f > 0x7E) return 0; // a leader, an intermediate or a control: the byte loop's
    csi_.args[nargs - 1] = v;
    csi_.sub[0] = false;
    csi_.nargs = nargs;
    csi_.leader = 0;
    csi_.ninter = 0;
    csi_.final = f;
    if (!sink_->Csi(csi_)) sink_->Unhandled("csi", f);
    return k + 1;
  }
}

void EMPARSER::Feed(const uint16_t* s, int n) {
  int i = 0;
  while (i < n) {
    if (state_ == CSI_PARAM && csi_.nargs <= EMP_MAXARGS) {
      // the parameters, most of a control sequence's bytes, as CsiByte takes them; the
      // parameter being read is kept in a register and stored when it ends
      int* a = &csi_.args[csi_.nargs - 1];
      int v = *a;
      const int from = i;
      for (; i < n; i++) {
        unsigned d = (unsigned)s[i] - '0';
        if (d <= 9) {
          v = (v < 0 ? 0 : v) * 10 + (int)d;
          if (v > EMP_ARGMAX) v = EMP_ARGMAX;
        } else if (s[i] == ';' && csi_.nargs < EMP_MAXARGS) {
          *a = v;
          v = -1;
          csi_.sub[csi_.nargs] = false;
          a = &csi_.args[csi_.nargs++];
        } else {
          break;
        }
      }
      *a = v;
      if (i > from) argStarted_ = true;
      if (i >= n) break;
    }
    int c = s[i];
    if (c > 255) { // marker: not part of the character stream
      i++;
      continue;
    }
    if (state_ == GROUND) {
      // text run: everything that is neither a C0 control, DEL nor (with c1) a C1 control
      int j = i;
      while (j < n) {
        int d = s[j];
        if (d < 0x20 || d == 0x7F || d > 255 || (c1_ && d >= 0x80 && d <= 0x9F)) break;
        j++;
      }
      if (j > i) {
        if (!sink_->Text(s + i, j - i)) sink_->Unhandled("text", j - i);
        i = j;
        continue;
      }
    }
    i++;
    // controls that act in every state
    if (c == 0x18 || c == 0x1A) { // CAN, SUB cancel a sequence
      bool was = state_ != GROUND;
      Reset();
      if (!was || c == 0x1A) {
        if (!sink_->Control(c)) sink_->Unhandled("control", c);
      }
      continue;
    }
    if (c == 0x1B) {
      if (state_ == STR) {
        state_ = STR_ESC;
        continue;
      }
      if (state_ == STR_ESC) { // ESC ESC inside a string: the string ends, a new ESC starts
        EndString();
      }
      state_ = ESC;
      ninter_ = 0;
      continue;
    }
    if (c1_ && c >= 0x80 && c <= 0x9F && state_ != STR) {
      if (state_ == STR_ESC) EndString();
      Reset();
      switch (c) {
        case 0x9B: StartCsi(); break;
        case 0x9D: case 0x90: case 0x9F: case 0x9E: case 0x98:
          strKind_ = c == 0x9D ? ']' : c == 0x90 ? 'P' : c == 0x9F ? '_' : c == 0x9E ? '^' : 'X';
          state_ = STR;
          break;
        default:
          if (!sink_->Control(c)) sink_->Unhandled("control", c);
      }
      continue;
    }
    switch (state_) {
      case GROUND:
        if (c == 0x7F) break;
        if (!sink_->Control(c)) sink_->Unhandled("control", c);
        break;
      case ESC:
      case ESC_INTER:
        if (c < 0x20) { // controls inside an escape sequence are carried out
          if (!sink_->Control(c)) sink_->Unhandled("control", c);
          break;
        }
        if (c >= 0x20 && c <= 0x2F) {
          if (ninter_ < EMP_MAXINTER) inter_[ninter_++] = (char)c;
          state_ = ESC_INTER;
          break;
        }
        if (c == 0x7F) break;
        if (vt52_) {
          state_ = GROUND;
          if (c == 'Y') {
            state_ = VT52_Y1;
            break;
          }
          if (!sink_->Escape(inter_, 0, c)) sink_->Unhandled("escape", c);
          break;
        }
        if (state_ == ESC) {
          if (c == '[') { StartCsi(); break; }
          if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
            strKind_ = c;
            strLen_ = 0;
            strTrunc_ = false;
            state_ = STR;
            break;
          }
        }
        state_ = GROUND;
        if (c >= 0x30 && c <= 0x7E) {
          if (!sink_->Escape(inter_, ninter_, c)) sink_->Unhandled("escape", c);
        }
        break;
      case CSI_PARAM:
      case CSI_INTER:
      case CSI_IGNORE:
        if (c < 0x20) {
          if (!sink_->Control(c)) sink_->Unhandled("control", c);
          break;
        }
        if (c == 0x7F) break;
        if (c > 0x7E) { // 8-bit byte inside a control sequence: malformed
          state_ = CSI_IGNORE;
          break;
        }
        CsiByte(c);
        break;
      case STR:
        if (c == 0x07 && strKind_ == ']') {
          EndString();
          break;
        }
        if (c1_ && c == 0x9C) {
          EndString();
          break;
        }
        if (strLen_ < EMP_MAXSTRING) str_[strLen_++] = (char)c;
        else strTrunc_ = true;
        break;
      case STR_ESC:
        if (c == '\\') {
          EndString();
          break;
        }
        // not a string terminator: the string ends and the ESC starts a sequence
        EndString();
        state_ = ESC;
        ninter_ = 0;
        i--; // look at this byte again in the escape state
        break;
      case VT52_Y1:
        if (c < 0x20) {
          if (!sink_->Control(c)) sink_->Unhandled("control", c);
          break;
        }
        vt52Row_ = c;
        state_ = VT52_Y2;
        break;
      case VT52_Y2: {
        if (c < 0x20) {
          if (!sink_->Control(c)) sink_->Unhandled("control", c);
          break;
        }
        state_ = GROUND;
        EMP_CSI y{};
        y.nargs = 2;
        y.args[0] = vt52Row_ - 0x20;
        y.args[1] = c - 0x20;
        y.final = 'Y';
        y.leader = 0x1B; // marks the VT52 direct cursor address
        if (!sink_->Csi(y)) sink_->Unhandled("vt52", 'Y');
        break;
      }
    }
  }
}
