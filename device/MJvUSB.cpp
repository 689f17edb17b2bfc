#include "device/MJvUSB.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/Clock.h"
#include "core/EventLog.h"
#include "device/UsbProtocol.h"

namespace {

void SleepMs(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

MString Number(long long value) { return MString::FromInt64(value); }

// The backend's reason, when it gives one, follows on a line of its own.
void LogFatal(const char* what, const std::string& reason) {
  LogAppend(MString(std::string(43, 'X').c_str()));
  LogAppend(MString(what));
  if (!reason.empty()) LogAppend(MString("HID error: ") + MString::FromUtf8(reason));
}

}  // namespace

MString OpenFailureText(const HidDeviceInfo& info, const HidOpenError& error) {
  const std::string unit = info.product.Utf8() + " (" + info.path + ")";
  const std::string reason = error.text.empty() ? std::string() : ": " + error.text;
  if (error.denied) {
    return MString::FromUtf8("Нет доступа к датчику " + unit + reason +
                             ". Установите правило udev для датчика (60-kavenor-sensor.rules, см. README), "
                             "затем отключите и снова подключите датчик.");
  }
  return MString::FromUtf8("Не удается открыть датчик " + unit + reason +
                           ". Возможно, он занят другой программой: закройте её, затем отключите и снова "
                           "подключите датчик.");
}

// The state the worker thread shares with the transport.
struct UsbLink {
  std::shared_ptr<HidBackend> backend;
  MClock* clock = nullptr;
  UsbWait pause;

  std::atomic<bool> stopping{false};
  std::atomic<int> credit{0};
  std::recursive_mutex guard;
  std::array<UsbCmd, MJvUSB::kSlots> incoming;
  std::array<UsbCmd, MJvUSB::kSlots> outgoing;
  // Published with release order so that the GUI thread may peek without the guard.
  std::atomic<int> incomingCount{0};
  std::atomic<int> outgoingCount{0};

  // The checked-out unit. Set and cleared on the GUI thread; the worker takes a
  // reference at the start of a tick, so a unit cleared meanwhile stays valid
  // until that tick ends.
  mutable std::mutex deviceMutex;
  std::shared_ptr<HidDevice> device;

  // Exchange loop state (the tick's own).
  std::uint32_t lastTick = 0;
  bool readTurn = true;
  bool awaitingAck = false;
  std::vector<std::uint8_t> buffer;
  std::vector<UsbOutgoing> packing;

  std::uint32_t NowMs() const {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(clock->Micro() * 0.001));
  }

  std::shared_ptr<HidDevice> Device() const {
    std::lock_guard<std::mutex> lock(deviceMutex);
    return device;
  }

  void SetDevice(std::shared_ptr<HidDevice> d) {
    std::shared_ptr<HidDevice> old;
    {
      std::lock_guard<std::mutex> lock(deviceMutex);
      old = std::move(device);
      device = std::move(d);
    }
    // `old` is checked in here unless the worker still holds it.
  }

  bool Gone(const std::shared_ptr<HidDevice>& d) const { return d->IsGone() || Device() != d; }
  bool StopNow() const { return stopping.load() || ThreadManager::StopRequested(); }

  bool Tick();
  void Read(const std::shared_ptr<HidDevice>& d, int length);
  void Write(const std::shared_ptr<HidDevice>& d, int length);
  bool QueueReceived(std::uint8_t id, std::uint8_t length, const std::uint8_t* data, bool keep);
  void PurgeSent();
};

bool UsbLink::Tick() {
  const std::uint32_t now = NowMs();
  if (static_cast<std::uint32_t>(now - lastTick) < static_cast<std::uint32_t>(MJvUSB::kTickMs)) return false;
  std::lock_guard<std::recursive_mutex> lock(guard);
  lastTick = NowMs();
  const std::shared_ptr<HidDevice> d = Device();
  if (d && !d->IsGone() && credit.load() > 0) {
    credit.fetch_sub(1);
    const int length = d->FeatureReportLength();
    // Two bytes (report ID and fill counter) are the least a report can frame.
    if (length >= 2) {
      if (readTurn) Read(d, length);
      else Write(d, length);
    }
  }
  readTurn = !readTurn;
  return true;
}

void UsbLink::Read(const std::shared_ptr<HidDevice>& d, int length) {
  buffer.resize(static_cast<size_t>(length));
  bool ok = false;
  for (int failures = 0;;) {
    std::fill(buffer.begin(), buffer.end(), 0);
    if (d->GetFeature(buffer.data(), length)) {
      ok = true;
      break;
    }
    if (++failures >= MJvUSB::kMaxAttempts || Gone(d) || StopNow()) break;
  }
  if (!ok) {
    if (!StopNow()) LogFatal("Fatal Error occured while requesting data from the device!", d->TransferErrorText());
    return;
  }
  UsbDeviceReport report;
  if (!ParseDeviceReport(buffer.data(), length, &report)) return;
  for (int i = 0; i < report.count; ++i) {
    const UsbReportMessage& m = report.messages[i];
    // A message with a wrong checksum never becomes visible to the consumer,
    // but it counts for credit and its acknowledgement takes effect.
    const bool stored = QueueReceived(m.id, m.length, buffer.data() + m.offset, m.checksumOk);
    if (m.id == 2) awaitingAck = false;
    if (m.id == 3) awaitingAck = true;
    if (stored) LogAppend(m.checksumOk ? MString("Device->Host OK") : MString("Device->Host CRC Error"));
  }
}

void UsbLink::Write(const std::shared_ptr<HidDevice>& d, int length) {
  if (!awaitingAck) PurgeSent();
  const int count = outgoingCount.load();
  if (count == 0) return;
  credit.fetch_add(1);  // a sending tick costs no credit
  awaitingAck = true;
  // No more messages than could possibly fit are offered to the packer.
  const int candidates = std::min(count, std::min(length, 255) / 3 + 1);
  packing.resize(static_cast<size_t>(candidates));
  for (int i = 0; i < candidates; ++i) {
    const UsbCmd& c = outgoing[static_cast<size_t>(i)];
    packing[static_cast<size_t>(i)] = {c.checksum, c.id, c.length, c.data.empty() ? nullptr : c.data.data()};
  }
  buffer.resize(static_cast<size_t>(length));
  const int packed = PackHostReport(packing.data(), candidates, buffer.data(), length);
  for (int i = 0; i < packed; ++i) {
    UsbCmd& c = outgoing[static_cast<size_t>(i)];
    LogAppend(MString("Out ComID = ") + Number(c.id));
    LogAppend(MString("Out DLen  = ") + Number(c.length));
    c.sent = 1;
  }
  bool ok = false;
  for (int failures = 0;;) {
    if (d->SetFeature(buffer.data(), length)) {
      ok = true;
      break;
    }
    if (++failures >= MJvUSB::kMaxAttempts || Gone(d) || StopNow()) break;
    pause(10);
  }
  if (ok) LogAppend(MString("Host->Device OK"));
  else if (!StopNow())
    LogFatal("Fatal Error occured while sending data to the device!", d->TransferErrorText());
}

bool UsbLink::QueueReceived(std::uint8_t id, std::uint8_t length, const std::uint8_t* data, bool keep) {
  const int count = incomingCount.load();
  if (count >= MJvUSB::kSlots) return false;
  credit.fetch_add(2);
  if (!keep) return true;
  UsbCmd& slot = incoming[static_cast<size_t>(count)];
  slot.id = id;
  slot.length = length;
  slot.data.assign(data, data + length);
  slot.checksum = UsbChecksum(id, length, slot.data.data());
  incomingCount.store(count + 1, std::memory_order_release);
  return true;
}

void UsbLink::PurgeSent() {
  const int count = outgoingCount.load();
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    UsbCmd& c = outgoing[static_cast<size_t>(i)];
    if (c.sent) continue;
    if (kept != i) outgoing[static_cast<size_t>(kept)] = std::move(c);
    ++kept;
  }
  for (int i = kept; i < count; ++i) outgoing[static_cast<size_t>(i)] = UsbCmd();
  outgoingCount.store(kept);
}

namespace {

std::uint32_t WorkerRoutine(void* userData) {
  // The thread keeps the shared state alive for as long as it runs.
  auto* holder = static_cast<std::shared_ptr<UsbLink>*>(userData);
  const std::shared_ptr<UsbLink> link = *holder;
  delete holder;
  while (!link->StopNow()) {
    if (!link->Tick()) link->pause(5);
  }
  return 0;
}

}  // namespace

MJvUSB::MJvUSB(std::shared_ptr<HidBackend> backend, const UsbTransportOptions& options)
    : link_(std::make_shared<UsbLink>()), sleep_(options.sleep ? options.sleep : UsbWait(SleepMs)) {
  link_->backend = std::move(backend);
  link_->clock = options.clock != nullptr ? options.clock : &SystemClock();
  link_->pause = options.pause ? options.pause : UsbWait(SleepMs);
  if (options.startWorker) {
    auto* holder = new std::shared_ptr<UsbLink>(link_);
    if (threads_.StartThread(holder, WorkerRoutine) != 0) worker_ = true;
    else delete holder;
  }
}

MJvUSB::~MJvUSB() {
  link_->stopping.store(true);
  Disconnect();
  threads_.StopAll();
}

bool MJvUSB::IsConnected() const { return link_->Device() != nullptr; }

void MJvUSB::SetOnConnected(std::function<void()> onConnected) { onConnected_ = std::move(onConnected); }

void MJvUSB::Enumerate() {
  link_->SetDevice(nullptr);
  if (!link_->backend) return;
  for (const HidDeviceInfo& info : link_->backend->Enumerate()) OnEnumerate(info);
}

void MJvUSB::OnEnumerate(const HidDeviceInfo& info) {
  if (!IsSensorIdentity(info.vendorId, info.productId, info.manufacturer, info.product)) return;
  link_->SetDevice(nullptr);
  HidOpenError error;
  std::unique_ptr<HidDevice> opened = link_->backend->Open(info, &error);
  if (!opened) {
    // Busy or not permitted: the enumeration goes on, and the user learns
    // once per unit what to do about it.
    if (std::find(openFailures_.begin(), openFailures_.end(), info.path) == openFailures_.end()) {
      openFailures_.push_back(info.path);
      LogAppend(OpenFailureText(info, error));
    }
    return;
  }
  openFailures_.erase(std::remove(openFailures_.begin(), openFailures_.end(), info.path), openFailures_.end());
  link_->SetDevice(std::shared_ptr<HidDevice>(std::move(opened)));
  LogAppend(MString("Enumerate have found ") + info.product);
  if (onConnected_) onConnected_();
}

void MJvUSB::Disconnect() {
  const std::shared_ptr<HidDevice> d = link_->Device();
  if (d) LogAppend(MString("Device ") + d->Info().product + MString(" disconnected"));
  link_->SetDevice(nullptr);
  sleep_(100);
}

void MJvUSB::OnUnplug(const HidDeviceInfo& info) {
  if (link_->stopping.load()) return;
  LogAppend(MString("DeviceUnplug ") + info.product);
  // Plugged in again, it is a new unit whose failures are told anew.
  openFailures_.erase(std::remove(openFailures_.begin(), openFailures_.end(), info.path), openFailures_.end());
  const std::shared_ptr<HidDevice> d = link_->Device();
  // Only the unit that is checked out ends the connection; another matching
  // unit coming off the bus leaves it alone.
  if (d && IsSensorIdentity(info.vendorId, info.productId, info.manufacturer, info.product) &&
      d->Info().path == info.path) {
    link_->SetDevice(nullptr);
  }
}

void MJvUSB::OnArrival(const HidDeviceInfo& info) {
  if (link_->stopping.load()) return;
  LogAppend(MString("DeviceArrival ") + info.product);
  if (!IsConnected()) Enumerate();
}

void MJvUSB::PollDevices() {
  if (!link_->backend || link_->stopping.load()) return;
  bool dirty = false;
  if (const std::shared_ptr<HidDevice> d = link_->Device(); d && d->IsGone()) {
    // The unit went away (perhaps to come back under the same name before the
    // list was looked at): its unplug comes first, and a unit that is listed
    // again arrives anew.
    const HidDeviceInfo gone = d->Info();
    known_.erase(std::remove_if(known_.begin(), known_.end(),
                                [&](const HidDeviceInfo& k) { return k.path == gone.path; }),
                 known_.end());
    OnUnplug(gone);
    dirty = true;
  }
  const std::uint64_t stamp = link_->backend->ListStamp();
  if (!dirty && haveStamp_ && stamp == stamp_) return;
  stamp_ = stamp;
  haveStamp_ = true;
  std::vector<HidDeviceInfo> now = link_->backend->Enumerate();
  auto listed = [](const std::vector<HidDeviceInfo>& list, const HidDeviceInfo& info) {
    return std::any_of(list.begin(), list.end(), [&](const HidDeviceInfo& k) { return k.path == info.path; });
  };
  std::vector<HidDeviceInfo> arrived;
  for (const HidDeviceInfo& info : now) {
    if (!listed(known_, info)) arrived.push_back(info);
  }
  const std::vector<HidDeviceInfo> before = std::move(known_);
  known_ = std::move(now);
  for (const HidDeviceInfo& info : before) {
    if (!listed(known_, info)) OnUnplug(info);
  }
  for (const HidDeviceInfo& info : arrived) OnArrival(info);
}

bool MJvUSB::QueueCommand(std::uint8_t id, std::uint8_t length, const std::uint8_t* data) {
  bool queued = false;
  if (length == 0 || data != nullptr) {
    std::lock_guard<std::recursive_mutex> lock(link_->guard);
    const int count = link_->outgoingCount.load();
    if (count < kSlots) {
      UsbCmd& slot = link_->outgoing[static_cast<size_t>(count)];
      slot.id = id;
      slot.length = length;
      if (length > 0) slot.data.assign(data, data + length);
      else slot.data.clear();
      slot.checksum = UsbChecksum(id, length, slot.data.data());
      slot.sent = 0;
      link_->outgoingCount.store(count + 1);
      queued = true;
    }
  }
  link_->credit.store(2);
  return queued;
}

const UsbCmd* MJvUSB::PeekReceived() const {
  if (link_->incomingCount.load(std::memory_order_acquire) == 0) return nullptr;
  return &link_->incoming[0];
}

void MJvUSB::RemoveReceived(const UsbCmd* slot) {
  std::lock_guard<std::recursive_mutex> lock(link_->guard);
  const int count = link_->incomingCount.load();
  const UsbCmd* first = link_->incoming.data();
  if (slot < first || slot >= first + count) return;
  const int index = static_cast<int>(slot - first);
  for (int i = index; i + 1 < count; ++i) {
    link_->incoming[static_cast<size_t>(i)] = std::move(link_->incoming[static_cast<size_t>(i) + 1]);
  }
  link_->incoming[static_cast<size_t>(count) - 1] = UsbCmd();
  link_->incomingCount.store(count - 1, std::memory_order_release);
}

int MJvUSB::IncomingCount() const { return link_->incomingCount.load(std::memory_order_acquire); }
int MJvUSB::OutgoingCount() const { return link_->outgoingCount.load(); }
int MJvUSB::Credit() const { return link_->credit.load(); }

std::vector<UsbCmd> MJvUSB::OutgoingCommands() const {
  std::lock_guard<std::recursive_mutex> lock(link_->guard);
  const int count = link_->outgoingCount.load();
  return std::vector<UsbCmd>(link_->outgoing.begin(), link_->outgoing.begin() + count);
}

bool MJvUSB::Step() {
  if (worker_) return false;
  return link_->Tick();
}
