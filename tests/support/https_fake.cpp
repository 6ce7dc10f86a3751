/*
 * Runs a local TLS server per fake and steers the production client to it through one process-wide
 * transport override, rebuilt whenever a fake starts or stops. The constructor binds, starts the
 * listening thread and only then registers its hosts; stop() undoes this in reverse. Each request
 * passes through handle(), which logs it, looks up a route under the fake's mutex and turns the
 * returned reply into one of several ways of sending a body. Waits inside replies watch a stop
 * flag, so that joining the server thread does not sit out a long delay.
 */
#include "support/https_fake.h"

#include <httplib.h>
#include <openssl/pem.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>

#include "net/transport.h"
#include "support/test_ca.h"
#include "util/names.h"

namespace velmora::test {
namespace {

std::string lower(std::string_view text) { return ascii_lower(text); }

// Cuts the connection from loopback port `remote_port` to port `local_port` (the caller's own,
// still open while its request is handled), so the client reads no answer at all.
void cut_connection(int local_port, int remote_port) {
  // The server library does not hand the connection's descriptor to a handler, so it is searched
  // for among the process's open ones, starting after the three standard streams.
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_in mine{}, peer{};
    socklen_t size = sizeof mine;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &size) != 0 || mine.sin_family != AF_INET) continue;
    // getsockname overwrote size with the length it stored, so it is reset before the next call.
    size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
    // Both ports must match in this direction: a client in the same process owns a socket with the
    // two swapped, which is left alone. shutdown() ends the traffic but leaves the descriptor
    // open, because the library still owns it and closes it later.
    if (ntohs(mine.sin_port) == local_port && ntohs(peer.sin_port) == remote_port) ::shutdown(fd, SHUT_RDWR);
  }
}

// Only the host is folded to lower case; method and path must match exactly. For example "POST",
// "Login.Live.com" and "/oauth20_token.srf" give "POST login.live.com /oauth20_token.srf".
std::string route_key(std::string_view method, std::string_view host, std::string_view path) {
  return std::string(method) + " " + lower(host) + " " + std::string(path);
}

// The running fakes' connect-to entries; the transport override is their union.
std::mutex registry_mutex;
// Keyed by the fake's address, so that several fakes can run at once and each removes just its own
// entries.
std::map<const HttpsFake*, std::vector<std::string>> registry;

// The caller must hold registry_mutex. The override is built anew from the whole registry each
// time, and cleared when the last fake has gone.
void publish_registry() {
  if (registry.empty()) {
    net::clear_transport_override();
    return;
  }
  net::TransportOverride value;
  value.ca_file = TestCa::shared().pem_path().string();
  for (const auto& [fake, entries] : registry) value.connect_to.insert(value.connect_to.end(), entries.begin(), entries.end());
  // Any other host goes to a closed loopback port, so a host a test forgot never reaches the internet.
  value.connect_to.push_back("::127.0.0.1:1");
  net::set_transport_override(std::move(value));
}

}  // namespace

// The library listens with a backlog of 5, which drops connection attempts when many clients
// connect at once (each then waits a second for the retry); its socket is reachable from a subclass.
class BacklogServer : public httplib::SSLServer {
 public:
  using httplib::SSLServer::SSLServer;
  // Calling listen() again on a socket that already listens changes its backlog, so this must come
  // after the bind has created svr_sock_.
  void widen_backlog() { ::listen(svr_sock_, 128); }
};

// The certificate is declared before the server because members are initialised in that order, and
// the server's constructor takes its pointers from it.
struct HttpsFake::Server {
  ServerCertificate certificate;
  BacklogServer server;
  explicit Server(ServerCertificate cert)
      : certificate(std::move(cert)), server(certificate.cert.get(), certificate.key.get()) {}
};

std::optional<std::string> FakeRequest::header(std::string_view name) const {
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers)
    if (lower(key) == wanted) return value;
  return std::nullopt;
}

// An absent parameter and one sent with an empty value look the same here. When a name was sent
// more than once, find() may give any of its values; params holds them all.
std::string FakeRequest::param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

// Both limits have to rise: with the default of 5 requests per connection, a long idle time alone
// would still see the connection closed after the fifth request.
HttpsFakeOptions HttpsFakeOptions::kept_open(std::chrono::seconds seconds) const {
  HttpsFakeOptions options = *this;
  options.keep_alive = seconds;
  options.requests_per_connection = 1000;
  return options;
}

FakeReply FakeReply::json(std::string body, int status) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

FakeReply FakeReply::text(std::string body, int status) {
  FakeReply reply = json(std::move(body), status);
  reply.content_type = "text/plain";
  return reply;
}

// Goes through text() for the default status of 200, then replaces the content type.
FakeReply FakeReply::filler(std::size_t size, bool chunked) {
  FakeReply reply = text(std::string(size, 'x'));
  reply.content_type = "application/octet-stream";
  reply.chunked = chunked;
  return reply;
}

// Delegates with options built in place, so the remaining settings keep their defaults.
HttpsFake::HttpsFake(std::vector<std::string> hosts) : HttpsFake([&] {
  HttpsFakeOptions options;
  options.hosts = std::move(hosts);
  return options;
}()) {}

HttpsFake::HttpsFake(HttpsFakeOptions options) : options_(std::move(options)) {
  if (options_.hosts.empty()) throw std::invalid_argument("HttpsFake needs at least one host");
  // The override names the shared CA's file whatever the signer is, so a certificate from another
  // TestCa does not chain to it. Likewise, certificate_names can differ from the served hosts to
  // present a certificate for the wrong name.
  const TestCa& signer = options_.signer ? *options_.signer : TestCa::shared();
  server_ = std::make_unique<Server>(
      signer.issue(options_.certificate_names.empty() ? options_.hosts : options_.certificate_names));
  auto& svr = server_->server;
  if (!svr.is_valid()) throw std::runtime_error("HttpsFake: TLS server could not be set up");
  // Each kept-alive client connection occupies a worker: enough workers for many clients' pools.
  svr.new_task_queue = [] { return new httplib::ThreadPool(64); };
  svr.set_keep_alive_timeout(options_.keep_alive.count());
  svr.set_keep_alive_max_count(options_.requests_per_connection);
  // A client may be slow to finish its handshake or request on a loaded machine; real services
  // wait about a minute before giving up on it, not the library's five seconds.
  svr.set_read_timeout(60, 0);
  // Headers and body go out in separate writes: without this, each small answer waits for the
  // client's delayed acknowledgement (about 40 ms), as no real server's would.
  svr.set_tcp_nodelay(true);
  auto handler = [this](const httplib::Request& q, httplib::Response& r) { handle(q, r, q.body); };
  svr.Get(".*", handler);
  // POST takes the reader form so that multipart bodies can be rebuilt; the library then leaves
  // q.body unfilled, and posted_body() has to read it. The other methods use the body already
  // read.
  svr.Post(".*", [this](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& read) {
    handle(q, r, posted_body(q, read));
  });
  svr.Put(".*", handler);
  svr.Patch(".*", handler);
  svr.Delete(".*", handler);
  svr.Options(".*", handler);

  port_ = svr.bind_to_any_port("127.0.0.1");
  // The checks up to here throw before the thread exists: the destructor does not run for a
  // half-built object, and destroying a joinable std::thread would terminate the process.
  if (port_ <= 0) throw std::runtime_error("HttpsFake: no loopback port");
  svr.widen_backlog();
  // The server lives on the heap behind server_, so the reference stays valid until stop() has
  // joined the thread.
  thread_ = std::thread([&svr] { svr.listen_after_bind(); });
  while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::vector<std::string> entries;
  for (const auto& host : options_.hosts) entries.push_back(host + ":443:127.0.0.1:" + std::to_string(port_));
  // Registration comes last, so the override does not name this port before the server is running.
  std::lock_guard lock(registry_mutex);
  registry[this] = std::move(entries);
  registered_ = true;
  publish_registry();
}

HttpsFake::~HttpsFake() { stop(); }

std::string HttpsFake::certificate_pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio || PEM_write_bio_X509(bio, server_->certificate.cert.get()) != 1) {
    BIO_free(bio);
    throw std::runtime_error("HttpsFake: certificate could not be written");
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // The memory belongs to the BIO, so it is copied before the BIO is freed.
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

void HttpsFake::stop() {
  {
    // Unregistering comes first, so that transports reading the override from now on are no longer
    // sent here. The flag makes a second call, such as the destructor's after an explicit stop(),
    // leave the registry alone.
    std::lock_guard lock(registry_mutex);
    if (registered_) {
      registry.erase(this);
      registered_ = false;
      publish_registry();
    }
  }
  {
    // Set under the mutex so that a reply between checking the flag and going to sleep cannot miss
    // the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  if (thread_.joinable()) {
    server_->server.stop();
    thread_.join();
  }
}

void HttpsFake::on(const std::string& method, const std::string& host, const std::string& path, FakeHandler handler) {
  std::lock_guard lock(mutex_);
  routes_[route_key(method, host, path)] = std::move(handler);
}

void HttpsFake::on(const std::string& method, const std::string& host, const std::string& path, FakeReply reply) {
  on(method, host, path, [reply = std::move(reply)](const FakeRequest&) { return reply; });
}

std::vector<FakeRequest> HttpsFake::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// Counts requests that found no route or were cut as well, since handle() logs them before
// deciding. The host may be given in any case.
std::size_t HttpsFake::count(std::string_view method, std::string_view host, std::string_view path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(log_.begin(), log_.end(), [&](const FakeRequest& r) {
    return r.method == method && r.host == lower(host) && r.path == path;
  }));
}

void HttpsFake::clear_requests() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

// True when the full delay passed, false when the fake is stopping, at once if it already was. The
// mutex is released during the wait, so other requests go on being served.
bool HttpsFake::wait_or_stopped(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return !stopping_cv_.wait_for(lock, delay, [this] { return stopping_; });
}

// The library takes multipart forms apart instead of handing over the body; they are put back
// together part by part in the order sent, with each part's name, file name and type.
std::string HttpsFake::posted_body(const httplib::Request& q, const httplib::ContentReader& read) {
  std::string body;
  if (!q.is_multipart_form_data()) {
    read([&](const char* data, size_t size) {
      body.append(data, size);
      return true;
    });
    return body;
  }
  std::vector<httplib::MultipartFormData> parts;
  // The first callback opens a part and the second receives its content, possibly in several
  // pieces, which is why they are appended to the latest part.
  read([&](const httplib::MultipartFormData& part) {
        parts.push_back(part);
        return true;
      },
      [&](const char* data, size_t size) {
        parts.back().content.append(data, size);
        return true;
      });
  const std::string type = q.get_header_value("Content-Type");
  // The 9 skips "boundary=" itself: "multipart/form-data; boundary=abc" gives the delimiter
  // "--abc", and the closing line becomes "--abc--".
  const std::string boundary = "--" + type.substr(type.find("boundary=") + 9);
  for (const auto& part : parts) {
    body += boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
    if (!part.filename.empty()) body += "; filename=\"" + part.filename + "\"";
    body += "\r\n";
    if (!part.content_type.empty()) body += "Content-Type: " + part.content_type + "\r\n";
    body += "\r\n" + part.content + "\r\n";
  }
  return body + boundary + "--\r\n";
}

void HttpsFake::set_unreachable(const std::string& host, bool unreachable) {
  std::lock_guard lock(mutex_);
  if (unreachable)
    unreachable_.insert(lower(host));
  else
    unreachable_.erase(lower(host));
}

void HttpsFake::handle(const httplib::Request& q, httplib::Response& r, const std::string& received) {
  FakeRequest request;
  request.method = q.method;
  std::string host = q.get_header_value("Host");
  // Drops the port, so "login.live.com:443" becomes "login.live.com". A bracketed IPv6 host
  // contains colons of its own and is left whole.
  if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos) host.resize(colon);
  request.host = lower(host);
  // The raw target is split rather than the library's decoded path, so percent escapes reach
  // routes and the log as sent.
  auto mark = q.target.find('?');
  request.path = q.target.substr(0, mark);
  if (mark != std::string::npos) request.query = q.target.substr(mark + 1);
  for (const auto& [key, value] : q.headers) request.headers.emplace_back(key, value);
  request.params.insert(q.params.begin(), q.params.end());
  request.body = received;
  request.remote_port = q.remote_port;

  FakeHandler handler;
  {
    std::lock_guard lock(mutex_);
    log_.push_back(request);
    // Checked after logging, so a test can still see attempts against a host that is down. The 503
    // only completes the library's response; the connection is already shut down.
    if (unreachable_.contains(request.host)) {
      cut_connection(port_, q.remote_port);
      r.status = 503;
      return;
    }
    auto it = routes_.find(route_key(request.method, request.host, request.path));
    // The handler is copied and run after the lock is released, so it may call on() or requests()
    // on this same fake without deadlock, and a slow one does not hold up other requests.
    if (it != routes_.end()) handler = it->second;
  }
  FakeReply reply = handler ? handler(request) : FakeReply::text("no route", 404);
  if (reply.delay.count() > 0 && !wait_or_stopped(reply.delay)) {
    r.status = 503;
    return;
  }

  r.status = reply.status;
  for (const auto& [key, value] : reply.headers) r.set_header(key, value);
  // Content providers run after this function has returned, so the lambdas below share ownership
  // of the body.
  auto body = reply.shared_body ? reply.shared_body : std::make_shared<const std::string>(std::move(reply.body));
  // The order of these branches decides which setting wins: a gap takes precedence over chunked,
  // and chunked over a declared length.
  if (reply.gap.count() > 0) {
    r.set_content_provider(reply.declared_length.value_or(body->size()), reply.content_type,
                           [this, body, gap = reply.gap](size_t offset, size_t, httplib::DataSink& sink) {
                             constexpr size_t kPiece = 64;
                             // No pause comes before the first piece: 150 bytes go out as 64, 64
                             // and 22 with two pauses. Returning false breaks the connection off,
                             // either on stopping or when the declared length exceeds the body.
                             if (offset >= body->size() || (offset > 0 && !wait_or_stopped(gap))) return false;
                             return sink.write(body->data() + offset, std::min(kPiece, body->size() - offset));
                           });
  } else if (reply.chunked) {
    r.set_chunked_content_provider(reply.content_type, [body](size_t offset, httplib::DataSink& sink) {
      constexpr size_t kPiece = 16 * 1024;
      if (offset < body->size()) {
        return sink.write(body->data() + offset, std::min(kPiece, body->size() - offset));
      }
      // Reached once the offset equals the body size, or on the first call for an empty body;
      // done() sends the final chunk that ends the response.
      sink.done();
      return true;
    });
  } else if (reply.declared_length) {
    r.set_content_provider(*reply.declared_length, reply.content_type, [body](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset >= body->size()) return false;  // announced more than there is: break off
      return sink.write(body->data() + offset, body->size() - offset);
    });
  } else if (reply.shared_body) {
    r.set_content_provider(body->size(), reply.content_type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
      return sink.write(body->data() + offset, std::min(length, body->size() - offset));
    });
  } else {
    r.set_content(*body, reply.content_type);
  }
}

}  // namespace velmora::test
