// web_users: the people who may read the site's web page when it listens beyond the machine
// itself (tavocli serve). One file, one line per user: "NAME:pbkdf2-sha256$ITERATIONS$SALT$HASH"
// (salt and hash in hexadecimal): a slow, salted hash, so that a stolen file gives no password
// away cheaply. The file is written whole to a temporary beside it and renamed, mode 0600.
// Threads: no shared state; any thread.
#ifndef HOST_WEB_USERS_H
#define HOST_WEB_USERS_H

#include <string>
#include <string_view>
#include <vector>

namespace host {

struct WebUser {
    std::string name;
    std::string hash;  // "pbkdf2-sha256$ITERATIONS$SALT$HASH"
};

constexpr size_t kPasswordMin = 8;
constexpr size_t kPasswordMax = 1024;
constexpr int kPasswordIterations = 600000;  // PBKDF2-HMAC-SHA256 as recommended for 2023 on

// 1 to 64 letters, digits, '.', '_' or '-'.
bool valid_user_name(std::string_view name);

// A new salted hash of password.
std::string hash_password(std::string_view password, int iterations = kPasswordIterations);
// True when password gives hash; a malformed hash is false.
bool check_password(std::string_view hash, std::string_view password);

// The users of path; a missing file is no user. False with error set for an unreadable or
// malformed file (the line is named).
bool read_users(const std::string &path, std::vector<WebUser> &users, std::string &error);

// Adds name with password to path, or gives an existing name the new password. False with error.
bool add_user(const std::string &path, const std::string &name, std::string_view password, std::string &error);

// The user of name in users; false (after the same work, so that the time tells nothing) when
// there is none or the password is not the user's.
bool login_ok(const std::vector<WebUser> &users, std::string_view name, std::string_view password);

}  // namespace host

#endif
