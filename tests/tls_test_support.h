/*
 * Makes its certificates by running the openssl program three times, and runs a server object on a
 * background thread. TestAuthority writes everything into its own temporary directory: first the
 * authority, then a key and request for the server, then the certificate signed from them. A
 * server needs certFile() and keyFile(), and a client needs caFile() to accept it. The authority
 * must therefore outlive whatever still reads those files.
 */
#pragma once

// A real TLS server on loopback for the tests: a certificate authority made for the run, a
// certificate for this machine signed by it, and a server on a port of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "test_support.h"

namespace tollivan::testing_support {

// A failed ASSERT returns from this function only: the test is marked as failed, but the caller
// goes on to its next step.
inline void openssl(const std::vector<std::string>& args) {
  platform::ProcessSpec command;
  command.program = "openssl";
  command.args = args;
  command.output = platform::OutputMode::Merged;
  auto process = platform::Process::start(command);
  ASSERT_TRUE(process) << process.error().text();
  // Reading while openssl runs keeps a full pipe from blocking it, and gives the failure message
  // its text.
  testing_support::OutputCollector output((*process)->out());
  Status ended = (*process)->wait();
  ASSERT_TRUE(ended) << "openssl " << args.front() << ": " << output.text();
}

// A certificate authority of the run's own and a certificate for this machine signed by it.
struct TestAuthority {
  TempDir dir;
  std::string caFile() const { return (dir.path() / "ca.pem").string(); }
  std::string certFile() const { return (dir.path() / "server.pem").string(); }
  std::string keyFile() const { return (dir.path() / "server.key").string(); }

  TestAuthority() {
    const std::string config = (dir.path() / "openssl.cnf").string();
    // The temporary stream closes at the end of this statement, so the configuration is complete
    // on disk before openssl reads it. The [authority] and [server] sections take effect only
    // where a command names them with -extensions.
    std::ofstream(config, std::ios::binary) << "[req]\n"
                                               "distinguished_name = dn\n"
                                               "prompt = no\n"
                                               "[dn]\n"
                                               "CN = Tollivan test authority\n"
                                               "[authority]\n"
                                               "basicConstraints = critical,CA:TRUE\n"
                                               "keyUsage = critical,keyCertSign\n"
                                               "subjectKeyIdentifier = hash\n"
                                               "[server]\n"
                                               "basicConstraints = critical,CA:FALSE\n"
                                               "keyUsage = critical,digitalSignature\n"
                                               "extendedKeyUsage = serverAuth\n"
                                               "subjectAltName = DNS:localhost,IP:127.0.0.1\n"
                                               "authorityKeyIdentifier = keyid\n";
    const std::string key = (dir.path() / "ca.key").string();
    const std::string request = (dir.path() / "server.csr").string();
    // -nodes leaves the private key unencrypted, so openssl does not stop to ask for a passphrase.
    const std::vector<std::string> newKey = {"-newkey", "ec", "-pkeyopt",
                                             "ec_paramgen_curve:prime256v1", "-nodes"};
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
      head.insert(head.end(), tail.begin(), tail.end());
      return head;
    };
    // -x509 makes a self-signed certificate instead of a request; the last step signs with its
    // key.
    openssl(with({"req", "-x509", "-config", config, "-extensions", "authority", "-days", "2",
                  "-keyout", key, "-out", caFile()},
                 newKey));
    // -subj replaces the name from [dn], so the server's subject differs from that of its issuer.
    openssl(with({"req", "-new", "-config", config, "-subj", "/CN=localhost", "-keyout", keyFile(),
                  "-out", request},
                 newKey));
    // The extensions come from the configuration file here, because the request carries none. The
    // names in [server] let clients connect by localhost or by 127.0.0.1.
    openssl({"x509", "-req", "-in", request, "-CA", caFile(), "-CAkey", key, "-set_serial", "2",
             "-days", "2", "-extfile", config, "-extensions", "server", "-out", certFile()});
  }
};

// One server on 127.0.0.1 and a port of its own, until the object goes.
template <class Server>
class Serving {
 public:
  template <class... Args>
  explicit Serving(Args&&... args) : server_(std::forward<Args>(args)...) {}
  void start() {
    // Binding happens before the thread starts, so port() is valid as soon as start() returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Serving() {
    // Stopping comes first because the thread sits in listen_after_bind() until then. The thread
    // is not joinable when start() was never called.
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  Server& server() { return server_; }
  int port() const { return port_; }

 private:
  Server server_;
  // Stays 0 until start() has bound the server.
  int port_ = 0;
  std::thread thread_;
};

}  // namespace tollivan::testing_support
