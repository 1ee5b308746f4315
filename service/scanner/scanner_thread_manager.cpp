/*
 * Runs the scanner's request threads. Start first stops any earlier set and resets the shared
 * state. It then gives each new CScannerThread its own receiver from the driver and processor from
 * the factory. Each thread waits for a request, judges it or logs why it cannot, counts it, and
 * reports a lost link at most once per Start. StopAll marks stopping, shuts the port so blocked
 * waits return, then joins and drops the threads.
 */
#include "service/scanner/scanner_thread_manager.h"

#include <exception>
#include <string>

#include "common/thread_skeleton.h"
#include "service/scanner/scanner_exception.h"

namespace tolvan {

// One scanner thread: its receiver, its processor and the loop that joins them. Its wait
// ends when the port is shut down; the stop event is for waits inside the judging (the
// user question).
class CScannerThread : public CThreadSkeleton {
 public:
  CScannerThread(std::unique_ptr<CScannerDriverRequestReceiver> receiver,
                 std::unique_ptr<ScannerRequestProcessor> processor,
                 CScannerThreadManager::Shared* shared)
      : receiver_(std::move(receiver)), processor_(std::move(processor)), shared_(shared) {}

  // Stopping here joins Run before receiver_ and processor_ are destroyed after this body.
  ~CScannerThread() override { Stop(); }

 private:
  void Run() override;
  // Judges the held request and answers it; every way out leaves it answered.
  void Answer();
  // The log may be null; the line passed is where the error arose.
  void Error(const std::string& text, int line) {
    if (shared_->log != nullptr) shared_->log->ErrorLog(text, __FILE__, line);
  }
  static std::string Text(std::string_view text, const std::string& details) {
    return std::string(text) + " : " + details;
  }
  std::string RequestId() const { return "要求 ID " + std::to_string(request_.id); }
  void LinkLost(const std::string& reason);

  std::unique_ptr<CScannerDriverRequestReceiver> receiver_;
  std::unique_ptr<ScannerRequestProcessor> processor_;
  CScannerThreadManager::Shared* shared_;
  ScanRequest request_{};
  std::string invalid_;
};

void CScannerThread::Run() {
  for (;;) {
    // A failed wait is also how Run ends after StopAll shuts the port, so a lost link is reported
    // only when not stopping.
    if (receiver_->GetNewRequest(&request_, &invalid_) != 0) {
      if (!shared_->stopping.load()) LinkLost("the wait for requests from the filter failed");
      return;
    }
    // An invalid request never reaches the processor. The guard is scoped to this branch, so the
    // held request is handled before the counter and read_lost check.
    if (!invalid_.empty()) {
      HeldRequestGuard guard(*receiver_);
      Error(Text(kTextInvalidRequestAllowed, invalid_), __LINE__);
    } else {
      Answer();
    }
    // Relaxed is enough because this is only a tally; no other data is handed over through it.
    shared_->answered.fetch_add(1, std::memory_order_relaxed);
    // Checked after answering, so the current request is dealt with first. The thread ends because
    // its receiver can no longer give reads back.
    if (receiver_->read_lost() && !shared_->stopping.load()) {
      LinkLost("a read could not be given back to the filter");
      return;
    }
  }
}

namespace {

// The judging's way to answer: through the thread's receiver, once.
class ReceiverReply : public CScannerRequestReply {
 public:
  explicit ReceiverReply(CScannerDriverRequestReceiver& receiver) : receiver_(receiver) {}
  // Sends only while the receiver still holds a request. A failed send is remembered for Answer to
  // log.
  void ReplyRequest(uint32_t verdict, uint32_t flags) override {
    if (receiver_.held() && receiver_.ReplyRequest(verdict, flags) != 0) failed = true;
  }
  bool failed = false;

 private:
  CScannerDriverRequestReceiver& receiver_;
};

}  // namespace

void CScannerThread::Answer() {
  // The guard comes before the reply and the try, so it covers every exit, including exceptions.
  HeldRequestGuard guard(*receiver_);
  ReceiverReply reply(*receiver_);
  try {
    processor_->Process(request_, reply);
    // While stopping, the port is down on purpose: the filter keeps the request.
    if (reply.failed && !shared_->stopping.load()) {
      Error(Text(kTextVerdictNotSent, RequestId()), __LINE__);
    }
  } catch (const CScannerThreadException& e) {
    Error(e.what(), __LINE__);
  } catch (const std::exception& e) {
    Error(Text(kTextRequestAllowedAfterError, RequestId() + " : " + e.what()), __LINE__);
  } catch (...) {
    Error(Text(kTextRequestAllowedAfterError, RequestId()), __LINE__);
  }
}

void CScannerThread::LinkLost(const std::string& reason) {
  // All threads share one port, so several may see the same loss; the exchange lets only the first
  // report it until Start resets the flag.
  if (shared_->lost_reported.exchange(true)) return;
  Error("the scanner lost its link to the filter: " + reason, __LINE__);
  if (shared_->monitor != nullptr) shared_->monitor->OnLinkLost(reason);
}

CScannerThreadManager::CScannerThreadManager() = default;

CScannerThreadManager::~CScannerThreadManager() { StopAll(); }

void CScannerThreadManager::Start(int count, CScannerDriverManager& driver,
                                  ScannerRequestProcessorFactory& factory, CLogWriter* log,
                                  ScannerLinkMonitor* monitor) {
  // Old threads are joined before shared_ is reset. Otherwise a still-running thread could see the
  // cleared flags or the new monitor.
  StopAll();
  shared_.stopping = false;
  shared_.lost_reported = false;
  shared_.answered = 0;
  shared_.log = log;
  shared_.monitor = monitor;
  driver_ = &driver;
  // The first failure throws. Threads already started stay in threads_ for the next StopAll or the
  // destructor; the unstarted one is stopped by its own destructor.
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<CScannerDriverRequestReceiver> receiver = driver.CreateReceiver();
    std::unique_ptr<ScannerRequestProcessor> processor = factory.CreateProcessor();
    if (receiver == nullptr || processor == nullptr) {
      throw CScannerException(kTextThreadStartFailed, kModuleThreadManager, __LINE__);
    }
    auto thread =
        std::make_unique<CScannerThread>(std::move(receiver), std::move(processor), &shared_);
    if (thread->Start() != 0) {
      throw CScannerException(kTextThreadStartFailed, kModuleThreadManager, __LINE__);
    }
    threads_.push_back(std::move(thread));
  }
}

void CScannerThreadManager::BeginStop() {
  // Setting stopping before any stop request means a wait that fails from now on is not taken for
  // a lost link.
  shared_.stopping = true;
  for (auto& thread : threads_) thread->RequestStop();
}

void CScannerThreadManager::StopAll() {
  BeginStop();
  // Shutting the port ends waits blocked in GetNewRequest, which Stop would otherwise wait on.
  // driver_ is null before the first Start.
  if (driver_ != nullptr && !threads_.empty()) driver_->ShutdownPort();
  for (auto& thread : threads_) thread->Stop();
  threads_.clear();
}

}  // namespace tolvan
