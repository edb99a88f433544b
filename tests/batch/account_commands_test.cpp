// show, set and validate on an mkbbs BBS: an account found by name or alias
// as the screens find it, changed with the account pages' rules, only in the
// fields named, from a fresh read under the lock, as one journal entry that
// undo takes back; a refused value and a dry run write nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "batch/account_fields.h"
#include "batch_test_util.h"
#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "platform/files.h"
#include "store/config.h"
#include "store/journal.h"
#include "store/record_file.h"
#include "store/user.h"
#include "support/lock_holder.h"

namespace {

// Every file of the directory, byte for byte.
std::map<std::string, std::vector<uint8_t>> Snapshot(const std::string& dir) {
  // Keyed by bare file name, so comparing two snapshots shows a file that was created or deleted
  // as well as one whose bytes changed.
  std::map<std::string, std::vector<uint8_t>> files;
  std::vector<std::string> names;
  RealFiles().ListDirectory(dir, names);
  for (const std::string& n : names) files[n] = ReadFileBytes(dir + "/" + n);
  return files;
}

// A copy of one user record with its record number. It stays as it was when the file is rewritten
// later, which lets tests use it as the "before" image. RecNo 0 marks the empty result of a failed
// lookup, since real records count from 1.
struct Account {
  int32_t RecNo = 0;
  UserRecord User{};
};

// A freshly made BBS in its own temporary directory, with readers that go to the files directly
// rather than through the commands under test. Temp must stay declared before Dir, because Dir's
// initializer uses it and members are initialized in order of declaration.
struct Bbs {
  TempDir Temp;
  std::string Dir = Temp / "bbs";
  explicit Bbs(std::vector<std::string> args = {"--users", "40", "--aliases", "10", "--nodes", "2"}) {
    // MakeBbs gives back an empty string on success. EXPECT is used because the ASSERT macros
    // contain a return statement and do not compile in a constructor.
    EXPECT_EQ(MakeBbs(Dir, args), "");
  }
  CommandResult Run(std::vector<std::string> args) const { return RunCommand(std::move(args), Dir); }
  // Opens USER.HS2 anew on every call, so it shows what the last command or node wrote. Free slots
  // are skipped, which is why a position in the result is not a record number.
  std::vector<Account> Accounts() const {
    RawFile f(Dir + "/USER.HS2");
    std::vector<Account> out;
    for (int32_t r = 1; r <= f.Slots(); ++r) {
      if (f.IsFree(r)) continue;
      Account a;
      a.RecNo = r;
      // The whole record is copied as raw bytes, including those no field owns, so later memcmp
      // checks cover them too.
      std::memcpy(&a.User, f.Rec(r), sizeof a.User);
      out.push_back(a);
    }
    return out;
  }
  // Matches the stored name exactly and does not look at aliases. An unknown name fails the test
  // but returns a zeroed account, so the caller runs on.
  Account Get(const std::string& name) const {
    for (const Account& a : Accounts())
      if (a.User.Name.View() == name) return a;
    ADD_FAILURE() << "no account " << name;
    return {};
  }
  // An account other than the sysop, with or without an alias.
  Account Some(bool withAlias, int skip = 0) const {
    // The order of the conditions matters: skip-- is reached only for an account that already
    // fits, so skip counts fitting accounts and not records. With skip 1 the first fit compares 1
    // with 0 and leaves skip at 0, and the second fit is returned.
    for (const Account& a : Accounts())
      if (a.RecNo != 1 && a.User.Alias.Empty() != withAlias && skip-- == 0) return a;
    ADD_FAILURE() << "no such account";
    return {};
  }
  SystemConfig Config() const {
    SystemConfig c;
    const auto bytes = ReadFileBytes(Dir + "/CONFIG.HS2");
    std::memcpy(&c, bytes.data(), sizeof c);
    return c;
  }
};

// The lookup result is dereferenced unchecked, so name must be one of the names in AccountFields.
std::string Field(const UserRecord& u, const char* name) { return FieldText(u, *FindAccountField(name)); }

// Runs the command while a node holds the user file's lock; at the
// command's first wait for it the node does `nodeArgs` (app_node) and lets go.
CommandResult WhileNodeWaits(const Bbs& bbs, std::vector<std::string> args, const std::string& nodeArgs, int& waits) {
  // State shared with the lock hook, which takes a plain function pointer and so cannot capture;
  // it gets this struct through its context pointer instead.
  struct Wait {
    LockHolder Node;
    std::string Command;
    int Waits = 0;
  } wait;
  // The command goes through the shell, which splits it at spaces. Callers therefore write an
  // account name in nodeArgs with underscores for its spaces.
  wait.Command = std::string(DRIVER_DIR) + "/app_node " + bbs.Dir + " " + nodeArgs;
  EXPECT_TRUE(wait.Node.Start(bbs.Dir + "/USER.HS2"));
  FakeClock clock;
  InstallClock(&clock);
  SetLockWaitHook(
      [](void* ctx, LockWaitEvent event, const std::string&, uint32_t) {
        Wait& w = *static_cast<Wait*>(ctx);
        // Waits grows only on Retrying events, and only the first one acts. The lock is released
        // before app_node starts, because app_node needs it itself. std::system returns when
        // app_node has ended, so its change is in the files before the command tries the lock
        // again.
        if (event == LockWaitEvent::Retrying && w.Waits++ == 0) {
          w.Node.Stop();
          EXPECT_EQ(std::system(w.Command.c_str()), 0) << w.Command;
        }
        return true;
      },
      &wait);
  const CommandResult r = bbs.Run(std::move(args));
  // The hook and the clock both refer to locals of this function, so they must be taken out before
  // it returns.
  SetLockWaitHook(nullptr, nullptr);
  InstallClock(nullptr);
  // Lets the caller prove that the command really met the lock; with 0 the node's change would
  // never have been made.
  waits = wait.Waits;
  return r;
}

TEST(ShowTest, FindsANameOrAnAliasAsTheScreensDo) {
  Bbs bbs;
  const Account plain = bbs.Some(false), aliased = bbs.Some(true);
  const std::string name = plain.User.Name.Str(), alias = aliased.User.Alias.Str();
  // Two leading spaces, a trailing tab and lower case together test both the trimming and the
  // change to upper case.
  std::string lower = "  " + name + "\t";
  // The cast is needed because std::tolower is undefined for a negative char other than EOF.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    std::string typed;
    std::string finds;   // "" = no account
  } cases[] = {
      {name, name},
      {lower, name},   // trimmed and in upper case, as a typed name field holds it
      {alias, aliased.User.Name.Str()},
      {name + "X", ""},
      {"", ""},
      {"NOBODY AT ALL", ""},
  };
  const auto before = Snapshot(bbs.Dir);
  // One export serves all cases, since show must not change the files it is compared against.
  const std::string exported = bbs.Run({"export", "--all", "--format", "json"}).Out;
  for (const Case& c : cases) {
    SCOPED_TRACE("show \"" + c.typed + "\"");
    const CommandResult text = bbs.Run({"show", c.typed});
    const CommandResult json = bbs.Run({"show", c.typed, "--format", "json"});
    if (c.finds.empty()) {
      EXPECT_EQ(text.Code, BatchProblems);
      EXPECT_EQ(text.Out, "");
      EXPECT_NE(text.Err.find("vantrelle: no account has the name or alias "), std::string::npos) << text.Err;
      EXPECT_EQ(json.Code, BatchProblems);
      continue;
    }
    const UserRecord u = bbs.Get(c.finds).User;
    std::string expected;
    // The text form is one "Name: value" line for each entry of AccountFields, in table order, so
    // a field added to the table is expected here without a change to the test.
    for (size_t i = 0; i < AccountFieldCount; ++i)
      expected += std::string(AccountFields[i].Name) + ": " + FieldText(u, AccountFields[i]) + "\n";
    EXPECT_EQ(text.Code, BatchOk) << text.Err;
    EXPECT_EQ(text.Out, expected);
    // The object export writes for the same account.
    EXPECT_EQ(json.Code, BatchOk);
    // Guards the next check: for an empty output size() - 1 wraps round, substr gives an empty
    // string, and the search would be for two spaces only, which proves nothing.
    ASSERT_FALSE(json.Out.empty());
    // Export indents each object by two spaces, and the final newline of show's output is dropped
    // because a comma may follow the object in the list.
    EXPECT_NE(exported.find("  " + json.Out.substr(0, json.Out.size() - 1)), std::string::npos) << json.Out;
  }
  EXPECT_EQ(Snapshot(bbs.Dir), before);
}

TEST(ShowTest, AnAliasWhoseRecordNamesNoAccountFindsNone) {
  Bbs bbs;
  const Account a = bbs.Some(true);
  // Redirects only the alias record to a name no account has and leaves the user record alone. The
  // alias is thus still found in ALIAS.HS2, and the lookup fails at its second step, from the
  // stored name to the account.
  RawFile aliases(bbs.Dir + "/ALIAS.HS2");
  for (int32_t r = 1; r <= aliases.Slots(); ++r)
    if (!aliases.IsFree(r) && aliases.Text(r, kAlias) == a.User.Alias.View()) aliases.SetText(r, kName, "GONE AWAY");
  aliases.Save();
  const CommandResult r = bbs.Run({"show", a.User.Alias.Str()});
  EXPECT_EQ(r.Code, BatchProblems);
  EXPECT_EQ(r.Err, "vantrelle: the alias " + a.User.Alias.Str() + " names no account (GONE AWAY)\n");
}

// Each row: what is set, and the fields that then differ with their values;
// every other byte of the record stays as it was.
TEST(SetTest, WritesOnlyTheNamedFieldsWithThePagesRules) {
  Bbs bbs;
  const Account a = bbs.Some(false);
  RawFile users(bbs.Dir + "/USER.HS2");
  int16_t defaultZone;
  // Reads the default zone from bytes 28 and 29 of USER.HS2, for the case that types an address
  // without one: if it is 2, "250/10" must be stored as "2:250/10".
  std::memcpy(&defaultZone, users.Bytes.data() + 12 + 16, 2);
  const int timeLeft = a.User.TimeLeft, daily = a.User.DailyLimit;
  // Picks a new limit that always differs from the old one and stays within the allowed 5..1440:
  // 1399 goes up to 1429, 1400 goes down to 1370.
  const int upTo = daily < 1400 ? daily + 30 : daily - 30;
  // The time left moves by the same difference but not below zero. From a limit of 60 to 90, 45
  // minutes left become 75; from 1410 to 1380, 10 minutes left would be -20 and become 0.
  const int movedLeft = std::max(0, timeLeft + upTo - daily);
  struct Case {
    std::vector<std::string> set;
    std::map<std::string, std::string> after;   // field -> value as export writes it
  } cases[] = {
      {{"Location=Bergen, Norway"}, {{"Location", "Bergen, Norway"}}},
      {{"phone=555-0199 ext"}, {{"Phone", "555-0199 EXT"}}},  // an upper-case field
      {{"SystemType=Amiga 500"}, {{"SystemType", "Amiga 500"}}},
      {{"HelpLevel=novice", "AnsiMode=0"}, {{"HelpLevel", "2"}, {"AnsiMode", "0"}}},
      {{"InternalProtocol=Zmodem"}, {{"InternalProtocol", "4"}}},
      {{"InternalProtocol=1"}, {{"InternalProtocol", "1"}}},
      {{"QwkProtocol=Xmodem"}, {{"QwkProtocol", "2"}}},
      {{"DefaultProtocol=None"}, {{"DefaultProtocol", "0"}}},
      {{"AccessLevel=255", "FileLevel=0", "Ratio=7"}, {{"AccessLevel", "255"}, {"FileLevel", "0"}, {"Ratio", "7"}}},
      // A new daily limit moves the time left by as much, unless that is set too.
      {{"DailyLimit=" + std::to_string(upTo)}, {{"DailyLimit", std::to_string(upTo)}, {"TimeLeft", std::to_string(movedLeft)}}},
      {{"DailyLimit=" + std::to_string(upTo), "TimeLeft=3"}, {{"DailyLimit", std::to_string(upTo)}, {"TimeLeft", "3"}}},
      {{"Expiration=2027-01-31"}, {{"Expiration", "2027-01-31"}}},
      {{"Expiration="}, {{"Expiration", ""}}},
      {{"LastCall=1999-12-31", "Calls=2147483647"}, {{"LastCall", "1999-12-31"}, {"Calls", "2147483647"}}},
      {{"SecurityAttrib=c-f", "PrefAttrib=NONE"}, {{"SecurityAttrib", "CDEF"}, {"PrefAttrib", ""}}},
      {{"NetAddress=2:250/10.0"}, {{"NetAddress", "2:250/10"}, {"NetAddressSet", "1"}}},
      {{"NetAddress=250/10"}, {{"NetAddress", std::to_string(defaultZone) + ":250/10"}, {"NetAddressSet", "1"}}},
      {{"Language=deutsch", "DefaultSubboard=files"}, {{"Language", "DEUTSCH"}, {"DefaultSubboard", "FILES"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set[0]);
    // Each case starts from the account as mkbbs made it.
    RawFile start(bbs.Dir + "/USER.HS2");
    // Putting back this one record is a full reset, because no case here sets Alias and so
    // ALIAS.HS2 does not need restoring.
    std::memcpy(start.Rec(a.RecNo), &a.User, sizeof a.User);
    start.Save();
    std::vector<std::string> args = {"set", a.User.Name.Str()};
    args.insert(args.end(), c.set.begin(), c.set.end());
    const CommandResult r = bbs.Run(args);
    const UserRecord now = bbs.Get(a.User.Name.Str()).User;
    bool anyChange = false;
    for (size_t i = 0; i < AccountFieldCount; ++i) {
      const AccountField& f = AccountFields[i];
      const auto wanted = c.after.find(f.Name);
      // Every field of the table is checked, not just those set: one that is missing from the
      // case's map must still read as it did in the original record.
      const std::string expect = wanted == c.after.end() ? FieldText(a.User, f) : wanted->second;
      EXPECT_EQ(FieldText(now, f), expect) << f.Name;
      // A case may happen to set what the account already holds, as mkbbs chose the values. The
      // command then reports that instead of a count, so the expected message depends on this
      // flag.
      anyChange = anyChange || FieldText(now, f) != FieldText(a.User, f);
    }
    EXPECT_EQ(r.Code, BatchOk) << r.Err;
    EXPECT_NE(r.Out.find(anyChange ? " field(s) changed\n" : "already holds these values"), std::string::npos)
        << r.Out;
    // Bytes that no named field owns (links, reserved bytes, the password
    // hash, string bytes past their length) are the record's own.
    const uint8_t* was = reinterpret_cast<const uint8_t*>(&a.User);
    const uint8_t* is = reinterpret_cast<const uint8_t*>(&now);
    for (size_t at = 0; at < sizeof now; ++at) {
      bool owned = false;
      for (const auto& [name, v] : c.after) {
        const AccountField& f = *FindAccountField(name);
        // The number of bytes a field takes in the record. A text has a length byte before its
        // characters, so a width of 20 owns 21 bytes. Ownership follows the map of expected
        // results and not the arguments, so side effects such as TimeLeft after DailyLimit count
        // as owned.
        const size_t width = f.Type == FieldType::Text ? 1 + f.Width : f.Type == FieldType::Date ? 3
                             : f.Type == FieldType::Attribs || f.Type == FieldType::LongInt ? 4
                             : f.Type == FieldType::Integer ? 2 : 1;
        owned = owned || (at >= f.Offset && at < f.Offset + width);
      }
      if (!owned) {
        EXPECT_EQ(is[at], was[at]) << "byte " << at;
      }
    }
    EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
  }
}

// Checks each place the plain password could show up: the command's output, the user record and
// the journal. Both the typed and the upper-case spelling are searched for, since the value is
// converted before it is hashed.
TEST(SetTest, APasswordIsStoredAsTheHashOfWhatThePageWouldHoldOnly) {
  Bbs bbs;
  const Account a = bbs.Some(false);
  const CommandResult r = bbs.Run({"set", a.User.Name.Str(), "Password=Open Sesame"});
  ASSERT_EQ(r.Code, BatchOk) << r.Err;
  EXPECT_EQ(r.Out.find("Sesame"), std::string::npos);
  EXPECT_EQ(r.Out.find("SESAME"), std::string::npos);
  uint8_t hash[3];
  HashPassword("OPEN SESAME", hash);   // the page's password field is upper case
  const UserRecord now = bbs.Get(a.User.Name.Str()).User;
  EXPECT_EQ(std::memcmp(now.PasswordHash, hash, 3), 0);
  // The journal holds the record's images, so only the hash is on disk.
  const auto journal = ReadFileBytes(bbs.Dir + "/VANT.JNL");
  const std::string bytes(journal.begin(), journal.end());
  EXPECT_EQ(bytes.find("SESAME"), std::string::npos);
  EXPECT_EQ(bytes.find("Sesame"), std::string::npos);
}

TEST(SetTest, ARefusedValueChangesNothingAndSaysWhichAndWhy) {
  Bbs bbs;
  const Account a = bbs.Some(false), other = bbs.Some(true);
  const std::string name = a.User.Name.Str();
  struct Case {
    std::string set;
    // The message from the field name on. It is looked for within the error output, so a row may
    // give just the beginning of a longer message.
    std::string says;
  } cases[] = {
      {"AccessLevel=256", "AccessLevel \"256\" is outside 0..255"},
      {"AccessLevel=-1", "AccessLevel \"-1\" is outside 0..255"},
      {"DailyLimit=4", "DailyLimit \"4\" is outside 5..1440"},
      {"SessionLimit=1441", "SessionLimit \"1441\" is outside 5..1440"},
      {"ScreenLength=25", "ScreenLength \"25\" is outside 0..24"},
      {"PacketNumber=100", "PacketNumber \"100\" is outside 0..99"},
      {"Calls=2147483648", "Calls \"2147483648\" is outside 0..2147483647"},
      {"Calls=12x", "Calls \"12x\" is not a whole number"},
      {"TimeLeft=", "TimeLeft \"\" is not a whole number"},
      {"HelpLevel=3", "HelpLevel \"3\" is not one of 0 Expert, 1 Intermediate, 2 Novice"},
      {"InternalProtocol=0", "InternalProtocol \"0\" is not one of 1 Xmodem, 2 Xmodem CRC, 3 Xmodem 1K, 4 Zmodem"},
      {"MailLogging=maybe", "MailLogging \"maybe\" is not one of 0 Off, 1 On"},
      {"DefaultProtocol=15", "DefaultProtocol \"15\" names no protocol of the configuration: 0 None, "},
      {"Location=" + std::string(21, 'x'), "Location \"" + std::string(21, 'x') + "\" is longer than 20 characters"},
      {"NetAddress=1234:5678/9012.345", "NetAddress \"1234:5678/9012.345\" is longer than 15 characters"},
      {"Location=tab\there", "Location \"tab\\u0009here\" holds a control character"},
      {"Phone=\xE2\x82\xAC", "Phone \"\xE2\x82\xAC\" holds a character the BBS cannot store"},
      {"Expiration=2026-02-29", "Expiration \"2026-02-29\" is no day of the calendar"},
      {"Expiration=31.01.2027", "Expiration \"31.01.2027\" is not a date of the form YYYY-MM-DD"},
      {"FirstCall=2076-09-17", "FirstCall \"2076-09-17\" lies outside 1980-01-01 .. 2076-09-16"},
      {"SecurityAttrib=A,B", "SecurityAttrib \"A,B\" holds \",\": an attribute set is letters A..X"},
      {"PrefAttrib=YZ", "PrefAttrib \"YZ\" holds \"Y\""},
      {"Password=" + std::string(21, 'p'), "Password \"" + std::string(21, 'p') + "\" is longer than 20 characters"},
      {"Name=SOMEONE ELSE", "Name \"SOMEONE ELSE\" is the key of the name tree"},
      {"NetAddressSet=1", "NetAddressSet \"1\" follows NetAddress"},
      {"Alias=" + other.User.Alias.Str(), "Alias \"" + other.User.Alias.Str() + "\" is already used as a name or an alias"},
      {"Alias=" + other.User.Name.Str(), "Alias \"" + other.User.Name.Str() + "\" is already used as a name or an alias"},
      {"Alias=" + name, "Alias \"" + name + "\" is already used as a name or an alias"},   // its own name
      {"Alias=-DASH", "Alias \"-DASH\" is no alias: an alias begins with a letter or a digit"},
      {"Alias=A/B", "Alias \"A/B\" is no alias"},
      {"Alias=" + std::string(26, 'Q'), "Alias \"" + std::string(26, 'Q') + "\" is longer than 25 characters"},
  };
  // Taken once before the loop, so every case is compared with the untouched BBS. Many rows sit
  // just past a limit, such as 256 for 0..255, 2147483648 for a 32-bit count, or 29 February in
  // 2026, which is no leap year.
  const auto before = Snapshot(bbs.Dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    // Beside a value that would be taken: still nothing changes.
    const CommandResult r = bbs.Run({"set", name, "Ratio=3", c.set});
    EXPECT_EQ(r.Code, BatchProblems);
    EXPECT_NE(r.Err.find("vantrelle: " + name + ": " + c.says), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("vantrelle: nothing was changed\n"), std::string::npos);
    // The good value beside the bad one must not be blamed in the message, even though it is not
    // written either.
    EXPECT_EQ(r.Err.find("Ratio"), std::string::npos);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(Snapshot(bbs.Dir), before);
  }
}

TEST(SetTest, AWrongCommandLineIsReportedBeforeTheFilesAreRead) {
  Bbs bbs;
  const std::string name = bbs.Some(false).User.Name.Str();
  struct Case {
    std::vector<std::string> args;
    // BatchFailed stands for a command line that is wrong in form, such as a missing NAME or a
    // field given twice in different case. BatchProblems stands for one that is well formed but
    // names an account or preset that does not exist.
    int code;
    std::string says;
  } cases[] = {
      {{"set", name}, BatchFailed, "vantrelle: set needs a NAME and at least one FIELD=VALUE\n"},
      {{"set", name, "AccessLevel"}, BatchFailed, "vantrelle: set: \"AccessLevel\" is not FIELD=VALUE\n"},
      {{"set", name, "=5"}, BatchFailed, "vantrelle: set: \"=5\" is not FIELD=VALUE\n"},
      {{"set", name, "ShoeSize=9"}, BatchFailed, "vantrelle: set: no field \"ShoeSize\""},
      {{"set", name, "Ratio=1", "ratio=2"}, BatchFailed, "vantrelle: set: Ratio is named twice\n"},
      {{"set", "NOBODY HERE", "Ratio=1"}, BatchProblems, "vantrelle: no account has the name or alias NOBODY HERE\n"},
      {{"show"}, BatchFailed, "vantrelle: show needs one NAME\n"},
      {{"show", name, "--format", "csv"}, BatchFailed, "vantrelle: no format \"csv\" (text or json)\n"},
      {{"validate", name}, BatchFailed, "vantrelle: validate needs --preset K"},
      {{"validate", "--preset", "B"}, BatchFailed, "vantrelle: validate needs at least one NAME\n"},
      {{"validate", "--preset", "Z", name}, BatchProblems, "vantrelle: no preset \"Z\" (A..I, or 1..9)\n"},
      {{"validate", "--preset", "0", name}, BatchProblems, "vantrelle: no preset \"0\""},
  };
  const auto before = Snapshot(bbs.Dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const CommandResult r = bbs.Run(c.args);
    EXPECT_EQ(r.Code, c.code);
    // rfind with position 0 can match only at the very start, so this is a prefix test: nothing
    // may be printed before the expected message.
    EXPECT_EQ(r.Err.rfind(c.says, 0), 0u) << r.Err;
    EXPECT_EQ(r.Out, "");
  }
  EXPECT_EQ(Snapshot(bbs.Dir), before);
}

TEST(SetTest, TheAliasFileIsKeptInStep) {
  Bbs bbs;
  const Account a = bbs.Some(true);
  const std::string name = a.User.Name.Str(), old = a.User.Alias.Str();
  // Reads ALIAS.HS2 directly and returns the account name stored for an alias, or "(none)" when it
  // has no record. The file is opened on each call, so the answer reflects the step just run.
  auto aliasOwner = [&](const std::string& alias) {
    RawFile f(bbs.Dir + "/ALIAS.HS2");
    const auto keys = f.Keys(kAlias);
    const auto it = keys.find(alias);
    return it == keys.end() ? std::string("(none)") : f.Text(it->second, kName);
  };
  // The steps build on each other and must run in this order: replace the old alias, set the same
  // one again, remove it, and take the old one back, which works only if its record was really
  // freed.
  struct Step {
    std::string set;
    std::string alias;   // the account's alias afterwards
  } steps[] = {
      {" new handle ", "NEW HANDLE"},
      {"new handle", "NEW HANDLE"},   // unchanged: nothing written
      {"", ""},
      {old, old},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE("Alias=" + s.set);
    const CommandResult r = bbs.Run({"set", name, "Alias=" + s.set});
    EXPECT_EQ(r.Code, BatchOk) << r.Err;
    EXPECT_EQ(bbs.Get(name).User.Alias.Str(), s.alias);
    if (!s.alias.empty()) {
      EXPECT_EQ(aliasOwner(s.alias), name);
    }
    // Of the two aliases used here, any that is not the current one must have no record left.
    // After the first step that is the old alias; after the removal it is both.
    for (const std::string& gone : {old, std::string("NEW HANDLE")})
      if (gone != s.alias) {
        EXPECT_EQ(aliasOwner(gone), "(none)");
      }
    EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
    // Showing the account by its alias takes the path through ALIAS.HS2, so this proves the new
    // record leads to the right account. After the removal the name is used instead.
    EXPECT_EQ(RunCommand({"show", s.alias.empty() ? name : s.alias}, bbs.Dir).Out.rfind("Name: " + name + "\n", 0), 0u);
  }
}

TEST(DryRunTest, PrintsBeforeAndAfterAndWritesNothing) {
  Bbs bbs;
  const Account a = bbs.Some(false);
  const std::string name = a.User.Name.Str();
  const auto before = Snapshot(bbs.Dir);
  // The fields are deliberately typed in another order than the one printed: Alias comes out
  // before AccessLevel. The password counts as the third change, but its value is not shown.
  const CommandResult set = bbs.Run({"set", name, "--dry-run", "AccessLevel=77", "Alias=FRESH HANDLE", "Password=x"});
  EXPECT_EQ(set.Code, BatchOk) << set.Err;
  EXPECT_EQ(set.Out, name + "\n  Alias: \"\" -> \"FRESH HANDLE\"\n  AccessLevel: " + Field(a.User, "AccessLevel") +
                         " -> 77\n  Password: changed (only its hash is kept)\n"
                         "3 field(s) would change; nothing was written\n");
  const CommandResult validate = bbs.Run({"validate", "--dry-run", "--preset", "G", name});
  EXPECT_EQ(validate.Code, BatchOk) << validate.Err;
  EXPECT_NE(validate.Out.find(name + ": preset G (Sysop)\n  SecurityAttrib: "), std::string::npos) << validate.Out;
  EXPECT_NE(validate.Out.find("  AccessLevel: " + Field(a.User, "AccessLevel") + " -> 255\n"), std::string::npos);
  EXPECT_NE(validate.Out.find("1 account(s) would change; nothing was written\n"), std::string::npos);
  EXPECT_EQ(Snapshot(bbs.Dir), before);   // not even a journal
}

// A node holds the lock: set waits it out and says so; a node takes the lock
// while set waits and changes the account: set writes its own field onto the
// node's copy.
TEST(SetTest, BesideANodeHoldingOrTakingTheLock) {
  Bbs bbs;
  const Account a = bbs.Some(false);
  const std::string name = a.User.Name.Str();
  FakeClock clock;
  InstallClock(&clock);
  {
    const auto before = Snapshot(bbs.Dir);
    LockHolder node;
    // This holder keeps the lock for the whole command, so the command must give up by itself and
    // report which file was locked.
    ASSERT_TRUE(node.Start(bbs.Dir + "/USER.HS2"));
    const CommandResult r = bbs.Run({"set", name, "AccessLevel=99"});
    EXPECT_EQ(r.Code, BatchFailed);
    EXPECT_NE(r.Err.find("LOCK Error 33 on file " + bbs.Dir + "/USER.HS2"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(bbs.Dir + "/USER.HS2 is locked by another program; nothing was changed\n"), std::string::npos);
    EXPECT_EQ(r.Out, "");
    // The journal was opened for the write, and holds no entry.
    auto after = Snapshot(bbs.Dir);
    EXPECT_TRUE(ReadJournal(bbs.Dir + "/VANT.JNL").empty());
    after.erase("VANT.JNL");
    EXPECT_EQ(after, before);
    // The lock error has been reported by now and must not stay pending, or a later file operation
    // in this process could be taken for failed.
    EXPECT_EQ(LastIOError(), 0);
  }
  // WhileNodeWaits installs its own clock and ends by installing none, so the two must not
  // overlap.
  InstallClock(nullptr);
  std::string nodeName = name;
  for (char& c : nodeName) c = c == ' ' ? '_' : c;
  // Calls (offset 82) become 4660: a caller logged on meanwhile.
  int waits = 0;
  // The poke writes four bytes, lowest first: 52 + 18 * 256 = 4660, with the two upper bytes zero.
  const CommandResult r = WhileNodeWaits(bbs, {"set", name, "AccessLevel=99"}, "poke " + nodeName + " 82 52 18 0 0", waits);
  EXPECT_EQ(r.Code, BatchOk) << r.Err;
  EXPECT_EQ(waits, 1);
  const UserRecord now = bbs.Get(name).User;
  EXPECT_EQ(int32_t(now.AccessLevel), 99);
  // Both changes must survive. Had the command written back the copy it read before waiting, Calls
  // would have its old value again.
  EXPECT_EQ(int32_t(now.Calls), 4660);
  EXPECT_EQ(r.Out, name + "\n  AccessLevel: " + Field(a.User, "AccessLevel") + " -> 99\n1 field(s) changed\n");
}

// What a node does while a command waits for the lock is checked again
// under it: an alias taken meanwhile, an account deleted meanwhile.
TEST(SetTest, WhatANodeDidWhileTheCommandWaitedIsMetUnderTheLock) {
  Bbs bbs;
  // All three are chosen before any node acts, because additions and deletions would shift which
  // accounts Some picks. Only b and c get deleted; a is used again in the last block.
  const Account a = bbs.Some(false), b = bbs.Some(false, 1), c = bbs.Some(false, 2);
  std::string nodeB = b.User.Name.Str(), nodeC = c.User.Name.Str();
  for (std::string* n : {&nodeB, &nodeC})
    for (char& ch : *n) ch = ch == ' ' ? '_' : ch;
  int waits = 0;
  {
    // app_node's "add 1 RACER" adds the account RACER1, alias RACER1X.
    const auto users = ReadFileBytes(bbs.Dir + "/USER.HS2");
    // RACER1 is still free when the command starts, so only a second check under the lock can
    // refuse it. The clash is with the new account's name, not with its alias.
    const CommandResult r = WhileNodeWaits(bbs, {"set", a.User.Name.Str(), "Alias=racer1", "Ratio=9"}, "add 1 RACER", waits);
    EXPECT_EQ(r.Code, BatchProblems);
    EXPECT_EQ(r.Err, "vantrelle: " + a.User.Name.Str() +
                         ": Alias \"racer1\" was taken as a name or an alias by a node meanwhile\n"
                         "vantrelle: nothing was changed\n");
    const UserRecord now = bbs.Get(a.User.Name.Str()).User;
    // Compares the whole record, so the valid Ratio=9 given beside the refused alias was not
    // written either.
    EXPECT_EQ(std::memcmp(&now, &a.User, sizeof now), 0);
    EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
  }
  {
    const CommandResult r = WhileNodeWaits(bbs, {"set", b.User.Name.Str(), "Ratio=9"}, "delete " + nodeB, waits);
    EXPECT_EQ(r.Code, BatchProblems);
    EXPECT_EQ(r.Err, "vantrelle: " + b.User.Name.Str() +
                         ": a node deleted or replaced the account meanwhile; nothing was changed\n");
    EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
  }
  {
    // Here one account vanishes after both names were found. The other is still validated, yet the
    // exit code reports the problem. This differs from a name that is unknown from the start,
    // which stops the whole command.
    const CommandResult r =
        WhileNodeWaits(bbs, {"validate", "--preset", "E", a.User.Name.Str(), c.User.Name.Str()}, "delete " + nodeC, waits);
    EXPECT_EQ(r.Code, BatchProblems);
    EXPECT_NE(r.Out.find(c.User.Name.Str() + ": preset E (Power User)\n"
                         "  a node deleted or replaced the account meanwhile; it was left alone\n"),
              std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("1 account(s) validated\n"), std::string::npos);
    EXPECT_EQ(int32_t(bbs.Get(a.User.Name.Str()).User.AccessLevel), 80);
    EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
  }
}

TEST(JournalTest, SetAndValidateAreOneEntryEachAndUndoTakesThemBack) {
  Bbs bbs;
  const Account a = bbs.Some(true), b = bbs.Some(false), c = bbs.Some(false, 1);
  const auto start = Snapshot(bbs.Dir);
  // Changing the alias touches ALIAS.HS2 as well as USER.HS2, yet the journal must show a single
  // entry, so that one undo restores both files together.
  ASSERT_EQ(bbs.Run({"set", a.User.Name.Str(), "AccessLevel=42", "Location=Elsewhere", "Alias=ANOTHER ONE"}).Code,
            BatchOk);
  auto journal = ReadJournal(bbs.Dir + "/VANT.JNL");
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].Name, "Set");
  EXPECT_TRUE(journal[0].Complete);
  const CommandResult undoneSet = bbs.Run({"undo"});
  EXPECT_EQ(undoneSet.Code, BatchOk) << undoneSet.Out << undoneSet.Err;
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
  // The account and its old alias are back; only tree links may differ.
  EXPECT_EQ(ReadFileBytes(bbs.Dir + "/USER.HS2"), start.at("USER.HS2"));
  const UserRecord back = bbs.Get(a.User.Name.Str()).User;
  EXPECT_EQ(std::memcmp(&back, &a.User, sizeof back), 0);
  EXPECT_EQ(RunCommand({"show", a.User.Alias.Str()}, bbs.Dir).Code, BatchOk);
  EXPECT_EQ(RunCommand({"show", "ANOTHER ONE"}, bbs.Dir).Code, BatchProblems);

  // Taken anew after the undo, so the second half is measured from the state validate actually
  // starts with.
  const auto beforeValidate = ReadFileBytes(bbs.Dir + "/USER.HS2");
  const CommandResult v =
      bbs.Run({"validate", "--preset", "3", b.User.Name.Str(), c.User.Name.Str(), b.User.Name.Str()});
  ASSERT_EQ(v.Code, BatchOk) << v.Err;
  journal = ReadJournal(bbs.Dir + "/VANT.JNL");
  EXPECT_EQ(journal.back().Name, "Validate");
  EXPECT_TRUE(journal.back().Complete);
  EXPECT_EQ(bbs.Run({"undo"}).Code, BatchOk);
  EXPECT_EQ(ReadFileBytes(bbs.Dir + "/USER.HS2"), beforeValidate);
}

TEST(ValidateTest, AppliesThePresetAsRegistrationAndValidateDo) {
  Bbs bbs;
  const SystemConfig config = bbs.Config();
  const Account a = bbs.Some(false), b = bbs.Some(true);
  // A fixed date makes the expirations predictable: 365 days after 2026-06-01 is 2027-06-01, as no
  // 29 February lies between, and 7 days after it is 2026-06-08.
  FakeClock clock;   // 1 June 2026
  InstallClock(&clock);
  struct Case {
    std::string preset;
    // The preset's number counted from 1, so "b" is 2 and its profile is Presets[1]. The rows
    // cover a capital letter, a small letter and a digit.
    int k;
    std::string expiration;
  } cases[] = {
      {"D", 4, "2027-06-01"},   // Subscriber: 365 days from today
      {"b", 2, ""},             // Validated: no days, so no expiration
      {"9", 9, "2026-06-08"},   // Guest: 7 days
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("--preset " + c.preset);
    // One account is given by name and the other by alias. The accounts are not reset between
    // cases, so preset "b" must also clear the expiration that "D" has just written.
    const CommandResult r = bbs.Run({"validate", "--preset", c.preset, a.User.Name.Str(), b.User.Alias.Str()});
    EXPECT_EQ(r.Code, BatchOk) << r.Err;
    const AccessProfile& p = config.Presets[c.k - 1].Profile;
    for (const Account& acc : {a, b}) {
      const UserRecord now = bbs.Get(acc.User.Name.Str()).User;
      EXPECT_EQ(std::memcmp(&now.SecurityAttrib, &p.SecurityAttrib, 4), 0);
      EXPECT_EQ(int32_t(now.AccessLevel), int32_t(p.AccessLevel));
      EXPECT_EQ(int32_t(now.FileLevel), int32_t(p.FileLevel));
      EXPECT_EQ(int32_t(now.Ratio), int32_t(p.Ratio));
      EXPECT_EQ(int32_t(now.DailyLimit), int32_t(p.DailyLimit));
      EXPECT_EQ(int32_t(now.SessionLimit), int32_t(p.SessionLimit));
      EXPECT_EQ(Field(now, "Expiration"), c.expiration);
      // Nothing outside the validation block changes.
      UserRecord rest = now;
      // Lays the original validation block over the new record, which cancels the permitted
      // changes. Whatever still differs from the original lies outside the block.
      std::memcpy(reinterpret_cast<uint8_t*>(&rest) + AccessProfileOffset,
                  reinterpret_cast<const uint8_t*>(&acc.User) + AccessProfileOffset, sizeof(AccessProfile));
      EXPECT_EQ(std::memcmp(&rest, &acc.User, sizeof rest), 0);
    }
  }
  InstallClock(nullptr);
  // A name that finds no account: nothing is validated, not even the others.
  const auto before = Snapshot(bbs.Dir);
  // The good name comes first, so this fails if accounts are written one by one before all names
  // have been looked up.
  const CommandResult r = bbs.Run({"validate", "--preset", "A", a.User.Name.Str(), "NO SUCH USER"});
  EXPECT_EQ(r.Code, BatchProblems);
  EXPECT_EQ(r.Err, "vantrelle: no account has the name or alias NO SUCH USER\nvantrelle: nothing was changed\n");
  EXPECT_EQ(Snapshot(bbs.Dir), before);
}

}  // namespace
