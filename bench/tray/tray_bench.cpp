// Time from an AlertBroadcast written to the broadcast channel until the tray has its popup
// on the screen (offscreen platform), beside the baseline of the same run: the same packet
// written and received by the client's listener thread (one broadcast round trip). The
// channel's server end is held here, as the service holds it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "common/command_packet.h"
#include "tray/app/tray_window.h"
#include "tray/client/service_manager.h"
#include "tray/popup/fake_popup_facts.h"
#include "tray/testing/broadcast_channel.h"
#include "tray/testing/offscreen_app.h"

namespace tolvan {
namespace {

class Arrivals : public CServiceMessageHandler {
 public:
  void OnServiceMessage(const CCommandPacket&) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++count_;
    arrived_.notify_all();
  }
  void OnServiceConnected() override {}
  void OnServiceDisconnected() override {}
  void WaitFor(int count) {
    std::unique_lock<std::mutex> hold(lock_);
    arrived_.wait(hold, [&] { return count_ >= count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  int count_ = 0;
};

void BM_BroadcastRoundTrip(benchmark::State& state) {
  testing::BroadcastChannel channel;
  CServiceManager manager(channel.folder());
  Arrivals arrivals;
  manager.SetMessageHandler(&arrivals, 0);
  manager.Connect();
  if (!channel.Accept()) {
    state.SkipWithError("no client");
    return;
  }
  int sent = 0;
  for (auto _ : state) {
    channel.SendAlert(10000 + sent);
    arrivals.WaitFor(++sent);
  }
  manager.Disconnect();
  manager.ResetMessageHandler();
}
BENCHMARK(BM_BroadcastRoundTrip)->UseRealTime()->MinTime(2.0);

void BM_AlertBroadcastToPopupShown(benchmark::State& state) {
  testing::OffscreenApp();
  testing::BroadcastChannel channel;
  CServiceManager manager(channel.folder());
  manager.Connect();
  if (!channel.Accept()) {
    state.SkipWithError("no client");
    return;
  }
  popup::FakePopupFacts facts;
  tray::CTolvanTrayDlg window(manager, facts, false);
  int shown = 0;
  QObject::connect(&window.popup_window(), &popup::PopupWindow::Shown, [&] { ++shown; });
  int sent = 0;
  for (auto _ : state) {
    channel.SendAlert(10000 + sent);
    ++sent;
    while (shown < sent) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  window.monitor().popup().CloseAndWaitIdle();
  manager.Disconnect();
}
BENCHMARK(BM_AlertBroadcastToPopupShown)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace tolvan

BENCHMARK_MAIN();
