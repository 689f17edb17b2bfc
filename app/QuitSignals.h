// The signals that ask a program to end (SIGTERM at logout or shutdown,
// SIGINT, SIGHUP) turned into a Qt signal on the GUI thread, so that the
// program ends through its normal close path: the handler only writes the
// signal's number into a pipe (the one thing a handler may safely do), and a
// socket notifier reads it from the event loop. One instance per process,
// made and destroyed on the GUI thread; the destructor puts the old handlers
// back.
#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

class QuitSignals : public QObject {
  Q_OBJECT

public:
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // The handlers and the pipe are in place.
  bool Ok() const { return notifier_ != nullptr; }

signals:
  // One of the signals arrived; `signal` says which.
  void received(int signal);

private:
  void Drain();

  int pipe_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
  struct sigaction saved_[3] = {};
};
