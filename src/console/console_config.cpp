// The console's view of the configuration record, the current user and the
// node file.
#include "console/console_config.h"

#include "store/config.h"
#include "store/user.h"

uint8_t ConsoleConfigByte(int offset) {
  if (offset < 0 || offset >= static_cast<int>(ConfigSize)) return 0;
  return ConfigByte(TheConfig(), static_cast<std::size_t>(offset));
}

void ConsoleWriteConfigByte(int offset, uint8_t value) {
  if (offset < 0 || offset >= static_cast<int>(ConfigSize)) return;
  UpdateConfigBytes(static_cast<std::size_t>(offset), &value, 1);
}

int ConsoleScreenLength() { return CurrentUser.ScreenLength; }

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
