// A real PostgreSQL server for tests and benchmarks: initdb and pg_ctl in a temporary folder, on
// a free loopback port, with trust authentication for the user "tavo". Run as root, the server
// runs as the unprivileged user nobody (it refuses root) in a folder that user owns.
//
//   PgCluster pg;
//   if (!pg.start()) GTEST_SKIP() << pg.error();   // no server package: skipped, with the reason
//   host::open_store(pg.url(), "", error);
#ifndef TAVO_TESTS_PG_CLUSTER_H
#define TAVO_TESTS_PG_CLUSTER_H

#include "loopback_port.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

class PgCluster {
public:
    PgCluster() = default;
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;
    ~PgCluster() { stop(); }

    bool start()
    {
        if (!find_bin())
            return fail(
                "PostgreSQL server not installed (/usr/lib/postgresql/*/bin/initdb); ./tavo deps installs it");
        char tmpl[] = "/tmp/tavo-pg-XXXXXX";
        if (!::mkdtemp(tmpl)) return fail("no temporary folder");
        dir_ = tmpl;
        std::filesystem::permissions(dir_, std::filesystem::perms::all);
        if (::geteuid() == 0) {
            const passwd *pw = ::getpwnam("nobody");
            if (!pw || ::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0)
                return fail("cannot hand the folder to nobody");
            as_ = "runuser -u nobody -- ";
        }
        port_ = free_port();
        const std::string data = dir_ + "/data";
        if (!sh(bin_ + "/initdb -D " + data + " -U tavo --auth=trust --no-sync -E UTF8 > " + dir_ +
                "/initdb.log 2>&1"))
            return fail("initdb failed, see " + dir_ + "/initdb.log");
        opts_ = "-p " + std::to_string(port_) + " -k " + dir_ + " -c listen_addresses=127.0.0.1 -c fsync=off";
        if (!sh(bin_ + "/pg_ctl -D " + data + " -l " + dir_ + "/server.log -w -t 60 -o '" + opts_ +
                "' start > /dev/null 2>&1"))
            return fail("the server did not start, see " + dir_ + "/server.log");
        running_ = true;
        return true;
    }

    // Stops the server at once (its clients lose their connections) and starts it again.
    bool restart() { return pause() && resume(); }

    // Stops the server at once and keeps its data, until resume() starts it again.
    bool pause() { return sh(bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop > /dev/null 2>&1"); }
    bool resume()
    {
        return sh(bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -t 60 -o '" + opts_ +
                  "' start > /dev/null 2>&1");
    }

    void stop()
    {
        if (running_) sh(bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop > /dev/null 2>&1");
        running_ = false;
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
            dir_.clear();
        }
    }

    std::string url(const std::string &db = "postgres") const
    {
        return "postgresql://tavo@127.0.0.1:" + std::to_string(port_) + "/" + db;
    }
    int port() const { return port_; }
    // Runs one SQL command as the server's user tavo (through psql); true when it succeeded.
    bool psql(const std::string &db, const std::string &sql) const
    {
        const std::string cmd = "psql -q -X -h 127.0.0.1 -p " + std::to_string(port_) + " -U tavo -d " + db +
                                " -c \"" + sql + "\" > /dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    }
    const std::string &error() const { return error_; }

private:
    bool find_bin()
    {
        glob_t g{};
        if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0 && g.gl_pathc > 0)
            bin_ = std::filesystem::path(g.gl_pathv[g.gl_pathc - 1]).parent_path().string();
        ::globfree(&g);
        return !bin_.empty();
    }

    bool sh(const std::string &cmd) const
    {
        // The server's user must be able to stand in the working folder.
        const std::string line = "cd " + dir_ + " && " + as_ + cmd;
        return std::system(line.c_str()) == 0;
    }

    static int free_port() { return loopback::free_port(); }

    bool fail(const std::string &why)
    {
        error_ = why;
        return false;
    }

    std::string bin_, dir_, as_, error_, opts_;
    int port_ = 0;
    bool running_ = false;
};

#endif
