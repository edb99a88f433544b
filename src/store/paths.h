// DOS paths of the configuration, translated into paths of this system.
//
// Backslashes become slashes. A drive prefix "X:" is replaced by the value
// of the environment variable HSBBS_DRIVE_X when that is set, and dropped
// when not (the problem text of a path that then does not exist names the
// variable). Names are case-blind as on DOS: a file or directory that does
// not exist under its exact name is looked up case-insensitively in its
// directory. Paths are never cut to a length.
#pragma once

#include <string>
#include <string_view>

struct TranslatedPath {
  std::string Path;        // the path on this system
  char Drive = 0;          // the upper-case drive letter the DOS path had, 0 = none
  bool DriveMapped = false;  // HSBBS_DRIVE_<Drive> was set and used
};

// Slashes and the drive prefix only; no look-up on disk.
TranslatedPath TranslateDosPath(std::string_view dosPath);
// Resolves each component case-blindly where the exact name does not exist.
// Components that match nothing are kept as given.
std::string ResolveCaseBlind(const std::string& path);
// A hint for the error message of a path that does not exist: names the
// HSBBS_DRIVE_X variable when the drive was dropped; else "".
std::string DriveHint(std::string_view dosPath);
// The path made absolute against the current directory, without resolving
// links or "..": messages name the whole path that was tried. A path that is
// absolute already, or a current directory that cannot be named, leaves it
// as it is.
std::string AbsoluteForm(const std::string& path);
// True when a file or directory exists at the (host) path.
bool PathExists(const std::string& path);
