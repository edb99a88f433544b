// Start-up up to the data files, as the program runs it before the console
// exists: the banner, the configuration and node file, the user and alias
// files. Prints the size of the user file and ends with exit code 0; every
// failure ends the way the program's start-up does.
#include <string>

#include "platform/exit_chain.h"
#include "platform/report.h"
#include "platform/version.h"
#include "store/bbs_open.h"
#include "store/block_store.h"
#include "store/multitasker.h"
#include "store/record_file.h"
#include "store/user.h"

int main() {
  DetectMultitasker();
  InitBlockStore();
  InitRecordFileUnit();
  ReportLine(BannerText());
  OpenBbsDataOrExit();
  ReportLine(std::to_string(UserCount()) + " accounts, " + std::to_string(UserSlotCount()) +
             " record slots");
  CloseUserFile();
  Halt(0);
}
