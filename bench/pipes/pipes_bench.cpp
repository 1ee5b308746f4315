// GetStatus round trip (connect, challenge, answer, command, reply, close) beside its
// baseline, a bare echo over the same kind of socket (connect, send, receive, close); and a
// broadcast fanned out to 32 listeners beside the same broadcast to one listener and a bare
// send between two sockets.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/channel_bench_parts.h"
#include "common/command_packet.h"
#include "common/pipe_protocol.h"
#include "platform/local_socket.h"
#include "service/ui/ui_manager.h"
#include "tray/client/service_manager.h"

namespace tolvan {
namespace {

using bench::Folder;
using bench::IdleScanner;
using bench::NoSettings;

// A blocking echo server on one thread: accept, echo each message, until the client closes.
class EchoServer {
 public:
  // Opens the listening seqpacket socket at path (mode 0666, backlog 64) and then starts the
  // serving thread, so Run never sees listen_ before it holds the socket.
  explicit EchoServer(const std::string& path) : path_(path) {
    std::string error;
    listen_.Reset(platform::ListenSeqPacket(path, 0666, 64, &error));
    // Clears O_NONBLOCK so that accept4 in Run sleeps until a client arrives instead of returning
    // at once with EAGAIN, which Run would take as the end.
    fcntl(listen_.Get(), F_SETFL, fcntl(listen_.Get(), F_GETFL) & ~O_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
  }
  ~EchoServer() {
    shutdown(listen_.Get(), SHUT_RDWR);  // ends the blocking accept
    // The join must come after the shutdown; otherwise the thread stays in accept4 with no client
    // to come, and the join never returns. The socket file is unlinked only once the thread has
    // stopped.
    thread_.join();
    unlink(path_.c_str());
  }

 private:
  // Serves one client at a time. accept4 is retried on EINTR and any other failure ends the
  // thread, which is how the destructor's shutdown stops it. Each received message is sent back
  // whole; a recv of zero or less (the client closed) goes back to accept the next connection.
  void Run() {
    std::vector<char> buffer(kMaxCommandMessage);
    for (;;) {
      int fd = accept4(listen_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;
      }
      platform::UniqueFd client(fd);
      for (;;) {
        ssize_t n = recv(client.Get(), buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        send(client.Get(), buffer.data(), static_cast<size_t>(n), MSG_NOSIGNAL);
      }
    }
  }
  std::string path_;
  platform::UniqueFd listen_;
  std::thread thread_;
};

// Each iteration connects, sends the serialized GetStatus packet, waits for its echo and closes
// the socket when fd leaves scope. The packet is serialized once, outside the timed loop.
void BM_BareEchoRoundTrip(benchmark::State& state) {
  Folder folder;
  EchoServer server(folder.Path() + "echo");
  CCommandPacket request(kCommandGetStatus);
  CBuffer bytes;
  request.ToBuffer(bytes);
  std::vector<char> reply(kMaxCommandMessage);
  for (auto _ : state) {
    std::string error;
    platform::UniqueFd fd(platform::ConnectSeqPacket(folder.Path() + "echo", &error));
    platform::SendMessage(fd.Get(), bytes.Data(), bytes.Size(), -1);
    benchmark::DoNotOptimize(platform::ReceiveMessage(fd.Get(), reply.data(), reply.size(), -1));
  }
}
// Real time, because most of the work runs on the server thread, which the benchmark thread's CPU
// time would not count.
BENCHMARK(BM_BareEchoRoundTrip)->UseRealTime();

// Each iteration is one GetStatus call against the UI channels started in the scratch folder. A
// reply other than kStatusProtecting skips the benchmark with an error and leaves the loop.
void BM_GetStatusRoundTrip(benchmark::State& state) {
  Folder folder;
  IdleScanner scanner;
  NoSettings settings;
  NoAlertResponder alerts;
  CUIManager ui;
  if (ui.Start(folder.Path(), &settings, &scanner, &alerts, {}) != 0) {
    state.SkipWithError("cannot start the channels");
    return;
  }
  CServiceManager client(folder.Path());
  client.Connect();
  for (auto _ : state) {
    if (client.GetStatus() != kStatusProtecting) {
      state.SkipWithError("GetStatus failed");
      break;
    }
  }
  client.Disconnect();
  ui.Stop();
}
BENCHMARK(BM_GetStatusRoundTrip)->UseRealTime();

// Listeners on their own threads, each counting the broadcasts it receives.
class Listeners {
 public:
  // All count sockets are connected before any thread starts, so fds_ no longer grows (and cannot
  // reallocate) while threads index into it. Each thread counts messages until ReceiveMessage
  // returns zero or less.
  Listeners(const std::string& path, int count) {
    for (int i = 0; i < count; ++i) {
      std::string error;
      fds_.emplace_back(platform::ConnectSeqPacket(path, &error));
    }
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, i] {
        std::vector<char> buffer(kMaxBroadcastMessage);
        while (platform::ReceiveMessage(fds_[i].Get(), buffer.data(), buffer.size(), -1) > 0) {
          // The release pairs with the acquire in Received, so the benchmark thread sees each
          // count as soon as it is added.
          received_.fetch_add(1, std::memory_order_release);
        }
      });
    }
  }
  // Shutting each socket down ends its thread's blocking receive, so the joins below can finish.
  ~Listeners() {
    for (auto& fd : fds_) shutdown(fd.Get(), SHUT_RDWR);
    for (auto& t : threads_) t.join();
  }
  long Received() const { return received_.load(std::memory_order_acquire); }

 private:
  std::vector<platform::UniqueFd> fds_;
  std::vector<std::thread> threads_;
  std::atomic<long> received_{0};
};

// state.range(0) is the listener count. The benchmark waits until the broadcaster reports every
// listener connected, and only then starts timing.
void BM_Broadcast(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Folder folder;
  CPipeBroadcaster server;
  std::string error;
  if (server.Start(folder.Path() + kBroadcastPipeName, kMaxPipeInstances, &error) != 0) {
    state.SkipWithError(error.c_str());
    return;
  }
  Listeners listeners(folder.Path() + kBroadcastPipeName, count);
  while (server.ConnectedCount() < count) std::this_thread::yield();
  CCommandPacket packet(kBroadcastServiceRestart);
  CBuffer bytes;
  packet.ToBuffer(bytes);
  long expected = 0;
  for (auto _ : state) {
    server.Send(bytes, -1);
    // Each send must reach every listener before the next one. With 32 listeners, the third
    // iteration waits until the shared counter reaches 96.
    expected += count;
    while (listeners.Received() < expected) std::this_thread::yield();
  }
  server.Stop();
}
BENCHMARK(BM_Broadcast)->Arg(1)->Arg(32)->UseRealTime();

// Baseline with no server and no threads: one SOCK_SEQPACKET socket pair, sending on one end and
// receiving on the other in the same thread.
void BM_BareSendToOne(benchmark::State& state) {
  int pair[2];
  socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair);
  platform::UniqueFd a(pair[0]), b(pair[1]);
  CCommandPacket packet(kBroadcastServiceRestart);
  CBuffer bytes;
  packet.ToBuffer(bytes);
  std::vector<char> buffer(kMaxBroadcastMessage);
  for (auto _ : state) {
    platform::SendMessage(a.Get(), bytes.Data(), bytes.Size(), -1);
    benchmark::DoNotOptimize(platform::ReceiveMessage(b.Get(), buffer.data(), buffer.size(), -1));
  }
}
BENCHMARK(BM_BareSendToOne)->UseRealTime();

}  // namespace
}  // namespace tolvan

BENCHMARK_MAIN();
