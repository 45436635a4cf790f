// Placeholder until 'dorvel days' is built; delete when it lands.
#include <cstdio>
#include "cli/commands.h"
namespace dorvel::tools {
int DaysCommand(int, char**) {
  std::fputs("dorvel days: not available yet\n", stderr);
  return 2;
}
}  // namespace dorvel::tools
