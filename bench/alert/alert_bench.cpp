// The alert path of the service over the real channels, without the filter hop:
// - BM_AlertToClient: a scanner thread posts an alert on the desk; time until a client's
//   broadcast listener has it. Baseline BM_BroadcastToClient: a name-only broadcast
//   ("ServiceStart") through the same channel to the same listener.
// - BM_AnswerToReturn: the client sends "AlertResponse"; time until the scanner thread's
//   wait for the answer returns. Baseline BM_CommandRoundTrip: a "GetStatus" round trip.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "bench/channel_bench_parts.h"
#include "common/command_packet.h"
#include "common/pipe_commands.h"
#include "service/alert/alert_desk.h"
#include "service/alert/ui_alert_channel.h"
#include "service/rules/rule_updater.h"
#include "service/ui/ui_manager.h"
#include "tray/client/service_manager.h"

namespace tolvan {
namespace {

using Clock = std::chrono::steady_clock;

using bench::Folder;
using bench::IdleScanner;
using bench::NoSettings;

// The client's listener: notes when each broadcast arrives, and the alert ID it carries.
class Arrivals : public CServiceMessageHandler {
 public:
  void OnServiceMessage(const CCommandPacket& packet) override {
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = packet.GetCommand();
    id_ = packet.GetBasicInt(kKeyAlertId, 0);
    at_ = Clock::now();
    ++count_;
    signal_.notify_all();
  }
  void OnServiceConnected() override {}
  void OnServiceDisconnected() override {}

  // Waits for the next arrival after `seen`; its time, or none after a few seconds.
  bool Wait(int seen, Clock::time_point* at, int* id) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!signal_.wait_for(lock, std::chrono::seconds(5), [&] { return count_ > seen; })) return false;
    *at = at_;
    *id = id_;
    return true;
  }
  int count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable signal_;
  std::string last_;
  int id_ = 0;
  int count_ = 0;
  Clock::time_point at_;
};

// The service's side (channels and desk) and one connected client.
struct Bench {
  Bench() : channel(&ui), desk(&channel) {
    if (ui.Start(folder.Path(), &settings, &scanner, &desk, {}) != 0) return;
    client = std::make_unique<CServiceManager>(folder.Path());
    client->SetMessageHandler(&arrivals, 0);
    client->Connect();
    for (int n = 0; n < 500 && ui.ListenerCount() < 1; ++n)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ready = ui.ListenerCount() > 0;
  }
  ~Bench() {
    if (client) {
      client->Disconnect();
      client->ResetMessageHandler();
    }
    ui.Stop();
  }
  // Posts one alert; the client's arrival time and the alert's ID.
  bool Post(Clock::time_point* posted, Clock::time_point* seen, int* id) {
    AlertSubject subject;
    subject.target_path = "/srv/docs/plan.txt";
    subject.program_path = "/usr/bin/editor";
    subject.pid = 4321;
    subject.user = "alice";
    subject.owner_uid = static_cast<uint32_t>(getuid());  // the bench's own client is asked
    subject.rule_name = "Docs";
    int before = arrivals.count();
    if (desk.Acquire() != 0) return false;
    *posted = Clock::now();
    if (desk.Alert(subject) != 0) return false;
    return arrivals.Wait(before, seen, id);
  }

  Folder folder;
  IdleScanner scanner;
  NoSettings settings;
  CUIManager ui;
  UiAlertChannel channel;
  CUIAlert desk;
  Arrivals arrivals;
  std::unique_ptr<CServiceManager> client;
  bool ready = false;
};

void BM_AlertToClient(benchmark::State& state) {
  Bench bench;
  if (!bench.ready) return state.SkipWithError("cannot start the channels");
  for (auto _ : state) {
    Clock::time_point posted, seen;
    int id = 0;
    if (!bench.Post(&posted, &seen, &id)) return state.SkipWithError("the alert did not arrive");
    state.SetIterationTime(std::chrono::duration<double>(seen - posted).count());
    bench.desk.Respond(id, kAlertTemporaryAcceptFile, 0);
    bench.desk.Release();
  }
}
BENCHMARK(BM_AlertToClient)->UseManualTime();

void BM_BroadcastToClient(benchmark::State& state) {
  Bench bench;
  if (!bench.ready) return state.SkipWithError("cannot start the channels");
  for (auto _ : state) {
    int before = bench.arrivals.count();
    Clock::time_point sent = Clock::now(), seen;
    int id = 0;
    bench.ui.ServiceStart();
    if (!bench.arrivals.Wait(before, &seen, &id)) return state.SkipWithError("nothing arrived");
    state.SetIterationTime(std::chrono::duration<double>(seen - sent).count());
  }
}
BENCHMARK(BM_BroadcastToClient)->UseManualTime();

void BM_AnswerToReturn(benchmark::State& state) {
  Bench bench;
  if (!bench.ready) return state.SkipWithError("cannot start the channels");
  for (auto _ : state) {
    Clock::time_point posted, seen;
    int id = 0;
    if (!bench.Post(&posted, &seen, &id)) return state.SkipWithError("the alert did not arrive");
    Clock::time_point answered;
    std::thread asker([&] {
      bench.desk.WaitAnswer(std::chrono::seconds(5));
      answered = Clock::now();
    });
    Clock::time_point sent = Clock::now();
    bench.client->SendAlertResponse(id, "ALERT_TEMPORARY_ACCEPT_FILE", {});
    asker.join();
    state.SetIterationTime(std::chrono::duration<double>(answered - sent).count());
    bench.desk.Release();
  }
}
BENCHMARK(BM_AnswerToReturn)->UseManualTime();

void BM_CommandRoundTrip(benchmark::State& state) {
  Bench bench;
  if (!bench.ready) return state.SkipWithError("cannot start the channels");
  for (auto _ : state) {
    if (bench.client->GetStatus() != kStatusProtecting)
      return state.SkipWithError("GetStatus failed");
  }
}
BENCHMARK(BM_CommandRoundTrip)->UseRealTime();

}  // namespace
}  // namespace tolvan

BENCHMARK_MAIN();
