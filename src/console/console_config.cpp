// The console's view of the configuration record, the current user and the
// node file.
#include "console/console_config.h"

#include <cstddef>

#include "store/config.h"

uint8_t ConfigColourEntry(int k) {
  const std::size_t offset = offsetof(SystemConfig, Colours) - 1 + static_cast<std::size_t>(k);
  if (k < 0 || offset >= ConfigSize) return 0;
  return ConfigByte(TheConfig(), offset);
}

bool ConfigAllowsMouse() { return TheConfig().DisplaySwitch == 0; }

bool ConfigAcceptsHighInput() { return TheConfig().HighInputSwitch != 0; }

void ConfigClearConsoleSwitches() {
  const uint8_t zero = 0;
  UpdateConfigBytes(offsetof(SystemConfig, ConsoleResetSwitch), &zero, 1);
  if (ConfigAllowsMouse()) UpdateConfigBytes(offsetof(SystemConfig, RipSwitch), &zero, 1);
}

// The pause comes after a screenful of the operator's own 25-row screen. The
// account in CurrentUser() is the one being edited, not the operator: its
// screen length (0..24, often 0 or 10) belongs to that caller's sessions, and
// taking it would pause the edit screens every few lines or never.
int ConsoleScreenLength() { return LocalScreenLength; }

void ConsoleReleaseNodeAndConfig() {
  if (!NodeFilePath().empty()) {
    int32_t node = TheConfig().NodeNumber;
    if (node >= 0 && node < NodeRecordCount()) {
      NodeRecord rec;
      ReadNodeRecord(rec, node);
      uint8_t status = rec.Bytes[NodeStatusOffset];
      if (status >= 1 && status <= 49) {
        rec.Bytes[NodeStatusOffset] = 0;
        WriteNodeRecord(rec, node);
      }
    }
  }
  CloseConfigFiles();
}
