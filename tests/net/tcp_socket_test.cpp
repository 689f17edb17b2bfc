/*
 * Drives a TCP client socket over real loopback connections and checks connecting, sending,
 * receiving and both ways of ending. A Listener plays the remote side, and a Probe subclasses the
 * socket to supply outgoing bytes and record incoming ones. The socket runs a reader and a writer
 * beside the test thread, so the probe shares its strings under a mutex and its counters as
 * atomics. Tests wait for network events with WaitUntil, poll or blocking reads, while the connect
 * limit is driven by a manual clock.
 */
#include "net/TCPWinSock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Polls `done` for up to 10 s of real time: for events that come from the
// network, where there is no clock to drive.
bool WaitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A listening socket on 127.0.0.1 with a free port.
class Listener {
public:
  explicit Listener(int backlog = 8, int receiveBuffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before listen() because accepted sockets inherit the buffer size, and the window offered
    // to the peer depends on it from the handshake on.
    if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port left at 0 in `a` asks the system for a free one, and getsockname() reads back which
    // it chose. If a step fails, port_ stays 0, which tests catch with ASSERT_GT.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, backlog) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~Listener() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    // Forgetting the descriptor lets the destructor run after an explicit Close() without closing
    // a newer descriptor that got the same number.
    fd_ = -1;
  }
  int Port() const { return port_; }
  int Fd() const { return fd_; }
  // The next connection, or -1 after 10 s.
  int Accept() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return -1;
    return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

private:
  int fd_ = -1;
  int port_ = 0;
};

// Reads until the peer closes or 10 s pass without data.
std::string ReadAll(int fd) {
  std::string all;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) break;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    all.append(buf, static_cast<size_t>(n));
  }
  return all;
}

class Probe : public TCPWinSock {
public:
  explicit Probe(MClock& clock = SystemClock()) : TCPWinSock(clock) {
    onDisconnected = [](void* self) { ++static_cast<Probe*>(self)->disconnects; };
    onDisconnectedUser = this;
  }
  ~Probe() override {
    // Ends the connection while the overrides, mutex and strings still exist. By the time the base
    // destructor runs, the derived members are gone and virtual calls no longer reach this class.
    BeginDestroy();
    Disconnect();
  }

  void Queue(const std::string& bytes) {
    std::lock_guard<std::mutex> guard(mutex_);
    outgoing_ += bytes;
  }
  std::string Received() {
    std::lock_guard<std::mutex> guard(mutex_);
    return incoming_;
  }
  size_t Fetched() {
    std::lock_guard<std::mutex> guard(mutex_);
    return taken_;
  }

  std::atomic<int> disconnects{0};
  std::atomic<int> resets{0};
  std::atomic<int> fetchCalls{0};

protected:
  void OnReset() override { ++resets; }
  int FetchOutgoing(int maxBytes, unsigned char* buffer) override {
    // Counted before looking for data, so a count of 0 proves that nobody asked for bytes at all.
    ++fetchCalls;
    std::lock_guard<std::mutex> guard(mutex_);
    // taken_ never exceeds outgoing_.size(), so the subtraction cannot wrap. With 10 bytes queued,
    // 4 taken and room for 100, n is 6; with all of them taken it is 0.
    const size_t n = std::min(static_cast<size_t>(maxBytes), outgoing_.size() - taken_);
    std::copy(outgoing_.begin() + static_cast<std::ptrdiff_t>(taken_),
              outgoing_.begin() + static_cast<std::ptrdiff_t>(taken_ + n), buffer);
    taken_ += n;
    return static_cast<int>(n);
  }
  void OnIncoming(int length, const unsigned char* buffer) override {
    std::lock_guard<std::mutex> guard(mutex_);
    incoming_.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
  }

private:
  std::mutex mutex_;
  std::string outgoing_;
  size_t taken_ = 0;
  std::string incoming_;
};

TEST(TCPWinSock, RefusedPortFailsAtOnceWithoutThreads) {
  int port;
  {
    Listener gone;
    port = gone.Port();
  }  // closed: nothing listens there now
  ASSERT_GT(port, 0);
  Probe probe;
  probe.connectTimeoutMs = 10000;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(probe.Connect(u"127.0.0.1", port), 1);
  // Running into the 10 s limit would also return 1, but too late for this bound: the refusal
  // itself has to end the attempt.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(probe.IsConnected());
  EXPECT_FALSE(probe.ReaderRunning());
  EXPECT_FALSE(probe.WriterRunning());
  EXPECT_EQ(probe.fetchCalls.load(), 0);
  EXPECT_EQ(probe.disconnects.load(), 0);
}

TEST(TCPWinSock, UnusableTargetsFailWithoutTrying) {
  Probe probe;
  EXPECT_EQ(probe.Connect(u"", 80), 1);
  EXPECT_EQ(probe.Connect(u"127.0.0.1", 0), 1);
  EXPECT_EQ(probe.Connect(u"127.0.0.1", 70000), 1);
  EXPECT_FALSE(probe.IsConnected());
}

TEST(TCPWinSock, ConnectGivesUpAfterItsLimitWhenNoAnswerComes) {
  // A full accept queue makes the system drop new connection requests, so the
  // attempt stays pending: the limit alone must end it.
  Listener busy(0);
  ASSERT_GT(busy.Port(), 0);
  std::vector<int> fillers;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(busy.Port()));
  // On Linux a backlog of 0 still admits one connection, so several are started. They are
  // non-blocking, since one that gets no answer would hold up the test, and stay open until the
  // end to keep the queue full.
  for (int i = 0; i < 3; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }

  MManualClock clock;
  Probe probe(clock);
  probe.connectTimeoutMs = 3000;
  int idleRuns = 0;
  // The hook is the one thing that moves the clock: 3000 ms in steps of 250 ms takes 12 runs, the
  // minimum checked below.
  probe.SetIdleHook([&] {
    ++idleRuns;
    clock.Advance(250000.0);
  });
  EXPECT_EQ(probe.Connect(u"127.0.0.1", busy.Port()), 1);
  EXPECT_GE(clock.Micro(), 3000000.0);
  EXPECT_GE(idleRuns, 12);  // the idle hook ran while waiting
  EXPECT_FALSE(probe.IsConnected());
  EXPECT_EQ(probe.fetchCalls.load(), 0);
  for (int fd : fillers) close(fd);
}

TEST(TCPWinSock, SendsEverythingFetchedWhileThePeerHoldsBack) {
  Listener listener(8, 4096);
  ASSERT_GT(listener.Port(), 0);
  Probe probe;
  ASSERT_EQ(probe.Connect(u"127.0.0.1", listener.Port()), 0);
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(probe.IsConnected());
  EXPECT_TRUE(probe.ReaderRunning());
  EXPECT_TRUE(probe.WriterRunning());

  // More than the system's socket buffers can hold, so the writer meets a full
  // socket and partial sends before the peer starts reading.
  std::string data(12 * 1024 * 1024, '\0');
  // i * 7 alone repeats every 256 bytes; adding i / 65000 shifts the pattern as the data go on, so
  // lost or swapped blocks can show up in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 65000) & 0xFF);
  probe.Queue(data);
  // The writer stalls once the socket is full: nothing more is fetched.
  size_t last = 0;
  int unchanged = 0;
  ASSERT_TRUE(WaitUntil([&] {
    const size_t fetched = probe.Fetched();
    // Fifty equal readings in a row, at least 1 ms apart, count as a stall. Zero is excluded
    // because the writer may not have fetched anything yet.
    unchanged = (fetched == last && fetched > 0) ? unchanged + 1 : 0;
    last = fetched;
    return unchanged >= 50;
  }));
  EXPECT_LT(probe.Fetched(), data.size());
  std::string got;
  char buf[65536];
  // Stops by size; ReadAll() would wait for a close that does not come while the probe stays
  // connected.
  while (got.size() < data.size()) {
    pollfd p{peer, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) break;
    const ssize_t n = recv(peer, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
  close(peer);
}

TEST(TCPWinSock, PeerCloseEndsTheConnectionAndIsReportedOnce) {
  Listener listener;
  Probe probe;
  ASSERT_EQ(probe.Connect(u"localhost", listener.Port()), 0);
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  const std::string block(100000, 'q');
  ASSERT_EQ(send(peer, block.data(), block.size(), 0), static_cast<ssize_t>(block.size()));
  ASSERT_EQ(send(peer, "bye", 3, 0), 3);
  close(peer);

  ASSERT_TRUE(WaitUntil([&] { return !probe.ReaderRunning() && !probe.IsConnected(); }));
  // The peer closed right after sending, yet all 100,003 bytes must have been delivered, in order.
  EXPECT_EQ(probe.Received(), block + "bye");
  EXPECT_EQ(probe.disconnects.load(), 1);
  EXPECT_TRUE(probe.EndedByPeer());
  probe.Disconnect();
  EXPECT_EQ(probe.disconnects.load(), 1);
  EXPECT_FALSE(probe.WriterRunning());
}

TEST(TCPWinSock, DisconnectShutsTheConnectionDownAndResets) {
  Listener listener;
  Probe probe;
  ASSERT_EQ(probe.Connect(u"127.0.0.1", listener.Port()), 0);
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  probe.Queue("ping");
  char got[5] = {};
  // MSG_WAITALL covers the case of the four bytes arriving in pieces. The fifth byte of `got`
  // stays zero and ends the string.
  ASSERT_EQ(recv(peer, got, 4, MSG_WAITALL), 4);
  EXPECT_STREQ(got, "ping");
  // Connecting may reset too, so only the increase caused by Disconnect() is compared.
  const int resetsBefore = probe.resets.load();
  probe.Disconnect();
  EXPECT_EQ(ReadAll(peer), "");  // ends: the peer saw our orderly close
  EXPECT_FALSE(probe.IsConnected());
  EXPECT_FALSE(probe.ReaderRunning());
  EXPECT_FALSE(probe.WriterRunning());
  EXPECT_FALSE(probe.EndedByPeer());
  EXPECT_EQ(probe.resets.load(), resetsBefore + 1);
  EXPECT_EQ(probe.disconnects.load(), 1);
  close(peer);
}

TEST(TCPWinSock, ConnectingAgainClosesThePreviousConnection) {
  Listener listener;
  Probe probe;
  ASSERT_EQ(probe.Connect(u"127.0.0.1", listener.Port()), 0);
  const int first = listener.Accept();
  ASSERT_EQ(probe.Connect(u"127.0.0.1", listener.Port()), 0);
  const int second = listener.Accept();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(ReadAll(first), "");  // closed
  EXPECT_TRUE(probe.IsConnected());
  ASSERT_EQ(send(second, "two", 3, 0), 3);
  EXPECT_TRUE(WaitUntil([&] { return probe.Received() == "two"; }));
  close(first);
  close(second);
}

TEST(TCPWinSock, DestroyingAConnectedSocketEndsItsThreads) {
  Listener listener;
  // Declared outside the block so that the peer's end outlives the probe and can observe its
  // close.
  int peer;
  {
    Probe probe;
    ASSERT_EQ(probe.Connect(u"127.0.0.1", listener.Port()), 0);
    peer = listener.Accept();
    ASSERT_GE(peer, 0);
  }
  EXPECT_EQ(ReadAll(peer), "");
  close(peer);
}

}  // namespace
