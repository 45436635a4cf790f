// The settings file is the settings record byte for byte; tests that write
// one, or compare one with what the program wrote, turn a record into those
// bytes here.
#pragma once

#include <string>

#include "settings/settings.h"

namespace dorvel::test {

// The 1460 bytes of `block` as the settings file holds them.
inline std::string SettingsFileBytes(const SettingsBlock& block) {
  return std::string(reinterpret_cast<const char*>(&block), sizeof block);
}

}  // namespace dorvel::test
