#include "app/view_options.h"

#include <cstring>
#include <string_view>

#include "app/app_config.h"
#include "console/console_config.h"
#include "console/output.h"
#include "platform/files.h"
#include "platform/report.h"
#include "store/record_file.h"
#include "store/user.h"

namespace {

// What the options unit keeps: the options in use, the file they come from,
// and the no-colour switch (/C) of this run.
struct ViewOptionsState {
  ViewOptions options = DefaultViewOptions();
  std::string path;
  bool noColour = false;
};
// Never destroyed: the exit chain saves the options.
ViewOptionsState& g_viewOptions = *new ViewOptionsState;

[[noreturn]] void NotAFile(FileError error) {
  FatalReport("The options file " + OptionsFilePath() + " cannot be used: " + OpenFailureText(error) +
                  ". Move it away; Vantrelle then starts with its defaults.",
              2);
}

// Opens VANT.CFG to read it. Fails silently when there is none: the defaults
// are used. Anything there but a regular file (a FIFO would hang the program
// before the screen starts) is refused.
bool OpenOptions(int& fd) {
  const std::string& path = OptionsFilePath();
  if (path.empty()) return false;
  const FileError err = TheFiles().Open(path, OpenReadOnly, 0, fd);
  if (err == FileError::IsADirectory || err == FileError::NotARegularFile) NotAFile(err);
  return err == FileError::None;
}

[[noreturn]] void TooShort(int64_t size) {
  FatalReport("The options file " + OptionsFilePath() + " is damaged: it holds " + std::to_string(size) +
                  " bytes, less than one record of " + std::to_string(ViewOptionsSize) +
                  ".\nMove it away or restore it from a backup; Vantrelle then starts with defaults.",
              2);
}

[[noreturn]] void IOError(FileError error, bool writing) {
  RunTimeIOError(DosErrorCode(error, writing), OptionsFilePath());
}

// Reads record 0; a file with less than a record is refused.
void ReadRecord0(int fd, ViewOptions& into) {
  int64_t size = 0;
  FileError rc = TheFiles().Size(fd, size);
  if (rc != FileError::None) IOError(rc, false);
  if (size < ViewOptionsSize) {
    TheFiles().Close(fd);
    TooShort(size);
  }
  size_t done = 0;
  rc = TheFiles().ReadAt(fd, &into, ViewOptionsSize, 0, done);
  if (rc != FileError::None) IOError(rc, false);
  if (done != size_t(ViewOptionsSize)) {
    TheFiles().Close(fd);
    TooShort(int64_t(done));
  }
}

// Saves `record` as record 0 whole or not at all: it is written with the
// bytes past record 0 of the present file into a new file beside it, which
// then replaces VANT.CFG in one rename. A full disk or a failed write leaves
// the old file as it was (and no new one), where writing in place would
// leave a file cut short that every later start refuses. A new file that
// cannot be created at all means nothing is saved, silently.
void SaveWhole(const ViewOptions& record) {
  const std::string& path = OptionsFilePath();
  if (path.empty()) return;
  Files& files = TheFiles();
  std::string bytes(reinterpret_cast<const char*>(&record), ViewOptionsSize);
  int fd = -1;
  const bool exists = OpenOptions(fd);
  if (exists) {
    int64_t size = 0;
    FileError rc = files.Size(fd, size);
    if (rc == FileError::None && size > ViewOptionsSize) {
      std::string tail(size_t(size - ViewOptionsSize), '\0');
      size_t done = 0;
      rc = files.ReadAt(fd, tail.data(), tail.size(), ViewOptionsSize, done);
      bytes.append(tail, 0, done);
    }
    files.Close(fd);
    if (rc != FileError::None) IOError(rc, false);
  }
  // The new file is made afresh beside the old one and renamed over it. A
  // VANT.CFG.new left by an earlier run that was cut short is stale: it is
  // removed (a link is removed itself, never followed) and made again.
  const std::string temp = path + ".new";
  FileError err = files.Open(temp, OpenReadWrite | OpenCreate | OpenExclusive | OpenNoFollow, 0644, fd);
  if (err == FileError::Exists && files.Unlink(temp) == FileError::None)
    err = files.Open(temp, OpenReadWrite | OpenCreate | OpenExclusive | OpenNoFollow, 0644, fd);
  if (err != FileError::None) IOError(err, true);
  // The file keeps the owner and permissions it had; a first one takes the
  // user file's, so that whoever owns the BBS can still use it.
  const std::string model = exists ? path : UserFile().Path;  // kept after the close
  if (!model.empty()) files.CopyOwnerAndMode(fd, model);
  size_t done = 0;
  err = files.WriteAt(fd, bytes.data(), bytes.size(), 0, done);
  if (err == FileError::None && done != bytes.size()) err = FileError::NoSpace;
  if (err == FileError::None) err = files.Sync(fd);
  files.Close(fd);
  if (err == FileError::None) err = files.Rename(temp, path);
  if (err != FileError::None) {
    files.Unlink(temp);
    IOError(err, true);
  }
  // The rename lasts a power cut only once the directory is synced.
  if (err = files.SyncDirectory(DirectoryOf(path)); err != FileError::None) IOError(err, true);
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

ViewOptions& Options() { return g_viewOptions.options; }

void SetOptionsFilePath(const std::string& path) { g_viewOptions.path = path; }
const std::string& OptionsFilePath() { return g_viewOptions.path; }

OptionsFileState CheckOptionsFile(int64_t& size) {
  size = 0;
  int fd = -1;
  if (!OpenOptions(fd)) return OptionsFileState::Missing;
  const FileError rc = TheFiles().Size(fd, size);
  TheFiles().Close(fd);
  if (rc != FileError::None) return OptionsFileState::Usable;  // the read reports it
  return size < ViewOptionsSize ? OptionsFileState::TooShort : OptionsFileState::Usable;
}

void LoadOptionsFile() {
  int fd = -1;
  if (!OpenOptions(fd)) return;
  ViewOptions read;
  ReadRecord0(fd, read);
  TheFiles().Close(fd);
  Options() = read;
}

void ApplyOptionSwitches(int argc, const char* const* argv) {
  g_viewOptions.noColour = false;
  SetLcdMode(Options().Monochrome != 0);
  for (int i = 1; i < argc; ++i) {
    const std::string_view p = std::string_view(argv[i]).substr(0, 10);
    if (p.size() < 2 || (p[0] != '-' && p[0] != '/')) continue;
    const char c = p[1] >= 'a' && p[1] <= 'z' ? char(p[1] - 32) : p[1];
    if (c == 'C') g_viewOptions.noColour = true;
    if (c == 'M') SetLcdMode(true);  // this run only; the option stays
  }
}

void SaveOptionsFile() { SaveWhole(Options()); }

void RecordAutoSaveOff() {
  // The other options stay as they were stored.
  ViewOptions stored = Options();
  int fd = -1;
  if (OpenOptions(fd)) {
    ReadRecord0(fd, stored);
    TheFiles().Close(fd);
  }
  stored.AutoSave = 0;
  SaveWhole(stored);
}

bool NoColourSwitch() { return g_viewOptions.noColour; }
void SetNoColourSwitch(bool on) { g_viewOptions.noColour = on; }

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
