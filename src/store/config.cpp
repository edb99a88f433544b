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

// What the configuration unit keeps: CONFIG.HS2 and NODES.HS2 as open and read.
struct ConfigState {
  SystemConfig config;
  SystemConfig baseline;   // as last read or written: WriteConfig writes the bytes the caller changed
  int configFd = -1;
  std::string configPath;
  int nodeFd = -1;
  std::string nodePath;
  std::string homeDir;
  std::string problem;
  bool found = false;
  std::vector<std::string> tried;   // the CONFIG.HS2 paths looked at, absolute
  NodeRecord thisNode;
  bool exitRoutineAdded = false;
  FileError openError = FileError::None;   // the system's error of the last OpenShared
};
ConfigState g_config;

uint8_t* Bytes(SystemConfig& c) { return reinterpret_cast<uint8_t*>(&c); }
const uint8_t* Bytes(const SystemConfig& c) { return reinterpret_cast<const uint8_t*>(&c); }

void CloseAtExit(void*) { CloseConfigFiles(); }

int g_configFaultExitCode = 1;

[[noreturn]] void CorruptConfigReport() {
  CloseConfigFiles();
  FatalReport(
      "Configuration Error -- Your CONFIG.HS2 file appears to be corrupt.\n"
      "Try replacing the file from a backup.",
      g_configFaultExitCode);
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
                g_configFaultExitCode);
  }
}

// Reads the whole record of the open file into out; fatal on failure.
void ReadRecordBytes(uint8_t* out) {
  std::memset(out, 0, ConfigSize);
  size_t done = 0;
  FileError rc = TheFiles().ReadAt(g_config.configFd, out, ConfigSize, 0, done);
  if (rc != FileError::None) RunTimeIOError(DosErrorCode(rc, false), g_config.configPath);
  if (done != ConfigSize) RunTimeIOError(100, g_config.configPath);
}

void WriteRecordBytes(const uint8_t* in) {
  size_t done = 0;
  FileError rc = TheFiles().WriteAt(g_config.configFd, in, ConfigSize, 0, done);
  if (rc != FileError::None) RunTimeIOError(DosErrorCode(rc, true), g_config.configPath);
  if (done != ConfigSize) RunTimeIOError(101, g_config.configPath);
}

// After a write of fresh: bytes of the shared record that its owner had not
// changed itself take the file's values, and fresh is the new baseline.
void AdoptWritten(const uint8_t* fresh) {
  uint8_t* cfg = Bytes(g_config.config);
  uint8_t* base = Bytes(g_config.baseline);
  for (size_t i = 0; i < ConfigSize; ++i)
    if (cfg[i] == base[i]) cfg[i] = fresh[i];
  std::memcpy(base, fresh, ConfigSize);
}

bool IsFile(const std::string& path) { return TheFiles().TypeOf(path) == PathType::File; }

// Opens an existing file read/write; 0 or the DOS error code.
int OpenShared(const std::string& path, int& fd) {
  g_config.openError = TheFiles().Open(path, OpenReadWrite, 0, fd);
  return g_config.openError == FileError::None ? 0 : DosErrorCode(g_config.openError, false);
}

// Something other than a file where CONFIG.HS2 belongs is named, not
// passed over as if nothing were there.
bool NotAFileThere(const std::string& path) {
  const PathType type = TheFiles().TypeOf(path);
  if (type != PathType::Directory && type != PathType::Other) return false;
  g_config.problem = "Cannot open " + path + ": " + OpenFailureText(type == PathType::Directory ? FileError::IsADirectory : FileError::NotARegularFile) + ".";
  return true;
}

bool FindConfig(std::string& path) {
  g_config.tried.clear();
  AddBackslash(g_config.homeDir);
  path = ResolveCaseBlind(g_config.homeDir + "CONFIG.HS2");
  g_config.tried.push_back(AbsoluteForm(path));
  if (IsFile(path)) return true;
  if (NotAFileThere(path)) return false;
  if (!g_config.homeDir.empty()) return false;
  const std::string env = TheEnvironment().Variable("HSBBS");
  if (env.empty()) return false;
  // The whole value, however long: a cut path would open another directory.
  g_config.homeDir = ResolveCaseBlind(TranslateDosPath(env).Path);
  AddBackslash(g_config.homeDir);
  path = ResolveCaseBlind(g_config.homeDir + "CONFIG.HS2");
  g_config.tried.push_back(AbsoluteForm(path));
  if (IsFile(path)) return true;
  if (NotAFileThere(path)) return false;
  std::string hint = DriveHint(env);
  if (!hint.empty() && !PathExists(g_config.homeDir.empty() ? "." : g_config.homeDir))
    g_config.problem = std::string("HSBBS is ") + env + ", but " + g_config.homeDir + " does not exist: " + hint + ".";
  return false;
}

bool OpenNodeFile() {
  std::string first = ResolveCaseBlind(DataDirPath() + "NODES.HS2");
  int fd = -1;
  int code = OpenShared(first, fd);
  std::string opened = first;
  if (code != 0) {
    std::string second = ResolveCaseBlind(g_config.homeDir + "NODES.HS2");
    const FileError firstError = g_config.openError;
    int code2 = OpenShared(second, fd);
    if (code2 != 0) {
      g_config.problem = "Cannot open " + first + ": " + OpenFailureText(firstError) + " (DOS error " +
                 std::to_string(code) + ")";
      if (second != first) g_config.problem += "; nor " + second + " (DOS error " + std::to_string(code2) + ")";
      g_config.problem += ".";
      std::string hint = DriveHint(g_config.config.DataDir.View());
      if (!hint.empty()) g_config.problem += " Perhaps " + hint + ".";
      return false;
    }
    opened = second;
  }
  g_config.nodeFd = fd;
  g_config.nodePath = opened;
  // Extend to one record per configured node (records 0 .. NodeCount) with
  // zeros from the current end on: a last record that is cut short keeps the
  // bytes it has rather than being overwritten as a whole.
  int64_t size = 0;
  FileError rc = TheFiles().Size(g_config.nodeFd, size);
  if (rc != FileError::None) RunTimeIOError(DosErrorCode(rc, false), g_config.nodePath);
  const int64_t want = (static_cast<int64_t>(g_config.config.NodeCount) + 1) * NodeRecordSize;
  if (size < want) {
    std::vector<uint8_t> zeros(static_cast<size_t>(want - size), 0);
    size_t done = 0;
    rc = TheFiles().WriteAt(g_config.nodeFd, zeros.data(), zeros.size(), size, done);
    if (rc != FileError::None) RunTimeIOError(DosErrorCode(rc, true), g_config.nodePath);
    if (done != zeros.size()) RunTimeIOError(101, g_config.nodePath);
  }
  ReadNodeRecord(g_config.thisNode, g_config.config.NodeNumber);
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

SystemConfig& TheConfig() { return g_config.config; }

const std::string& LoadProblem() { return g_config.problem; }
bool ConfigFound() { return g_config.found; }
const std::vector<std::string>& ConfigPathsTried() { return g_config.tried; }
const std::string& HomeDir() { return g_config.homeDir; }
void SetHomeDir(const std::string& dir) { g_config.homeDir = dir; }
const std::string& NodeFilePath() { return g_config.nodePath; }
const std::string& ConfigFilePath() { return g_config.configPath; }
NodeRecord& ThisNodeRecord() { return g_config.thisNode; }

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
  const std::string_view dos = g_config.config.DataDir.View();
  std::string p = dos.empty() ? std::string() : TranslateDosPath(dos).Path;
  if (p.empty() || p[0] != '/') p = g_config.homeDir + p;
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

void SetConfigFaultExitCode(int code) { g_configFaultExitCode = code; }

bool LoadConfig(uint8_t what) {
  g_config.problem.clear();
  if (!g_config.exitRoutineAdded) {
    g_config.exitRoutineAdded = true;
    AddExitRoutine(CloseAtExit, nullptr);
  }
  bool ok = true;
  if (what & LoadConfigRecord) {
    std::string path;
    g_config.found = FindConfig(path);
    if (!g_config.found) {
      // The three lines of the caller say it; only a drive that was dropped
      // from HSBBS gets a line of its own (set by FindConfig).
      ok = false;
    } else {
      int fd = -1;
      int code = OpenShared(path, fd);
      if (code != 0) {
        g_config.problem = "Cannot open " + path + ": " + OpenFailureText(g_config.openError) + " (DOS error " +
                   std::to_string(code) + ").";
        SetLastIOError(code);
        ok = false;
      } else {
        g_config.configFd = fd;
        g_config.configPath = path;
        int64_t size = 0;
        if (TheFiles().Size(fd, size) != FileError::None || size != static_cast<int64_t>(ConfigSize))
          CorruptConfigReport();
        ReadConfig(g_config.config);
        RefuseControlBytes(g_config.config.DataDir.View(), "data directory (offset 155)");
        SetLockingEnabled(LockingAlways() || g_config.config.NodeCount > 1);
        SetDateFormat(g_config.config.DateFormatFlag);
        SetTimeFormat(g_config.config.TimeFormatFlag);
        if (g_config.config.Version < MinConfigVersion) CorruptConfigReport();
        if ((what & LoadWithoutUpgrade) == 0)
          for (Step step : kSteps)
            if (step(g_config.config)) WriteConfig(g_config.config);
      }
    }
  }
  if (ok && (what & LoadNodeFile) && g_config.nodeFd < 0) ok = OpenNodeFile();
  if (!ok) CloseConfigFiles();
  return ok;
}

void CloseConfigFiles() {
  if (g_config.configFd >= 0) TheFiles().Close(g_config.configFd);
  if (g_config.nodeFd >= 0) TheFiles().Close(g_config.nodeFd);
  g_config.configFd = -1;
  g_config.nodeFd = -1;
}

void ReadConfig(SystemConfig& buf) {
  if (g_config.configFd < 0) RunTimeIOError(6, g_config.configPath.empty() ? "CONFIG.HS2" : g_config.configPath);
  uint8_t fresh[ConfigSize];
  ReadRecordBytes(fresh);
  std::memcpy(Bytes(buf), fresh, ConfigSize);
  if (&buf == &g_config.config) std::memcpy(Bytes(g_config.baseline), fresh, ConfigSize);
}

void WriteConfig(const SystemConfig& buf) {
  const uint8_t* want = Bytes(buf);
  const uint8_t* base = Bytes(g_config.baseline);
  if (g_config.configFd < 0) {
    if (&buf != &g_config.config) std::memcpy(Bytes(g_config.config), want, ConfigSize);
    std::memcpy(Bytes(g_config.baseline), want, ConfigSize);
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
  if (g_config.configFd < 0) {
    std::memcpy(Bytes(g_config.config) + offset, bytes, length);
    std::memcpy(Bytes(g_config.baseline) + offset, bytes, length);
    return;
  }
  uint8_t fresh[ConfigSize];
  ReadRecordBytes(fresh);
  std::memcpy(fresh + offset, bytes, length);
  WriteRecordBytes(fresh);
  AdoptWritten(fresh);
  std::memcpy(Bytes(g_config.config) + offset, bytes, length);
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
  if (g_config.nodeFd < 0 || n < 0) return;
  size_t done = 0;
  FileError rc = TheFiles().ReadAt(g_config.nodeFd, &buf, sizeof buf, static_cast<int64_t>(n) * NodeRecordSize, done);
  // A record past the end reads as zeros: the file is extended to the
  // configured nodes at load, and a node number beyond that holds nothing.
  if (rc != FileError::None) RunTimeIOError(DosErrorCode(rc, false), g_config.nodePath);
}

void WriteNodeRecord(const NodeRecord& buf, int32_t n) {
  if (g_config.nodeFd < 0 || n < 0) return;
  size_t done = 0;
  FileError rc = TheFiles().WriteAt(g_config.nodeFd, &buf, sizeof buf, static_cast<int64_t>(n) * NodeRecordSize, done);
  if (rc != FileError::None) RunTimeIOError(DosErrorCode(rc, true), g_config.nodePath);
  if (done != sizeof buf) RunTimeIOError(101, g_config.nodePath);
}

int32_t NodeRecordCount() {
  if (g_config.nodeFd < 0) return 0;
  int64_t size = 0;
  if (TheFiles().Size(g_config.nodeFd, size) != FileError::None) return 0;
  return static_cast<int32_t>(size / NodeRecordSize);
}
