#include "transport/exchange_steps.h"

#include <algorithm>
#include <string>
#include <utility>

namespace kestrune::transport {

namespace {

constexpr std::size_t kReceiveChunk = 65536;

std::string DescribeDuration(std::chrono::milliseconds duration) {
  const long long ms = duration.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

std::string DescribeSize(std::size_t bytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

struct TraceText {
  TraceStep step;
  std::string_view before;
  std::string_view after;
};

constexpr TraceText kTraceTexts[] = {
    {TraceStep::kUsingProxy, "Using the proxy ", ".\r\n"},
    {TraceStep::kVersionMissing, "required version not supported!\r\n", ""},
    {TraceStep::kStartupFailed, "startup failed!\r\n", ""},
    {TraceStep::kLookingUp, "Looking up hostname ", "... "},
    {TraceStep::kResolveFailed, "could not resolve hostname.\r\n", ""},
    {TraceStep::kResolved, "found.\r\nCreating socket... ", ""},
    {TraceStep::kCreateFailed, "could not create socket.\r\n", ""},
    {TraceStep::kCreated, "created.\r\nAttempting to connect to ", "... "},
    {TraceStep::kConnectFailed, "could not connect.\r\n", ""},
    {TraceStep::kConnected, "connected.\r\nSending request... ", ""},
    {TraceStep::kSendFailed, "failed to send data.\r\n", ""},
    {TraceStep::kSent, "request sent.\r\nDumping received data...\r\n\r\n", ""},
    {TraceStep::kReceiveFailed, "socket error while receiving.\r\n", ""},
    {TraceStep::kCleanupFailed, "cleanup failed!\r\n", ""},
    {TraceStep::kConnectedForTls, "connected.\r\nStarting TLS with ", "... "},
    {TraceStep::kHandshakeFailed, "TLS handshake failed, nothing sent.\r\n", ""},
    {TraceStep::kVerified, "certificate verified.\r\nSending request... ", ""},
    {TraceStep::kReused, "Reusing the connection to ", ".\r\nSending request... "},
};

constexpr bool TraceTextsInOrder() {
  for (std::size_t i = 0; i < std::size(kTraceTexts); ++i) {
    if (static_cast<std::size_t>(kTraceTexts[i].step) != i) return false;
  }
  return std::size(kTraceTexts) == static_cast<std::size_t>(TraceStep::kReused) + 1;
}
static_assert(TraceTextsInOrder(), "kTraceTexts holds one entry per TraceStep, in order");

}  // namespace

void HostExchange::Mark(std::optional<std::chrono::microseconds> PhaseTimes::*phase,
                        std::chrono::steady_clock::time_point when) {
  reply_.times.*phase = std::chrono::duration_cast<std::chrono::microseconds>(when - start_);
}

void HostExchange::Trace(TraceStep step, std::string_view name) const {
  const TraceText& text = kTraceTexts[static_cast<std::size_t>(step)];
  if (trace_) trace_(std::string(text.before).append(name).append(text.after));
}

std::string HostExchange::OverranText(std::string_view what) const {
  return "the exchange with " + peer_name_ + " took longer than " +
         DescribeDuration(options_.exchange_timeout) + "; " + std::string(what);
}

core::Status HostExchange::Connect() {
  state_.network.emplace();
  if (const SocketStatus& started = state_.network->status()) {
    const bool version = started->step == SocketStep::kVersion;
    Trace(version ? TraceStep::kVersionMissing : TraceStep::kStartupFailed);
    return core::Status::Error(version ? "required version not supported!"
                                       : "startup failed! (" + started->detail + ")");
  }
  if (proxy_ != nullptr) Trace(TraceStep::kUsingProxy, peer_);
  Trace(TraceStep::kLookingUp, peer_host_);
  const std::chrono::milliseconds timeout = WaitWithin(options_.connect_timeout, deadline_);
  // An empty name would mean "this machine" to some resolvers: never ask.
  const SocketStatus opened =
      peer_host_.empty() ? SocketError{SocketStep::kResolve, false, "the host name is empty"}
                         : connection_.Open(peer_host_, peer_port_, timeout);
  if (const auto resolved_at = connection_.resolved_at()) Mark(&PhaseTimes::resolved, *resolved_at);
  if (opened && opened->step == SocketStep::kResolve) {
    Trace(TraceStep::kResolveFailed);
    const std::string name = proxy_ != nullptr ? "the proxy's hostname " : "hostname ";
    if (opened->timed_out) {
      return core::Status::Error("could not resolve " + name + peer_host_ + ": no answer within " +
                                 DescribeDuration(timeout));
    }
    return core::Status::Error("could not resolve " + name + peer_host_ + " (" + opened->detail +
                               ")");
  }
  Trace(TraceStep::kResolved);
  if (opened && opened->step == SocketStep::kCreate) {
    Trace(TraceStep::kCreateFailed);
    return core::Status::Error("could not create socket (" + opened->detail + ")");
  }
  Trace(TraceStep::kCreated, peer_);
  if (opened) {
    Trace(TraceStep::kConnectFailed);
    if (opened->timed_out) {
      return core::Status::Error("could not connect to " + peer_name_ + ": no answer within " +
                                 DescribeDuration(timeout));
    }
    return core::Status::Error("could not connect to " + peer_name_ + " (" + opened->detail + ")");
  }
  if (options_.use_tls) {
    Trace(TraceStep::kConnectedForTls, host_);
  } else {
    Trace(TraceStep::kConnected);
  }
  Mark(&PhaseTimes::connected);
  return core::Status::Ok();
}

core::Status HostExchange::Secure() {
  if (!options_.use_tls) return core::Status::Ok();
  if (proxy_ != nullptr) {
    core::Status tunnel = OpenTunnel(connection_, host_, port_, *proxy_,
                                     WaitWithin(options_.idle_timeout, deadline_), deadline_);
    if (!tunnel.ok()) return tunnel;
  }
  auto channel = std::make_unique<TlsChannel>();
  core::Status handshake = channel->Handshake(connection_, host_, options_.tls,
                                              WaitWithin(options_.connect_timeout, deadline_));
  if (!handshake.ok()) {
    Trace(TraceStep::kHandshakeFailed);
    return core::Status::Error(handshake.message());
  }
  tls_ = std::move(channel);
  Mark(&PhaseTimes::secured);
  Trace(TraceStep::kVerified);
  return core::Status::Ok();
}

SocketStatus HostExchange::SendAll(std::string_view data, std::chrono::milliseconds timeout) {
  return tls_ ? tls_->SendAll(data, timeout) : connection_.SendAll(data, timeout);
}

SocketStatus HostExchange::Receive(char* buffer, std::size_t capacity,
                                   std::chrono::milliseconds timeout, std::size_t& received) {
  return tls_ ? tls_->Receive(buffer, capacity, timeout, received)
              : connection_.Receive(buffer, capacity, timeout, received);
}

core::Status HostExchange::Send(const request::HttpRequest& http) {
  const std::string request = WriteHttpRequest(
      proxy_ != nullptr && !options_.use_tls ? AbsoluteFormRequest(http, host_, port_, *proxy_)
                                             : http);
  const std::chrono::milliseconds timeout = WaitWithin(options_.idle_timeout, deadline_);
  // From here on the server may have taken some or all of it.
  written_ = true;
  if (const SocketStatus sent = SendAll(request, timeout)) {
    Trace(TraceStep::kSendFailed);
    if (sent->timed_out && Overran(timeout)) {
      return core::Status::Error(OverranText("the request was cut off"));
    }
    if (sent->timed_out) {
      return core::Status::Error("failed to send data to " + peer_name_ + ": it took nothing for " +
                                 DescribeDuration(timeout));
    }
    return core::Status::Error("failed to send data to " + peer_name_ + " (" + sent->detail + ")");
  }
  Trace(TraceStep::kSent);
  Mark(&PhaseTimes::sent);
  return core::Status::Ok();
}

core::Status HostExchange::ReceiveUntilComplete() {
  std::string& raw = reply_.raw;
  ReplyFraming framing;
  std::size_t reserved = 0;
  // Receive straight into the reply; one spare byte beyond the limit tells an
  // oversized reply from one that is exactly at it.
  for (;;) {
    const std::size_t stored = raw.size();
    std::size_t room = std::min(kReceiveChunk, options_.reply_limit + 1 - stored);
    // Within the room reserved for the reply, while there is some.
    if (reserved > stored) room = std::min(room, reserved - stored);
    raw.resize(stored + room);
    std::size_t received = 0;
    // The idle time-out bounds each wait, the exchange's deadline all of them.
    const std::chrono::milliseconds timeout = WaitWithin(options_.idle_timeout, deadline_);
    const SocketStatus status = Receive(raw.data() + stored, room, timeout, received);
    raw.resize(stored + received);
    if (stored == 0 && received > 0) Mark(&PhaseTimes::first_byte);
    if (status) {
      Trace(TraceStep::kReceiveFailed);
      const std::string count = " (" + std::to_string(raw.size()) + " bytes received)";
      if (status->timed_out && Overran(timeout)) {
        return core::Status::Error(OverranText("the reply was cut off") + count);
      }
      if (status->timed_out) {
        return core::Status::Error("no reply data from " + peer_name_ + " for " +
                                   DescribeDuration(timeout) + count);
      }
      return core::Status::Error("socket error while receiving from " + peer_name_ + " (" +
                                 status->detail + ")");
    }
    // The server closed the connection: the reply is whole.
    if (received == 0) {
      peer_closed_ = true;
      Mark(&PhaseTimes::complete);
      return core::Status::Ok();
    }
    if (raw.size() > options_.reply_limit) {
      raw.resize(options_.reply_limit);
      final_ = true;
      return core::Status::Error("the reply from " + peer_name_ + " is larger than " +
                                 DescribeSize(options_.reply_limit) +
                                 "; it was not read to its end");
    }
    if (framing.Complete(raw)) {
      extra_bytes_ = raw.size() > framing.end();
      Mark(&PhaseTimes::complete);
      return core::Status::Ok();
    }
    // Room for the whole reply at once, so that a large body is not copied
    // from buffer to larger buffer as it comes (both held at the time), up
    // to a bound a false length cannot push past.
    if (const std::optional<std::size_t> end = framing.expected_end()) {
      constexpr std::size_t kMostReserved = std::size_t{64} << 20;
      const std::size_t wanted = std::min({*end + 1, options_.reply_limit + 1, kMostReserved});
      if (raw.capacity() < wanted) raw.reserve(wanted);
      reserved = wanted;
    }
  }
}

core::Status HostExchange::CheckProxyReply() {
  // Only a proxy answers 407; the service never does.
  if (proxy_ == nullptr || reply_.head.status != 407) return core::Status::Ok();
  final_ = true;  // the same credentials will be refused again
  if (proxy_->has_credentials()) {
    return core::Status::Error(peer_name_ +
                               " refused the credentials (407 Proxy Authentication Required)");
  }
  return core::Status::Error(peer_name_ +
                             " asks for credentials (407 Proxy Authentication Required); give "
                             "them as http://USER:PASSWORD@HOST:PORT");
}

void HostExchange::Close() {
  if (tls_) tls_->Shutdown(options_.idle_timeout);
  tls_.reset();
  connection_.Close();
  state_.open = false;
  if (state_.network && !state_.network->Close()) Trace(TraceStep::kCleanupFailed);
  state_.network.reset();
}

std::string RouteOf(const std::string& host, std::uint16_t port, const ExchangeOptions& options) {
  const ProxyServer* proxy = ProxyFor(options.proxy, host, options.use_tls);
  std::string route = Authority(host, port);
  route += options.use_tls ? "\ntls\n" + options.tls.ca_file : "\nplain";
  if (proxy != nullptr) route += "\nproxy " + Authority(proxy->host, proxy->port);
  return route;
}

}  // namespace kestrune::transport
