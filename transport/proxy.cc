#include "transport/proxy.h"

#include <algorithm>
#include <utility>

#include "core/ascii.h"
#include "core/base64.h"
#include "request/endpoint.h"

namespace kestrune::transport {
namespace {

constexpr std::string_view kHttpScheme = "http";
// A proxy's reply to CONNECT is a header only; a longer one is not a proxy's.
constexpr std::size_t kTunnelReplyLimit = 16384;

core::Status Refused(std::string reason) { return core::Status::InvalidInput(std::move(reason)); }

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  const char lower = core::LowerAscii(ch);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

bool IsSchemeChar(char ch) {
  const char lower = core::LowerAscii(ch);
  return (lower >= 'a' && lower <= 'z') || (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' ||
         ch == '.';
}

// Percent-decodes `text`; nullopt for a malformed escape or a decoded control
// character (which could end a header line early).
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '%') {
      if (text.size() - i < 3) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      ch = static_cast<char>(high * 16 + low);
      i += 2;
    }
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7f) return std::nullopt;
    decoded += ch;
  }
  return decoded;
}

// Whether `text` could only be an IP address: IPv6 has a ':', IPv4 is digits
// and dots.
bool IsIpAddress(std::string_view text) {
  if (text.find(':') != std::string_view::npos) return true;
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) {
    return ch == '.' || (ch >= '0' && ch <= '9');
  });
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// An entry's host without brackets and without a port.
std::string_view EntryHost(std::string_view entry) {
  if (entry.starts_with('[')) {
    const std::size_t close = entry.find(']');
    return close == std::string_view::npos ? entry.substr(1) : entry.substr(1, close - 1);
  }
  const std::size_t colon = entry.find(':');
  // More than one ':' is a bare IPv6 address, not a port.
  if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    return entry.substr(0, colon);
  }
  return entry;
}

bool EntryMatches(std::string_view entry, std::string_view host) {
  entry = EntryHost(entry);
  while (entry.ends_with('.')) entry.remove_suffix(1);
  if (IsIpAddress(host) || IsIpAddress(entry)) return core::EqualsIgnoreCase(entry, host);
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (entry.empty()) return false;
  if (host.size() == entry.size()) return core::EqualsIgnoreCase(host, entry);
  return host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
         core::EqualsIgnoreCase(host.substr(host.size() - entry.size()), entry);
}

std::optional<std::string> FirstSet(const VariableLookup& variable, std::string_view lower,
                                    std::string& source) {
  std::string upper(lower);
  for (char& ch : upper) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  for (const std::string_view name : {lower, std::string_view(upper)}) {
    std::optional<std::string> value = variable(name);
    if (value && !value->empty()) {
      source = std::string(name);
      return value;
    }
  }
  return std::nullopt;
}

core::Result<std::optional<ProxyServer>> ParseOne(const std::string& text,
                                                  const std::string& source) {
  if (text.empty()) return std::optional<ProxyServer>();
  core::Result<ProxyServer> parsed = ParseProxyUrl(text);
  if (!parsed.ok()) {
    if (source.empty()) return parsed.status();
    return Refused(source + ": " + parsed.status().message());
  }
  return std::optional<ProxyServer>(std::move(parsed.value()));
}

// The value of Basic credentials after "Basic ".
std::string BasicCredentials(const ProxyServer& proxy) {
  return core::Base64Encode(proxy.user + ":" + proxy.password);
}

}  // namespace

core::Result<ProxyServer> ParseProxyUrl(std::string_view url) {
  std::string_view rest = url;
  if (const std::size_t separator = rest.find("://"); separator != std::string_view::npos) {
    const std::string_view scheme = rest.substr(0, separator);
    if (!core::EqualsIgnoreCase(scheme, kHttpScheme)) {
      const bool printable =
          scheme.size() <= 16 &&
          std::all_of(scheme.begin(), scheme.end(), [](char ch) { return IsSchemeChar(ch); });
      std::string reason = "the proxy scheme ";
      if (printable) reason.append("\"").append(scheme).append("://\" ");
      return Refused(reason.append("is not supported; give an http:// proxy"));
    }
    rest.remove_prefix(separator + 3);
  }
  if (rest.ends_with('/')) rest.remove_suffix(1);
  ProxyServer proxy;
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    const std::string_view user_info = rest.substr(0, at);
    rest.remove_prefix(at + 1);
    const std::size_t colon = user_info.find(':');
    std::optional<std::string> user = PercentDecoded(user_info.substr(0, colon));
    std::optional<std::string> password = PercentDecoded(
        colon == std::string_view::npos ? std::string_view() : user_info.substr(colon + 1));
    if (!user || !password) {
      return Refused("the proxy's user or password has a bad %-escape or a control character");
    }
    if (user->find(':') != std::string::npos) return Refused("the proxy's user may not hold ':'");
    proxy.user = std::move(*user);
    proxy.password = std::move(*password);
  }
  if (rest.find('/') != std::string_view::npos) {
    return Refused("a proxy address has no path; expected http://[USER:PASSWORD@]HOST[:PORT]");
  }
  core::Result<request::EndpointOverride> address = request::ParseEndpointOverride(rest);
  if (!address.ok()) return Refused("the proxy address: " + address.status().message());
  proxy.host = std::move(address.value().host);
  proxy.port = address.value().port;
  return proxy;
}

bool NoProxyMatches(std::string_view no_proxy, std::string_view host) {
  while (host.ends_with('.')) host.remove_suffix(1);
  while (!no_proxy.empty()) {
    const std::size_t comma = std::min(no_proxy.find(','), no_proxy.size());
    const std::string_view entry = TrimBlanks(no_proxy.substr(0, comma));
    no_proxy.remove_prefix(std::min(comma + 1, no_proxy.size()));
    if (entry == "*") return true;
    if (!entry.empty() && EntryMatches(entry, host)) return true;
  }
  return false;
}

ProxyTexts ChooseProxyTexts(const VariableLookup& variable,
                            const std::optional<std::string>& option) {
  ProxyTexts texts;
  std::string no_proxy_source;
  texts.no_proxy = FirstSet(variable, "no_proxy", no_proxy_source).value_or(std::string());
  if (option) {
    texts.http = texts.https = *option;
    texts.http_source = texts.https_source = "--proxy";
    return texts;
  }
  std::string all_source;
  const std::optional<std::string> all = FirstSet(variable, "all_proxy", all_source);
  if (std::optional<std::string> http = FirstSet(variable, "http_proxy", texts.http_source)) {
    texts.http = std::move(*http);
  } else if (all) {
    texts.http = *all;
    texts.http_source = all_source;
  }
  if (std::optional<std::string> https = FirstSet(variable, "https_proxy", texts.https_source)) {
    texts.https = std::move(*https);
  } else if (all) {
    texts.https = *all;
    texts.https_source = all_source;
  }
  return texts;
}

core::Result<ProxySettings> ParseProxySettings(const ProxyTexts& texts) {
  ProxySettings settings;
  core::Result<std::optional<ProxyServer>> http = ParseOne(texts.http, texts.http_source);
  if (!http.ok()) return http.status();
  core::Result<std::optional<ProxyServer>> https = ParseOne(texts.https, texts.https_source);
  if (!https.ok()) return https.status();
  settings.http = std::move(http.value());
  settings.https = std::move(https.value());
  settings.no_proxy = texts.no_proxy;
  return settings;
}

const ProxyServer* ProxyFor(const ProxySettings& settings, std::string_view host, bool tls) {
  const std::optional<ProxyServer>& proxy = tls ? settings.https : settings.http;
  if (!proxy || NoProxyMatches(settings.no_proxy, host)) return nullptr;
  return &*proxy;
}

std::string Authority(std::string_view host, std::uint16_t port) {
  const bool ipv6 = host.find(':') != std::string_view::npos;
  // Appended piece by piece: MinGW's GCC 12 takes "literal" + string here for
  // an overlapping copy (-Wrestrict).
  std::string authority;
  if (ipv6) authority += '[';
  authority.append(host);
  if (ipv6) authority += ']';
  authority += ':';
  authority += std::to_string(port);
  return authority;
}

request::HttpRequest AbsoluteFormRequest(request::HttpRequest request, std::string_view host,
                                         std::uint16_t port, const ProxyServer& proxy) {
  if (request.target.starts_with('/')) {
    std::string authority = Authority(host, port);
    if (port == request::kDefaultHttpPort) authority.resize(authority.rfind(':'));
    std::string target = "http://";
    target += authority;
    target += request.target;
    request.target = std::move(target);
  }
  if (proxy.has_credentials()) {
    request.fields.insert(request.fields.begin(),
                          {"Proxy-Authorization", "Basic " + BasicCredentials(proxy)});
  }
  return request;
}

core::Status OpenTunnel(Connection& connection, const std::string& host, std::uint16_t port,
                        const ProxyServer& proxy, std::chrono::milliseconds idle_timeout,
                        std::chrono::steady_clock::time_point deadline) {
  const std::string proxy_name = "the proxy " + Authority(proxy.host, proxy.port);
  const std::string target = Authority(host, port);
  std::string connect = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
  if (proxy.has_credentials()) {
    connect += "Proxy-Authorization: Basic ";
    connect += BasicCredentials(proxy);
    connect += "\r\n";
  }
  connect += "\r\n";
  const auto timed_out = [&](std::string_view what) {
    return core::Status::Error(proxy_name + " did not " + std::string(what) + " in time");
  };
  if (const SocketStatus sent = connection.SendAll(connect, WaitWithin(idle_timeout, deadline))) {
    if (sent->timed_out) return timed_out("take the tunnel request");
    return core::Status::Error("failed to send the tunnel request to " + proxy_name + " (" +
                               sent->detail + ")");
  }
  // Read byte runs until the header's end; nothing of the tunnel's own data
  // comes before the client speaks, so anything after the header is refused.
  std::string reply;
  std::optional<request::HttpHead> head;
  char buffer[2048];
  while (!head) {
    std::size_t received = 0;
    const SocketStatus status =
        connection.Receive(buffer, sizeof buffer, WaitWithin(idle_timeout, deadline), received);
    if (status) {
      if (status->timed_out) return timed_out("answer the tunnel request");
      return core::Status::Error("socket error while receiving from " + proxy_name + " (" +
                                 status->detail + ")");
    }
    if (received == 0) {
      return core::Status::Error(proxy_name +
                                 " closed the connection instead of opening a tunnel to " + target);
    }
    reply.append(buffer, received);
    if (reply.size() > kTunnelReplyLimit) {
      return core::Status::Error(proxy_name +
                                 " answered the tunnel request with an overlong header");
    }
    head = request::ParseHttpHead(reply);
  }
  if (head->status == 0) {
    return core::Status::Error(proxy_name + " gave no HTTP reply to the tunnel request");
  }
  if (head->status == 407) {
    return core::Status::Error(
        proxy.has_credentials()
            ? proxy_name + " refused the credentials (407 Proxy Authentication Required)"
            : proxy_name +
                  " asks for credentials (407 Proxy Authentication Required); give them "
                  "as http://USER:PASSWORD@HOST:PORT");
  }
  if (head->status / 100 != 2) {
    return core::Status::Error(proxy_name + " refused the tunnel to " + target + ": " +
                               head->start_line.substr(0, 200));
  }
  if (reply.size() > head->size) {
    return core::Status::Error(proxy_name + " sent data into the tunnel before the request");
  }
  return core::Status::Ok();
}

}  // namespace kestrune::transport
