// Terminal input decoding (see key_parser.h for the forms understood).
//
// The parser keeps the bytes of one unfinished sequence in buf_. Every byte
// added is appended and the buffer is parsed from its start: a complete
// sequence is turned into an event and removed; an unfinished one stays
// until more bytes come or Timeout() says the input went quiet, when it is
// parsed as final (a lone Esc is then the Esc key, a broken sequence
// UnknownKey). A byte that cannot belong to the sequence ends it as
// UnknownKey and is parsed again as the start of the next input, so garbage
// never swallows a real key that follows it.
#include "platform/key_parser.h"

#include "platform/cp437.h"

namespace {

constexpr uint8_t kEsc = 0x1B;

// xterm modifier parameter: 1 + (1 Shift | 2 Alt | 4 Ctrl).
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;

int ModifierBits(int modifier) { return modifier >= 2 && modifier <= 16 ? (modifier - 1) & 7 : 0; }

// Navigation keys: plain, Ctrl and Alt scan codes (Shift gives the plain one,
// as on the PC's grey keys).
struct NavKey {
  uint8_t Plain, Ctrl, Alt;
};
constexpr NavKey kHome{ScanHome, ScanCtrlHome, 151};
constexpr NavKey kEnd{ScanEnd, ScanCtrlEnd, 159};
constexpr NavKey kPgUp{ScanPgUp, ScanCtrlPgUp, 153};
constexpr NavKey kPgDn{ScanPgDn, ScanCtrlPgDn, 161};
constexpr NavKey kIns{ScanIns, 146, 162};
constexpr NavKey kDel{ScanDel, 147, 163};
constexpr NavKey kUp{ScanUp, 141, 152};
constexpr NavKey kDown{ScanDown, 145, 160};
constexpr NavKey kLeft{ScanLeft, ScanCtrlLeft, 155};
constexpr NavKey kRight{ScanRight, ScanCtrlRight, 157};

KeyPair Nav(const NavKey& k, int modifier) {
  int bits = ModifierBits(modifier);
  if (bits & kCtrl) return ExtendedKey(k.Ctrl);
  if (bits & kAlt) return ExtendedKey(k.Alt);
  return ExtendedKey(k.Plain);
}

// F1..F12 (index 1..12) with Shift, Ctrl or Alt, as the BIOS numbers them.
KeyPair Function(int n, int modifier) {
  int bits = ModifierBits(modifier);
  if (n >= 1 && n <= 10) {
    int base = ScanF1 + n - 1;
    if (bits & kCtrl) return ExtendedKey(static_cast<uint8_t>(base + 35));
    if (bits & kAlt) return ExtendedKey(static_cast<uint8_t>(base + 45));
    if (bits & kShift) return ExtendedKey(static_cast<uint8_t>(base + 25));
    return ExtendedKey(static_cast<uint8_t>(base));
  }
  if (n == 11 || n == 12) {
    int base = 133 + n - 11;
    if (bits & kCtrl) return ExtendedKey(static_cast<uint8_t>(base + 4));
    if (bits & kAlt) return ExtendedKey(static_cast<uint8_t>(base + 6));
    if (bits & kShift) return ExtendedKey(static_cast<uint8_t>(base + 2));
    return ExtendedKey(static_cast<uint8_t>(base));
  }
  return UnknownKey;
}

bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }

}  // namespace

KeyPair TildeKey(int number, int modifier) {
  switch (number) {
    case 1: case 7: return Nav(kHome, modifier);
    case 2: return Nav(kIns, modifier);
    case 3: return Nav(kDel, modifier);
    case 4: case 8: return Nav(kEnd, modifier);
    case 5: return Nav(kPgUp, modifier);
    case 6: return Nav(kPgDn, modifier);
    case 11: case 12: case 13: case 14: case 15: return Function(number - 10, modifier);
    case 17: case 18: case 19: case 20: case 21: return Function(number - 11, modifier);
    case 23: case 24: return Function(number - 12, modifier);
    default: return UnknownKey;
  }
}

KeyPair LetterKey(uint8_t final, int modifier) {
  switch (final) {
    case 'A': return Nav(kUp, modifier);
    case 'B': return Nav(kDown, modifier);
    case 'C': return Nav(kRight, modifier);
    case 'D': return Nav(kLeft, modifier);
    case 'H': return Nav(kHome, modifier);
    case 'F': return Nav(kEnd, modifier);
    case 'P': return Function(1, modifier);
    case 'Q': return Function(2, modifier);
    case 'R': return Function(3, modifier);
    case 'S': return Function(4, modifier);
    case 'Z': return ExtendedKey(15);  // Shift-Tab
    default: return UnknownKey;
  }
}

KeyPair AltKey(uint8_t ch) {
  if (uint8_t scan = AltScanCode(ch); scan != 0) return ExtendedKey(scan);
  switch (ch) {
    case '-': return ExtendedKey(130);
    case '=': return ExtendedKey(131);
    case '[': return ExtendedKey(26);
    case ']': return ExtendedKey(27);
    case ';': return ExtendedKey(39);
    case '\'': return ExtendedKey(40);
    case '`': return ExtendedKey(41);
    case '\\': return ExtendedKey(43);
    case ',': return ExtendedKey(51);
    case '.': return ExtendedKey(52);
    case '/': return ExtendedKey(53);
    case 8: case 0x7F: return ExtendedKey(14);  // Alt-Backspace
    case 13: return ExtendedKey(28);            // Alt-Enter
    case 9: return ExtendedKey(165);            // Alt-Tab
    default: return UnknownKey;
  }
}

void KeyParser::EmitKey(KeyPair key) { out_.push_back(InputEvent{InputEvent::KeyInput, key, MouseReport{}}); }

void KeyParser::EmitMouse(const MouseReport& report) {
  out_.push_back(InputEvent{InputEvent::MouseInput, KeyPair{0, 0}, report});
}

bool KeyParser::Take(InputEvent& event) {
  if (out_.empty()) return false;
  event = out_.front();
  out_.pop_front();
  return true;
}

void KeyParser::Add(uint8_t byte) {
  if (discarding_) {
    // The rest of a runaway sequence: its parameter bytes and its final byte
    // go; anything else is input again.
    if (byte >= 0x20 && byte <= 0x3F) return;
    discarding_ = false;
    if (byte >= 0x40 && byte <= 0x7E) return;
  }
  if (len_ == static_cast<int>(sizeof buf_)) {
    // No sequence we know is this long: drop it whole, with what follows.
    EmitKey(UnknownKey);
    len_ = 0;
    discarding_ = true;
    Add(byte);
    return;
  }
  buf_[len_++] = byte;
  Parse();
}

void KeyParser::Timeout(int elapsedMs) {
  if (len_ == 0) return;
  bool shortForm =
      len_ == 1 || (len_ == 2 && buf_[0] == kEsc && (buf_[1] == '[' || buf_[1] == 'O' || buf_[1] == kEsc));
  int limit = shortForm ? EscTimeoutMs : SequenceTimeoutMs;
  if (elapsedMs < limit) return;
  while (len_ > 0) {
    int before = len_;
    ParseOne(true);
    if (len_ == before) {  // cannot happen with final parsing; never loop for ever
      EmitKey(UnknownKey);
      len_ = 0;
    }
  }
}

void KeyParser::Parse() {
  while (len_ > 0 && ParseOne(false)) {
  }
}

// Parses one event from the start of buf_. Returns false when the bytes so
// far are an unfinished sequence (only when !final).
bool KeyParser::ParseOne(bool final) {
  int used = 0;
  bool done;
  uint8_t b = buf_[0];
  if (b == kEsc) {
    done = ParseEscape(final, used);
  } else if (b < 0x80) {
    // Terminals send DEL for the Backspace key; the PC sends ^H.
    if (b == 0x7F) EmitKey(CharKey(8));
    else if (b == 0) EmitKey(UnknownKey);  // Ctrl-@, as the PC gives Ctrl-2
    else EmitKey(CharKey(b));
    used = 1;
    done = true;
  } else if (utf8_) {
    done = ParseUtf8(final, used);
  } else {
    int cp437 = UnicodeToCp437(b);  // Latin-1 is the first 256 code points
    EmitKey(cp437 >= 0x80 ? CharKey(static_cast<uint8_t>(cp437)) : UnknownKey);
    used = 1;
    done = true;
  }
  if (!done) return false;
  for (int i = used; i < len_; ++i) buf_[i - used] = buf_[i];
  len_ -= used;
  return true;
}

bool KeyParser::ParseEscape(bool final, int& used) {
  if (len_ == 1) {
    if (!final) return false;
    EmitKey(CharKey(27));
    used = 1;
    return true;
  }
  uint8_t second = buf_[1];
  if (second == '[') return ParseCsi(final, used);
  if (second == 'O') return ParseSs3(final, used);
  if (second == kEsc) {
    // Esc Esc [ ... is how some terminals send Alt with a cursor key; two Escs
    // on their own are two presses of Esc.
    if (len_ == 2 && !final) return false;
    if (len_ >= 3 && (buf_[2] == '[' || buf_[2] == 'O')) {
      int before = static_cast<int>(out_.size());
      // Parse the inner sequence as if it started at the second Esc.
      for (int i = 1; i < len_; ++i) buf_[i - 1] = buf_[i];
      --len_;
      bool done = buf_[1] == '[' ? ParseCsi(final, used) : ParseSs3(final, used);
      if (!done) {  // put the Esc back and wait for the rest
        for (int i = len_; i > 0; --i) buf_[i] = buf_[i - 1];
        buf_[0] = kEsc;
        ++len_;
        return false;
      }
      if (static_cast<int>(out_.size()) == before + 1 && out_.back().Type == InputEvent::KeyInput) {
        KeyPair& k = out_.back().Key;
        // Re-read the key with Alt added, where the PC has an Alt form.
        for (const NavKey* n : {&kHome, &kEnd, &kPgUp, &kPgDn, &kIns, &kDel, &kUp, &kDown, &kLeft, &kRight})
          if (k.Char == 0 && k.Scan == n->Plain) {
            k = ExtendedKey(n->Alt);
            break;
          }
      }
      return true;  // `used` counts from the second Esc, which is now buf_[0]
    }
    EmitKey(CharKey(27));
    used = 1;
    return true;
  }
  if (second >= 0x80) {
    // Alt with a character outside ASCII has no PC form; keep the character.
    EmitKey(CharKey(27));
    used = 1;
    return true;
  }
  EmitKey(AltKey(second));
  used = 2;
  return true;
}

bool KeyParser::ParseCsi(bool final, int& used) {
  if (len_ == 2) {
    if (!final) return false;
    EmitKey(AltKey('['));
    used = 2;
    return true;
  }
  if (buf_[2] == 'M') {  // X10 mouse report: three bytes follow
    if (len_ < 6) {
      if (!final) return false;
      EmitKey(UnknownKey);
      used = len_;
      return true;
    }
    int cb = buf_[3] - 32, cx = buf_[4] - 32, cy = buf_[5] - 32;
    MouseReport m{};
    m.Wheel = (cb & 64) != 0;
    m.Motion = (cb & 32) != 0;
    m.Button = static_cast<uint8_t>(cb & 3);
    m.Press = m.Button != 3;
    m.Column = cx;
    m.Row = cy;
    if (cx >= 1 && cy >= 1) EmitMouse(m);
    used = 6;
    return true;
  }
  if (buf_[2] == '[') {  // Linux console F1..F5: Esc [ [ A..E
    if (len_ == 3) {
      if (!final) return false;
      EmitKey(UnknownKey);
      used = 3;
      return true;
    }
    uint8_t f = buf_[3];
    EmitKey(f >= 'A' && f <= 'E' ? Function(f - 'A' + 1, 1) : UnknownKey);
    used = 4;
    return true;
  }
  // Parameter bytes, then intermediates, then the final byte.
  int i = 2;
  while (i < len_ && buf_[i] >= 0x30 && buf_[i] <= 0x3F) ++i;
  while (i < len_ && buf_[i] >= 0x20 && buf_[i] <= 0x2F) ++i;
  if (i == len_) {
    if (!final) return false;
    EmitKey(UnknownKey);
    used = len_;
    return true;
  }
  uint8_t fin = buf_[i];
  if (fin < 0x40 || fin > 0x7E) {
    // Not a sequence after all: drop what came so far, keep the odd byte.
    EmitKey(UnknownKey);
    used = i;
    return true;
  }
  used = i + 1;
  // Numbers separated by ';' (at most 4 kept), after an optional private marker.
  int p = 2;
  uint8_t priv = 0;
  if (buf_[p] == '<' || buf_[p] == '=' || buf_[p] == '>' || buf_[p] == '?') priv = buf_[p++];
  int params[4] = {0, 0, 0, 0};
  int count = 0;
  bool any = false, bad = false;
  for (; p < i; ++p) {
    uint8_t c = buf_[p];
    if (IsDigit(c)) {
      if (count < 4 && params[count] < 100000) params[count] = params[count] * 10 + (c - '0');
      any = true;
    } else if (c == ';') {
      ++count;
      any = true;
    } else {
      bad = true;  // intermediates or ':' sub-parameters: nothing we know
    }
  }
  int nparams = any ? count + 1 : 0;
  if (bad) {
    EmitKey(UnknownKey);
    return true;
  }
  if (priv == '<') {  // SGR mouse report: Esc [ < b ; x ; y M (press) or m (release)
    if ((fin != 'M' && fin != 'm') || nparams != 3 || params[1] < 1 || params[2] < 1) {
      EmitKey(UnknownKey);
      return true;
    }
    MouseReport m{};
    int cb = params[0];
    m.Wheel = (cb & 64) != 0;
    m.Motion = (cb & 32) != 0;
    m.Button = static_cast<uint8_t>(cb & 3);
    m.Press = fin == 'M';
    m.Column = params[1];
    m.Row = params[2];
    EmitMouse(m);
    return true;
  }
  if (priv != 0) {
    EmitKey(UnknownKey);
    return true;
  }
  int modifier = nparams >= 2 ? params[1] : 1;
  switch (fin) {
    case '~': EmitKey(TildeKey(params[0], modifier)); break;
    case '^': EmitKey(TildeKey(params[0], 5)); break;  // rxvt: Ctrl
    case '$': EmitKey(TildeKey(params[0], 2)); break;  // rxvt: Shift
    case '@': EmitKey(TildeKey(params[0], 6)); break;  // rxvt: Ctrl-Shift
    case 'a': case 'b': case 'c': case 'd':            // rxvt: Shift-arrows
      EmitKey(LetterKey(static_cast<uint8_t>(fin - 'a' + 'A'), 1));
      break;
    default:
      // Esc [ 5 C (one number) is an old form of the modifier.
      if (nparams == 1 && params[0] > 1) modifier = params[0];
      EmitKey(LetterKey(fin, modifier));
      break;
  }
  return true;
}

bool KeyParser::ParseSs3(bool final, int& used) {
  if (len_ == 2) {
    if (!final) return false;
    EmitKey(AltKey('O'));
    used = 2;
    return true;
  }
  int i = 2, modifier = 0;
  while (i < len_ && IsDigit(buf_[i]) && i < 6) modifier = modifier * 10 + (buf_[i++] - '0');
  if (i == len_) {
    if (!final) return false;
    EmitKey(UnknownKey);
    used = len_;
    return true;
  }
  uint8_t fin = buf_[i];
  if (fin < 0x40 || fin > 0x7E) {
    EmitKey(UnknownKey);
    used = i;
    return true;
  }
  used = i + 1;
  if (modifier == 0) modifier = 1;
  if (fin >= 'a' && fin <= 'd') {  // rxvt: Ctrl-arrows
    EmitKey(LetterKey(static_cast<uint8_t>(fin - 'a' + 'A'), 5));
    return true;
  }
  // Keypad in application mode sends its keys as SS3 letters.
  if (fin == 'M') { EmitKey(CharKey(13)); return true; }
  if (fin >= 'p' && fin <= 'y') { EmitKey(CharKey(static_cast<uint8_t>('0' + fin - 'p'))); return true; }
  switch (fin) {
    case 'j': EmitKey(CharKey('*')); return true;
    case 'k': EmitKey(CharKey('+')); return true;
    case 'l': EmitKey(CharKey(',')); return true;
    case 'm': EmitKey(CharKey('-')); return true;
    case 'n': EmitKey(CharKey('.')); return true;
    case 'o': EmitKey(CharKey('/')); return true;
    case 'X': EmitKey(CharKey('=')); return true;
    default: break;
  }
  EmitKey(LetterKey(fin, modifier));
  return true;
}

bool KeyParser::ParseUtf8(bool final, int& used) {
  uint8_t lead = buf_[0];
  int need = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  bool broken = need == 0;
  if (!broken) {
    for (int k = 1; k < need && k < len_; ++k)
      if ((buf_[k] & 0xC0) != 0x80) broken = true;
    if (!broken && len_ < need) {
      if (!final) return false;
      broken = true;
    }
  }
  if (broken) {
    // Not UTF-8: a terminal that sends Meta as the eighth bit (Meta-x is F8).
    EmitKey(AltKey(static_cast<uint8_t>(lead & 0x7F)));
    used = 1;
    return true;
  }
  char32_t cp = lead & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
  for (int k = 1; k < need; ++k) cp = (cp << 6) | (buf_[k] & 0x3F);
  used = need;
  bool overlong = (need == 3 && cp < 0x800) || (need == 4 && cp < 0x10000);
  bool invalid = overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF;
  int b = invalid ? -1 : UnicodeToCp437(cp);
  // Only the upper half comes back as a character: the glyphs of the control
  // codes (arrows, smileys) must not turn into control keys.
  EmitKey(b >= 0x80 ? CharKey(static_cast<uint8_t>(b)) : UnknownKey);
  return true;
}
