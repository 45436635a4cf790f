// Placeholder until 'dorvel run' is built; delete when it lands.
#include <cstdio>
#include "cli/commands.h"
namespace dorvel::tools {
int RunCommand(int, char**) {
  std::fputs("dorvel run: not available yet\n", stderr);
  return 2;
}
}  // namespace dorvel::tools
