// DOS paths of the configuration onto paths of this system.
#include "store/paths.h"

#include <cstdlib>

#include "platform/environment.h"
#include "platform/files.h"

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Only a to z are folded; other bytes, such as accented letters, must match exactly.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

bool HasDrive(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' &&
         ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

}  // namespace

// With HSBBS_DRIVE_C set to /srv/bbs/, C:\DATA\X and C:DATA\X both give /srv/bbs/DATA/X. With it
// unset or empty, they give /DATA/X and DATA/X.
TranslatedPath TranslateDosPath(std::string_view dosPath) {
  TranslatedPath t;
  std::string rest(dosPath);
  if (HasDrive(dosPath)) {
    t.Drive = UpperAscii(dosPath[0]);
    rest = std::string(dosPath.substr(2));
    std::string var = std::string("HSBBS_DRIVE_") + t.Drive;
    const std::string root = TheEnvironment().Variable(var);
    if (!root.empty()) {
      t.DriveMapped = true;
      std::string r(root);
      bool restRooted = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
      if (restRooted) {
        while (r.size() > 1 && r.back() == '/') r.pop_back();
      } else if (!rest.empty() && r.back() != '/') {
        // "C:DATA" is relative to the drive's directory.
        r += '/';
      }
      rest = r + rest;
    }
  }
  // Done after the join, so backslashes in the variable's value are turned as well.
  for (char& c : rest)
    if (c == '\\') c = '/';
  t.Path = rest;
  return t;
}

// Works from left to right. out holds the part already resolved, so each look-up happens in a
// directory spelled as on disk: for /srv/Data where only DATA exists, /srv/ is listed and DATA is
// taken.
std::string ResolveCaseBlind(const std::string& path) {
  if (path.empty()) return path;
  Files& files = TheFiles();
  std::string out = path[0] == '/' ? "/" : "";
  std::size_t pos = path[0] == '/' ? 1 : 0;
  bool resolving = true;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    std::string comp = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    bool more = slash != std::string::npos;
    if (!comp.empty()) {
      std::string chosen = comp;
      // An exact match wins without listing the directory. Among names that differ only in case,
      // the first one listed is taken.
      if (resolving && comp != "." && comp != ".." &&
          files.TypeOf(out + comp) == PathType::None) {
        std::vector<std::string> names;
        std::string dir = out.empty() ? "." : out;
        bool found = false;
        if (files.ListDirectory(dir, names) == FileError::None) {
          for (const std::string& n : names) {
            if (SameNameIgnoringCase(n, comp)) {
              chosen = n;
              found = true;
              break;
            }
          }
        }
        // Nothing below a missing component can exist: keep the rest as given.
        if (!found) resolving = false;
      }
      out += chosen;
    }
    if (!more) break;
    // Empty components add nothing, so a//b becomes a/b, while a trailing slash is kept.
    if (!out.empty() && out.back() != '/') out += '/';
    pos = slash + 1;
  }
  return out;
}

std::string DriveHint(std::string_view dosPath) {
  TranslatedPath t = TranslateDosPath(dosPath);
  // A path without a drive, or with a mapped one, lost nothing in translation, so there is nothing
  // to hint at.
  if (t.Drive == 0 || t.DriveMapped) return "";
  return std::string("set HSBBS_DRIVE_") + t.Drive + " to the directory that stands for drive " +
         t.Drive + ":";
}

std::string AbsoluteForm(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string cwd;
  if (TheFiles().AbsolutePath(".", cwd) != FileError::None || cwd.empty()) return path;
  if (cwd.back() != '/') cwd += '/';
  // In /srv, ./DATA gives /srv/DATA, while a lone dot or an empty path gives /srv/ with its slash.
  std::string rest = path;
  while (rest.rfind("./", 0) == 0) rest.erase(0, 2);
  if (rest == ".") rest.clear();
  return cwd + rest;
}

bool PathExists(const std::string& path) {
  return !path.empty() && TheFiles().TypeOf(path) != PathType::None;
}
