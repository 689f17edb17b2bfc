// Starts tests/net/http_test_server.py on 127.0.0.1 for the lifetime of the
// object: ready once the script has printed its port, stopped (stdin closed,
// SIGTERM, reaped) on destruction.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace nettest {

inline std::string TestsNetDir() {
  return std::string(KAVENOR_SOURCE_DIR) + "/tests/net";
}

class TestHttpServer {
public:
  TestHttpServer() {
    int toChild[2];
    int fromChild[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child, which would otherwise hold its own
    // stdin open and never see it close. The dup2 actions below clear the flag on descriptors 0
    // and 1.
    if (pipe2(toChild, O_CLOEXEC) != 0) return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    const std::string script = TestsNetDir() + "/http_test_server.py";
    char python[] = "python3";
    std::string scriptArg = script;
    char* argv[] = {python, scriptArg.data(), nullptr};
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    // With the parent's copy of the write end closed, a script that dies early ends the read loop
    // at once instead of after the full wait.
    close(fromChild[1]);
    stdin_ = toChild[1];
    if (rc != 0) {
      pid_ = -1;
      close(fromChild[0]);
      return;
    }
    // Ready when the port line arrives; give up after 20 s (a loaded machine).
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos) {
      pollfd p{fromChild[0], POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0 || read(fromChild[0], &c, 1) != 1) break;
      line.push_back(c);
    }
    close(fromChild[0]);
    // "PORT 8123" gives 8123 from the text after the fifth character. Other output leaves port_ at
    // 0, and Started() stays false.
    if (line.compare(0, 5, "PORT ") == 0) port_ = std::atoi(line.c_str() + 5);
  }

  ~TestHttpServer() {
    if (stdin_ >= 0) close(stdin_);
    // The check matters because kill(-1, ...) would signal every process the user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
  }

  // A copy would close the same descriptor and reap the same child a second time.
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  bool Started() const { return port_ > 0; }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace nettest
