// TCPWinSock: an abstract TCP client connection (IPv4, BSD sockets). Connect
// resolves the host and connects within connectTimeoutMs; then a reader thread
// hands every received block to OnIncoming and a writer thread sends whatever
// FetchOutgoing yields, completely.
//
// Threads: Connect, Disconnect and the destructor belong to the owner's thread.
// OnIncoming runs on the reader thread with `lock` held, FetchOutgoing on the
// writer thread without it, onDisconnected on the reader thread after the
// socket is closed. None of them may call Connect or Disconnect, and all must
// return promptly: Disconnect waits for both threads to end, which takes one
// loop pass since the socket stays non-blocking and both loops check the stop
// flag at least every 10 ms.
// A derived class must call Disconnect in its own destructor (its overrides
// are gone by the time this destructor runs).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "core/Clock.h"
#include "core/MString.h"

class TCPWinSock {
public:
  using DisconnectedFn = void (*)(void* user);
  // Runs the caller's event loop once while Connect (or a derived class) waits.
  using IdleHook = std::function<void()>;

  static constexpr int kBlockBytes = 65000;

  // `clock` times the connection limit (and whatever a derived class paces).
  explicit TCPWinSock(MClock& clock = SystemClock());
  virtual ~TCPWinSock();
  TCPWinSock(const TCPWinSock&) = delete;
  TCPWinSock& operator=(const TCPWinSock&) = delete;

  // 0 once connected with both threads running, 1 on failure (empty host, no
  // address, refused, or connectTimeoutMs spent on resolution and attempts
  // together). Disconnects first; on failure no socket and no thread remain.
  int Connect(const MString& host, int port);
  // Stops both threads, closes the socket, then OnReset. Safe when idle.
  void Disconnect();
  bool IsConnected() const { return socket_.load() >= 0 && !destroying_.load(); }
  // True after the last connection was ended by the peer's orderly close (as
  // opposed to an error, a reset or our own Disconnect).
  bool EndedByPeer() const { return endedByPeer_.load(); }
  bool ReaderRunning() const { return readerRunning_.load(); }
  bool WriterRunning() const { return writerRunning_.load(); }

  void SetIdleHook(IdleHook hook) { idleHook_ = std::move(hook); }

  int connectTimeoutMs = 10000;
  // Called once per connection that ended while the threads ran (peer close,
  // error, or Disconnect), with onDisconnectedUser.
  DisconnectedFn onDisconnected = nullptr;
  void* onDisconnectedUser = nullptr;

protected:
  virtual void OnReset() {}
  // Copies up to maxBytes waiting bytes into buffer: their count, 0 for none,
  // a negative value to end the writer thread.
  virtual int FetchOutgoing(int maxBytes, unsigned char* buffer) = 0;
  virtual void OnIncoming(int length, const unsigned char* buffer) = 0;

  void RunIdle() {
    if (idleHook_) idleHook_();
  }
  MClock& Clock() const { return clock_; }
  // Asks both threads to end; the reader then closes the connection.
  void RequestStop() { stopRequested_ = true; }
  bool StopRequested() const { return stopRequested_.load(); }

  // Called by a derived destructor before its members go. The most derived
  // class's destructor must also Disconnect: the threads make virtual calls
  // until they end, and each destructor that runs first changes the object's
  // type under them.
  void BeginDestroy() { destroying_ = true; }

private:
  bool StartThreads();
  void ReaderLoop();
  void WriterLoop();
  int CloseSocket();

  MClock& clock_;
  IdleHook idleHook_;
  // Taken around every socket call of the threads, so that the reader's close
  // never races the writer's send on a descriptor number that may be reused.
  std::recursive_mutex lock;
  std::atomic<int> socket_{-1};
  std::thread readerThread;
  std::thread writerThread;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> readerRunning_{false};
  std::atomic<bool> writerRunning_{false};
  std::atomic<bool> destroying_{false};
  std::atomic<bool> endedByPeer_{false};
};
