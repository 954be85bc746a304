// Starting and stopping the scratch cluster with fork/exec: as root the child drops to the
// unprivileged user before it runs initdb or postgres.
#include "tests/cli/postgres_server.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glob.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tarpan::cli::test {

namespace {

namespace fs = std::filesystem;

// The newest installed server's programs (/usr/lib/postgresql/N/bin on Debian).
std::string ServerBin() {
  glob_t found{};
  std::string bin;
  if (glob("/usr/lib/postgresql/*/bin/postgres", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
    bin = fs::path(found.gl_pathv[found.gl_pathc - 1]).parent_path().string();
  globfree(&found);
  return bin;
}

// The user that runs the server: ourselves, or an unprivileged user when we are root.
const passwd* ServerUser() {
  if (geteuid() != 0) return nullptr;
  if (const passwd* p = getpwnam("postgres")) return p;
  return getpwnam("nobody");
}

// Forks and runs `args` as the server user; the child gets `deathSignal` when we die.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log, int deathSignal) {
  const passwd* user = ServerUser();
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (user && (setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0)) _exit(126);
  if (deathSignal) prctl(PR_SET_PDEATHSIG, deathSignal);
  FILE* out = std::fopen(log.c_str(), "a");
  if (out) {
    dup2(fileno(out), 1);
    dup2(fileno(out), 2);
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

std::string ReadLog(const std::string& log) {
  std::ifstream in(log);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

PostgresServer& PostgresServer::Shared() {
  static PostgresServer server;
  return server;
}

PostgresServer::PostgresServer() { Start(); }

void PostgresServer::Start() {
  std::string bin = ServerBin();
  if (bin.empty()) {
    failure_ = "no PostgreSQL server installed (scripts/install-deps installs postgresql)";
    return;
  }
  char pattern[] = "/tmp/tarpan-pg-XXXXXX";
  if (!mkdtemp(pattern)) {
    failure_ = "cannot make a temporary folder";
    return;
  }
  folder_ = pattern;
  if (const passwd* user = ServerUser(); user && chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
    failure_ = "cannot hand " + folder_ + " to the server's user";
    return;
  }
  std::string data = folder_ + "/data", log = folder_ + "/server.log";
  pid_t init = Spawn({bin + "/initdb", "-D", data, "-U", "tarpan_admin", "-A", "trust", "-E", "UTF8",
                      "--locale=C", "--no-sync", "--no-instructions"},
                     log, 0);
  int status = 0;
  waitpid(init, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    failure_ = "initdb failed:\n" + ReadLog(log);
    return;
  }
  std::ofstream(data + "/pg_hba.conf") << "local all reader scram-sha-256\nlocal all all trust\n";
  pid_ = Spawn({bin + "/postgres", "-D", data, "-k", folder_, "-p", std::to_string(kPort), "-c",
                "listen_addresses=", "-c", "fsync=off", "-c", "max_connections=20"},
               log, SIGQUIT);
  std::string ping =
      "host=" + folder_ + " port=" + std::to_string(kPort) + " dbname=postgres user=tarpan_admin";
  for (int i = 0; i < 300 && PQping(ping.c_str()) != PQPING_OK; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      failure_ = "the server stopped:\n" + ReadLog(log);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (PQping(ping.c_str()) != PQPING_OK) {
    failure_ = "the server does not answer:\n" + ReadLog(log);
    return;
  }
  try {
    Execute("CREATE ROLE reader LOGIN PASSWORD 'reader-secret'");
  } catch (const std::runtime_error& e) {
    failure_ = e.what();
  }
}

PostgresServer::~PostgresServer() {
  if (pid_ > 0) {
    kill(pid_, SIGINT);  // fast shutdown: ends the sessions, then stops
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  if (!folder_.empty() && !getenv("TARPAN_KEEP_TEMP")) fs::remove_all(folder_, ec);
}

std::string PostgresServer::Connection(const std::string& user) const {
  return "postgresql:host=" + folder_ + " port=" + std::to_string(kPort) + " dbname=postgres user=" + user;
}

void PostgresServer::Execute(const std::string& sql) const {
  std::string info = Connection().substr(std::string("postgresql:").size());
  PGconn* c = PQconnectdb(info.c_str());
  std::string error;
  if (PQstatus(c) != CONNECTION_OK) {
    error = PQerrorMessage(c);
  } else {
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);  // "does not exist, skipping"
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
      error = PQerrorMessage(c);
    PQclear(r);
  }
  PQfinish(c);
  if (!error.empty()) throw std::runtime_error(error);
}

}  // namespace tarpan::cli::test
