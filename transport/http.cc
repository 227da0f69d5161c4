#include "transport/http.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "core/ascii.h"
#include "transport/socket.h"
#include "transport/tls.h"

namespace kestrune::transport {

// The connection of one exchange, or the one kept between exchanges. Its
// members are destroyed in reverse order: the TLS session before the
// connection, the connection before the platform's sockets.
struct KeptConnection::State {
  std::optional<NetworkScope> network;  // started anew with each connection
  Connection connection;
  std::unique_ptr<TlsChannel> tls;  // set once the handshake succeeded
  bool open = false;                // kept after a reply for the next exchange
  std::string route;                // where the kept connection leads
};

namespace {

constexpr std::size_t kReceiveChunk = 65536;
constexpr std::string_view kHttpPrefix = "HTTP/";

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

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The next line of `text` from `pos`, without its "\n" or "\r\n"; npos in
// `pos` when there is no complete line.
std::string_view NextLine(std::string_view text, std::size_t& pos) {
  const std::size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) {
    pos = std::string_view::npos;
    return {};
  }
  std::string_view line = text.substr(pos, end - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos = end + 1;
  return line;
}

// Both parsers stop at values that do not fit a size_t (on 32-bit builds
// too), so a hostile header cannot wrap a length around.
bool ParseDecimal(std::string_view text, std::size_t& value) {
  if (text.empty() || text.size() > 18) return false;
  std::uint64_t parsed = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (parsed > std::numeric_limits<std::size_t>::max()) return false;
  value = static_cast<std::size_t>(parsed);
  return true;
}

bool ParseHex(std::string_view text, std::size_t& value) {
  if (text.empty() || text.size() > 15) return false;
  std::uint64_t parsed = 0;
  for (char c : text) {
    const char lower = core::LowerAscii(c);
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (lower >= 'a' && lower <= 'f') {
      digit = lower - 'a' + 10;
    } else {
      return false;
    }
    parsed = parsed * 16 + static_cast<std::uint64_t>(digit);
  }
  if (parsed > std::numeric_limits<std::size_t>::max()) return false;
  value = static_cast<std::size_t>(parsed);
  return true;
}

// The size in a chunk's size line: the text before any chunk extension,
// without blanks around it.
std::string_view ChunkSizeText(std::string_view size_line) {
  return Trim(size_line.substr(0, std::min(size_line.find(';'), size_line.size())));
}

// Decodes the chunked body that starts at `pos` of `text` in place: the
// decoded bytes go to the front of `text`, which ends up holding the body
// alone. Every chunk's data follows its own size line, so the bytes written
// never reach the ones still to be read. On failure `text` holds what was
// decoded before the fault.
core::Status DecodeChunked(std::string& text, std::size_t pos) {
  std::size_t written = 0;
  auto keep = [&text, &written](std::size_t from, std::size_t size) {
    if (from != written)
      std::char_traits<char>::move(text.data() + written, text.data() + from, size);
    written += size;
  };
  core::Status status = core::Status::Ok();
  for (;;) {
    const std::string_view rest = text;
    std::string_view size_line = NextLine(rest, pos);
    if (pos == std::string_view::npos) {
      status = core::Status::Error("the reply ended before the last chunk of its body");
      break;
    }
    size_line = ChunkSizeText(size_line);
    std::size_t size = 0;
    if (!ParseHex(size_line, size)) {
      status = core::Status::Error("the reply's chunked body is malformed (bad chunk size \"" +
                                   std::string(size_line.substr(0, 20)) + "\")");
      break;
    }
    if (size == 0) break;  // trailers, if any, are not needed
    if (text.size() - pos < size) {
      keep(pos, text.size() - pos);
      status = core::Status::Error("the reply ended inside a chunk of its body");
      break;
    }
    keep(pos, size);
    pos += size;
    // Each chunk's data ends with a line end of its own.
    const std::string_view after = std::string_view(text).substr(pos);
    if (after.starts_with("\r\n")) {
      pos += 2;
    } else if (after.starts_with("\n")) {
      pos += 1;
    } else if (after.empty()) {
      status = core::Status::Error("the reply ended before the last chunk of its body");
      break;
    } else {
      status =
          core::Status::Error("the reply's chunked body is malformed (no line end after a chunk)");
      break;
    }
  }
  text.resize(written);
  return status;
}

void Trace(const TraceFunction& trace, std::string_view text) {
  if (trace) trace(text);
}

// What the header says about the body. `body_start` is npos while the header
// is incomplete.
struct HeaderFacts {
  std::size_t body_start = std::string_view::npos;
  bool chunked = false;
  std::optional<std::size_t> content_length;
  // Two Content-Length values that differ (in two headers or one list):
  // which one frames the body cannot be known, so neither is trusted.
  std::optional<std::size_t> conflicting_length;
};

// The status code of a status line ("HTTP/1.1 200 OK"), or 0 when it has
// none that reads as three digits.
int StatusCodeOf(std::string_view line) {
  const std::size_t space = line.find(' ');
  std::size_t code = 0;
  if (space != std::string_view::npos && ParseDecimal(line.substr(space + 1, 3), code) &&
      code >= 100 && (line.size() == space + 4 || line[space + 4] == ' ')) {
    return static_cast<int>(code);
  }
  return 0;
}

// An interim reply (100 Continue, 102, 103 Early Hints) comes before the
// real one on the same connection; 101 switches protocols and is final.
bool IsInterim(int code) { return code >= 100 && code <= 199 && code != 101; }

// Reads the header lines after the status line (which ends before `pos`).
HeaderFacts ReadHeader(std::string_view raw, std::size_t pos) {
  HeaderFacts facts;
  for (;;) {
    const std::string_view line = NextLine(raw, pos);
    if (pos == std::string_view::npos) return facts;
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (core::EqualsIgnoreCase(name, "Transfer-Encoding")) {
      // The last coding applied is the one framing the body.
      const std::size_t comma = value.rfind(',');
      const std::string_view last =
          Trim(comma == std::string_view::npos ? value : value.substr(comma + 1));
      facts.chunked = core::EqualsIgnoreCase(last, "chunked");
    } else if (core::EqualsIgnoreCase(name, "Content-Length")) {
      // "Content-Length: 5, 5" repeats one value; each item counts alike.
      std::string_view items = value;
      while (!items.empty()) {
        const std::size_t comma = std::min(items.find(','), items.size());
        std::size_t length = 0;
        if (ParseDecimal(Trim(items.substr(0, comma)), length)) {
          if (facts.content_length && *facts.content_length != length) {
            facts.conflicting_length = length;
          } else {
            facts.content_length = length;
          }
        }
        items.remove_prefix(std::min(comma + 1, items.size()));
      }
    }
  }
  facts.body_start = pos;
  return facts;
}

// Decides, receive by receive, whether the bytes so far already hold a whole
// reply by its own framing, so a server that keeps the connection open despite
// "Connection: close" costs no time-out. Replies framed by the close alone
// are never complete early. The header is read once, when its end has come,
// and a chunked body is followed chunk by chunk: each call looks only at the
// bytes received since the one before.
class ReplyFraming {
 public:
  // `raw` holds every byte received so far: what the last call saw, and more.
  bool Complete(std::string_view raw);
  // Once Complete: where the reply ends. Bytes beyond it are no part of it.
  std::size_t end() const { return stage_ == Stage::kLength ? body_start_ + length_ : pos_; }
  // Where a reply with a Content-Length will end, once its header has come.
  std::optional<std::size_t> expected_end() const {
    if (stage_ != Stage::kLength) return std::nullopt;
    return body_start_ + length_;
  }

 private:
  enum class Stage {
    kStatusLine,  // waiting for the end of the status line
    kHeader,      // waiting for the empty line that ends the header
    kChunkSize,   // at the size line of a chunk
    kChunkData,   // inside the data of a chunk
    kChunkEnd,    // at the line end after the data of a chunk
    kLastChunk,   // after the last chunk's size line: trailers up to an empty line
    kLength,      // a body of Content-Length bytes
    kUntilClose,  // framed by the close alone, or malformed: never early
  };

  // The line that starts at pos_, without its "\n" or "\r\n", moving pos_
  // past it; nullopt while its end has not come. Bytes already searched in
  // an earlier call are not searched again.
  std::optional<std::string_view> TakeLine(std::string_view raw);

  Stage stage_ = Stage::kStatusLine;
  std::size_t pos_ = 0;      // the first byte the current stage has not read
  std::size_t scanned_ = 0;  // how far the current line was searched for its end
  std::size_t status_start_ = 0;
  std::size_t header_start_ = 0;
  std::size_t body_start_ = 0;
  std::size_t length_ = 0;  // the Content-Length, or what is left of a chunk
};

std::optional<std::string_view> ReplyFraming::TakeLine(std::string_view raw) {
  const std::size_t end = raw.find('\n', std::max(pos_, scanned_));
  if (end == std::string_view::npos) {
    scanned_ = raw.size();
    return std::nullopt;
  }
  std::string_view line = raw.substr(pos_, end - pos_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos_ = end + 1;
  return line;
}

bool ReplyFraming::Complete(std::string_view raw) {
  for (;;) {
    switch (stage_) {
      case Stage::kStatusLine: {
        // At the start, or after an interim reply.
        const std::string_view rest = raw.substr(pos_);
        if (rest.size() < kHttpPrefix.size()) return false;
        if (!rest.starts_with(kHttpPrefix)) {
          stage_ = Stage::kUntilClose;
          return false;
        }
        status_start_ = pos_;
        if (!TakeLine(raw)) return false;
        header_start_ = pos_;
        stage_ = Stage::kHeader;
        break;
      }
      case Stage::kHeader: {
        const std::optional<std::string_view> line = TakeLine(raw);
        if (!line) return false;
        if (!line->empty()) break;
        // The header is whole: what it says of the body is read once.
        std::size_t status_end = status_start_;
        if (IsInterim(StatusCodeOf(NextLine(raw, status_end)))) {
          stage_ = Stage::kStatusLine;  // no body; the real reply follows
          break;
        }
        const HeaderFacts facts = ReadHeader(raw, header_start_);
        body_start_ = pos_;
        // Conflicting lengths frame nothing; the reply is refused once received.
        const bool framed = !facts.conflicting_length;
        if (framed && facts.chunked) {
          stage_ = Stage::kChunkSize;
        } else if (framed && facts.content_length) {
          length_ = *facts.content_length;
          stage_ = Stage::kLength;
        } else {
          stage_ = Stage::kUntilClose;
        }
        break;
      }
      case Stage::kChunkSize: {
        const std::optional<std::string_view> line = TakeLine(raw);
        if (!line) return false;
        if (!ParseHex(ChunkSizeText(*line), length_)) {
          stage_ = Stage::kUntilClose;
          return false;
        }
        stage_ = length_ == 0 ? Stage::kLastChunk : Stage::kChunkData;
        break;
      }
      case Stage::kChunkData:
        if (raw.size() - pos_ < length_) return false;
        pos_ += length_;
        stage_ = Stage::kChunkEnd;
        break;
      case Stage::kChunkEnd: {
        // Each chunk's data ends with a line end of its own; a lone "\r" may
        // still become one.
        const std::string_view rest = raw.substr(pos_);
        if (rest.empty() || rest == "\r") return false;
        if (rest.starts_with("\r\n")) {
          pos_ += 2;
        } else if (rest.starts_with("\n")) {
          pos_ += 1;
        } else {
          stage_ = Stage::kUntilClose;
          return false;
        }
        stage_ = Stage::kChunkSize;
        break;
      }
      case Stage::kLastChunk: {
        // Trailer lines, if any, until the empty line that ends the reply.
        const std::optional<std::string_view> line = TakeLine(raw);
        if (!line) return false;
        if (line->empty()) return true;
        break;
      }
      case Stage::kLength:
        return raw.size() - body_start_ >= length_;
      case Stage::kUntilClose:
        return false;
    }
  }
}

// What the trace shows as an exchange goes on. A step's outcome and the start
// of the next one go out as one piece; where a step names its host or
// address, the piece is `before`, that name, then `after`.
enum class TraceStep {
  kUsingProxy,
  kVersionMissing,
  kStartupFailed,
  kLookingUp,
  kResolveFailed,
  kResolved,
  kCreateFailed,
  kCreated,
  kConnectFailed,
  kConnected,
  kSendFailed,
  kSent,
  kReceiveFailed,
  kCleanupFailed,
  kConnectedForTls,
  kHandshakeFailed,
  kVerified,
  kReused,
};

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

// One exchange with a host, in the steps a user sees in the trace. Each step
// returns the failure to report, naming the step and the address.
class HostExchange {
 public:
  HostExchange(const std::string& host, std::uint16_t port, const ExchangeOptions& options,
               HttpReply& reply, const TraceFunction& trace, KeptConnection::State& state)
      : host_(host),
        port_(port),
        options_(options),
        proxy_(ProxyFor(options.proxy, host, options.use_tls)),
        peer_host_(proxy_ != nullptr ? proxy_->host : host),
        peer_port_(proxy_ != nullptr ? proxy_->port : port),
        peer_(Authority(peer_host_, peer_port_)),
        peer_name_(proxy_ != nullptr ? "the proxy " + peer_ : peer_),
        deadline_(Clock::now() + options.exchange_timeout),
        reply_(reply),
        trace_(trace),
        start_(std::chrono::steady_clock::now()),
        state_(state) {}

  // Starts the platform's sockets, resolves the host (or the proxy) and
  // connects.
  core::Status Connect();
  // Goes on over the connection kept from an earlier exchange, already
  // connected and secured.
  void Reuse() { Trace(TraceStep::kReused, peer_); }
  // With options.use_tls, the tunnel through a proxy if one applies, then
  // the handshake and the certificate check; nothing when the exchange is
  // plain.
  core::Status Secure();
  // Sends the whole request (in absolute form through a proxy, when plain).
  core::Status Send(std::string_view request);
  // Receives into reply.raw until the server closes the connection or the
  // reply is whole by its own framing, within the reply limit.
  core::Status ReceiveUntilComplete();
  // A proxy's refusal of the request's credentials, once the reply is parsed.
  core::Status CheckProxyReply();
  // Closes the connection and the platform's sockets; a failed clean-up is
  // only traced.
  void Close();

  void Trace(TraceStep step, std::string_view name = {}) const;
  // How far a failed exchange got: before any of the request was written,
  // after, or to a failure that sending again cannot mend.
  FailureStage failure_stage() const {
    if (final_) return FailureStage::kFinal;
    return written_ ? FailureStage::kAfterSending : FailureStage::kBeforeSending;
  }
  // Whether the reply ended with the server's close rather than by its own
  // framing.
  bool peer_closed() const { return peer_closed_; }
  // Whether more came than the reply's own length: whatever follows on this
  // connection cannot be trusted to answer the next request.
  bool extra_bytes() const { return extra_bytes_; }

 private:
  using Clock = std::chrono::steady_clock;

  // Whether a wait of `timeout` that ran out was cut short by the whole
  // exchange's deadline rather than by the idle time-out (the clock alone
  // cannot tell: a wait may end a fraction of a millisecond early).
  bool Overran(std::chrono::milliseconds timeout) const { return timeout < options_.idle_timeout; }
  // What a step cut off by the whole exchange's time-out reports.
  std::string OverranText(std::string_view what) const;
  // The connection's or, once secured, the TLS channel's, each wait bounded
  // by `timeout`.
  SocketStatus SendAll(std::string_view data, std::chrono::milliseconds timeout);
  SocketStatus Receive(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout,
                       std::size_t& received);
  // Notes in reply.times that a phase ended at `when` (now by default).
  void Mark(std::optional<std::chrono::microseconds> PhaseTimes::*phase,
            std::chrono::steady_clock::time_point when = std::chrono::steady_clock::now());

  const std::string& host_;
  const std::uint16_t port_;
  const ExchangeOptions& options_;
  const ProxyServer* const proxy_;  // within options_; nullptr: direct
  const std::string& peer_host_;    // the host connected to: the proxy or host_
  const std::uint16_t peer_port_;
  const std::string peer_;       // its HOST:PORT
  const std::string peer_name_;  // as messages name it
  const Clock::time_point deadline_;
  HttpReply& reply_;
  const TraceFunction& trace_;
  const std::chrono::steady_clock::time_point start_;
  KeptConnection::State& state_;
  Connection& connection_ = state_.connection;
  std::unique_ptr<TlsChannel>& tls_ = state_.tls;
  bool written_ = false;  // the request began to go out
  bool final_ = false;    // a failure that sending again cannot mend
  bool peer_closed_ = false;
  bool extra_bytes_ = false;
};

void HostExchange::Mark(std::optional<std::chrono::microseconds> PhaseTimes::*phase,
                        std::chrono::steady_clock::time_point when) {
  reply_.times.*phase = std::chrono::duration_cast<std::chrono::microseconds>(when - start_);
}

void HostExchange::Trace(TraceStep step, std::string_view name) const {
  const TraceText& text = kTraceTexts[static_cast<std::size_t>(step)];
  transport::Trace(trace_, std::string(text.before).append(name).append(text.after));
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

core::Status HostExchange::Send(std::string_view request) {
  std::string absolute_form;
  if (proxy_ != nullptr && !options_.use_tls) {
    absolute_form = AbsoluteFormRequest(request, host_, port_, *proxy_);
    request = absolute_form;
  }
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
  if (proxy_ == nullptr || reply_.status_code != 407) return core::Status::Ok();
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

// Whether the request's header asks for the connection to stay open.
bool AsksToKeepAlive(std::string_view request) {
  std::size_t pos = 0;
  NextLine(request, pos);  // the request line
  while (pos != std::string_view::npos) {
    const std::string_view line = NextLine(request, pos);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        core::EqualsIgnoreCase(Trim(line.substr(0, colon)), "Connection")) {
      return core::EqualsIgnoreCase(Trim(line.substr(colon + 1)), "keep-alive");
    }
  }
  return false;
}

// Whether the reply's header says the server closes the connection after it:
// "Connection: close", or HTTP/1.0, which closes unless it says otherwise.
bool ReplyEndsConnection(std::string_view raw) {
  std::size_t pos = 0;
  const std::string_view status_line = NextLine(raw, pos);
  bool closes = status_line.starts_with("HTTP/1.0");
  while (pos != std::string_view::npos) {
    const std::string_view line = NextLine(raw, pos);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos ||
        !core::EqualsIgnoreCase(Trim(line.substr(0, colon)), "Connection")) {
      continue;
    }
    const std::string_view value = Trim(line.substr(colon + 1));
    if (core::EqualsIgnoreCase(value, "close")) closes = true;
    if (core::EqualsIgnoreCase(value, "keep-alive")) closes = false;
  }
  return closes;
}

// Where a connection for `host`:`port` under `options` leads: a kept one is
// used again only for the same place, reached the same way, trusted alike.
std::string RouteOf(const std::string& host, std::uint16_t port, const ExchangeOptions& options) {
  const ProxyServer* proxy = ProxyFor(options.proxy, host, options.use_tls);
  std::string route = Authority(host, port);
  route += options.use_tls ? "\ntls\n" + options.tls.ca_file : "\nplain";
  if (proxy != nullptr) route += "\nproxy " + Authority(proxy->host, proxy->port);
  return route;
}

}  // namespace

core::Status ParseReply(HttpReply& reply) {
  reply.status_line.clear();
  reply.status_code = 0;
  reply.body.clear();
  reply.chunked = false;
  reply.received = reply.raw.size();
  const std::string_view raw = reply.raw;
  if (!raw.starts_with(kHttpPrefix)) {
    // No HTTP header at all: the reply is its own body.
    reply.body = std::move(reply.raw);
    reply.raw.clear();
    return core::Status::Ok();
  }
  // Interim replies are read past: the head kept is the real reply's.
  std::size_t start = 0;
  HeaderFacts facts;
  for (;;) {
    std::size_t pos = start;
    const std::string_view line = NextLine(raw, pos);
    if (pos == std::string_view::npos) {
      reply.status_line = std::string(Trim(raw.substr(start)));
      return core::Status::Error("the reply ended inside its status line");
    }
    reply.status_line = std::string(line);
    reply.status_code = StatusCodeOf(line);
    facts = ReadHeader(raw, pos);
    if (facts.body_start == std::string_view::npos) {
      return core::Status::Error("the reply ended inside its header");
    }
    if (!IsInterim(reply.status_code)) break;
    start = facts.body_start;
    if (!raw.substr(start).starts_with(kHttpPrefix)) {
      return core::Status::Error("the reply ended after an interim " + reply.status_line);
    }
  }
  if (facts.conflicting_length) {
    return core::Status::Error("the reply's header gives two different lengths (Content-Length " +
                               std::to_string(*facts.content_length) + " and " +
                               std::to_string(*facts.conflicting_length) +
                               "); refusing a reply whose end cannot be known");
  }
  reply.chunked = facts.chunked;
  // The body is cut out of the received bytes where they lie (a large reply
  // is never held twice); `raw` keeps the head alone.
  std::string head(raw.substr(start, facts.body_start - start));
  reply.body = std::move(reply.raw);
  reply.raw = std::move(head);
  if (facts.chunked) return DecodeChunked(reply.body, facts.body_start);
  reply.body.erase(0, facts.body_start);
  if (facts.content_length) {
    if (reply.body.size() < *facts.content_length) {
      return core::Status::Error("the reply ended after " + std::to_string(reply.body.size()) +
                                 " of the " + std::to_string(*facts.content_length) +
                                 " bytes its header announced");
    }
    reply.body.resize(*facts.content_length);
  }
  return core::Status::Ok();
}

core::Status ExchangeWithHost(const std::string& host, std::uint16_t port, std::string_view request,
                              const ExchangeOptions& options, HttpReply& reply,
                              const TraceFunction& trace) {
  reply = HttpReply();
  KeptConnection::State state;
  HostExchange exchange(host, port, options, reply, trace, state);
  core::Status status = exchange.Connect();
  if (status.ok()) status = exchange.Secure();
  if (status.ok()) status = exchange.Send(request);
  if (status.ok()) status = exchange.ReceiveUntilComplete();
  reply.received = reply.raw.size();
  if (status.ok()) {
    exchange.Close();
    status = ParseReply(reply);
  }
  if (status.ok()) status = exchange.CheckProxyReply();
  if (!status.ok()) reply.failure = exchange.failure_stage();
  return status;
}

namespace {

// Calls `exchange(host, port, options)` for the override, or for the service
// on port 443; over TLS unless the override says http.
template <typename ExchangeFunction>
core::Status WithTarget(const request::ServiceEndpoint& endpoint,
                        const std::optional<request::EndpointOverride>& override_to,
                        const ExchangeOptions& options, const ExchangeFunction& exchange) {
  ExchangeOptions chosen = options;
  if (override_to) {
    chosen.use_tls = override_to->scheme == request::Scheme::kHttps;
    return exchange(override_to->host, override_to->port, chosen);
  }
  chosen.use_tls = true;
  return exchange(endpoint.host, request::kDefaultHttpsPort, chosen);
}

}  // namespace

core::Status HttpExchange(const request::ServiceEndpoint& endpoint, std::string_view request,
                          const std::optional<request::EndpointOverride>& override_to,
                          const ExchangeOptions& options, HttpReply& reply,
                          const TraceFunction& trace) {
  return WithTarget(
      endpoint, override_to, options,
      [&](const std::string& host, std::uint16_t port, const ExchangeOptions& chosen) {
        return ExchangeWithHost(host, port, request, chosen, reply, trace);
      });
}

KeptConnection::KeptConnection() : state_(std::make_unique<State>()) {}

KeptConnection::~KeptConnection() { Close(); }

bool KeptConnection::open() const { return state_->open; }

void KeptConnection::Close() {
  // The close_notify of a session left idle: the peer either takes it at
  // once or has gone, so the wait is short.
  if (state_->tls) state_->tls->Shutdown(std::chrono::milliseconds(1000));
  state_ = std::make_unique<State>();
}

namespace {

// Whether a kept connection can carry the next request: nothing has come on
// it since its last reply. Whatever has (the server's close, a reset, bytes
// that no request asked for) would be read as the next reply or its end, so
// such a connection is given up before anything is sent on it.
bool StillIdle(const KeptConnection::State& state) {
  return state.connection.Quiet() && !(state.tls && state.tls->Holds());
}

}  // namespace

core::Status KeptConnection::ExchangeWithHost(const std::string& host, std::uint16_t port,
                                              std::string_view request,
                                              const ExchangeOptions& options, HttpReply& reply,
                                              const TraceFunction& trace) {
  const std::string route = RouteOf(host, port, options);
  if (state_->open && (state_->route != route || !StillIdle(*state_))) Close();
  const bool keep = AsksToKeepAlive(request);
  const bool reused = state_->open;
  reply = HttpReply();
  HostExchange exchange(host, port, options, reply, trace, *state_);
  core::Status status = core::Status::Ok();
  if (reused) {
    exchange.Reuse();
  } else {
    status = exchange.Connect();
    if (status.ok()) status = exchange.Secure();
  }
  if (status.ok()) status = exchange.Send(request);
  if (status.ok()) status = exchange.ReceiveUntilComplete();
  if (status.ok()) status = ParseReply(reply);
  if (status.ok() && keep && !exchange.peer_closed() && !exchange.extra_bytes() &&
      !ReplyEndsConnection(reply.raw)) {
    state_->open = true;
    state_->route = route;
  } else {
    exchange.Close();
  }
  if (status.ok()) status = exchange.CheckProxyReply();
  if (!status.ok()) reply.failure = exchange.failure_stage();
  return status;
}

core::Status KeptConnection::Exchange(const request::ServiceEndpoint& endpoint,
                                      std::string_view request,
                                      const std::optional<request::EndpointOverride>& override_to,
                                      const ExchangeOptions& options, HttpReply& reply,
                                      const TraceFunction& trace) {
  return WithTarget(
      endpoint, override_to, options,
      [&](const std::string& host, std::uint16_t port, const ExchangeOptions& chosen) {
        return ExchangeWithHost(host, port, request, chosen, reply, trace);
      });
}

}  // namespace kestrune::transport
