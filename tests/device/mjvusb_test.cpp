#include "device/MJvUSB.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/Clock.h"
#include "device/fake_hid.h"
#include "device/log_capture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes after head stay zero; head may hold at most 65 values.
Bytes Report65(std::initializer_list<int> head) {
  Bytes r(65, 0);
  size_t i = 0;
  for (int b : head) r[i++] = static_cast<std::uint8_t>(b);
  return r;
}

class TransportTest : public ::testing::Test {
protected:
  void SetUp() override { ResetLog(); }

  MJvUSB& Make() {
    UsbTransportOptions o;
    o.clock = &clock;
    o.startWorker = false;
    // Waits between retries move the fake clock instead of taking real time, while sleep below is
    // only added up and leaves the clock alone.
    o.pause = [this](int ms) {
      pausedMs += ms;
      clock.Advance(ms * 1000.0);
    };
    o.sleep = [this](int ms) { sleptMs += ms; };
    usb = std::make_unique<MJvUSB>(backend, o);
    return *usb;
  }

  // Adds a matching unit and connects it.
  std::shared_ptr<FakeUnit> Connected(int featureLength = 65) {
    auto unit = backend->Add();
    unit->featureLength = featureLength;
    // A transport the test has already made is kept, along with its callback and queued commands.
    if (!usb) Make();
    usb->Enumerate();
    EXPECT_TRUE(usb->IsConnected());
    return unit;
  }

  // The clock counts microseconds, so this is 10 ms, the shortest gap at which Step agrees to run;
  // each Tick is therefore due.
  bool Tick() {
    clock.Advance(10000.0);
    return usb->Step();
  }

  // Declared before usb and so destroyed after it, because the transport keeps a pointer to this
  // clock.
  MManualClock clock{1e9};
  std::shared_ptr<FakeHidBackend> backend = std::make_shared<FakeHidBackend>();
  std::unique_ptr<MJvUSB> usb;
  int pausedMs = 0;
  int sleptMs = 0;
};

TEST_F(TransportTest, ReadQueuesAVerifiedMessage) {
  auto unit = Connected();
  // Byte 1 is the index of the last byte used, 5. The message follows as checksum 0x72, id 9,
  // length 1 and the data byte 0x7A.
  unit->toRead.push_back(Report65({0x00, 0x05, 0x72, 0x09, 0x01, 0x7A}));
  ASSERT_TRUE(usb->QueueCommand(6, 0, nullptr));
  ResetLog();
  ASSERT_TRUE(Tick());  // the first tick reads
  ASSERT_EQ(usb->IncomingCount(), 1);
  const UsbCmd* m = usb->PeekReceived();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->id, 9);
  EXPECT_EQ(m->length, 1);
  EXPECT_EQ(m->data, Bytes{0x7A});
  EXPECT_EQ(m->checksum, 0x72);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Device->Host OK"});
  // Queueing gave 2, the read tick spent 1 and the message that arrived added 2, which makes 3.
  EXPECT_EQ(usb->Credit(), 2 - 1 + 2);
}

TEST_F(TransportTest, ReadDropsAMessageWithAWrongChecksumButCountsIt) {
  auto unit = Connected();
  // The same report as in the test above, but with checksum 0x71 in place of 0x72.
  unit->toRead.push_back(Report65({0x00, 0x05, 0x71, 0x09, 0x01, 0x7A}));
  usb->QueueCommand(6, 0, nullptr);
  ResetLog();
  Tick();
  EXPECT_EQ(usb->IncomingCount(), 0);
  EXPECT_EQ(usb->PeekReceived(), nullptr);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Device->Host CRC Error"});
  // Again 2 - 1 + 2: a damaged message still shows that the unit is talking, so it earns credit
  // although it is not queued.
  EXPECT_EQ(usb->Credit(), 3);
}

TEST_F(TransportTest, WritePacksQueuedCommandsAndLogsThem) {
  auto unit = Connected(9);
  const std::uint8_t code = 0x7A;
  ASSERT_TRUE(usb->QueueCommand(9, 1, &code));
  Tick();  // read
  ResetLog();
  Tick();  // write
  ASSERT_EQ(unit->written.size(), 1u);
  // Six bytes are used and the other three of the nine are filled with 0x04.
  EXPECT_EQ(unit->written[0], (Bytes{0x00, 0x05, 0x72, 0x09, 0x01, 0x7A, 0x04, 0x04, 0x04}));
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Out ComID = 9", "Out DLen  = 1", "Host->Device OK"}));
  ASSERT_EQ(usb->OutgoingCommands().size(), 1u);
  // Writing does not remove a command; it stays queued, marked as sent once, until an
  // acknowledgement arrives.
  EXPECT_EQ(usb->OutgoingCommands()[0].sent, 1);
}

TEST_F(TransportTest, CommandsAreResentUntilAcknowledged) {
  auto unit = Connected();
  usb->QueueCommand(5, 0, nullptr);
  usb->QueueCommand(7, 0, nullptr);
  const Bytes other = DeviceReport({{4, {1, 2}}});      // keeps credit, acknowledges nothing
  const Bytes repeat = DeviceReport({{3, {}}});
  // Only id 2 acknowledges. The messages with ids 4 and 3 leave both commands queued, so the
  // second write repeats the first.
  const Bytes ack = DeviceReport({{2, {}}});
  unit->toRead = {other, repeat, ack};
  for (int i = 0; i < 6; ++i) Tick();  // read, write, read, write, read, write
  ASSERT_EQ(unit->written.size(), 2u);
  EXPECT_EQ(unit->written[0], unit->written[1]);  // no acknowledgement: the same commands again
  // Two commands without data take three bytes each after byte 1, so the last used index is 1 + 3
  // + 3.
  EXPECT_EQ(unit->written[0][1], 7);
  EXPECT_EQ(usb->OutgoingCount(), 0);  // acknowledged: purged, nothing left to write
  EXPECT_EQ(unit->writeCalls, 2);
}

TEST_F(TransportTest, ThreeHundredCommandsGoOutFourPerReport) {
  auto unit = Connected(65);
  for (int i = 0; i < 300; ++i) {
    // The command's number goes into the first two data bytes, low byte first, because 300 does
    // not fit in one: command 299 carries 0x2B, 0x01.
    Bytes data(10, static_cast<std::uint8_t>(i));
    data[1] = static_cast<std::uint8_t>(i >> 8);
    ASSERT_TRUE(usb->QueueCommand(20, 10, data.data()));
  }
  const Bytes ack = DeviceReport({{2, {}}});
  // One more than the 75 reports, because the first tick reads before anything has been written
  // and that acknowledgement finds nothing to purge.
  for (int i = 0; i < 76; ++i) unit->toRead.push_back(ack);
  for (int tick = 0; tick < 400 && usb->OutgoingCount() > 0; ++tick) Tick();
  ASSERT_EQ(unit->written.size(), 75u);
  int next = 0;
  for (const Bytes& r : unit->written) {
    // A command takes 3 + 10 = 13 bytes and 63 are free after the first two, so four fit. They end
    // at index 1 + 52 = 53, and filler starts at 54.
    ASSERT_EQ(r[1], 53);
    for (int k = 0; k < 4; ++k, ++next) {
      const size_t p = 2 + 13 * static_cast<size_t>(k);
      EXPECT_EQ(r[p + 1], 20);
      EXPECT_EQ(r[p + 2], 10);
      EXPECT_EQ(r[p + 3] | (r[p + 4] << 8), next);
    }
    EXPECT_EQ(r[54], 0x04);
  }
  EXPECT_EQ(next, 300);
}

TEST_F(TransportTest, CreditRunsOutTwoTicksAfterTheLastCommand) {
  auto unit = Connected();
  usb->QueueCommand(6, 0, nullptr);  // credit 2
  for (int i = 0; i < 20; ++i) Tick();
  // read (2 -> 1), write (sends: 1 -> 1), read (1 -> 0), then silence
  EXPECT_EQ(unit->readCalls, 2);
  // No acknowledgement came, but the command is not sent again, since the credit is gone before
  // the next write turn.
  EXPECT_EQ(unit->writeCalls, 1);
  EXPECT_EQ(usb->Credit(), 0);

  // Every received message keeps the link busy for two more ticks.
  unit->toRead.push_back(DeviceReport({{4, {}}}));
  usb->QueueCommand(6, 0, nullptr);
  const int reads = unit->readCalls;
  for (int i = 0; i < 20; ++i) Tick();
  EXPECT_GT(unit->readCalls, reads + 1);
}

TEST_F(TransportTest, TicksAreAtLeastTenMillisecondsApart) {
  auto unit = Connected();
  usb->QueueCommand(6, 0, nullptr);
  clock.Advance(10000.0);
  EXPECT_TRUE(usb->Step());
  clock.Advance(9000.0);
  EXPECT_FALSE(usb->Step());
  // Makes 10 ms since the last step that ran, so the refused step in between must not restart the
  // interval.
  clock.Advance(1000.0);
  EXPECT_TRUE(usb->Step());
}

TEST_F(TransportTest, AReportThatCannotBeReadIsGivenUpAfterAHundredTries) {
  auto unit = Connected();
  // All hundred tries happen within a single tick, so this makes that whole read fail.
  unit->failReads = 100;
  usb->QueueCommand(6, 0, nullptr);
  ResetLog();
  Tick();
  EXPECT_EQ(unit->readCalls, 100);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{std::string(43, 'X'),
                                                   "Fatal Error occured while requesting data from the device!"}));
  // One failure fewer tests the limit from the other side. The write turn has to pass before the
  // next read.
  unit->failReads = 99;
  usb->QueueCommand(6, 0, nullptr);
  Tick();  // write
  ResetLog();
  Tick();  // read succeeds on the 100th try
  EXPECT_EQ(LogCount(std::string(43, 'X')), 0);
}

// The backend's reason for a transfer given up on (hidapi's hid_error) follows
// the fatal line, so that the log says why, not only that.
TEST_F(TransportTest, TheBackendsReasonFollowsAFailedTransfer) {
  auto unit = Connected();
  unit->failText = "Broken pipe";
  unit->failReads = 100;
  usb->QueueCommand(6, 0, nullptr);
  ResetLog();
  Tick();  // read
  EXPECT_EQ(LogLines(), (std::vector<std::string>{std::string(43, 'X'),
                                                  "Fatal Error occured while requesting data from the device!",
                                                  "HID error: Broken pipe"}));
  unit->failText = "Соединение разорвано";
  unit->failWrites = 100;
  ResetLog();
  Tick();  // write
  const std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Fatal Error occured while sending data to the device!");
  EXPECT_EQ(lines.back(), "HID error: Соединение разорвано");
}

TEST_F(TransportTest, AReportThatCannotBeWrittenKeepsItsCommands) {
  auto unit = Connected();
  unit->failWrites = 100;
  usb->QueueCommand(6, 0, nullptr);
  Tick();
  ResetLog();
  Tick();
  EXPECT_EQ(unit->writeCalls, 100);
  // 99 pauses of 10 ms, taken on the fake clock.
  EXPECT_EQ(pausedMs, 990);  // 10 ms after every failure but the last
  EXPECT_EQ(LogCount("Fatal Error occured while sending data to the device!"), 1);
  EXPECT_EQ(usb->OutgoingCount(), 1);
  usb->QueueCommand(7, 0, nullptr);
  Tick();
  Tick();
  // Failed tries are not recorded by the unit, so the one report here is the later write that
  // succeeded.
  ASSERT_EQ(unit->written.size(), 1u);
  EXPECT_EQ(unit->written[0][1], 1 + 3 + 3);  // no acknowledgement came: both commands
}

TEST_F(TransportTest, AGoneUnitIsNotTalkedTo) {
  auto unit = Connected();
  usb->QueueCommand(6, 0, nullptr);
  // The unit stays plugged and listed, and nothing polls for devices here, so only the open
  // handle's IsGone can tell the transport to keep away.
  unit->generation++;
  for (int i = 0; i < 4; ++i) Tick();
  EXPECT_EQ(unit->readCalls + unit->writeCalls, 0);
}

TEST_F(TransportTest, IncomingMessagesLeaveInOrder) {
  auto unit = Connected();
  unit->toRead.push_back(DeviceReport({{5, {0x9C, 0x01}}, {7, {120}}, {6, {1, 2, 5}}}));
  usb->QueueCommand(6, 0, nullptr);
  Tick();
  ASSERT_EQ(usb->IncomingCount(), 3);
  std::vector<int> ids;
  // PeekReceived leaves the message in the queue, so without RemoveReceived the loop would not
  // end. The id is copied out before the message is removed.
  while (const UsbCmd* m = usb->PeekReceived()) {
    ids.push_back(m->id);
    usb->RemoveReceived(m);
  }
  EXPECT_EQ(ids, (std::vector<int>{5, 7, 6}));
  usb->RemoveReceived(nullptr);  // nothing to remove: nothing happens
  EXPECT_EQ(usb->IncomingCount(), 0);
}

TEST_F(TransportTest, FullQueuesRefuseAndDrop) {
  auto unit = Connected();
  for (int i = 0; i < MJvUSB::kSlots; ++i) ASSERT_TRUE(usb->QueueCommand(6, 0, nullptr));
  EXPECT_FALSE(usb->QueueCommand(5, 0, nullptr));
  // Each accepted command brings credit up to 2 rather than adding 2, or it would be far higher
  // after filling the queue.
  EXPECT_EQ(usb->Credit(), 2);
  EXPECT_EQ(usb->OutgoingCount(), MJvUSB::kSlots);
  const std::uint8_t byte = 1;
  EXPECT_FALSE(usb->QueueCommand(9, 1, nullptr));  // data missing

  // 21 empty messages per report: 49 reads fill 1024 slots (the last in part).
  std::vector<std::pair<std::uint8_t, Bytes>> many(21, {4, {}});
  // 21 messages of three bytes fill the 63 free bytes exactly. After 48 reads 1008 messages are
  // queued, so the 49th has room for 16 and the rest must be dropped.
  for (int i = 0; i < 60; ++i) unit->toRead.push_back(DeviceReport(many));
  for (int i = 0; i < 120; ++i) {
    Tick();
    usb->QueueCommand(9, 1, &byte);  // keeps credit up
  }
  EXPECT_EQ(usb->IncomingCount(), MJvUSB::kSlots);
}

TEST_F(TransportTest, EnumerationTakesOnlyAnExactIdentityAndKeepsTheLast) {
  Make();
  int connects = 0;
  usb->SetOnConnected([&] { ++connects; });
  // Each of these four misses the identity in one respect: the case of the product name, the
  // manufacturer, or the USB IDs.
  backend->Add(kSensorManufacturer, u"tessaron");
  backend->Add(kSensorManufacturer, u"TESSARON");
  backend->Add(u"QUORINEX", kSensorProduct);
  backend->Add(kSensorManufacturer, kSensorProduct, 0x16C0, 0x05DE);
  usb->Enumerate();
  EXPECT_FALSE(usb->IsConnected());
  EXPECT_EQ(connects, 0);

  auto first = backend->Add();
  auto last = backend->Add();
  ResetLog();
  usb->Enumerate();
  EXPECT_TRUE(usb->IsConnected());
  // Both matching units are opened in turn and the callback runs for each, but the later one
  // replaces the earlier, so only it is read below.
  EXPECT_EQ(connects, 2);
  EXPECT_EQ(LogCount("Enumerate have found Tessaron"), 2);
  usb->QueueCommand(6, 0, nullptr);
  Tick();
  EXPECT_EQ(first->readCalls, 0);
  EXPECT_EQ(last->readCalls, 1);
}

TEST_F(TransportTest, AUnitThatCannotBeOpenedIsToldOnceWithWhatToDo) {
  Make();
  // The denied flag picks between the advice about access rights and the one about another
  // program. An empty text also drops the colon and reason after the path.
  const struct {
    bool denied;
    std::string text;
    std::string line;
  } cases[] = {
      {true, "Permission denied",
       "Нет доступа к датчику Tessaron (fake:0): Permission denied. Установите правило udev для датчика "
       "(60-kavenor-sensor.rules, см. README), затем отключите и снова подключите датчик."},
      {false, "",
       "Не удается открыть датчик Tessaron (fake:1). Возможно, он занят другой программой: закройте её, затем "
       "отключите и снова подключите датчик."},
  };
  for (const auto& c : cases) {
    auto unit = backend->Add();
    unit->refuseOpen = true;
    unit->openError.denied = c.denied;
    unit->openError.text = c.text;
    ResetLog();
    usb->PollDevices();
    usb->Enumerate();  // tried again: not told again
    usb->PollDevices();
    EXPECT_FALSE(usb->IsConnected());
    EXPECT_EQ(LogCount(c.line), 1) << testing::PrintToString(LogLines());
    backend->Unplug(unit);
    // Lets the transport see the unit leave before the next case adds another.
    usb->PollDevices();
  }

  // Plugged in again (a new unit at the same place), it is told anew; once the
  // rule is in place it connects.
  auto unit = backend->Add();
  unit->refuseOpen = true;
  unit->openError.denied = true;
  ResetLog();
  usb->PollDevices();
  EXPECT_EQ(LogLines().size(), 2u) << testing::PrintToString(LogLines());  // its arrival and the refusal
  unit->refuseOpen = false;
  // No replugging is needed: a refused unit is tried again at each enumeration.
  usb->Enumerate();
  EXPECT_TRUE(usb->IsConnected());
}

TEST_F(TransportTest, DisconnectLogsAndWaits) {
  Connected();
  ResetLog();
  usb->Disconnect();
  EXPECT_FALSE(usb->IsConnected());
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Device Tessaron disconnected"});
  // The wait goes through the sleep option, so it is added up here and takes no real time.
  EXPECT_EQ(sleptMs, 100);
  ResetLog();
  usb->Disconnect();  // not connected: no line, still the wait
  EXPECT_TRUE(LogLines().empty());
  EXPECT_EQ(sleptMs, 200);
}

TEST_F(TransportTest, HotPlugConnectsAndDisconnects) {
  Make();
  int connects = 0;
  usb->SetOnConnected([&] { ++connects; });
  backend->Add(u"Maker", u"Keyboard", 0x046D, 0xC31C);
  auto unit = backend->Add();
  // The first poll reports the devices already present as arrivals. The keyboard is logged as
  // well, but only the matching unit is connected.
  usb->PollDevices();  // what is there at start arrives
  EXPECT_TRUE(usb->IsConnected());
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(LogCount("DeviceArrival Keyboard"), 1);
  EXPECT_EQ(LogCount("DeviceArrival Tessaron"), 1);

  const int enumerations = backend->enumerations;
  usb->PollDevices();  // nothing changed: the list is not even read
  // An unchanged ListStamp is enough to skip Enumerate.
  EXPECT_EQ(backend->enumerations, enumerations);

  // Another matching unit comes and goes: the connected one stays.
  auto second = backend->Add();
  usb->PollDevices();
  backend->Unplug(second);
  ResetLog();
  usb->PollDevices();
  EXPECT_EQ(LogLines(), std::vector<std::string>{"DeviceUnplug Tessaron"});
  EXPECT_TRUE(usb->IsConnected());

  backend->Unplug(unit);
  usb->PollDevices();
  EXPECT_FALSE(usb->IsConnected());
  backend->Add();
  usb->PollDevices();
  EXPECT_TRUE(usb->IsConnected());
  // The first unit and its final replacement; the second unit, which came while one was connected,
  // did not set off the callback.
  EXPECT_EQ(connects, 2);
}

TEST_F(TransportTest, AUnitRepluggedUnderTheSameNameReconnects) {
  auto unit = Connected();
  // Takes in the arrival of the unit already present, so that the next poll logs nothing but the
  // replug.
  usb->PollDevices();
  // The list and its stamp stay the same, so the poll can learn of this only from the old handle's
  // IsGone.
  unit->generation++;  // gone and back before the list changed
  ResetLog();
  usb->PollDevices();
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"DeviceUnplug Tessaron", "DeviceArrival Tessaron",
                                                  "Enumerate have found Tessaron"}));
  usb->QueueCommand(6, 0, nullptr);
  Tick();
  // The read reaches the unit only through a handle opened after the generation changed.
  EXPECT_EQ(unit->readCalls, 1);
}

TEST_F(TransportTest, QueuedCommandsSurviveADisconnection) {
  Make();
  usb->QueueCommand(12, 0, nullptr);
  // Ticks with no device neither send the command nor drop it.
  for (int i = 0; i < 4; ++i) Tick();
  auto unit = Connected();
  usb->QueueCommand(6, 0, nullptr);
  Tick();
  Tick();
  ASSERT_EQ(unit->written.size(), 1u);
  // The first command takes bytes 2 to 4 and the second 5 to 7, with the id in the middle of each,
  // so the older command goes first.
  EXPECT_EQ(unit->written[0][3], 12);
  EXPECT_EQ(unit->written[0][6], 6);
}

TEST(TransportWorker, ExchangesOnItsOwnThreadAndStopsPromptly) {
  ResetLog();
  auto backend = std::make_shared<FakeHidBackend>();
  auto unit = backend->Add();
  for (int i = 0; i < 1000; ++i) unit->toRead.push_back(DeviceReport({{2, {}}}));
  auto start = std::chrono::steady_clock::now();
  {
    UsbTransportOptions o;
    o.sleep = [](int) {};
    MJvUSB usb(backend, o);
    usb.Enumerate();
    // Gives the worker up to about two seconds for three writes. Each round queues a command, as
    // the acknowledgements purge those already sent and an empty queue writes nothing.
    for (int i = 0; i < 200; ++i) {
      usb.QueueCommand(6, 0, nullptr);
      std::lock_guard<std::mutex> lock(unit->mutex);
      if (unit->written.size() >= 3) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // real time: the thread itself is tested
    }
    // Declared after usb and so released before usb is destroyed, which lets a worker in the
    // middle of an exchange take the mutex and finish while the transport shuts down.
    std::lock_guard<std::mutex> lock(unit->mutex);
    EXPECT_GE(unit->written.size(), 3u);
    // Restarts the timing here, so that the limit below covers the destruction of usb at the end
    // of the block and not the exchanges.
    start = std::chrono::steady_clock::now();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

}  // namespace
