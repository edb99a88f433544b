/*
 * Turns the configuration's and the data's directory names into absolute paths with a closing
 * slash, compares them, and words a notice naming both. Nothing is kept between calls: each one
 * asks the store for the names again.
 */
#include "app/data_dirs.h"

#include <filesystem>
#include <system_error>

#include "store/config.h"

namespace {

namespace fs = std::filesystem;

// Absolute, with "." and ".." and links resolved as far as the path exists.
fs::path Resolved(const std::string& dir) {
  // An empty name stands for the current directory. When a step fails, the path is only tidied as
  // text, so the caller still gets one.
  std::error_code ec;
  fs::path p = fs::absolute(dir.empty() ? fs::path(".") : fs::path(dir), ec);
  if (ec) return fs::path(dir).lexically_normal();
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : r;
}

std::string WithSlash(const fs::path& p) {
  std::string s = p.string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// The end of a path in `room` columns.
std::string Tail(const std::string& s, size_t room) {
  if (s.size() <= room) return s;
  return room > 3 ? "..." + s.substr(s.size() - (room - 3)) : s.substr(s.size() - room);
}

}  // namespace

std::string ConfigDirInUse() {
  const std::string& file = ConfigFilePath();
  const size_t slash = file.rfind('/');
  // The slash stays in the cut: a file in the root gives "/", not an empty name, which Resolved
  // would take for the current directory.
  return WithSlash(Resolved(slash == std::string::npos ? HomeDir() : file.substr(0, slash + 1)));
}

std::string DataDirInUse() { return WithSlash(Resolved(DataDirPath())); }

bool DataDirElsewhere() {
  const std::string config = ConfigDirInUse(), data = DataDirInUse();
  // Both end in a slash, so /bbs2/ does not pass as lying below /bbs/.
  return data.compare(0, config.size(), config) != 0;
}

std::string DataDirNotice() {
  const std::string head = "CONFIG.HS2 in ", middle = " uses the data files in ";
  std::string config = ConfigDirInUse(), data = DataDirInUse();
  // 78 less 14 and 24 leaves 40 columns, 20 a path; a data path of 15 leaves 25 to a long
  // configuration path.
  const size_t room = 78 - head.size() - middle.size();  // ShowNotice adds ". "
  if (config.size() + data.size() > room) {
    // Both paths keep their ends, where they differ most often.
    const size_t half = room / 2;
    if (config.size() > half && data.size() > room - half) {
      config = Tail(config, half);
      data = Tail(data, room - half);
    } else if (config.size() > half) {
      config = Tail(config, room - data.size());
    } else {
      data = Tail(data, room - config.size());
    }
  }
  return head + config + middle + data;
}
