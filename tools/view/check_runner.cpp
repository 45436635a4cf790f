// The dorvel check process of the view (see check_runner.h).
#include "tools/view/check_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

// The child is given the view's own environment.
extern char** environ;

namespace dorvel::tools::view {

// A check still running is killed and reaped, so none outlives the runner as a zombie.
CheckRunner::~CheckRunner() { Stop(); }

// waitpid blocks until the child that got SIGTERM is gone, so its pid is never reused while child_
// still holds it.
void CheckRunner::Stop() {
  if (child_ > 0) {
    ::kill(child_, SIGTERM);
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }
  if (pipe_ >= 0) {
    ::close(pipe_);
    pipe_ = -1;
  }
}

// While a check runs, a new request replaces any one already waiting, so only the latest runs
// next.
void CheckRunner::Request(const std::filesystem::path& root, const std::string& date) {
  if (child_ > 0) {
    waiting_.emplace(root, date);
    return;
  }
  Start(root, date);
}

// Both ends of the pipe are close-on-exec, but the dup2 copies on stdout and stderr are not. The
// child thus writes through them alone, and stdin comes from /dev/null. The parent closes its
// write end after the spawn, so the read end sees end of file once the child has exited.
bool CheckRunner::Start(const std::filesystem::path& root, const std::string& date) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The same dorvel that runs the window.
  std::vector<std::string> args = {"dorvel", "check", "--root", root.string(), "--date", date};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (failed != 0) {
    ::close(fds[0]);
    return false;
  }
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  child_ = pid;
  pipe_ = fds[0];
  output_.clear();
  return true;
}

std::optional<CheckReport> CheckRunner::Poll() {
  if (child_ <= 0) return std::nullopt;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(pipe_, buffer, sizeof buffer);
    if (got > 0) {
      output_.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // EAGAIN lands here: the child is still running, and output_ keeps what has come so far.
    if (got < 0) return std::nullopt;  // nothing more yet
    break;                             // end of output: the check is ending
  }
  int wait_status = 0;
  // If the wait fails, 0x200 decodes as exit status 2, the error status.
  if (::waitpid(child_, &wait_status, 0) != child_) wait_status = 0x200;
  child_ = -1;
  ::close(pipe_);
  pipe_ = -1;

  CheckReport report;
  report.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 2;
  report.text = output_;
  std::size_t start = 0;
  std::string* continued = nullptr;  // the line that the next may continue
  while (start < output_.size()) {
    std::size_t end = output_.find('\n', start);
    if (end == std::string::npos) end = output_.size();
    const std::string line = output_.substr(start, end - start);
    start = end + 1;
    // Findings start at the left margin, their lines laid out for the
    // terminal continue two columns in; their days, examples and fixes
    // are indented further below them.
    if (line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
      if (continued != nullptr) *continued += " " + line.substr(2);
      continue;
    }
    continued = nullptr;
    if (line.empty() || line[0] == ' ') continue;
    // A later "dorvel check:" line replaces an earlier one, so the summary is the last such line.
    if (line.rfind("dorvel check:", 0) == 0) {
      report.summary = line;
      continued = &report.summary;
    } else if (report.first_finding.empty()) {
      report.first_finding = line;
      continued = &report.first_finding;
    }
  }
  // The waiting request starts only after this check has been reaped and its pipe closed.
  if (waiting_) {
    auto [root, date] = *waiting_;
    waiting_.reset();
    Start(root, date);
  }
  return report;
}

}  // namespace dorvel::tools::view
