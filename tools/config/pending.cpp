// Placeholder until 'dorvel config' is built; delete when it lands.
#include <cstdio>
#include "cli/commands.h"
namespace dorvel::tools {
int ConfigCommand(int, char**) {
  std::fputs("dorvel config: not available yet\n", stderr);
  return 2;
}
}  // namespace dorvel::tools
