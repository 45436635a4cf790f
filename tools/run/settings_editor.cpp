// The settings editor's round (see settings_editor.h).
#include "tools/run/settings_editor.h"

#include <optional>

namespace dorvel::tools::run {
namespace {

// The name a settings editor announces when it does not name the file.
constexpr char kRefresher[] = "Dorvel_Refresher";

}  // namespace

std::string AnnouncedSettingsName(const sim::Phone& phone) {
  const std::optional<std::string> read = phone.ProgramText("successed_config_filename");
  return read && !read->empty() ? *read : kRefresher;
}

void PlaySettingsEditor(sim::Phone& phone, sim::IdleState idle,
                        const std::function<void()>& announce) {
  // Covered or gone, the idle screen stays as it is: nothing is repainted.
  if (idle != sim::IdleState::kTop) {
    announce();
    return;
  }
  phone.SetIdleState(sim::IdleState::kHidden);
  announce();
  phone.SetIdleState(sim::IdleState::kTop);
}

}  // namespace dorvel::tools::run
