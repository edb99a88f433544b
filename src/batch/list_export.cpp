// list and export: the users the saved filter selects, in a sort order.
#include <algorithm>
#include <string>

#include "app/list_views.h"
#include "app/selection_list.h"
#include "app/sort_orders.h"
#include "app/view_options.h"
#include "batch/account_fields.h"
#include "batch/batch_internal.h"
#include "batch/csv.h"
#include "platform/cp437.h"
#include "store/config.h"
#include "store/paths.h"
#include "store/record_file.h"
#include "store/text.h"

namespace {

// Collects output and hands it on in large pieces.
class Chunked {
 public:
  explicit Chunked(BatchOutput& io) : io_(io) {}
  ~Chunked() { Flush(); }
  void Add(const std::string& s) {
    buf_ += s;
    if (buf_.size() >= 65536) Flush();
  }
  void Flush() {
    if (!buf_.empty()) io_.Out(buf_);
    buf_.clear();
  }

 private:
  BatchOutput& io_;
  std::string buf_;
};

void LoadSavedOptions() {
  Options() = DefaultViewOptions();
  SetOptionsFilePath(ResolveCaseBlind(DataDirPath() + "VANT.CFG"));
  int64_t size = 0;
  // A file too short to hold the options ends the program with its report.
  // An unset Last Call Before (month 0) is read as the screens read it
  // (PrepareFilter).
  if (CheckOptionsFile(size) != OptionsFileState::Missing) LoadOptionsFile();
}

// What the saved filter left out, for standard error.
std::string FilterLeftOutLine(int32_t passed, int32_t inUse) {
  return "vantrelle: the saved filter passed " + std::to_string(passed) + " of " + std::to_string(inUse) +
         (inUse == 1 ? " account" : " accounts") + ";\n--all takes every account\n";
}

}  // namespace

std::vector<std::pair<int32_t, UserRecord>> SelectAccounts(const BatchArgs& a, BatchOutput& io) {
  LoadSavedOptions();
  RecordFile& f = UserFile();
  // One read of every slot under the lock, as the screens scan: no node's
  // change is seen half-made. Should the lock be refused the scan goes on
  // without it, as the screens' does; reading changes nothing.
  const bool locked = LockFile(f, 0);
  if (!locked) {
    io.Err("vantrelle: reading " + f.Path + " without its lock\n");
    SetLastIOError(0);
  }
  const int32_t slots = UserSlotCount();
  std::vector<UserRecord> records(size_t(slots > 0 ? slots : 0));
  if (slots > 0) ReadBytes(f, records.data(), f.DataOffset, records.size() * sizeof(UserRecord));
  if (locked) UnlockFile(f);

  std::vector<std::pair<int32_t, UserRecord>> chosen;
  int32_t inUse = 0;
  const FilterPass filter = PrepareFilter(Options());
  for (int32_t r = 1; r <= slots; ++r) {
    const UserRecord& u = records[size_t(r - 1)];
    if (IsFreeMark(u.Status)) continue;
    ++inUse;
    if (a.All || PassesFilter(u, filter)) chosen.emplace_back(r, u);
  }
  // The filter was set on the screens, maybe long ago: a backup taken with
  // it must not pass for the whole user file without a word.
  if (int32_t(chosen.size()) < inUse) io.Err(FilterLeftOutLine(int32_t(chosen.size()), inUse));
  const int order = a.Sort >= 0 ? a.Sort : Options().SortOrder;
  // Order 16 (and any stored value past it) keeps record order, as the
  // screens' list after a rebuild.
  if (order < NoSortOrder)
    std::stable_sort(chosen.begin(), chosen.end(),
                     [order](const auto& x, const auto& y) { return CompareUsers(order, x.second, y.second) == 1; });
  return chosen;
}

int ListCommand(const BatchArgs& a, BatchOutput& io) {
  if (!OpenBbsForBatch(a, BbsAccess::ReadOnly, io)) return BatchFailed;
  const auto accounts = SelectAccounts(a, io);
  int view = a.View >= 0 ? a.View : Options().View;
  if (view >= ViewCount) view = 0;
  Chunked out(io);
  out.Add(Cp437TextToUtf8(ColumnHeader(view)) + "\n");
  // The blank stands for the screen's mark column, so the rows line up
  // under the header.
  for (const auto& [recNo, user] : accounts) {
    std::string row = " " + FormatUserRow(view, user);
    TrimRight(row);
    out.Add(Cp437TextToUtf8(row) + "\n");
  }
  return BatchOk;
}

int ExportCommand(const BatchArgs& a, BatchOutput& io) {
  if (!OpenBbsForBatch(a, BbsAccess::ReadOnly, io)) return BatchFailed;
  const auto accounts = SelectAccounts(a, io);
  Chunked out(io);
  if (a.Format == "json") {
    out.Add("[");
    bool firstRow = true;
    for (const auto& [recNo, user] : accounts) {
      out.Add((firstRow ? "\n  " : ",\n  ") + AccountJson(user));
      firstRow = false;
    }
    out.Add(accounts.empty() ? "]\n" : "\n]\n");
    return BatchOk;
  }
  std::string header;
  for (size_t i = 0; i < AccountFieldCount; ++i) header += (i == 0 ? "" : ",") + std::string(AccountFields[i].Name);
  out.Add(header + "\r\n");
  for (const auto& [recNo, user] : accounts) {
    std::string row;
    for (size_t i = 0; i < AccountFieldCount; ++i) {
      const AccountField& field = AccountFields[i];
      row += (i == 0 ? "" : ",") + CsvCell(FieldText(user, field), field.Type == FieldType::Text);
    }
    out.Add(row + "\r\n");
  }
  return BatchOk;
}
