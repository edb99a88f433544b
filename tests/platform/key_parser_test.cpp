// The terminal byte parser: real escape sequences of common terminals become
// the PC pairs the program expects; broken input becomes UnknownKey without
// swallowing the keys around it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_parser.h"

namespace {

// Feeds `bytes`, then (when quiet > 0) a quiet period, and describes every
// event as text: "k C,S" for a key, "m B P x,y" for a mouse report
// (P: p press, r release, d drag).
std::string Decode(const std::string& bytes, int quietMs = 1000, bool utf8 = true) {
  KeyParser parser(utf8);
  // The cast keeps bytes from 0x80 up in the range 128 to 255 where char is signed.
  for (char c : bytes) parser.Add(static_cast<uint8_t>(c));
  // No real time passes: the parser is simply told how long the line was quiet. With quietMs 0 an
  // unfinished sequence stays pending and is marked at the end of the text.
  if (quietMs > 0) parser.Timeout(quietMs);
  std::string out;
  InputEvent e;
  while (parser.Take(e)) {
    if (!out.empty()) out += ' ';
    if (e.Type == InputEvent::KeyInput) {
      out += "k" + std::to_string(e.Key.Char) + "," + std::to_string(e.Key.Scan);
    } else {
      // Motion is tested before Press, so a drag prints "d" whatever Press says.
      out += "m" + std::to_string(e.Mouse.Button) + (e.Mouse.Motion ? "d" : e.Mouse.Press ? "p" : "r") +
             std::to_string(e.Mouse.Column) + "," + std::to_string(e.Mouse.Row);
      if (e.Mouse.Wheel) out += "w";
    }
  }
  // Shows bytes still held back, so a test cannot pass while input is stuck in the parser.
  if (parser.Waiting()) out += " (waiting)";
  return out;
}

struct Case {
  const char* name;
  std::string bytes;
  std::string expected;
};

TEST(KeyParser, SequencesOfCommonTerminalsGivePcPairs) {
  // Special keys give character 0 and a scan code, and the different encodings of one key must
  // agree: ESC [ H, ESC [ 1 ~ and ESC [ 7 ~ all give 0,71. A second parameter of 2, 3 or 5 means
  // Shift, Alt or Ctrl, so Up becomes 72, 152 with Alt, and stays 72 with Shift. Literals such as
  // "\x1b" "a" are split because a hex escape would otherwise take the "a" as another digit.
  const std::vector<Case> cases = {
      {"up csi", "\x1b[A", "k0,72"},
      {"down ss3", "\x1bOB", "k0,80"},
      {"right", "\x1b[C", "k0,77"},
      {"left", "\x1b[D", "k0,75"},
      {"home csi H", "\x1b[H", "k0,71"},
      {"home 1~", "\x1b[1~", "k0,71"},
      {"home 7~ rxvt", "\x1b[7~", "k0,71"},
      {"end ss3 F", "\x1bOF", "k0,79"},
      {"end 4~", "\x1b[4~", "k0,79"},
      {"pgup", "\x1b[5~", "k0,73"},
      {"pgdn", "\x1b[6~", "k0,81"},
      {"ins", "\x1b[2~", "k0,82"},
      {"del", "\x1b[3~", "k0,83"},
      {"f1 ss3", "\x1bOP", "k0,59"},
      {"f2 ss3", "\x1bOQ", "k0,60"},
      {"f2 11~ form", "\x1b[12~", "k0,60"},
      {"f4", "\x1bOS", "k0,62"},
      {"f5", "\x1b[15~", "k0,63"},
      {"f6", "\x1b[17~", "k0,64"},
      {"f10", "\x1b[21~", "k0,68"},
      {"f12", "\x1b[24~", "k0,134"},
      {"linux console f3", "\x1b[[C", "k0,61"},
      {"ctrl-left xterm", "\x1b[1;5D", "k0,115"},
      {"ctrl-right xterm", "\x1b[1;5C", "k0,116"},
      {"ctrl-right old form", "\x1b[5C", "k0,116"},
      {"ctrl-left rxvt", "\x1bOd", "k0,115"},
      {"ctrl-pgup", "\x1b[5;5~", "k0,132"},
      {"ctrl-pgdn", "\x1b[6;5~", "k0,118"},
      {"ctrl-pgdn rxvt", "\x1b[6^", "k0,118"},
      {"ctrl-home", "\x1b[1;5H", "k0,119"},
      {"shift-up is up", "\x1b[1;2A", "k0,72"},
      {"alt-up", "\x1b[1;3A", "k0,152"},
      {"alt-up via esc esc", "\x1b\x1b[A", "k0,152"},
      {"shift-f1", "\x1b[1;2P", "k0,84"},
      {"ctrl-f2", "\x1b[12;5~", "k0,95"},
      {"alt-f10", "\x1b[21;3~", "k0,113"},
      {"shift-tab", "\x1b[Z", "k0,15"},
      {"alt-x", "\x1bx", "k0,45"},
      {"alt-shift-x", "\x1bX", "k0,45"},
      {"meta-x eighth bit", "\xf8", "k0,45"},
      {"alt-a", "\x1b" "a", "k0,30"},
      {"alt-1", "\x1b" "1", "k0,120"},
      {"alt-backspace", "\x1b\x7f", "k0,14"},
      {"alt of a key with no pc form", "\x1b!", "k0,3"},
      {"lone esc after the delay", "\x1b", "k27,3"},
      {"two escs", "\x1b\x1b", "k27,3 k27,3"},
      {"esc [ alone is alt-[", "\x1b[", "k0,26"},
      {"keypad enter application mode", "\x1bOM", "k13,3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected) << c.name;
}

TEST(KeyParser, ControlKeysAndCharacters) {
  // Plain characters carry scan code 3. Typed text goes from UTF-8 to cp437: C3 A9 is U+00E9,
  // which is 130 there. Characters without a cp437 code give 0,3, the same pair as Ctrl-@. The NUL
  // case needs an explicit length, since a string built from a bare literal would end before it.
  const std::vector<Case> cases = {
      {"letters", "aZ", "k97,3 k90,3"},
      {"tab", "\t", "k9,3"},
      {"backspace sent as DEL is ^H", "\x7f", "k8,3"},
      {"backspace sent as ^H", "\x08", "k8,3"},
      {"enter is ^M", "\r", "k13,3"},
      {"ctrl-j stays ^J", "\n", "k10,3"},
      {"ctrl-k ctrl-q ctrl-o", "\x0b\x11\x0f", "k11,3 k17,3 k15,3"},
      {"ctrl-c is a key", "\x03", "k3,3"},
      {"ctrl-@", std::string("\0", 1), "k0,3"},
      {"e acute to cp437", "\xc3\xa9", "k130,3"},
      {"u umlaut", "\xc3\xbc", "k129,3"},
      {"box line typed", "\xe2\x94\x80", "k196,3"},
      {"beta alias to sharp s", "\xce\xb2", "k225,3"},
      {"euro sign: not in cp437", "\xe2\x82\xac", "k0,3"},
      {"emoji: not in cp437", "\xf0\x9f\x98\x80", "k0,3"},
      {"smiley glyph is not ^A", "\xe2\x98\xba", "k0,3"},
      {"overlong slash", "\xe0\x80\xaf", "k0,3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected) << c.name;
  // With UTF-8 off, the single byte E9 is read as Latin-1 and gives the same pair as C3 A9 above.
  EXPECT_EQ(Decode("\xe9", 1000, false), "k130,3");
  EXPECT_EQ(Decode("\xa4", 1000, false), "k0,3") << "currency sign: Latin-1 but not cp437";
}

TEST(KeyParser, GarbageBecomesUnknownAndKeepsTheKeysAround) {
  // A broken sequence gives one 0,3 pair, and the byte that broke it is decoded afresh: ESC [ 1 CR
  // a yields unknown, Enter, "a". A lead byte with no continuation is taken as a key with the
  // eighth bit set: C3 without that bit is 43, "C", so Alt-C with scan code 46. Mouse cells count
  // from 1, which is why column 0 is refused.
  const std::vector<Case> cases = {
      {"unknown csi final", "\x1b[99q", "k0,3"},
      {"unknown tilde number", "\x1b[99~", "k0,3"},
      {"focus report", "\x1b[I", "k0,3"},
      {"private csi", "\x1b[?1;2c", "k0,3"},
      {"control byte inside csi keeps the byte", "\x1b[1\ra", "k0,3 k13,3 k97,3"},
      {"sub-parameters", "\x1b[1:2A", "k0,3"},
      {"cut csi at quiet", "\x1b[1;5", "k0,3"},
      {"cut x10 mouse", "\x1b[M!", "k0,3"},
      {"stray continuation byte", "\x80" "a", "k0,3 k97,3"},
      {"lead byte then ascii: eighth-bit meta", "\xc3" "a", "k0,46 k97,3"},
      {"key after garbage", "\x1b[99qx", "k0,3 k120,3"},
      {"huge number", "\x1b[99999999999999~", "k0,3"},
      {"bad sgr mouse", "\x1b[<0;0;5M", "k0,3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected) << c.name;
  // A runaway sequence longer than any known one never grows without bound.
  std::string runaway = "\x1b[" + std::string(200, '1');
  // The 200 digits must neither stay pending nor come out as "1" keys, which Decode would print as
  // k49.
  std::string decoded = Decode(runaway);
  EXPECT_EQ(decoded.find("waiting"), std::string::npos);
  EXPECT_EQ(decoded.find("k49"), std::string::npos) << "no digits leak out as typed keys";
}

TEST(KeyParser, EscWaitsForTheRestOfASequence) {
  // One parser serves all the steps below, so each step has to take every event it caused before
  // the next begins.
  KeyParser p;
  InputEvent e;
  p.Add(0x1b);
  EXPECT_TRUE(p.Waiting());
  // One millisecond short of the limit, so the Esc must still be held back.
  p.Timeout(KeyParser::EscTimeoutMs - 1);
  EXPECT_FALSE(p.Take(e)) << "not yet an Esc";
  p.Add('[');
  // The two quiet periods together exceed the limit, yet the sequence must complete because a byte
  // arrived between them.
  p.Timeout(KeyParser::EscTimeoutMs - 1);
  p.Add('A');
  ASSERT_TRUE(p.Take(e));
  EXPECT_EQ(e.Key, ExtendedKey(ScanUp));
  EXPECT_FALSE(p.Waiting());

  // A longer piece waits longer than a lone Esc: a slow link splits sequences.
  p.Add(0x1b);
  p.Add('[');
  p.Add('1');
  p.Timeout(KeyParser::EscTimeoutMs + 10);
  EXPECT_TRUE(p.Waiting());
  p.Add('~');
  ASSERT_TRUE(p.Take(e));
  EXPECT_EQ(e.Key, ExtendedKey(ScanHome));

  // A lone Esc after the delay, then a new key is a key of its own.
  p.Add(0x1b);
  // Exactly the limit is enough. The "x" that follows must then be a plain key and not Alt-X.
  p.Timeout(KeyParser::EscTimeoutMs);
  p.Add('x');
  ASSERT_TRUE(p.Take(e));
  EXPECT_EQ(e.Key, CharKey(27));
  ASSERT_TRUE(p.Take(e));
  EXPECT_EQ(e.Key, CharKey('x'));
  // Esc pressed twice is two Escs as soon as a lone Esc would be one.
  p.Add(0x1b);
  p.Add(0x1b);
  // One quiet period settles both Escs; the second does not need a wait of its own.
  p.Timeout(KeyParser::EscTimeoutMs);
  ASSERT_TRUE(p.Take(e));
  EXPECT_EQ(e.Key, CharKey(27));
  ASSERT_TRUE(p.Take(e));
  EXPECT_EQ(e.Key, CharKey(27));
  // A split UTF-8 character is completed, not broken up.
  p.Add(0xc3);
  // The lead byte alone yields nothing, and the second byte completes the character without any
  // Timeout call.
  EXPECT_FALSE(p.Take(e));
  p.Add(0xa9);
  ASSERT_TRUE(p.Take(e));
  EXPECT_EQ(e.Key, CharKey(130));
}

TEST(KeyParser, MouseReports) {
  // SGR reports write numbers in decimal and end in M for a press or m for a release, so a release
  // still names its button. X10 reports send each value plus 32 in one byte: "+" is 43, column 11,
  // and "&" is 38, row 6. Their release is button 3, which does not say which button it was. One
  // byte ends at 255 - 32 = 223, so column 300 needs SGR. In the button number 16 is Ctrl, 32
  // motion and 64 the wheel.
  const std::vector<Case> cases = {
      {"sgr left press and release", "\x1b[<0;11;6M\x1b[<0;11;6m", "m0p11,6 m0r11,6"},
      {"sgr right press", "\x1b[<2;80;25M", "m2p80,25"},
      {"sgr drag", "\x1b[<32;12;6M", "m0d12,6"},
      {"sgr with ctrl held", "\x1b[<16;1;1M", "m0p1,1"},
      {"sgr wheel", "\x1b[<64;5;5M", "m0p5,5w"},
      {"sgr beyond 223 columns", "\x1b[<0;300;6M", "m0p300,6"},
      {"x10 press and release", "\x1b[M +&\x1b[M#+&", "m0p11,6 m3r11,6"},
      {"mouse then key", "\x1b[<0;2;3Mq", "m0p2,3 k113,3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected) << c.name;
}

}  // namespace
