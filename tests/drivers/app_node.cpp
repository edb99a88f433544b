// A BBS node for the multi-process scenarios: a process of its own that
// opens the BBS files itself and changes the user file the way a node does,
// under the user file's lock.
//
//   app_node DIR add N PREFIX        adds N accounts PREFIX1 .. PREFIXN (odd
//                                    ones with an alias)
//   app_node DIR delete NAME...      deletes the accounts (names with "_"
//                                    for blanks)
//   app_node DIR poke NAME OFFSET BYTE...
//                                    writes the bytes (decimal) at OFFSET of
//                                    the account, read afresh under the lock
//   app_node DIR hold READY RELEASE  takes the lock, creates READY, and keeps
//                                    the lock until RELEASE exists (at most
//                                    60 seconds), then removes READY
//   app_node DIR login NAME...       callers log in: each account (found by
//                                    name or alias) gets one call more and
//                                    today's date as its last call
//   app_node DIR register NAME [ALIAS]
//                                    a new caller registers, with the alias
//   app_node DIR alias NAME ALIAS    the caller changes his alias (ALIAS "-"
//                                    clears it): the old alias record goes,
//                                    the new one comes, then the account
// Exit code 0 when everything asked for was done, 3 otherwise.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/exit_chain.h"
#include "store/alias.h"
#include "store/bbs_open.h"
#include "store/record_file.h"
#include "store/text.h"
#include "store/user.h"
#include "support/accounts.h"

namespace {

bool AddOne(const std::string& name, const std::string& alias) {
  UserRecord rec;
  std::memset(&rec, 0, sizeof rec);
  rec.Name.Set(name);
  rec.Alias.Set(alias);
  rec.NameChecksum = ComputeNameChecksum(name);
  rec.AccessLevel = 10;
  rec.FileLevel = 10;
  rec.LastCall = Date3{126, 6, 1};
  rec.FirstCall = Date3{126, 6, 1};
  rec.Location.Set("Nodeville");
  int32_t recNo = 0;
  AddUser(rec, recNo);
  if (recNo == 0) return false;
  if (!alias.empty()) {
    const int32_t aliasNo = AddAliasFor(name, alias);
    if (aliasNo == 0) return false;
  }
  return true;
}

// A node's read-modify-write of one account.
bool Poke(const std::string& name, int offset, char** bytes, int count) {
  UserLookup found;
  FindUser(name, FindByName, found);
  if (found.UserRecNo == 0 || offset < 0 || offset + count > 256) return false;
  if (!LockUserFile(found.UserRecNo)) return false;
  UserRecord rec;
  ReadUser(rec, found.UserRecNo);
  for (int i = 0; i < count; ++i) reinterpret_cast<uint8_t*>(&rec)[offset + i] = uint8_t(std::atoi(bytes[i]));
  WriteUser(rec, found.UserRecNo);
  UnlockUserFile(found.UserRecNo);
  return true;
}

std::string Spaced(std::string name) {
  for (char& c : name) c = c == '_' ? ' ' : c;
  return name;
}

// A log-in as a node makes it: the account read afresh under the lock, its
// counter and last call changed, written back.
bool LogIn(const std::string& name) {
  UserLookup found;
  FindUser(name, FindByNameThenAlias, found);
  if (found.UserRecNo == 0 || !LockUserFile(found.UserRecNo)) return false;
  UserRecord rec;
  ReadUser(rec, found.UserRecNo);
  const bool same = rec.Name.View() == found.User.Name.View();
  if (same) {
    rec.Calls = rec.Calls + 1;
    rec.LastCall = Date3{126, 12, 31};
    WriteUser(rec, found.UserRecNo);
  }
  UnlockUserFile(found.UserRecNo);
  return same;
}

bool ChangeAlias(const std::string& name, const std::string& alias) {
  UserLookup found;
  FindUser(name, FindByName, found);
  if (found.UserRecNo == 0 || !LockFile(UserFile(), 0)) return false;
  UserRecord rec;
  ReadUser(rec, found.UserRecNo);
  bool ok = rec.Name.View() == found.User.Name.View();
  if (ok && !rec.Alias.Empty()) ok = DeleteAlias(rec.Alias.Str());
  if (ok && alias != "-") ok = AddAliasFor(name, alias) != 0;
  if (ok) {
    rec.Alias.Set(alias == "-" ? "" : alias);
    WriteUser(rec, found.UserRecNo);
  }
  UnlockFile(UserFile());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || chdir(argv[1]) != 0) return 90;
  std::fclose(stdout);  // only the exit code speaks
  stdout = std::fopen("/dev/null", "w");
  const BbsOpenResult open = OpenBbsData();
  if (!open.Ok) return 91;
  const std::string op = argv[2];
  bool ok = true;
  if (op == "add" && argc == 5) {
    for (int i = 1; i <= std::atoi(argv[3]); ++i) {
      const std::string name = std::string(argv[4]) + std::to_string(i);
      ok = AddOne(name, i % 2 ? name + "X" : "") && ok;
    }
  } else if (op == "delete") {
    for (int i = 3; i < argc; ++i) {
      std::string name = argv[i];
      for (char& c : name) c = c == '_' ? ' ' : c;
      ok = DeleteUser(name) && ok;
    }
  } else if (op == "poke" && argc >= 6) {
    std::string name = argv[3];
    for (char& c : name) c = c == '_' ? ' ' : c;
    ok = Poke(name, std::atoi(argv[4]), argv + 5, argc - 5);
  } else if (op == "login" && argc >= 4) {
    for (int i = 3; i < argc; ++i) ok = LogIn(Spaced(argv[i])) && ok;
  } else if (op == "register" && (argc == 4 || argc == 5)) {
    ok = AddOne(Spaced(argv[3]), argc == 5 ? Spaced(argv[4]) : "");
  } else if (op == "alias" && argc == 5) {
    ok = ChangeAlias(Spaced(argv[3]), Spaced(argv[4]));
  } else if (op == "hold" && argc == 5) {
    if (!LockFile(UserFile(), 0)) return 3;
    if (FILE* f = std::fopen(argv[3], "w")) std::fclose(f);
    for (int i = 0; i < 6000 && access(argv[4], F_OK) != 0; ++i) usleep(10000);
    UnlockFile(UserFile());
    unlink(argv[3]);  // tells the test the lock is free again
  } else {
    return 92;
  }
  CloseUserFile();
  Halt(ok ? 0 : 3);
}
