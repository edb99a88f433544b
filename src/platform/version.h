#pragma once
// The program's name and version, as every place that shows them writes them:
// the banner at start-up and of --version, the list screen's title line and
// the memory page.
#include <string>

constexpr const char* kProgramName = "Vantrelle";
constexpr const char* kVersionNumber = "4.5";
constexpr const char* kVersionDate = "Jul 1995";

// "Version 4.5, Jul 1995": the title line, after the program's name.
inline std::string VersionText() { return std::string("Version ") + kVersionNumber + ", " + kVersionDate; }
// "Vantrelle Version 4.5, Jul 1995".
inline std::string BannerText() { return std::string(kProgramName) + " " + VersionText(); }
// "Vantrelle 4.5, Jul 1995": the heading of the memory page.
inline std::string ShortBannerText() {
  return std::string(kProgramName) + " " + kVersionNumber + ", " + kVersionDate;
}
