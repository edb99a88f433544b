// Which files are in use. CONFIG.HS2 names its data directory with an
// absolute path, so a copy of a BBS directory opened for practice would work
// on the user file of the BBS it was copied from: the operator is told where
// the files are.
#pragma once

#include <string>

// The directory CONFIG.HS2 was read from and the data directory in use, both
// absolute, ending in "/".
std::string ConfigDirInUse();
std::string DataDirInUse();
// The data directory is neither the configuration's directory nor below it
// (symbolic links resolved where the directories exist).
bool DataDirElsewhere();
// The one-line notice for that case, at most 78 columns.
std::string DataDirNotice();
