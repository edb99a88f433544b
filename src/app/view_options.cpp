#include "app/view_options.h"

#include <fcntl.h>

#include <cstring>
#include <string_view>

#include "app/app_config.h"
#include "console/console_config.h"
#include "console/output.h"
#include "platform/files.h"
#include "platform/report.h"

namespace {

std::string& PathStore() {
  static std::string* path = new std::string;
  return *path;
}

bool noColour = false;

// Opens VANT.CFG; with forWriting the file is created when it is missing.
// Fails silently: a failure only means nothing is read or written.
bool OpenOptions(bool forWriting, int& fd) {
  const std::string& path = OptionsFilePath();
  if (path.empty()) return false;
  Files& files = TheFiles();
  if (files.Open(path, forWriting ? O_RDWR : O_RDONLY, 0, fd) == 0) return true;
  if (!forWriting) return false;
  return files.Open(path, O_RDWR | O_CREAT, 0644, fd) == 0;
}

[[noreturn]] void TooShort(int64_t size) {
  FatalReport("The options file " + OptionsFilePath() + " is damaged: it holds " + std::to_string(size) +
                  " bytes, less than one record of " + std::to_string(ViewOptionsSize) +
                  ". Move it away or replace it from a backup; Vantrelle then starts with its defaults.",
              2);
}

[[noreturn]] void IOError(int error, bool writing) {
  RunTimeIOError(DosErrorFromErrno(error, writing), OptionsFilePath());
}

// Reads record 0; a file with less than a record is refused.
void ReadRecord0(int fd, ViewOptions& into) {
  int64_t size = 0;
  int rc = TheFiles().Size(fd, size);
  if (rc != 0) IOError(rc, false);
  if (size < ViewOptionsSize) {
    TheFiles().Close(fd);
    TooShort(size);
  }
  size_t done = 0;
  rc = TheFiles().ReadAt(fd, &into, ViewOptionsSize, 0, done);
  if (rc != 0) IOError(rc, false);
  if (done != size_t(ViewOptionsSize)) {
    TheFiles().Close(fd);
    TooShort(int64_t(done));
  }
}

void WriteRecord0(int fd, const ViewOptions& from) {
  size_t done = 0;
  const int rc = TheFiles().WriteAt(fd, &from, ViewOptionsSize, 0, done);
  if (rc != 0) IOError(rc, true);
  if (done != size_t(ViewOptionsSize)) RunTimeIOError(101, OptionsFilePath());
}

}  // namespace

ViewOptions DefaultViewOptions() {
  ViewOptions o;
  std::memset(&o, 0, sizeof o);
  o.MaxMsgLevel = 255;
  o.MaxFileLevel = 255;
  o.MaxCalls = 65535;
  o.ExpirationBefore = FarFutureDate;
  o.SortOrder = NoSortOrder;
  o.Background = 8;
  o.AutoSave = 1;
  o.LastCallAfter = LastCallAfterDefault;
  return o;
}

ViewOptions& Options() {
  static ViewOptions* options = new ViewOptions(DefaultViewOptions());
  return *options;
}

void SetOptionsFilePath(const std::string& path) { PathStore() = path; }
const std::string& OptionsFilePath() { return PathStore(); }

OptionsFileState CheckOptionsFile(int64_t& size) {
  size = 0;
  int fd = -1;
  if (!OpenOptions(false, fd)) return OptionsFileState::Missing;
  const int rc = TheFiles().Size(fd, size);
  TheFiles().Close(fd);
  if (rc != 0) return OptionsFileState::Usable;  // the read reports it
  return size < ViewOptionsSize ? OptionsFileState::TooShort : OptionsFileState::Usable;
}

void LoadOptionsFile() {
  int fd = -1;
  if (!OpenOptions(false, fd)) return;
  ViewOptions read;
  ReadRecord0(fd, read);
  TheFiles().Close(fd);
  Options() = read;
}

void ApplyOptionSwitches(int argc, const char* const* argv) {
  noColour = false;
  SetLcdMode(Options().Monochrome != 0);
  for (int i = 1; i < argc; ++i) {
    const std::string_view p = std::string_view(argv[i]).substr(0, 10);
    if (p.size() < 2 || (p[0] != '-' && p[0] != '/')) continue;
    const char c = p[1] >= 'a' && p[1] <= 'z' ? char(p[1] - 32) : p[1];
    if (c == 'C') noColour = true;
    if (c == 'M') SetLcdMode(true);  // this run only; the option stays
  }
}

void SaveOptionsFile() {
  int fd = -1;
  if (!OpenOptions(true, fd)) return;
  WriteRecord0(fd, Options());
  TheFiles().Close(fd);
}

void RecordAutoSaveOff() {
  int fd = -1;
  if (!OpenOptions(true, fd)) return;
  int64_t size = 0;
  const int rc = TheFiles().Size(fd, size);
  if (rc != 0) IOError(rc, false);
  ViewOptions stored = Options();
  if (size > 0) ReadRecord0(fd, stored);
  stored.AutoSave = 0;
  WriteRecord0(fd, stored);
  TheFiles().Close(fd);
}

bool NoColourSwitch() { return noColour; }
void SetNoColourSwitch(bool on) { noColour = on; }

uint8_t ListBackgroundFor(uint8_t option, bool plain, uint8_t fg, uint8_t class2Background) {
  static const uint8_t first[16] = {3, 2, 1, 1, 3, 3, 2, 1, 2, 2, 1, 1, 1, 1, 1, 1};
  static const uint8_t second[16] = {2, 3, 0, 0, 2, 2, 3, 0, 3, 3, 3, 2, 0, 0, 3, 3};
  if (plain) return 0;
  if (option <= 7) return option;
  if (option != 8) return 0;
  fg &= 15;
  return first[fg] == class2Background ? second[fg] : first[fg];
}

uint8_t ListBackground() {
  const bool plain = !ConfigAllowsMouse() || IsMonochrome() || NoColourSwitch();
  return ListBackgroundFor(Options().Background, plain, ConfigColourEntry(NormalClass), ConfigColourEntry(BarClass + 1));
}
