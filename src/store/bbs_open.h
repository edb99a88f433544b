// Start-up up to the console: find the BBS, load the configuration and the
// node file, check and open the user and alias files.
#pragma once

#include <string>
#include <vector>

struct BbsOpenResult {
  bool Ok = false;
  int ExitCode = 0;                // when not Ok: 1 as a rule
  std::vector<std::string> Lines;  // the message, one entry per line
};

// Runs the steps in order: LoadConfig (configuration and nodes; the upgrade
// steps are written back and NODES.HS2 is extended), the checks of USER.HS2
// (record size 256, a header geometry that makes sense, no truncated record,
// at most 65535 slots), OpenUserFile with the alias file (ALIAS.HS2 is
// created when missing, and checked the same way when present), and
// ReadConfig. Neither USER.HS2 nor an existing ALIAS.HS2 is written when a
// check fails. A fatal data-file error on the way (READ/WRITE) ends the
// program itself with exit code 2.
BbsOpenResult OpenBbsData();

// OpenBbsData, and on failure: the lines through the report sink, then
// Halt(ExitCode).
void OpenBbsDataOrExit();

// The three lines shown when the BBS data files cannot be opened.
extern const char* const CouldNotOpenLines[3];
