#include "net/TCPWinSock.h"

#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <string>
#include <vector>

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One name lookup on a thread of its own. The system resolver cannot be
// interrupted and may take far longer than the connection limit when the name
// servers do not answer; a lookup that outlives the limit is left to finish on
// its own and frees its result then.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  addrinfo* list = nullptr;
  ~Lookup() {
    if (list != nullptr) freeaddrinfo(list);
  }
};

addrinfo Hints(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = flags;
  return hints;
}

}  // namespace

TCPWinSock::TCPWinSock(MClock& clock) : clock_(clock) {}

TCPWinSock::~TCPWinSock() {
  destroying_ = true;
  Disconnect();
}

int TCPWinSock::Connect(const MString& host, int port) {
  Disconnect();
  stopRequested_ = false;
  endedByPeer_ = false;
  if (host.IsEmpty() || port <= 0 || port > 65535) return 1;
  const double deadline = clock_.Micro() + connectTimeoutMs * 1000.0;
  const std::string name = host.Utf8();
  const std::string service = std::to_string(port);

  // A numeric address needs no name server.
  addrinfo* list = nullptr;
  addrinfo hints = Hints(AI_NUMERICHOST);
  if (getaddrinfo(name.c_str(), service.c_str(), &hints, &list) != 0) {
    list = nullptr;
    auto lookup = std::make_shared<Lookup>();
    try {
      std::thread([lookup, name, service] {
        addrinfo h = Hints(0);
        addrinfo* found = nullptr;
        if (getaddrinfo(name.c_str(), service.c_str(), &h, &found) != 0) found = nullptr;
        std::lock_guard<std::mutex> guard(lookup->mutex);
        lookup->list = found;
        lookup->finished = true;
        lookup->done.notify_all();
      }).detach();
    } catch (...) {
      return 1;
    }
    for (;;) {
      {
        std::unique_lock<std::mutex> guard(lookup->mutex);
        if (lookup->done.wait_for(guard, std::chrono::milliseconds(10), [&] { return lookup->finished; })) {
          list = lookup->list;
          lookup->list = nullptr;
          break;
        }
      }
      if (stopRequested_ || clock_.Micro() >= deadline) return 1;
      RunIdle();
    }
  }
  if (list == nullptr) return 1;

  int connected = -1;
  for (addrinfo* a = list; a != nullptr && connected < 0 && !stopRequested_; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) break;
    bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    if (!ok && (errno == EINPROGRESS || errno == EINTR)) {
      while (!stopRequested_) {
        const double left = deadline - clock_.Micro();
        if (left <= 0) break;
        const int waitMs = static_cast<int>(std::min(100.0, std::ceil(left / 1000.0)));
        int ready;
        pollfd p{fd, POLLOUT, 0};
        {
          std::lock_guard<std::recursive_mutex> guard(lock);
          ready = ::poll(&p, 1, waitMs);
        }
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready > 0) {
          // A failed attempt also reports writable here; the socket's error says which.
          int error = 0;
          socklen_t length = sizeof error;
          ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
          break;
        }
        RunIdle();
      }
    }
    if (ok) {
      connected = fd;
    } else {
      ::close(fd);
    }
  }
  freeaddrinfo(list);
  if (connected < 0) return 1;

  // The socket stays non-blocking: a peer that stops reading must never hold
  // the writer (and `lock`) in a send.
  socket_ = connected;
  if (StartThreads()) return 0;
  Disconnect();
  return 1;
}

bool TCPWinSock::StartThreads() {
  if (socket_ < 0) return false;
  stopRequested_ = false;
  try {
    readerThread = std::thread(&TCPWinSock::ReaderLoop, this);
  } catch (...) {
    return false;
  }
  while (!readerRunning_ && socket_ >= 0 && !stopRequested_) SleepMs(1);
  try {
    writerThread = std::thread(&TCPWinSock::WriterLoop, this);
  } catch (...) {
    stopRequested_ = true;
    return false;
  }
  while (!writerRunning_ && socket_ >= 0 && !stopRequested_) SleepMs(1);
  return true;
}

void TCPWinSock::Disconnect() {
  stopRequested_ = true;
  const std::thread::id self = std::this_thread::get_id();
  if (self == readerThread.get_id() || self == writerThread.get_id()) return;  // misuse: the stop flag ends them
  if (writerThread.joinable()) writerThread.join();
  if (readerThread.joinable()) readerThread.join();
  readerRunning_ = false;
  writerRunning_ = false;
  CloseSocket();
  OnReset();
}

int TCPWinSock::CloseSocket() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  const int fd = socket_.exchange(-1);
  if (fd >= 0) ::close(fd);
  return fd;
}

void TCPWinSock::ReaderLoop() {
  std::vector<unsigned char> buffer(kBlockBytes);
  bool byPeer = false;
  bool abnormal = false;
  while (!destroying_) {
    bool readSome = false;
    {
      std::lock_guard<std::recursive_mutex> guard(lock);
      const int fd = socket_;
      if (fd < 0) break;
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, 0);
      if (ready < 0 && errno != EINTR) {
        abnormal = true;
        break;
      }
      if (ready > 0) {
        for (;;) {
          const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
          if (n > 0) {
            readSome = true;
            OnIncoming(static_cast<int>(n), buffer.data());
            int pending = 0;
            if (stopRequested_ || ::ioctl(fd, FIONREAD, &pending) != 0 || pending <= 0) break;
          } else if (n == 0) {
            byPeer = true;
            break;
          } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            break;
          } else {
            abnormal = true;
            break;
          }
        }
        if (byPeer || abnormal) break;
      }
    }
    if (!readSome && !stopRequested_) SleepMs(10);
    readerRunning_ = true;
    if (stopRequested_ || socket_ < 0) break;
  }

  int fd;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    fd = socket_.exchange(-1);
    if (fd >= 0) {
      // A connection that ended on its own needs no shutdown handshake.
      if (!byPeer && !abnormal) ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
      endedByPeer_ = byPeer;
      stopRequested_ = true;
    }
  }
  if (fd >= 0 && onDisconnected != nullptr) onDisconnected(onDisconnectedUser);
  std::lock_guard<std::recursive_mutex> guard(lock);
  readerRunning_ = false;
}

void TCPWinSock::WriterLoop() {
  std::vector<unsigned char> buffer(kBlockBytes);
  while (!stopRequested_ && socket_ >= 0) {
    const int n = FetchOutgoing(kBlockBytes, buffer.data());
    if (n < 0) break;
    if (n > 0 && socket_ >= 0) {
      bool failed = false;
      int sent = 0;
      std::unique_lock<std::recursive_mutex> guard(lock);
      while (sent < n && !stopRequested_) {
        const int fd = socket_;
        if (fd < 0) {
          failed = true;
          break;
        }
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0 && errno != EINTR) {
          failed = true;
          break;
        }
        bool retry = ready <= 0 || (p.revents & POLLOUT) == 0;
        if (!retry) {
          const ssize_t s = ::send(fd, buffer.data() + sent, static_cast<size_t>(n - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
          if (s >= 0) {
            sent += static_cast<int>(s);
          } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == EINTR) {
            retry = true;
          } else {
            failed = true;
            break;
          }
        } else if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
          failed = true;
          break;
        }
        if (retry) {
          guard.unlock();
          SleepMs(1);
          guard.lock();
        }
      }
      guard.unlock();
      if (failed) break;
    }
    writerRunning_ = true;
    if (n == 0) SleepMs(10);
  }
  writerRunning_ = false;
}
