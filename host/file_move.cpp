// file_move: rename when the file system allows it, else a synced copy under a temporary name.
#include <host/file_move.h>

#include <host/data_folder.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

FileStep failed(const char *step, const std::string &path, int error)
{
    return FileStep{false, error, std::string(step) + " '" + path + "'"};
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

bool write_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies the bytes of in into out; false with errno set.
bool copy_bytes(int in, int out)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!write_all(out, buffer.data(), static_cast<size_t>(n))) return false;
    }
}

// The name is taken only when free: rename with NOREPLACE, or a hard link where the file system
// lacks that flag.
int rename_no_replace(const std::string &from, const std::string &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    return errno;
}

void sync_folder(const std::string &file_path)
{
    const std::string folder = folder_of(file_path);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

int create_temp_beside(const std::string &path, std::string &temp)
{
    // open(O_EXCL, 0666) rather than mkstemp: the umask applies as to any new file, and changing
    // the umask to read it would race with other threads.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.part", static_cast<long>(::getpid()), counter.fetch_add(1));
        temp = path + suffix;
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

FileStep copy_file(const std::string &from, const std::string &to, bool replace)
{
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0) return failed("open", from, errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return failed("read", from, errno);
    if (!S_ISREG(st.st_mode)) return failed("open", from, EINVAL);
    if (!replace && ::access(to.c_str(), F_OK) == 0) return failed("create", to, EEXIST);

    std::string temp;
    Fd out(create_temp_beside(to, temp));
    if (out.get() < 0) return failed("create", to, errno);
    auto give_up = [&](const char *step) {
        const int e = errno;
        ::unlink(temp.c_str());
        return failed(step, e == ENOSPC ? to : temp, e);
    };
    if (!copy_bytes(in.get(), out.get())) return give_up("write");
    if (::fsync(out.get()) != 0) return give_up("write");
    if (::close(out.release()) != 0) return give_up("write");
    struct stat copied {};
    if (::stat(temp.c_str(), &copied) != 0 || copied.st_size != st.st_size) {
        errno = EIO;
        return give_up("write");
    }
    const int e = replace ? (::rename(temp.c_str(), to.c_str()) == 0 ? 0 : errno) : rename_no_replace(temp, to);
    if (e != 0) {
        errno = e;
        return give_up("rename");
    }
    sync_folder(to);
    return FileStep{};
}

FileStep move_file(const std::string &from, const std::string &to)
{
    const int e = rename_no_replace(from, to);
    if (e == 0) {
        sync_folder(to);
        return FileStep{};
    }
    // Another file system (EXDEV), or one without hard links (EPERM): copy, then remove.
    if (e != EXDEV && e != EPERM) return failed("rename", to, e);
    FileStep step = copy_file(from, to, false);
    // A source that cannot be removed is only a stale work file: the data are stored.
    if (step.ok) ::unlink(from.c_str());
    return step;
}

}  // namespace host
