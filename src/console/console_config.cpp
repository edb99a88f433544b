// The console's view of the configuration record, the current user and the
// node file.
#include "console/console_config.h"

#include "store/config.h"

uint8_t ConsoleConfigByte(int offset) {
  if (offset < 0 || offset >= static_cast<int>(ConfigSize)) return 0;
  return ConfigByte(TheConfig(), static_cast<std::size_t>(offset));
}

void ConsoleWriteConfigByte(int offset, uint8_t value) {
  if (offset < 0 || offset >= static_cast<int>(ConfigSize)) return;
  UpdateConfigBytes(static_cast<std::size_t>(offset), &value, 1);
}

// The pause comes after a screenful of the operator's own 25-row screen. The
// account in CurrentUser is the one being edited, not the operator: its
// screen length (0..24, often 0 or 10) belongs to that caller's sessions, and
// taking it would pause the edit screens every few lines or never.
int ConsoleScreenLength() { return LocalScreenLength; }

void ConsoleReleaseNodeAndConfig() {
  if (!NodeFilePath().empty()) {
    int32_t node = TheConfig().NodeNumber;
    if (node >= 0 && node < NodeRecordCount()) {
      NodeRecord rec;
      ReadNodeRecord(rec, node);
      uint8_t status = rec.Bytes[NodeStatusByte];
      if (status >= 1 && status <= 49) {
        rec.Bytes[NodeStatusByte] = 0;
        WriteNodeRecord(rec, node);
      }
    }
  }
  CloseConfigFiles();
}
