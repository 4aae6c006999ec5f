#pragma once
// What the updater's tests serve and sign with: a loopback HTTPS server of our own (OpenSSL,
// 127.0.0.1 only) whose certificates come from a throwaway authority made with the openssl
// tool, and a throwaway minisign key pair made with libsodium, in minisign's file formats.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace update_fixture {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

inline std::string gzip(const std::string& bytes) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A minisign key pair: the settings' Base64 public key text and a signer of whole files.
struct SigningKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  unsigned char id[8];

  SigningKey() {
    if (sodium_init() < 0) throw std::runtime_error("sodium");
    crypto_sign_keypair(pk, sk);
    randombytes_buf(id, sizeof id);
  }
  std::string id_hex() const {
    char hex[17];
    // minisign prints the id as a little-endian number
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02X", id[7 - i]);
    return hex;
  }
  std::string settings_text() const {
    const std::string raw = "Ed" + std::string(reinterpret_cast<const char*>(id), 8) +
                            std::string(reinterpret_cast<const char*>(pk), sizeof pk);
    return base64("untrusted comment: minisign public key " + id_hex() + "\n" + base64(raw) + "\n");
  }
  // The manifest's "signature": Base64 of the four-line file; the prehashed ("ED") form.
  std::string sign(const std::string& file, const std::string& trusted, const std::string& trusted_shown = "") const {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(file.data()), file.size(), nullptr,
                       0);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
    std::string signed_comment(reinterpret_cast<const char*>(sig), sizeof sig);
    signed_comment += trusted;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signed_comment.data()),
                         signed_comment.size(), sk);
    const std::string line = "ED" + std::string(reinterpret_cast<const char*>(id), 8) +
                             std::string(reinterpret_cast<const char*>(sig), sizeof sig);
    return base64("untrusted comment: signature from minisign secret key\n" + base64(line) + "\n" +
                  "trusted comment: " + (trusted_shown.empty() ? trusted : trusted_shown) + "\n" +
                  base64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n");
  }
  // A release as the README's steps sign it: the trusted comment names its version and file.
  std::string sign_release(const std::string& package, const std::string& version, const std::string& file_name) const {
    return sign(package, "version:" + version + " file:" + file_name);
  }
};

// A certificate authority and one server certificate it signed, made by the openssl tool.
struct Authority {
  fs::path ca, cert, key;
};

inline void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

inline Authority make_authority(const fs::path& dir, const std::string& name, const std::string& host) {
  fs::create_directories(dir);
  const auto p = [&](const char* f) { return (dir / (name + f)).string(); };
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  run("openssl req -x509 " + ec + " -keyout " + p("-ca.key") + " -out " + p("-ca.pem") + " -days 2 -subj '/CN=" + name +
      " test authority' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
  run("openssl req " + ec + " -keyout " + p("-server.key") + " -out " + p("-server.csr") + " -subj /CN=" + host);
  write_file(p("-ext.cnf"),
             "subjectAltName=DNS:" + host + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  run("openssl x509 -req -in " + p("-server.csr") + " -CA " + p("-ca.pem") + " -CAkey " + p("-ca.key") +
      " -CAcreateserial -days 2 -out " + p("-server.pem") + " -extfile " + p("-ext.cnf"));
  return {p("-ca.pem"), p("-server.pem"), p("-server.key")};
}

struct Route {
  int status = 200;
  std::string body;
  bool content_length = true;
  std::string location;
  // Sends this many bytes of the body, then nothing more until the server stops.
  size_t stall_after = std::string::npos;
  int piece_delay_ms = 0;
};

// HTTPS on 127.0.0.1, one thread per connection; `tls` false gives a listener that accepts and
// never answers.
class Server {
 public:
  Server(const Authority& certificate, bool tls = true) : tls_(tls) {
    // A client that gives up mid-answer must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    if (tls_) {
      ctx_ = SSL_CTX_new(TLS_server_method());
      if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, certificate.cert.c_str()) != 1 ||
          SSL_CTX_use_PrivateKey_file(ctx_, certificate.key.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("server certificate");
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("listen");
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  Server(const Server&) = delete;
  ~Server() {
    stop_ = true;
    acceptor_.join();
    for (auto& t : connections_) t.join();
    ::close(listener_);
    if (ctx_) SSL_CTX_free(ctx_);
  }

  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& host = "localhost") const {
    return "https://" + host + ":" + std::to_string(port_) + path;
  }
  void route(const std::string& path, Route r) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(r);
  }
  int requests() const { return requests_; }

  // A test that forks a child to run code (not only to exec) first holds the server still: no
  // connection is taken and every answer begun has ended with its thread, so no thread of ours is
  // inside the allocator or the TLS library at the fork, where the child would wait for its lock
  // forever. `resume` after the fork lets the child connect.
  void hold_still() {
    held_ = false;
    hold_ = true;
    while (!held_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<std::thread> ended;
    {
      std::lock_guard lock(connections_mutex_);
      ended.swap(connections_);
    }
    for (auto& t : ended) t.join();
  }
  void resume() { hold_ = false; }

 private:
  void accept_loop() {
    while (!stop_) {
      if (hold_) {
        held_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(connections_mutex_);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void wait_for_stop() {
    while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  void serve(int fd) {
    ++requests_;
    if (!tls_) {
      wait_for_stop();
      ::close(fd);
      return;
    }
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      const size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
      const std::string path = sp1 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
      Route r{404, "not found"};
      {
        std::lock_guard lock(mutex_);
        if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
      }
      std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
      if (r.content_length) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
      if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
      head += "\r\n";
      SSL_write(ssl, head.data(), static_cast<int>(head.size()));
      size_t sent = 0;
      while (sent < r.body.size() && !stop_) {
        if (sent >= r.stall_after) {
          wait_for_stop();
          break;
        }
        const size_t n = std::min<size_t>({16384, r.body.size() - sent, r.stall_after - sent});
        if (SSL_write(ssl, r.body.data() + sent, static_cast<int>(n)) <= 0) break;
        sent += n;
        if (r.piece_delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(r.piece_delay_ms));
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
  }

  bool tls_;
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread acceptor_;
  std::atomic<bool> hold_{false}, held_{false};
  std::mutex connections_mutex_;
  std::vector<std::thread> connections_;  // added to by the acceptor; joined when held still or after it ended
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
};

}  // namespace update_fixture
