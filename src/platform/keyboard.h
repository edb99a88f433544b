// The keyboard as the program sees it: keys as PC pairs (character, scan
// code), the way the BIOS keyboard service delivers them.
//
// An ordinary key has its character and scan code 3 ("no scan code"). An
// extended key (cursor and function keys, Alt combinations) has character 0
// and the BIOS scan code. A hang-up or a terminating signal arrives as Alt-X
// (0, 45) at the next look for a key.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

struct KeyPair {
  uint8_t Char;
  uint8_t Scan;
  bool operator==(const KeyPair&) const = default;
};

// BIOS scan codes of the extended keys the program knows.
enum PcScan : uint8_t {
  ScanNone = 3,  // an ordinary key
  ScanAltH = 35,
  ScanAltX = 45,
  ScanF1 = 59,
  ScanF2 = 60,
  ScanF3 = 61,
  ScanF4 = 62,
  ScanF5 = 63,
  ScanF6 = 64,
  ScanF7 = 65,
  ScanF8 = 66,
  ScanF9 = 67,
  ScanF10 = 68,
  ScanHome = 71,
  ScanUp = 72,
  ScanPgUp = 73,
  ScanLeft = 75,
  ScanRight = 77,
  ScanEnd = 79,
  ScanDown = 80,
  ScanPgDn = 81,
  ScanIns = 82,
  ScanDel = 83,
  ScanCtrlLeft = 115,
  ScanCtrlRight = 116,
  ScanCtrlEnd = 117,
  ScanCtrlPgDn = 118,
  ScanCtrlHome = 119,
  ScanCtrlPgUp = 132,
};

constexpr KeyPair AltXKey{0, ScanAltX};
constexpr KeyPair ExtendedKey(uint8_t scan) { return KeyPair{0, scan}; }
constexpr KeyPair CharKey(uint8_t ch) { return KeyPair{ch, ScanNone}; }

// Scan code of Alt + a letter or digit as the BIOS gives it (Alt-X is 45);
// 0 when the character has no Alt form.
uint8_t AltScanCode(uint8_t ch);

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // A key is waiting. Never waits; the real keyboard first takes in the
  // bytes the terminal has sent (the screen is flushed by the waits, and at
  // most once a tick otherwise).
  virtual bool KeyAvailable() = 0;
  // The next key. Waits while none is there, giving up the time slice on
  // every turn (never spins).
  virtual KeyPair ReadKey() = 0;
};

// The installed keyboard. Before anything is installed this is an empty
// ScriptedKeyboard.
Keyboard* TheKeyboard();
// Installs `keyboard` (not owned). nullptr restores the default.
void InstallKeyboard(Keyboard* keyboard);

// A keyboard for tests that plays back a queue of pairs.
//
// An exhausted script must never hang a test: ReadKey on an empty queue
// returns Alt-X, and once the program has waited about two minutes of clock
// time (2000 looks at the empty queue, each after the clock moved on, as it
// does on every ReleaseTimeSlice) KeyAvailable reports Alt-X as waiting. A
// loop that only checks for keys between work (a scan) does not move the
// fake clock and is never cut short.
class ScriptedKeyboard : public Keyboard {
 public:
  bool KeyAvailable() override;
  KeyPair ReadKey() override;

  void Push(KeyPair key) { keys_.push_back(key); }
  void PushChar(uint8_t ch) { Push(CharKey(ch)); }
  void PushExtended(uint8_t scan) { Push(ExtendedKey(scan)); }
  // Each byte of `text` as an ordinary key.
  void PushText(std::string_view text);
  // Called when a look finds the queue empty, before giving up: a test can
  // push the next keys at the moment the program waits (after a screen
  // appeared). nullptr removes it.
  void SetRefill(void (*refill)(ScriptedKeyboard& kb, void* ctx), void* ctx) {
    refill_ = refill;
    refillCtx_ = ctx;
  }
  int Pending() const { return static_cast<int>(keys_.size()); }
  // How many keys were read after the script ran out.
  int ReadsPastEnd() const { return readsPastEnd_; }
  void Clear() {
    keys_.clear();
    idleTurns_ = 0;
    readsPastEnd_ = 0;
  }

 private:
  void TryRefill();
  std::deque<KeyPair> keys_;
  void (*refill_)(ScriptedKeyboard&, void*) = nullptr;
  void* refillCtx_ = nullptr;
  int idleTurns_ = 0;
  uint64_t lastLookMs_ = 0;
  int readsPastEnd_ = 0;
};
