// delete and purge: accounts taken out of the BBS from the command line, as
// the user list's delete takes the marked users. The accounts are chosen
// first; each is then read afresh under the files' locks and deleted only
// while its record still holds the account chosen (and, for a purge, while
// it still matches): a node may have deleted it and given the record to a
// new caller since, or the user may just have called.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/selection_list.h"
#include "app/undo_command.h"
#include "app/view_options.h"
#include "batch/account_fields.h"
#include "batch/batch_internal.h"
#include "platform/cp437.h"
#include "store/alias.h"
#include "store/dates.h"
#include "store/journal.h"
#include "store/paths.h"
#include "store/config.h"
#include "store/record_file.h"
#include "store/text.h"
#include "store/user.h"

namespace {

// The sysop's account: the BBS makes it first, and a BBS without it cannot
// be run from its own console.
constexpr int32_t SysopRecord = 1;
// Accounts deleted under one hold of the locks (about 70 ms on a 65535-slot
// file): between two runs a node gets its turn. Within one, the lock's cache
// keeps the upper levels of the name tree that every delete walks, and the
// journal syncs once per run rather than once per write.
constexpr size_t RunAccounts = 1024;
constexpr int RunCacheRecords = 4096;

// What delete and purge keep: where a test lets a node change the files
// once the accounts are chosen.
struct DeletePurgeState {
  void (*chosenHook)(void*) = nullptr;
  void* chosenContext = nullptr;
};
DeletePurgeState g_deletePurge;

struct Chosen {
  int32_t RecNo = 0;
  UserRecord User{};
};

enum class Outcome { Pending, Deleted, Gone, NoLongerMatches, NotFound, Locked, Damaged };

// What chooses an account for a purge; every option given must hold.
struct PurgeChoice {
  bool ByLastCall = false;
  Date3 LastCallBefore{0, 0, 0};
  int LevelBelow = -1;
  bool Expired = false;
  Date3 Today{0, 0, 0};
  bool UseFilter = false;
};

// Dates compared as calendar days: day numbers stop at 1987 and 2076.
long CalendarKey(Date3 d) { return long(CalendarYear(d.Year)) * 10000 + d.Month * 100 + d.Day; }

bool Chooses(const PurgeChoice& p, const UserRecord& u) {
  if (p.ByLastCall && (IsNoDate(u.LastCall) || CalendarKey(u.LastCall) >= CalendarKey(p.LastCallBefore))) return false;
  if (p.LevelBelow >= 0 && int(u.AccessLevel) >= p.LevelBelow) return false;
  if (p.Expired && (IsNoDate(u.Expiration) || CalendarKey(u.Expiration) >= CalendarKey(p.Today))) return false;
  if (p.UseFilter && !PassesFilter(u, Options())) return false;
  return true;
}

std::string Utf8(std::string_view cp437) { return Cp437TextToUtf8(cp437); }

std::string IsoDate(Date3 d) {
  static const AccountField* const lastCall = FindAccountField("LastCall");
  UserRecord r{};
  r.LastCall = d;
  const std::string text = FieldText(r, *lastCall);
  return text.empty() ? "none" : text;
}

std::string Described(const Chosen& c) {
  std::string s = Utf8(c.User.Name.View());
  if (!c.User.Alias.Empty()) s += " (alias " + Utf8(c.User.Alias.View()) + ")";
  s += ": record " + std::to_string(c.RecNo) + ", last call " + IsoDate(c.User.LastCall) + ", level " +
       std::to_string(int(c.User.AccessLevel));
  if (!IsNoDate(c.User.Expiration)) s += ", expires " + IsoDate(c.User.Expiration);
  return s;
}

std::string OutcomeText(Outcome o) {
  switch (o) {
    case Outcome::Gone: return "its record no longer holds that account";
    case Outcome::NoLongerMatches: return "it changed since it was chosen and no longer matches";
    case Outcome::NotFound: return "the name tree no longer leads to it";
    default: return "";
  }
}

std::string DamageText() {
  const std::string user = IndexDamageText(UserFile());
  return (user.empty() ? IndexDamageText(AliasFile()) : user) + "; vantrelle repair mends it";
}

// The delete of the user list, for one chosen account: under the lock the
// record is read afresh, and the account goes only while the record still
// holds it (and still matches, when a choice is given).
Outcome DeleteChosen(const Chosen& c, const PurgeChoice* choice) {
  if (!LockUserFile(c.RecNo)) return Outcome::Locked;
  UserRecord fresh;
  ReadUser(fresh, c.RecNo);
  Outcome o;
  if (IsFreeMark(fresh.Status) || fresh.Name.View() != c.User.Name.View()) {
    o = Outcome::Gone;
  } else if (choice != nullptr && !Chooses(*choice, fresh)) {
    o = Outcome::NoLongerMatches;
  } else {
    switch (DeleteAccount(c.User.Name.View(), c.RecNo)) {
      case DeleteResult::Deleted: o = Outcome::Deleted; break;
      case DeleteResult::NotFound: o = Outcome::NotFound; break;
      case DeleteResult::Locked: o = Outcome::Locked; break;
      default: o = Outcome::Damaged; break;
    }
  }
  UnlockUserFile(c.RecNo);
  return o;
}

// Deletes the chosen accounts in runs under both locks, as one journal
// entry named `command`; stops at a refused lock or a damaged tree and
// leaves the rest Pending. Returns why it stopped, or "".
std::string DeleteAll(std::vector<Chosen>& chosen, std::vector<Outcome>& outcomes, const PurgeChoice* choice,
                      const char* command) {
  // Highest record first: each freed record goes to the head of the free
  // list, so the list then runs in record order and an undo, which puts the
  // accounts back in record order, finds each one at its head.
  std::vector<size_t> order(chosen.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return chosen[x].RecNo > chosen[y].RecNo; });
  if (g_deletePurge.chosenHook != nullptr) g_deletePurge.chosenHook(g_deletePurge.chosenContext);
  const JournaledCommand journal(command);
  for (size_t at = 0; at < order.size();) {
    const int32_t refusals = LockRefusals();
    bool locked = LockFile(UserFile(), RunCacheRecords);
    if (locked && AliasFileIsOpen() && !LockFile(AliasFile(), RunCacheRecords)) {
      UnlockFile(UserFile());
      locked = false;
    }
    if (!locked || LockRefusals() != refusals) {
      if (locked) {
        if (AliasFileIsOpen()) UnlockFile(AliasFile());
        UnlockFile(UserFile());
      }
      SetLastIOError(0);
      return LockedFileOfReport() + " is locked by another program";
    }
    std::string stop;
    for (const size_t end = std::min(order.size(), at + RunAccounts); at < end && stop.empty(); ++at) {
      Outcome& o = outcomes[order[at]];
      o = DeleteChosen(chosen[order[at]], choice);
      if (o == Outcome::Damaged) stop = DamageText();
      if (o == Outcome::Locked) stop = LockedFileOfReport() + " is locked by another program";
      if (!stop.empty()) o = Outcome::Pending;
    }
    if (AliasFileIsOpen()) UnlockFile(AliasFile());
    UnlockFile(UserFile());
    if (!stop.empty()) {
      SetLastIOError(0);
      return stop;
    }
  }
  return "";
}

// Opens the BBS for a delete and finds a damaged tree before anything is
// deleted from it, as the screens' start does. BatchOk or the exit code.
int OpenForDelete(const BatchArgs& a, BatchOutput& io, const char* nothing) {
  if (!OpenBbsForBatch(a, a.DryRun ? BbsAccess::ReadOnly : BbsAccess::Repair, io)) return BatchFailed;
  const int32_t refusals = LockRefusals();
  CheckIndexes();
  if (LockRefusals() != refusals) {
    io.Err("vantrelle: " + LockedFileOfReport() + " is locked by another program; " + nothing + "\n");
    SetLastIOError(0);
    return BatchFailed;
  }
  if (!a.DryRun && (!UserFile().IndexDamage.empty() || (AliasFileIsOpen() && !AliasFile().IndexDamage.empty()))) {
    io.Err("vantrelle: " + DamageText() + "; " + nothing + "\n");
    return BatchFailed;
  }
  // Accounts deleted without the journal could never be brought back: such a
  // delete is not started (why the journal is missing has been said).
  if (!a.DryRun && !JournalIsOpen()) {
    io.Err(std::string("vantrelle: without the journal the accounts could not be brought back; ") + nothing + "\n");
    return BatchFailed;
  }
  return BatchOk;
}

// The names no account has, for the totals. The sysop's account, never
// deleted, is named on its own line and is not counted as not found.
std::string Unmatched(int notFound) { return notFound > 0 ? ", " + std::to_string(notFound) + " not found" : ""; }

// Reports the outcome of each chosen account, in the order chosen, and the
// totals; the exit code.
int Report(const std::vector<Chosen>& chosen, const std::vector<Outcome>& outcomes, const std::string& stop,
           int notFound, bool sysopNamed, BatchOutput& io) {
  int deleted = 0, skipped = 0, left = 0;
  for (size_t i = 0; i < chosen.size(); ++i) {
    switch (outcomes[i]) {
      case Outcome::Deleted:
        ++deleted;
        io.Out("deleted " + Described(chosen[i]) + "\n");
        break;
      case Outcome::Pending: ++left; break;
      default:
        ++skipped;
        io.Out("skipped " + Utf8(chosen[i].User.Name.View()) + ": " + OutcomeText(outcomes[i]) + "\n");
        break;
    }
  }
  std::string totals = std::to_string(deleted) + " account(s) deleted";
  if (skipped > 0) totals += ", " + std::to_string(skipped) + " skipped";
  io.Out(totals + Unmatched(notFound) + "\n");
  if (!stop.empty()) {
    io.Err("vantrelle: " + stop + "; " + std::to_string(left) + " chosen account(s) were not deleted" +
           (deleted > 0 ? " (vantrelle undo puts back those that were)" : "") + "\n");
    return BatchFailed;
  }
  return skipped + notFound > 0 || sysopNamed ? BatchProblems : BatchOk;
}

void ListDryRun(const std::vector<Chosen>& chosen, int notFound, BatchOutput& io) {
  for (const Chosen& c : chosen) io.Out("would delete " + Described(c) + "\n");
  const std::string totals = std::to_string(chosen.size()) + " account(s) would be deleted";
  io.Out(totals + Unmatched(notFound) + "; nothing was written\n");
}

}  // namespace

void SetChosenHook(void (*hook)(void*), void* ctx) {
  g_deletePurge.chosenHook = hook;
  g_deletePurge.chosenContext = ctx;
}

std::string LockedFileOfReport() {
  const std::string& report = LastLockReport();
  const size_t at = report.find(" on file ");
  return at == std::string::npos ? "a data file" : report.substr(at + 9);
}

int DeleteCommand(const BatchArgs& a, BatchOutput& io) {
  if (const int code = OpenForDelete(a, io, "nothing was deleted"); code != BatchOk) return code;
  std::vector<Chosen> chosen;
  int notFound = 0;
  bool sysopNamed = false;
  for (const std::string& arg : a.Operands) {
    UserLookup found;
    std::string problem;
    if (!FindNamedAccount(arg, found, problem)) {
      ++notFound;
      io.Out("not found: " + arg + " (no account has that name or alias)\n");
      continue;
    }
    if (found.UserRecNo == SysopRecord) {
      sysopNamed = true;
      io.Out("not deleted: " + Utf8(found.User.Name.View()) + " is the sysop's account (record 1)\n");
      continue;
    }
    // The same account named twice (by its name and its alias) goes once.
    if (std::any_of(chosen.begin(), chosen.end(), [&](const Chosen& c) { return c.RecNo == found.UserRecNo; }))
      continue;
    chosen.push_back({found.UserRecNo, found.User});
  }
  if (a.DryRun) {
    ListDryRun(chosen, notFound, io);
    return notFound > 0 || sysopNamed ? BatchProblems : BatchOk;
  }
  std::vector<Outcome> outcomes(chosen.size(), Outcome::Pending);
  const std::string stop = chosen.empty() ? "" : DeleteAll(chosen, outcomes, nullptr, "Delete");
  return Report(chosen, outcomes, stop, notFound, sysopNamed, io);
}

int PurgeCommand(const BatchArgs& a, BatchOutput& io) {
  PurgeChoice p;
  if (!a.LastCallBefore.empty()) {
    UserRecord r{};
    const std::string why = SetFieldText(r, *FindAccountField("LastCall"), a.LastCallBefore);
    if (!why.empty() || IsNoDate(r.LastCall)) {
      io.Err("vantrelle: --last-call-before " + a.LastCallBefore + ": not a date of the form YYYY-MM-DD\n");
      return BatchFailed;
    }
    p.ByLastCall = true;
    p.LastCallBefore = r.LastCall;
  }
  p.LevelBelow = a.LevelBelow;
  p.Expired = a.Expired;
  p.UseFilter = a.UseFilter;
  if (!p.ByLastCall && p.LevelBelow < 0 && !p.Expired && !p.UseFilter) {
    io.Err("vantrelle: purge needs at least one of --last-call-before, --level-below,\n"
           "--expired, --filter; nothing was deleted\n");
    return BatchFailed;
  }
  Today(p.Today);
  if (const int code = OpenForDelete(a, io, "nothing was deleted"); code != BatchOk) return code;
  // Without VANT.CFG the filter is the default one, which passes everybody:
  // --filter would then purge every account.
  if (p.UseFilter && !PathExists(ResolveCaseBlind(DataDirPath() + "VANT.CFG"))) {
    io.Err("vantrelle: --filter: no filter is saved (no VANT.CFG in " + DataDirPath() +
           "); set one on the Set Filter screen first; nothing was deleted\n");
    return BatchFailed;
  }

  // One read of every slot, under the lock, in name order; SelectAccounts
  // also loads the saved filter.
  BatchArgs every = a;
  every.All = true;
  every.Sort = 0;
  std::vector<Chosen> chosen;
  bool sysopKept = false;
  for (const auto& [recNo, user] : SelectAccounts(every, io)) {
    if (!Chooses(p, user)) continue;
    if (recNo == SysopRecord) {
      sysopKept = true;
      continue;
    }
    chosen.push_back({recNo, user});
  }
  if (sysopKept) io.Out("kept: record 1 is the sysop's account and is never purged\n");
  if (a.DryRun) {
    ListDryRun(chosen, 0, io);
    return BatchOk;
  }
  std::vector<Outcome> outcomes(chosen.size(), Outcome::Pending);
  const std::string stop = chosen.empty() ? "" : DeleteAll(chosen, outcomes, &p, "Purge");
  return Report(chosen, outcomes, stop, 0, false, io);
}
