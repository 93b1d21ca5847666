#pragma once

#include <cstdint>

#include "common/crc32.h"
#include "common/file_backup.h"

namespace velmora {

// Project kinds named in config.ini. -1 until start-up settles it.
enum ProjectKind : int {
  kProjectUnset = -1,
  kProjectDvbsV1 = 0,
  kProjectDvbsV2 = 1,
  kProjectDvbsV4 = 2,
};

// State of the serial protocol that lives as long as the program and carries
// over from one transfer to the next: the protocol generation (0x10, 0x20..0x2F,
// 0x30 and up) and the packet counters of every head we send.
struct LinkState {
  uint32_t generation = 0x10;
  uint32_t sequence = 0;
  uint8_t resend = 0;
};

// Everything the program keeps for its whole run. One instance is made by main
// (editor or command line) and handed to what needs it; nothing here is global.
// Only one transfer runs at a time, so the link part needs no lock.
struct AppContext {
  CrcTable crc;
  int project_kind = kProjectUnset;
  LinkState link;
  // The copies kept of the files this run overwrites.
  FileBackups backups;
};

}  // namespace velmora
