// Placeholder until 'dorvel font' is built; delete when it lands.
#include <cstdio>
#include "cli/commands.h"
namespace dorvel::tools {
int FontCommand(int, char**) {
  std::fputs("dorvel font: not available yet\n", stderr);
  return 2;
}
}  // namespace dorvel::tools
