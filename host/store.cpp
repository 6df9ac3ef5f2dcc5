// store: choosing the backend from the --db URL, and the store's time texts.
#include <host/store.h>

#include <ctime>

namespace host {

// Picks the backend by URL prefix and formats instants as local time. A PostgreSQL URL is passed
// on whole, while "sqlite:" is stripped, so "sqlite:" alone falls back to default_file just like
// an empty url.
std::unique_ptr<Store> open_store(const std::string &url, const std::string &default_file, std::string &error,
                                  const std::string &client)
{
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
        return open_pg_store(url, error, client);
    std::string file = url.rfind("sqlite:", 0) == 0 ? url.substr(7) : url;
    if (file.empty()) file = default_file;
    if (file.empty()) {
        error = "no store named";
        return nullptr;
    }
    return open_sqlite_store(file, error);
}

std::string store_time(int64_t ts)
{
    const std::time_t t = static_cast<std::time_t>(ts);
    std::tm tm{};
    // Starts empty, so an instant that localtime_r can't convert gives "".
    char s[32] = "";
    if (localtime_r(&t, &tm)) std::strftime(s, sizeof s, "%Y-%m-%d %H:%M:%S", &tm);
    return s;
}

std::string store_now() { return store_time(static_cast<int64_t>(std::time(nullptr))); }

}  // namespace host
