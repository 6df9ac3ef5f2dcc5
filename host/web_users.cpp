// web_users: the users file of tavocli serve (see web_users.h).
#include <host/web_users.h>

#include <host/file_move.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstring>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// First field of each stored hash. parse_hash compares it exactly, so changing this text makes
// every line already in a users file unreadable.
constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
constexpr int kIterationsMax = 10000000;

std::string hex(const unsigned char *p, size_t n)
{
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kHex[p[i] >> 4];
        s += kHex[p[i] & 15];
    }
    return s;
}

// Accepts only whole pairs of hex digits, in either case: "4f" gives the byte 79. An odd length
// fails, and so does a pair that from_chars stops inside, such as "0x". On failure out may hold
// the bytes decoded so far.
bool unhex(std::string_view text, std::string &out)
{
    if (text.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        const auto r = std::from_chars(text.data() + i, text.data() + i + 2, v, 16);
        if (r.ec != std::errc() || r.ptr != text.data() + i + 2) return false;
        out += static_cast<char>(v);
    }
    return true;
}

// Returns the kHashBytes raw bytes of the key, or "" when libcrypto fails; a real key is never
// empty, so callers can test for that.
std::string derive(std::string_view password, const std::string &salt, int iterations)
{
    unsigned char key[kHashBytes];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), sizeof key, key) != 1)
        return "";
    return std::string(reinterpret_cast<const char *>(key), sizeof key);
}

struct Parsed {
    int iterations = 0;
    std::string salt, hash;
};

bool parse_hash(std::string_view text, Parsed &p)
{
    // A missing '$' passes npos along to c, so one test covers all three separators. In
    // "pbkdf2-sha256$600000$..." a is 13 and b is 20, so iter is the 6 characters from 14. A
    // fourth '$' falls into the hash field, where unhex refuses it.
    const size_t a = text.find('$');
    const size_t b = a == std::string_view::npos ? a : text.find('$', a + 1);
    const size_t c = b == std::string_view::npos ? b : text.find('$', b + 1);
    if (c == std::string_view::npos || text.substr(0, a) != kScheme) return false;
    const std::string_view iter = text.substr(a + 1, b - a - 1);
    const auto r = std::from_chars(iter.data(), iter.data() + iter.size(), p.iterations);
    // The whole field must be a number. The upper bound limits how much work one stored line can
    // demand of a login.
    return r.ec == std::errc() && r.ptr == iter.data() + iter.size() && p.iterations >= 1000 &&
           p.iterations <= kIterationsMax && unhex(text.substr(b + 1, c - b - 1), p.salt) && !p.salt.empty() &&
           unhex(text.substr(c + 1), p.hash) && p.hash.size() == kHashBytes;
}

// A fixed hash that a login of an unknown name is checked against.
const std::string &decoy_hash()
{
    // Built on the first call and kept; initialising a local static is thread-safe, so concurrent
    // logins share one hash.
    static const std::string h = hash_password("no such user", kPasswordIterations);
    return h;
}

}  // namespace

bool valid_user_name(std::string_view name)
{
    // The set leaves out ':', '#' and line breaks, so a name can neither shift the split at the
    // first colon nor turn its line into a comment. The unsigned char parameter matters: isalnum
    // is undefined for negative values.
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '_' || c == '-';
    });
}

// Each call draws a new salt, so the same password gives a different text every time. Returns ""
// when the random source or the derivation fails. An iteration count outside parse_hash's range
// gives a text that check_password rejects.
std::string hash_password(std::string_view password, int iterations)
{
    unsigned char salt[kSaltBytes];
    if (RAND_bytes(salt, sizeof salt) != 1) return "";
    const std::string s(reinterpret_cast<const char *>(salt), sizeof salt);
    const std::string key = derive(password, s, iterations);
    if (key.empty()) return "";
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + hex(salt, sizeof salt) + "$" +
           hex(reinterpret_cast<const unsigned char *>(key.data()), key.size());
}

bool check_password(std::string_view hash, std::string_view password)
{
    Parsed p;
    // The length test comes before the derivation, so an oversized password costs no hashing.
    if (password.size() > kPasswordMax || !parse_hash(hash, p)) return false;
    // Uses the count stored with the hash, so entries made with another kPasswordIterations still
    // verify.
    const std::string key = derive(password, p.salt, p.iterations);
    // The size test also rejects the empty key of a failed derivation; CRYPTO_memcmp takes the
    // same time wherever the bytes differ.
    return key.size() == p.hash.size() && CRYPTO_memcmp(key.data(), p.hash.data(), key.size()) == 0;
}

bool read_users(const std::string &path, std::vector<WebUser> &users, std::string &error)
{
    users.clear();
    std::ifstream in(path);
    if (!in) {
        // Success with an empty list lets add_user create the file for its first user.
        if (errno == ENOENT) return true;
        error = "cannot read the users file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        // Without this, a CRLF line would carry '\r' into the hash field and be refused.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t colon = line.find(':');
        Parsed p;
        // One bad line fails the whole read, though users keeps the entries before it. Repeated
        // names are accepted, and lookups take the first.
        if (colon == std::string::npos || !valid_user_name(line.substr(0, colon)) ||
            !parse_hash(std::string_view(line).substr(colon + 1), p) || users.size() >= 10000) {
            error = path + " line " + std::to_string(n) +
                    ": not NAME:pbkdf2-sha256$... (write users with tavocli serve --add-user NAME)";
            return false;
        }
        users.push_back({line.substr(0, colon), line.substr(colon + 1)});
    }
    return true;
}

bool add_user(const std::string &path, const std::string &name, std::string_view password, std::string &error)
{
    if (!valid_user_name(name)) {
        error = "a user name takes 1 to 64 letters, digits, '.', '_' or '-', not '" + name + "'";
        return false;
    }
    if (password.size() < kPasswordMin || password.size() > kPasswordMax) {
        error = "a password takes " + std::to_string(kPasswordMin) + " to " + std::to_string(kPasswordMax) +
                " characters";
        return false;
    }
    std::vector<WebUser> users;
    // Stopping here keeps an unreadable or malformed file from being replaced by a shorter list.
    if (!read_users(path, users, error)) return false;
    const std::string hash = hash_password(password);
    if (hash.empty()) {
        error = "the password could not be hashed (libcrypto)";
        return false;
    }
    const auto it = std::find_if(users.begin(), users.end(), [&](const WebUser &u) { return u.name == name; });
    if (it != users.end()) it->hash = hash;
    else users.push_back({name, hash});

    // The file is rebuilt from the parsed entries, so other comments and blank lines in the old
    // one are dropped.
    std::string text = "# users of tavocli serve: NAME:pbkdf2-sha256$ITERATIONS$SALT$HASH\n";
    for (const WebUser &u : users) text += u.name + ":" + u.hash + "\n";
    std::string temp;
    const int fd = create_temp_beside(path, temp);
    if (fd < 0) {
        error = "cannot write beside " + path + ": " + std::strerror(errno);
        return false;
    }
    // The mode is set while the file is still empty, before any hash is in it.
    bool ok = ::fchmod(fd, 0600) == 0;
    // write may take only part of the text, so done advances by what was accepted; an interrupted
    // call is repeated, and a return of 0 counts as failure.
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so that path is not switched to contents still
    // waiting to be written.
    ok = ok && ::fsync(fd) == 0;
    const int saved = errno;
    // close stands first so that the descriptor is released even after an earlier failure; the
    // rename runs only if everything before it succeeded, and until then the old file stays in
    // place.
    ok = ::close(fd) == 0 && ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        error = "cannot write " + path + ": " + std::strerror(errno ? errno : saved);
        ::unlink(temp.c_str());
    }
    return ok;
}

bool login_ok(const std::vector<WebUser> &users, std::string_view name, std::string_view password)
{
    const auto it = std::find_if(users.begin(), users.end(), [&](const WebUser &u) { return u.name == name; });
    if (it == users.end()) {
        // The result is dropped on purpose: the call is there for the time its derivation takes.
        check_password(decoy_hash(), password);
        return false;
    }
    return check_password(it->hash, password);
}

}  // namespace host
