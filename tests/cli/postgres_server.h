// A scratch PostgreSQL server for the tests: a new cluster (initdb) in a private temporary
// folder, listening only on a unix socket in that folder, run by an unprivileged user when the
// tests run as root (initdb and postgres refuse root: the user "postgres" that Debian's
// postgresql package makes, else "nobody").
//
// Invariants: one server per test process, started on first use and stopped (fast shutdown)
// and removed when the process ends; the server also gets SIGQUIT when the test process dies
// (parent-death signal), so no cluster outlives its tests. The superuser "tarpan_admin" logs
// in without a password; the role "reader" (password "reader-secret") needs its password
// (scram-sha-256).
//
// Example:
//   PostgresServer& pg = PostgresServer::Shared();
//   ASSERT_TRUE(pg.Running()) << pg.Failure();
//   pg.Execute("CREATE TABLE t (a int)");
//   std::string data = pg.Connection();   // "postgresql:host=/tmp/... port=5432 ..."
#pragma once

#include <string>

namespace tarpan::cli::test {

class PostgresServer {
 public:
  /// The server of this test process (started by the first call).
  static PostgresServer& Shared();

  bool Running() const { return failure_.empty(); }
  /// Why the server could not start.
  const std::string& Failure() const { return failure_; }

  /// The socket folder (PGHOST) and port (PGPORT).
  const std::string& Host() const { return folder_; }
  int Port() const { return kPort; }
  /// A DATA argument for tarpan: "postgresql:host=... port=... dbname=postgres user=USER".
  std::string Connection(const std::string& user = "tarpan_admin") const;

  /// Runs SQL as the superuser; throws std::runtime_error with the server's message.
  void Execute(const std::string& sql) const;

  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

 private:
  PostgresServer();
  void Start();

  static constexpr int kPort = 5432;
  std::string folder_;
  std::string failure_;
  int pid_ = -1;
};

}  // namespace tarpan::cli::test
