// The system configuration: home-directory search, checks, the upgrade
// defaults, writes that never revert changes made elsewhere, and the node
// file.
#include "store/config.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/environment.h"
#include "platform/exit_chain.h"
#include "platform/files.h"
#include "platform/report.h"
#include "store/dates.h"
#include "store/paths.h"
#include "store/record_file.h"

namespace {

SystemConfig gConfig;
// The record as last read from or written to the file. WriteConfig takes the
// bytes in which the caller's copy differs from it as the caller's changes.
SystemConfig gBaseline;
int gConfigFd = -1;
std::string gConfigPath;
int gNodeFd = -1;
std::string gNodePath;
std::string gHomeDir;
std::string gProblem;
bool gFound = false;
std::vector<std::string> gTried;   // the CONFIG.HS2 paths looked at, absolute
NodeRecord gThisNode;
bool gExitRoutineAdded = false;

uint8_t* Bytes(SystemConfig& c) { return reinterpret_cast<uint8_t*>(&c); }
const uint8_t* Bytes(const SystemConfig& c) { return reinterpret_cast<const uint8_t*>(&c); }

void CloseAtExit(void*) { CloseConfigFiles(); }

[[noreturn]] void CorruptConfigReport() {
  CloseConfigFiles();
  FatalReport(
      "Configuration Error -- Your CONFIG.HS2 file appears to be corrupt.\n"
      "Try replacing the file from a backup.",
      1);
}

// A path the configuration gives may not hold a NUL or another control
// byte: the system would end the name at a NUL, so every data file would be
// opened under one and the same name, and a control byte is no part of any
// DOS path. The field is named and the byte given as a number.
void RefuseControlBytes(std::string_view path, const char* field) {
  for (size_t i = 0; i < path.size(); ++i) {
    const uint8_t c = uint8_t(path[i]);
    if (c >= 32 && c != 127) continue;
    CloseConfigFiles();
    // The report shows every control byte as ^X or \xNN, never sends it.
    FatalReport("Configuration Error -- the " + std::string(field) + " in CONFIG.HS2 holds the control byte " +
                    std::to_string(c) + " at position " + std::to_string(i + 1) + ", which no path may hold:\n" +
                    std::string(path) + "\nCorrect it with the BBS's configuration program.",
                1);
  }
}

// Reads the whole record of the open file into out; fatal on failure.
void ReadRecordBytes(uint8_t* out) {
  std::memset(out, 0, ConfigSize);
  size_t done = 0;
  FileError rc = TheFiles().ReadAt(gConfigFd, out, ConfigSize, 0, done);
  if (rc != FileError::None) RunTimeIOError(DosErrorCode(rc, false), gConfigPath);
  if (done != ConfigSize) RunTimeIOError(100, gConfigPath);
}

void WriteRecordBytes(const uint8_t* in) {
  size_t done = 0;
  FileError rc = TheFiles().WriteAt(gConfigFd, in, ConfigSize, 0, done);
  if (rc != FileError::None) RunTimeIOError(DosErrorCode(rc, true), gConfigPath);
  if (done != ConfigSize) RunTimeIOError(101, gConfigPath);
}

// After a write of fresh: bytes of the shared record that its owner had not
// changed itself take the file's values, and fresh is the new baseline.
void AdoptWritten(const uint8_t* fresh) {
  uint8_t* cfg = Bytes(gConfig);
  uint8_t* base = Bytes(gBaseline);
  for (size_t i = 0; i < ConfigSize; ++i)
    if (cfg[i] == base[i]) cfg[i] = fresh[i];
  std::memcpy(base, fresh, ConfigSize);
}

bool IsFile(const std::string& path) { return TheFiles().TypeOf(path) == PathType::File; }

// The system's error of the last OpenShared, for the message.
FileError gOpenError = FileError::None;

// Opens an existing file read/write; 0 or the DOS error code.
int OpenShared(const std::string& path, int& fd) {
  gOpenError = TheFiles().Open(path, OpenReadWrite, 0, fd);
  return gOpenError == FileError::None ? 0 : DosErrorCode(gOpenError, false);
}

// Something other than a file where CONFIG.HS2 belongs is named, not
// passed over as if nothing were there.
bool NotAFileThere(const std::string& path) {
  const PathType type = TheFiles().TypeOf(path);
  if (type != PathType::Directory && type != PathType::Other) return false;
  gProblem = "Cannot open " + path + ": " + OpenFailureText(type == PathType::Directory ? FileError::IsADirectory : FileError::NotARegularFile) + ".";
  return true;
}

bool FindConfig(std::string& path) {
  gTried.clear();
  AddBackslash(gHomeDir);
  path = ResolveCaseBlind(gHomeDir + "CONFIG.HS2");
  gTried.push_back(AbsoluteForm(path));
  if (IsFile(path)) return true;
  if (NotAFileThere(path)) return false;
  if (!gHomeDir.empty()) return false;
  const std::string env = TheEnvironment().Variable("HSBBS");
  if (env.empty()) return false;
  // The whole value, however long: a cut path would open another directory.
  gHomeDir = ResolveCaseBlind(TranslateDosPath(env).Path);
  AddBackslash(gHomeDir);
  path = ResolveCaseBlind(gHomeDir + "CONFIG.HS2");
  gTried.push_back(AbsoluteForm(path));
  if (IsFile(path)) return true;
  if (NotAFileThere(path)) return false;
  std::string hint = DriveHint(env);
  if (!hint.empty() && !PathExists(gHomeDir.empty() ? "." : gHomeDir))
    gProblem = std::string("HSBBS is ") + env + ", but " + gHomeDir + " does not exist: " + hint + ".";
  return false;
}

bool OpenNodeFile() {
  std::string first = ResolveCaseBlind(DataDirPath() + "NODES.HS2");
  int fd = -1;
  int code = OpenShared(first, fd);
  std::string opened = first;
  if (code != 0) {
    std::string second = ResolveCaseBlind(gHomeDir + "NODES.HS2");
    const FileError firstError = gOpenError;
    int code2 = OpenShared(second, fd);
    if (code2 != 0) {
      gProblem = "Cannot open " + first + ": " + OpenFailureText(firstError) + " (DOS error " +
                 std::to_string(code) + ")";
      if (second != first) gProblem += "; nor " + second + " (DOS error " + std::to_string(code2) + ")";
      gProblem += ".";
      std::string hint = DriveHint(gConfig.DataDir.View());
      if (!hint.empty()) gProblem += " Perhaps " + hint + ".";
      return false;
    }
    opened = second;
  }
  gNodeFd = fd;
  gNodePath = opened;
  // Extend to one record per configured node (records 0 .. NodeCount) with
  // zeros from the current end on: a last record that is cut short keeps the
  // bytes it has rather than being overwritten as a whole.
  int64_t size = 0;
  FileError rc = TheFiles().Size(gNodeFd, size);
  if (rc != FileError::None) RunTimeIOError(DosErrorCode(rc, false), gNodePath);
  const int64_t want = (static_cast<int64_t>(gConfig.NodeCount) + 1) * NodeRecordSize;
  if (size < want) {
    std::vector<uint8_t> zeros(static_cast<size_t>(want - size), 0);
    size_t done = 0;
    rc = TheFiles().WriteAt(gNodeFd, zeros.data(), zeros.size(), size, done);
    if (rc != FileError::None) RunTimeIOError(DosErrorCode(rc, true), gNodePath);
    if (done != zeros.size()) RunTimeIOError(101, gNodePath);
  }
  ReadNodeRecord(gThisNode, gConfig.NodeNumber);
  return true;
}

bool StepA(SystemConfig& c) {
  if (c.Value6256 != 0) return false;
  c.Value6256 = 10;
  return true;
}

bool StepB(SystemConfig& c) {
  if (c.UpgradeStep6855 != 0) return false;
  c.Byte6307 = 0;
  c.UpgradeAttribs[0] = AllAttribs();
  c.UpgradeAttribs[1] = AllAttribs();
  c.UpgradeStep6855 = 1;
  return true;
}

bool StepC(SystemConfig& c) {
  if (c.NewUserPrefsSet != 0) return false;
  c.NewUserAnsiMode = 1;
  c.NewUserScreenLength = 24;
  c.NewUserFileListFormat = 0;
  c.NewUserMsgPause = 0;
  c.NewUserSubboardPrompts = 0;
  c.NewUserMailPrompts = 0;
  c.NewUserInternalProtocol = 4;
  c.NewUserPrefAttrib = NoAttribs();
  c.NewUserRipFont = 0;
  c.NewUserPrefsSet = 1;
  return true;
}

bool StepD(SystemConfig& c) {
  if (c.UpgradeStep6853 != 0) return false;
  c.UpgradeAttribs[2] = AllAttribs();
  c.UpgradeAttribs[3] = AllAttribs();
  c.UpgradeStep6853 = 1;
  return true;
}

bool StepE(SystemConfig& c) {
  if (c.UpgradeStep6854 != 0) return false;
  static const int32_t kSpeeds[6] = {300, 1200, 2400, 4800, 9600, 19200};
  int32_t lowest = 0;
  uint8_t cls = 0;
  for (int b = 0; b < 6; ++b) {
    if ((c.LegacySpeedMask >> b & 1) == 0) continue;
    if (lowest == 0) lowest = kSpeeds[b];
    cls = static_cast<uint8_t>(b < 3 ? b : 3);  // the last set bit decides
  }
  c.LowestSpeed = lowest;
  c.SpeedClass = cls;
  c.UpgradeStep6854 = 1;
  return true;
}

using Step = bool (*)(SystemConfig&);
const Step kSteps[5] = {StepA, StepB, StepC, StepD, StepE};

}  // namespace

uint8_t ConfigByte(const SystemConfig& c, std::size_t offset) {
  return offset < ConfigSize ? Bytes(c)[offset] : 0;
}

std::string DefaultProtocolName(const SystemConfig& c, uint8_t number) {
  if (number == 0) return "None";
  int entry = number;
  if (c.ProtocolNumbering == 0) {
    switch (number) {
      case 1: return "Xmodem";
      case 2: return "Xmodem/CRC";
      case 3: return "Xmodem/1K";
      default: entry = number - 3; break;
    }
  }
  if (entry < 1 || entry > 15) return "";
  return c.Protocols[entry - 1].Name.Str();
}

SystemConfig& TheConfig() { return gConfig; }

const std::string& LoadProblem() { return gProblem; }
bool ConfigFound() { return gFound; }
const std::vector<std::string>& ConfigPathsTried() { return gTried; }
const std::string& HomeDir() { return gHomeDir; }
void SetHomeDir(const std::string& dir) { gHomeDir = dir; }
const std::string& NodeFilePath() { return gNodePath; }
const std::string& ConfigFilePath() { return gConfigPath; }
NodeRecord& ThisNodeRecord() { return gThisNode; }

void AddBackslash(std::string& path) {
  if (path.empty()) return;
  char last = path.back();
  if (last != ':' && last != '\\' && last != '/') path += '/';
}

std::string DataDirPath() {
  // An empty data directory means the directory CONFIG.HS2 was found in,
  // and a relative one is taken from there: started in the BBS directory
  // that is the current directory, as it always was, and started elsewhere
  // (--bbs, HSBBS) the files are still found beside the configuration.
  const std::string_view dos = gConfig.DataDir.View();
  std::string p = dos.empty() ? std::string() : TranslateDosPath(dos).Path;
  if (p.empty() || p[0] != '/') p = gHomeDir + p;
  p = ResolveCaseBlind(AbsoluteForm(p));
  AddBackslash(p);
  return p;
}

uint8_t UpgradeConfig(SystemConfig& c) {
  uint8_t mask = 0;
  for (int i = 0; i < 5; ++i)
    if (kSteps[i](c)) mask = static_cast<uint8_t>(mask | (1u << i));
  return mask;
}

bool LoadConfig(uint8_t what) {
  gProblem.clear();
  if (!gExitRoutineAdded) {
    gExitRoutineAdded = true;
    AddExitRoutine(CloseAtExit, nullptr);
  }
  bool ok = true;
  if (what & LoadConfigRecord) {
    std::string path;
    gFound = FindConfig(path);
    if (!gFound) {
      // The three lines of the caller say it; only a drive that was dropped
      // from HSBBS gets a line of its own (set by FindConfig).
      ok = false;
    } else {
      int fd = -1;
      int code = OpenShared(path, fd);
      if (code != 0) {
        gProblem = "Cannot open " + path + ": " + OpenFailureText(gOpenError) + " (DOS error " +
                   std::to_string(code) + ").";
        SetLastIOError(code);
        ok = false;
      } else {
        gConfigFd = fd;
        gConfigPath = path;
        int64_t size = 0;
        if (TheFiles().Size(fd, size) != FileError::None || size != static_cast<int64_t>(ConfigSize))
          CorruptConfigReport();
        ReadConfig(gConfig);
        RefuseControlBytes(gConfig.DataDir.View(), "data directory (offset 155)");
        SetLockingEnabled(LockingAlways() || gConfig.NodeCount > 1);
        SetDateFormat(gConfig.DateFormatFlag);
        SetTimeFormat(gConfig.TimeFormatFlag);
        if (gConfig.Version < MinConfigVersion) CorruptConfigReport();
        if ((what & LoadWithoutUpgrade) == 0)
          for (Step step : kSteps)
            if (step(gConfig)) WriteConfig(gConfig);
      }
    }
  }
  if (ok && (what & LoadNodeFile) && gNodeFd < 0) ok = OpenNodeFile();
  if (!ok) CloseConfigFiles();
  return ok;
}

void CloseConfigFiles() {
  if (gConfigFd >= 0) TheFiles().Close(gConfigFd);
  if (gNodeFd >= 0) TheFiles().Close(gNodeFd);
  gConfigFd = -1;
  gNodeFd = -1;
}

void ReadConfig(SystemConfig& buf) {
  if (gConfigFd < 0) RunTimeIOError(6, gConfigPath.empty() ? "CONFIG.HS2" : gConfigPath);
  uint8_t fresh[ConfigSize];
  ReadRecordBytes(fresh);
  std::memcpy(Bytes(buf), fresh, ConfigSize);
  if (&buf == &gConfig) std::memcpy(Bytes(gBaseline), fresh, ConfigSize);
}

void WriteConfig(const SystemConfig& buf) {
  const uint8_t* want = Bytes(buf);
  const uint8_t* base = Bytes(gBaseline);
  if (gConfigFd < 0) {
    if (&buf != &gConfig) std::memcpy(Bytes(gConfig), want, ConfigSize);
    std::memcpy(Bytes(gBaseline), want, ConfigSize);
    return;
  }
  bool changed = false;
  for (size_t i = 0; i < ConfigSize && !changed; ++i) changed = want[i] != base[i];
  if (!changed) return;
  uint8_t fresh[ConfigSize];
  ReadRecordBytes(fresh);
  for (size_t i = 0; i < ConfigSize; ++i)
    if (want[i] != base[i]) fresh[i] = want[i];
  WriteRecordBytes(fresh);
  AdoptWritten(fresh);
}

void UpdateConfigBytes(std::size_t offset, const void* bytes, std::size_t length) {
  if (offset >= ConfigSize) return;
  if (length > ConfigSize - offset) length = ConfigSize - offset;
  if (gConfigFd < 0) {
    std::memcpy(Bytes(gConfig) + offset, bytes, length);
    std::memcpy(Bytes(gBaseline) + offset, bytes, length);
    return;
  }
  uint8_t fresh[ConfigSize];
  ReadRecordBytes(fresh);
  std::memcpy(fresh + offset, bytes, length);
  WriteRecordBytes(fresh);
  AdoptWritten(fresh);
  std::memcpy(Bytes(gConfig) + offset, bytes, length);
}

bool CreateConfigFile(const std::string& path, const SystemConfig& c, std::string& problem) {
  int fd = -1;
  FileError rc = TheFiles().Open(path, OpenReadWrite | OpenCreate | OpenExclusive, 0644, fd);
  if (rc != FileError::None) {
    problem = "Cannot create " + path + ": " + FileErrorText(rc);
    return false;
  }
  size_t done = 0;
  rc = TheFiles().WriteAt(fd, &c, ConfigSize, 0, done);
  if (rc == FileError::None && done == ConfigSize) rc = TheFiles().Sync(fd);
  TheFiles().Close(fd);
  if (rc != FileError::None || done != ConfigSize) {
    problem = "Cannot write " + path + ": " + FileErrorText(rc != FileError::None ? rc : FileError::NoSpace);
    return false;
  }
  return true;
}

void ReadNodeRecord(NodeRecord& buf, int32_t n) {
  std::memset(&buf, 0, sizeof buf);
  if (gNodeFd < 0 || n < 0) return;
  size_t done = 0;
  FileError rc = TheFiles().ReadAt(gNodeFd, &buf, sizeof buf, static_cast<int64_t>(n) * NodeRecordSize, done);
  // A record past the end reads as zeros: the file is extended to the
  // configured nodes at load, and a node number beyond that holds nothing.
  if (rc != FileError::None) RunTimeIOError(DosErrorCode(rc, false), gNodePath);
}

void WriteNodeRecord(const NodeRecord& buf, int32_t n) {
  if (gNodeFd < 0 || n < 0) return;
  size_t done = 0;
  FileError rc = TheFiles().WriteAt(gNodeFd, &buf, sizeof buf, static_cast<int64_t>(n) * NodeRecordSize, done);
  if (rc != FileError::None) RunTimeIOError(DosErrorCode(rc, true), gNodePath);
  if (done != sizeof buf) RunTimeIOError(101, gNodePath);
}

int32_t NodeRecordCount() {
  if (gNodeFd < 0) return 0;
  int64_t size = 0;
  if (TheFiles().Size(gNodeFd, size) != FileError::None) return 0;
  return static_cast<int32_t>(size / NodeRecordSize);
}
