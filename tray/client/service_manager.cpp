/*
 * Service control over two sockets. Each command takes lock_ and builds a new CTolvanCommandPipe.
 * OpenCommandPipe handshakes it, MustTransact or Transact exchanges the packets, and the pipe
 * closes when it goes out of scope. Connect must have succeeded first, because OpenCommandPipe
 * throws kTextNotConnected while connected_ is 0. Connect starts listener_ on the broadcast
 * socket, and listener_ parses each broadcast into a packet for the handler that SetMessageHandler
 * installs. GetStatus is the one query that reports failure through its return value instead of
 * throwing.
 */
#include "tray/client/service_manager.h"

#include "common/command_packet.h"
#include "common/pipe_protocol.h"
#include "common/workspace_string_list.h"
#include "platform/folders.h"

namespace tolvan {

CServiceMessageWaiter::~CServiceMessageWaiter() {
  // The listener is stopped first; the handler is then released under the same notify lock that
  // SetHandler takes.
  Stop();
  std::lock_guard<std::recursive_mutex> lock(NotifyLock());
  handler_.Reset();
}

void CServiceMessageWaiter::SetHandler(CServiceMessageHandler* handler, bool owned) {
  std::lock_guard<std::recursive_mutex> lock(NotifyLock());
  // Swapped under NotifyLock(), the lock the destructor also holds while releasing the handler.
  handler_.Attach(handler, owned);
}

void CServiceMessageWaiter::OnPipeData(const CBuffer& data) {
  CCommandPacket packet;
  if (packet.FromBuffer(data) != 0) return;  // dropped; the channel stays open
  if (handler_) handler_->OnServiceMessage(packet);
}

void CServiceMessageWaiter::OnPipeConnected() {
  if (handler_) handler_->OnServiceConnected();
}

void CServiceMessageWaiter::OnPipeDisconnected() {
  if (handler_) handler_->OnServiceDisconnected();
}

CServiceManager::CServiceManager(std::string runtime_folder) {
  // Whether given or taken from the machine, the folder gets a trailing slash, so both socket
  // paths join under it the same way.
  if (runtime_folder.empty()) runtime_folder = platform::RuntimeFolder();
  runtime_folder = platform::WithTrailingSlash(runtime_folder);
  command_path_ = runtime_folder + kCommandPipeName;
  broadcast_path_ = runtime_folder + kBroadcastPipeName;
}

CServiceManager::~CServiceManager() {
  Disconnect();
  // The handler is detached only after the listener has been stopped.
  listener_.SetHandler(nullptr, false);
}

int CServiceManager::Connect() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (connected_) return 0;
  // connected_ records that the listener started, not that the service answered;
  // IsServiceReachable adds the live-pipe check.
  if (listener_.Start(broadcast_path_) != 0) return -1;
  connected_ = 1;
  return 0;
}

void CServiceManager::Disconnect() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!connected_) return;
  listener_.Stop();
  connected_ = 0;
}

int CServiceManager::IsConnected() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return connected_;
}

int CServiceManager::IsServiceReachable() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return connected_ && listener_.IsPipeConnected() ? 1 : 0;
}

void CServiceManager::OpenCommandPipe(CTolvanCommandPipe& pipe) {
  // Callers already hold lock_, so connected_ is read without taking the lock again.
  if (!connected_) throw CServiceControlException(kTextNotConnected);
  pipe.SetTimeLimits(challenge_ms_, reply_ms_);
  if (pipe.OpenPipe(command_path_) != 0) throw CServiceControlException(kTextServiceStopped);
}

void CServiceManager::MustTransact(CTolvanCommandPipe& pipe, CCommandPacket& request,
                                   CCommandPacket& reply) {
  // Every non-zero result, -1 or any ErrorCode, becomes the same access-refused text with code 0.
  if (pipe.Transact(request, reply) != 0) throw CServiceControlException(kTextAccessRefused);
}

int CServiceManager::GetStatus() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // A live broadcast channel is required before the command socket is tried.
  if (!listener_.IsPipeConnected()) return kStatusUnreachable;
  CTolvanCommandPipe pipe;
  pipe.SetTimeLimits(challenge_ms_, reply_ms_);
  if (pipe.OpenPipe(command_path_) != 0) return kStatusUnreachable;
  CCommandPacket request(kCommandGetStatus);
  CCommandPacket reply;
  // A channel that opens but whose exchange fails or returns an error counts as not protecting,
  // not as unreachable.
  if (pipe.Transact(request, reply) != 0) return kStatusNotProtecting;
  // Running is read from the reply's Attached section; when the key is missing it counts as 0, so
  // the status is not protecting.
  return reply.GetAttached().GetInt(kKeyRunning, 0) != 0 ? kStatusProtecting : kStatusNotProtecting;
}

void CServiceManager::SimpleCommand(std::string_view command) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  CTolvanCommandPipe pipe;
  OpenCommandPipe(pipe);
  CCommandPacket request(command);
  CCommandPacket reply;
  MustTransact(pipe, request, reply);
}

void CServiceManager::Restart() { SimpleCommand(kCommandRestart); }

void CServiceManager::Stop() { SimpleCommand(kCommandStop); }

void CServiceManager::GetSetting(CWorkspaceAccess& target) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  CTolvanCommandPipe pipe;
  OpenCommandPipe(pipe);
  CCommandPacket request(kCommandGetSetting);
  CCommandPacket reply;
  MustTransact(pipe, request, reply);
  // The copy happens only after a successful exchange, so a throw leaves target unchanged.
  target.CopyFrom(reply.GetAttached());
}

void CServiceManager::SetSetting(CWorkspaceAccess& source, int restart) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  CTolvanCommandPipe pipe;
  OpenCommandPipe(pipe);
  CCommandPacket request(kCommandSetSetting);
  request.GetAttached().CopyFrom(source);
  CCommandPacket reply;
  MustTransact(pipe, request, reply);
  // The restart reuses the authenticated connection without a second handshake; a refused setting
  // has already thrown, so no restart is sent then.
  if (restart) {
    CCommandPacket again(kCommandRestart);
    CCommandPacket restart_reply;
    MustTransact(pipe, again, restart_reply);
  }
}

void CServiceManager::SendAlertResponse(int alert_id, const std::string& response,
                                        const std::vector<std::string>& options) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  CTolvanCommandPipe pipe;
  OpenCommandPipe(pipe);
  CCommandPacket request(kCommandAlertResponse);
  request.SetBasicInt(kKeyAlertId, alert_id);
  request.SetBasicString(kKeyAlertResponse, response);
  CWorkspaceStringList list(request.GetAttached(), kListAlertOption);
  list.Clear();  // an empty array still sends the (empty) list
  for (const std::string& option : options) list.Add(option);
  CCommandPacket reply;
  MustTransact(pipe, request, reply);
}

void CServiceManager::DeleteLog() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  CTolvanCommandPipe pipe;
  OpenCommandPipe(pipe);
  CCommandPacket request(kCommandDeleteLog);
  CCommandPacket reply;
  // Transact is called directly instead of MustTransact so that the ErrorCode can choose which
  // exception is thrown.
  int result = pipe.Transact(request, reply);
  if (result == 0) return;
  if (result == kErrorCannotDeleteLog) {
    throw CServiceControlException(reply.GetBasicString(kKeyErrorDetail, ""), result);
  }
  // A negative result such as -1 is stored as code 0, while a positive ErrorCode such as 5000 is
  // passed through.
  throw CServiceControlException(kTextAccessRefused, result > 0 ? result : 0);
}

void CServiceManager::SetMessageHandler(CServiceMessageHandler* handler, int owned) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Holding lock_ keeps a handler change from running alongside a command.
  listener_.SetHandler(handler, owned != 0);
}

void CServiceManager::ResetMessageHandler() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  listener_.SetHandler(nullptr, false);
}

}  // namespace tolvan
