// Shared by the batch commands.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch.h"
#include "store/user.h"

struct BatchArgs {
  std::string Command;
  std::string Bbs;                  // --bbs DIR
  bool Quiet = false;               // check --quiet
  bool All = false;                 // list/export --all
  bool DryRun = false;              // import --dry-run
  int Sort = -1;                    // -1: the sort order saved in VANT.CFG
  int View = -1;                    // -1: the view saved in VANT.CFG
  std::string Format;               // --format; "" until the command's default is filled in
  std::string File;                 // import FILE
  std::vector<std::string> Operands;  // the words after the command
  std::string LastCallBefore;       // purge --last-call-before DATE
  int LevelBelow = -1;              // purge --level-below N; -1: not given
  bool Expired = false;             // purge --expired
  bool UseFilter = false;           // purge --filter: the filter saved in VANT.CFG
  std::string Preset;               // validate --preset K
  bool Delete = false;              // settle --delete
  bool RenameGiven = false;         // settle --rename NAME
  std::string Rename;
};

// How a command opens the BBS.
enum class BbsAccess {
  ReadOnly,   // nothing is written: CONFIG.HS2 not upgraded, no ALIAS.HS2 made
  Repair,     // ALIAS.HS2 made when missing; CONFIG.HS2 left as it is
  Register,   // as the screens open it: CONFIG.HS2's upgrade defaults written
};
// Opens the BBS as the screens find it (--bbs, else the current directory,
// else HSBBS). NODES.HS2 is not needed by any command and is left alone.
// False after telling io why.
bool OpenBbsForBatch(const BatchArgs& a, BbsAccess access, BatchOutput& io);
void CloseBbsForBatch();
// Opens VANT.JNL for a command about to write (OpenBbsForBatch does so for
// every access but ReadOnly); says so when it cannot be had.
void OpenJournalForBatch(BatchOutput& io);

// The accounts the list and export commands show: record number and record,
// filtered (unless --all) and sorted.
std::vector<std::pair<int32_t, UserRecord>> SelectAccounts(const BatchArgs& a, BatchOutput& io);

int CheckCommand(const BatchArgs& a, BatchOutput& io);
int RepairCommand(const BatchArgs& a, BatchOutput& io);
int ListCommand(const BatchArgs& a, BatchOutput& io);
int ExportCommand(const BatchArgs& a, BatchOutput& io);
int ImportCommand(const BatchArgs& a, BatchOutput& io);
int DeleteCommand(const BatchArgs& a, BatchOutput& io);
int PurgeCommand(const BatchArgs& a, BatchOutput& io);
int HistoryCommand(const BatchArgs& a, BatchOutput& io);
int UndoCommand(const BatchArgs& a, BatchOutput& io);
int SettleCommand(const BatchArgs& a, BatchOutput& io);

// The file the last refused lock was for, from the record-file layer's report.
std::string LockedFileOfReport();

// Called by delete and purge once the accounts are chosen, before the first
// is deleted: where a test lets a node change the files in between. nullptr
// removes it.
void SetChosenHook(void (*hook)(void*), void* ctx);

// What import reads from a file, whatever its format: the columns named by
// the header (CSV) or the keys (JSON), and each account's cells by column.
struct AccountField;
struct ImportColumns {
  int Name = -1, Alias = -1, Password = -1;
  std::vector<const AccountField*> Fields;   // by column; nullptr for Password
};
struct ImportLine {
  int Number = 0;                  // the line of the file the account begins on
  std::vector<std::string> Cells;  // by column, as FieldText writes them
};
// Takes the column names (case-blind account field names and Password);
// false with the problem when one is unknown, twice, or Name is missing.
bool ReadImportHeader(const std::vector<std::string>& header, ImportColumns& columns, std::string& problem);
// Registers the accounts of the lines (all checked first, in line order,
// then added in balanced name order) and reports as import does; the exit
// code of the command.
int ImportAccounts(const BatchArgs& a, const ImportColumns& columns, const std::vector<ImportLine>& lines,
                   BatchOutput& io);
int ShowCommand(const BatchArgs& a, BatchOutput& io);
int SetCommand(const BatchArgs& a, BatchOutput& io);
int ValidateCommand(const BatchArgs& a, BatchOutput& io);

// The account a name typed on the command line finds, as the screens find
// one: trimmed, in upper case, by name and then by alias (FindUser, mode 2).
// False with problem saying so when it finds none (an alias whose record
// names no account finds none).
bool FindNamedAccount(const std::string& typed, UserLookup& found, std::string& problem);

// "YYYYMMDD-HHMMSS" from the clock.
std::string ClockStamp();
