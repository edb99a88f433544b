// Start-up up to the console: configuration, node file, user and alias files.
#include "store/bbs_open.h"

#include "platform/exit_chain.h"
#include "platform/files.h"
#include "platform/report.h"
#include "store/config.h"
#include "store/user.h"

const char* const CouldNotOpenLines[3] = {
    "Could not open Harborstone data files. Change to your Harborstone",
    "home directory or use an environment variable to indicate your home",
    "directory path (eg. SET HSBBS=C:\\HSBBS).",
};

namespace {

BbsOpenResult CouldNotOpen(const std::string& problem) {
  BbsOpenResult r;
  r.ExitCode = 1;
  if (!problem.empty()) r.Lines.push_back(problem);
  for (const char* line : CouldNotOpenLines) r.Lines.push_back(line);
  return r;
}

// A file that opened but cannot be right: its own message is the clearer
// one; the advice to change directory would only mislead.
// A directory or a FIFO where the file belongs: changing directory would
// not help either.
bool NamesNoFile(const std::string& problem) {
  return problem.find(OpenFailureText(FileError::IsADirectory)) != std::string::npos ||
         problem.find(OpenFailureText(FileError::NotARegularFile)) != std::string::npos;
}

bool IsDamageReport(const std::string& problem) { return problem.find("Cannot open ") != 0 || NamesNoFile(problem); }

}  // namespace

BbsOpenResult OpenBbsData() {
  // The corrupt-configuration report ends the program inside LoadConfig.
  // Without any CONFIG.HS2 the three lines say it all; a file that was found
  // but cannot be opened, or an HSBBS drive without its HSBBS_DRIVE_X, is
  // named first.
  if (!LoadConfig(LoadConfigRecord | LoadNodeFile)) {
    const std::string problem = LoadProblem();
    if (!NamesNoFile(problem)) return CouldNotOpen(problem);
    BbsOpenResult r;
    r.ExitCode = 1;
    r.Lines.push_back(problem);
    return r;
  }
  // USER.HS2 is checked before ALIAS.HS2 is looked at, so a damaged user
  // file never leads to an alias file being created beside it.
  if (!OpenUserFile(true)) {
    std::string problem = UserFileProblem();
    CloseUserFile();
    CloseConfigFiles();
    if (!problem.empty() && IsDamageReport(problem)) {
      BbsOpenResult r;
      r.ExitCode = 1;
      r.Lines.push_back(problem);
      return r;
    }
    return CouldNotOpen(problem);
  }
  ReadConfig(TheConfig());
  BbsOpenResult r;
  r.Ok = true;
  return r;
}

void OpenBbsDataOrExit() {
  BbsOpenResult r = OpenBbsData();
  if (r.Ok) return;
  for (const std::string& line : r.Lines) ReportLine(line);
  Halt(r.ExitCode);
}
