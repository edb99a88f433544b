// In-memory user records for the application's unit tests: a builder for
// records and a record cache loaded from a vector instead of USER.HS2.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "store/attrib_text.h"
#include "app/record_cache.h"
#include "app/selection_list.h"
#include "store/user.h"

inline UserRecord MakeUser(const std::string& name) {
  UserRecord u;
  std::memset(&u, 0, sizeof u);
  u.Name.Set(name);
  u.AccessLevel = 10;
  u.FileLevel = 10;
  u.LastCall = Date3{126, 5, 1};
  u.FirstCall = Date3{95, 7, 4};
  return u;
}

inline AttribSet Attribs(std::string_view letters) {
  AttribSet s;
  AttribBitsToBytes(TextToAttribBits(letters, AllAttributes), s.Bits);
  return s;
}

// Serves records[recNo - 1] to the program-wide user cache.
struct MemoryUsers {
  std::vector<UserRecord> records;
  static void Load(uint16_t recNo, uint8_t* dest, void* ctx) {
    auto* self = static_cast<MemoryUsers*>(ctx);
    std::memcpy(dest, &self->records[recNo - 1], sizeof(UserRecord));
  }
  // Puts every record in the selection list in record order; `slots` caps
  // the cache (0: room for all).
  void Install(int slots = 0) {
    const int n = int(records.size());
    const int32_t budget = slots == 0 ? (1 << 26) : n * 2 + slots * (256 + 2);
    RecordCacheSetup(UserCache(), budget, uint16_t(n), 256, Load, this);
    SelectionReserve(Selection(), n);
    SelectionClear(Selection());
    for (int i = 1; i <= n; ++i) SelectionAppend(Selection(), uint16_t(i), records[size_t(i - 1)].Name.View());
  }
  std::vector<std::string> ListedNames() const {
    std::vector<std::string> names;
    for (int32_t i = 1; i <= Selection().Count; ++i) names.push_back(records[SelectionRecNo(Selection(), i) - 1].Name.Str());
    return names;
  }
};
