/*
 * Builds a private PostgreSQL cluster for tests and drives it through libpq. `start` copies a
 * cached data directory, writes the socket rules, launches the server and creates the ordinary
 * login; the order matters, because the rules are read at server start and the login needs a
 * running server. `launch` and `stop` can then alternate on the same data, each launch choosing a
 * new `port_`. The SQL helpers go through `admin`, which keeps one superuser session per database
 * in `admin_`; `stop` drops those sessions, so they are reopened with the current port.
 */
#include "pg_cluster.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/random.h"

namespace tollivan::testing_support {

namespace fs = std::filesystem;

namespace {

// Bump when the template's initdb options change, so that an old template is not reused.
constexpr const char* kTemplateVersion = "v1";

bool runningAsRoot() {
  return ::geteuid() == 0;
}

// The newest server of the machine's PostgreSQL packages.
std::string findBindir() {
  std::string best;
  // Folder names are compared as numbers, so "16" beats "9", which a text comparison would get
  // wrong. A name without leading digits counts as 0 and is chosen only if no numbered one
  // qualifies.
  int bestMajor = -1;
  // With an error code, a missing directory gives an empty loop instead of an exception, and the
  // clearer error below is thrown.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const fs::path bin = entry.path() / "bin";
    if (!fs::exists(bin / "postgres") || !fs::exists(bin / "initdb")) continue;
    const int major = std::atoi(entry.path().filename().c_str());
    if (major > bestMajor) {
      bestMajor = major;
      best = bin.string();
    }
  }
  if (best.empty()) throw std::runtime_error("no PostgreSQL server under /usr/lib/postgresql");
  return best;
}

// Programs that create or run the cluster go through setpriv as root: initdb refuses root,
// and the server must die with this process even if it crashes.
platform::ProcessSpec asClusterOwner(const std::string& program, std::vector<std::string> args,
                                     const fs::path& workingDir, bool dieWithParent) {
  platform::ProcessSpec command;
  command.workingDir = workingDir.string();
  if (!runningAsRoot()) {
    command.program = program;
    command.args = std::move(args);
    return command;
  }
  // setpriv replaces itself with the program it is given, so the pid of the started process is the
  // server's own, which `launch` watches and `stop` signals.
  command.program = "setpriv";
  command.args = {"--reuid=postgres", "--regid=postgres", "--init-groups"};
  if (dieWithParent) {
    command.args.push_back("--pdeathsig");
    command.args.push_back("KILL");
  }
  command.args.push_back(program);
  command.args.insert(command.args.end(), args.begin(), args.end());
  return command;
}

void runOrThrow(platform::ProcessSpec command) {
  std::string output;
  if (Status s = platform::runAndCollect(command, output); !s) {
    throw std::runtime_error(command.program + " failed: " + s.error().text() + "\n" + output);
  }
}

// Needed because mkdtemp makes directories with mode 0700: without the change of owner, the
// postgres user could not enter one that root created. For other users the files already have the
// right owner.
void giveToClusterOwner(const fs::path& path) {
  if (!runningAsRoot()) return;
  const passwd* pw = ::getpwnam("postgres");
  if (pw == nullptr) throw std::runtime_error("no postgres user on this machine");
  if (::chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
    throw std::runtime_error("chown " + path.string() + " failed");
  }
}

// mkdtemp replaces the six X's inside `pattern` itself, so the string returned is the name of the
// directory created. Only its owner can enter it, which also limits who reaches the superuser's
// passwordless socket.
fs::path makeTempDir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// An initialised data directory, made once per machine, user and server version and then
// copied for each cluster: copying takes a tenth of the time initdb does.
fs::path templateDataDir(const std::string& bindir) {
  // The version is the folder above bin: "/usr/lib/postgresql/16/bin" gives "16".
  const std::string major = fs::path(bindir).parent_path().filename().string();
  const fs::path target =
      fs::temp_directory_path() / ("tollivan-pg-template-" + major + "-" +
                                   std::to_string(::geteuid()) + "-" + kTemplateVersion);
  if (fs::exists(target / "PG_VERSION")) return target;
  const fs::path work = makeTempDir("tollivan-pg-init-");
  giveToClusterOwner(work);
  runOrThrow(asClusterOwner(bindir + "/initdb",
                            {"-D", (work / "data").string(), "-U", "postgres", "--auth-local=trust",
                             "--auth-host=scram-sha-256", "-E", "UTF8", "--locale=C.UTF-8",
                             "--lc-messages=C", "--no-sync", "--no-instructions"},
                            work, false));
  // Whoever renames first wins; a loser's copy is simply dropped.
  std::error_code ec;
  // The template appears under its final name only when complete, so a concurrent test process
  // never copies half of one. Renaming onto a filled directory fails; that error is ignored, since
  // the check for PG_VERSION below decides whether a usable template exists, whoever made it.
  fs::rename(work / "data", target, ec);
  fs::remove_all(work, ec);
  if (!fs::exists(target / "PG_VERSION")) throw std::runtime_error("no template cluster");
  return target;
}

// Tries a bind on loopback and releases it at once, so the answer holds only for that moment;
// `launch` copes with a port lost afterwards by trying another. Failure to create a socket counts
// as not free.
bool portIsFree(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return free;
}

// False also for a zombie, a process that has ended but has not been waited for; otherwise
// `launch` would poll a dead server until its deadline.
bool alive(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state letter follows the program name, which may itself hold spaces or parentheses, hence
  // the search from the right. In "123 (postgres) S 1" the last ')' is at 13 and the state at 15.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

struct PgResultCloser {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResultPtr = std::unique_ptr<PGresult, PgResultCloser>;

}  // namespace

std::unique_ptr<PgCluster> PgCluster::start() {
  // Owned from the first step, so that an exception further down runs the destructor, which stops
  // the server and removes the directory.
  std::unique_ptr<PgCluster> cluster(new PgCluster());
  cluster->bindir_ = findBindir();
  const fs::path tmpl = templateDataDir(cluster->bindir_);
  cluster->dir_ = makeTempDir("tollivan-pg-");
  giveToClusterOwner(cluster->dir_);
  platform::ProcessSpec copy;
  copy.program = "cp";
  // `-a` keeps owner and modes: the server refuses a data directory that belongs to another user
  // or is open to others. The copy therefore runs without setpriv.
  copy.args = {"-a", tmpl.string(), (cluster->dir_ / "data").string()};
  runOrThrow(copy);
  // As on an installed PC, the ordinary login gives its password on the socket as well.
  cluster->setSocketRules(kPasswordOnSocket);
  cluster->launch();

  cluster->appUser_ = "narveli \"app\" o'user";
  auto suffix = randHex(8);
  if (!suffix) throw std::runtime_error(suffix.error().text());
  cluster->appPassword_ = "pa's \"w\\rd=" + *suffix;
  // The role gets a SCRAM verifier computed here, so the password itself never reaches the
  // server's statement text (or its log).
  PGconn* conn = cluster->admin("postgres");
  char* verifier = PQencryptPasswordConn(conn, cluster->appPassword_.c_str(),
                                         cluster->appUser_.c_str(), "scram-sha-256");
  if (verifier == nullptr) throw std::runtime_error("PQencryptPasswordConn failed");
  char* literal = PQescapeLiteral(conn, verifier, std::strlen(verifier));
  PQfreemem(verifier);
  // PQescapeLiteral returns the verifier with its surrounding quotes, so none are added here.
  const std::string create =
      "CREATE ROLE " + quoteIdent(cluster->appUser_) + " LOGIN PASSWORD " + literal;
  PQfreemem(literal);
  cluster->exec("postgres", create);
  return cluster;
}

void PgCluster::launch() {
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> ports(20000, 59999);
  std::string why;
  // A port found busy uses up an attempt too.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int port = ports(rng);
    if (port == 5432 || !portIsFree(port)) continue;
    platform::ProcessSpec command =
        asClusterOwner(bindir_ + "/postgres", {"-D", (dir_ / "data").string(),
                                               "-p", std::to_string(port),
                                               "-c", "listen_addresses=127.0.0.1",
                                               "-c", "unix_socket_directories=" + dir_.string(),
                                               "-c", "fsync=off",
                                               "-c", "synchronous_commit=off",
                                               "-c", "full_page_writes=off",
                                               "-c", "TimeZone=Asia/Seoul",
                                               "-c", "max_connections=40",
                                               "-c", "shared_buffers=32MB",
                                               "-c", "logging_collector=on",
                                               "-c", "log_filename=postgres.log"},
                       dir_, true);
    // The logging collector writes the server's messages to data/log/postgres.log, which the
    // failure path below reads.
    command.output = platform::OutputMode::Discard;
    auto server = platform::Process::start(command);
    if (!server) throw std::runtime_error("start postgres: " + server.error().text());
    const std::string portText = std::to_string(port);
    const char* keys[] = {"host", "port", "dbname", "user", "connect_timeout", nullptr};
    const char* values[] = {"127.0.0.1", portText.c_str(), "postgres", "postgres", "2", nullptr};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until && alive((*server)->pid())) {
      // A ping needs no valid login; it reports OK once the server accepts connections, not merely
      // when the port is open.
      if (PQpingParams(keys, values, 0) == PQPING_OK) {
        port_ = port;
        // Set only for a server that answered, so after a failed launch `stop` finds nothing to
        // end.
        server_ = std::move(*server);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    (*server)->killTree();
    (void)(*server)->wait();
    // Most likely another program took the port in the meantime: try another one.
    std::ifstream log(dir_ / "data" / "log" / "postgres.log");
    std::stringstream text;
    text << log.rdbuf();
    why = text.str();
  }
  throw std::runtime_error("the test PostgreSQL server did not start:\n" + why);
}

void PgCluster::stop() {
  // Sessions are closed even when no server runs, and a second call is harmless.
  admin_.clear();
  if (!server_) return;
  // A fast shutdown, so that the server removes its shared memory; forced after a while.
  ::kill(server_->pid(), SIGINT);
  std::atomic<bool> ended{false};
  std::thread guard([&] {
    // Up to 300 waits of 100 ms, about 30 seconds, before the forced end. The thread uses
    // `server_`, so it must be joined before the reset below.
    for (int i = 0; i < 300 && !ended; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!ended) server_->killTree();
  });
  (void)server_->wait();
  ended = true;
  guard.join();
  server_.reset();
}

PgCluster::~PgCluster() {
  stop();
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::string PgCluster::owner() const {
  if (runningAsRoot()) return "postgres";
  const passwd* pw = ::getpwuid(::geteuid());
  if (pw == nullptr) throw std::runtime_error("this process's user has no name");
  return pw->pw_name;
}

void PgCluster::setSocketRules(const std::string& localRules) {
  // Written in place, so that the file keeps its owner.
  std::ofstream hba(dir_ / "data" / "pg_hba.conf", std::ios::trunc);
  // The first matching line wins, so the superuser's rule must precede `localRules`, and those
  // must precede the peer default. `localRules` has to end with its own newline, or the peer line
  // would run into it.
  hba << "local all postgres trust\n"
      << localRules << "local all all peer\n"
      << "host all all 127.0.0.1/32 scram-sha-256\n"
      << "host all all ::1/128 scram-sha-256\n";
  if (!hba.flush()) throw std::runtime_error("cannot write pg_hba.conf");
}

// Holds the port of the moment: settings taken before `halt` and `resume` do not reach the
// restarted server.
DbSettings PgCluster::appSettings(const std::string& dbname) const {
  DbSettings s;
  s.host = "127.0.0.1";
  s.port = std::to_string(port_);
  s.user = appUser_;
  s.password = appPassword_;
  s.dbname = dbname;
  s.sslmode = "disable";
  return s;
}

// Doubles each double quote and wraps the result, so a"b becomes "a""b". Single quotes and
// backslashes need no change in an identifier.
std::string PgCluster::quoteIdent(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

void PgCluster::createDatabase(const std::string& dbname) {
  exec("postgres", "CREATE DATABASE " + quoteIdent(dbname));
}

void PgCluster::dropDatabase(const std::string& dbname) {
  // Closes this object's own session first; FORCE then ends those of other clients, which would
  // otherwise block the drop.
  admin_.erase(dbname);
  exec("postgres", "DROP DATABASE IF EXISTS " + quoteIdent(dbname) + " WITH (FORCE)");
}

// Covers the tables that exist at the time of the call; tables created later need another one.
void PgCluster::grantAll(const std::string& dbname) {
  exec(dbname, "GRANT ALL ON ALL TABLES IN SCHEMA public TO " + quoteIdent(appUser_));
}

PGconn* PgCluster::admin(const std::string& dbname) {
  // Creates an empty entry for a new name, so a failed login must erase it again. The reason is
  // copied before that, as erasing frees the connection holding the message.
  auto& slot = admin_[dbname];
  if (!slot) {
    const std::string portText = std::to_string(port_);
    const char* keys[] = {"host", "port", "user", "dbname", "client_encoding", nullptr};
    // A host that begins with a slash makes libpq use the Unix socket in that directory, where the
    // superuser needs no password.
    const char* values[] = {dir_.c_str(),   portText.c_str(), "postgres",
                            dbname.c_str(), "UTF8",           nullptr};
    slot.reset(PQconnectdbParams(keys, values, 0), PQfinish);
    if (PQstatus(slot.get()) != CONNECTION_OK) {
      const std::string why = PQerrorMessage(slot.get());
      admin_.erase(dbname);
      throw std::runtime_error("superuser login failed: " + why);
    }
  }
  return slot.get();
}

void PgCluster::exec(const std::string& dbname, const std::string& sql) {
  // PQexec runs several statements as one transaction unless the text controls transactions
  // itself, so a failure undoes the earlier ones. A null result reads as a fatal error and takes
  // the throwing path.
  PgResultPtr res(PQexec(admin(dbname), sql.c_str()));
  const auto status = PQresultStatus(res.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    throw std::runtime_error("SQL failed: " + std::string(PQresultErrorMessage(res.get())));
  }
}

std::string PgCluster::scalar(const std::string& dbname, const std::string& sql) {
  PgResultPtr res(PQexec(admin(dbname), sql.c_str()));
  if (PQresultStatus(res.get()) != PGRES_TUPLES_OK) {
    throw std::runtime_error("SQL failed: " + std::string(PQresultErrorMessage(res.get())));
  }
  if (PQntuples(res.get()) == 0) return "";
  if (PQgetisnull(res.get(), 0, 0)) return "NULL";
  // The value points into the result, so it is copied into the returned string before `res` is
  // cleared.
  return PQgetvalue(res.get(), 0, 0);
}

}  // namespace tollivan::testing_support
