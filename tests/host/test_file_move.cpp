// Storing a finished file: on one file system (rename), onto a small tmpfs mounted for the test
// (another file system: the copy path), and onto a tmpfs that fills up during the copy (the
// source stays, no temporary or cut target is left).
#include <host/file_move.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <sys/mount.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The standard fixes the output of mt19937, so the same size and seed give the same bytes on every
// run and a failed comparison can be repeated.
std::string bytes_of(size_t size, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    // The cast keeps the low eight bits of each number, so zero bytes occur too and a copy that
    // stopped at a NUL would show.
    for (char &c : s) c = static_cast<char>(gen());
    return s;
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// caller goes on. An existing file is cut to the new content.
void write_file(const fs::path &p, const std::string &bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string read_file(const fs::path &p)
{
    // A missing file reads as an empty string, so comparing with non-empty data also proves that
    // the file exists.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Counts direct children only, names with a leading dot included, so a hidden temporary would be
// counted as well.
size_t entries(const fs::path &dir) { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }

class FileMove : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side out of each other's folders.
        root = fs::temp_directory_path() / ("host_move_" + std::to_string(::getpid()));
        fs::create_directories(root / "work");
        fs::create_directories(root / "stick");
    }
    void TearDown() override
    {
        // Must come before remove_all, which cannot delete a folder that is still a mount point.
        // MNT_DETACH takes the mount away even while something in it is open.
        if (mounted) ::umount2((root / "stick").c_str(), MNT_DETACH);
        fs::remove_all(root);
    }
    // A tmpfs of size bytes at root/stick: another file system than root/work.
    bool mount_stick(const char *size)
    {
        const std::string options = std::string("size=") + size;
        // Without the right to mount, mounted stays false: the test skips itself and TearDown
        // leaves out the unmount.
        mounted = ::mount("tmpfs", (root / "stick").c_str(), "tmpfs", 0, options.c_str()) == 0;
        return mounted;
    }

    fs::path root;
    bool mounted = false;
};

TEST_F(FileMove, SameFileSystemRenamesAndNeverReplaces)
{
    const std::string data = bytes_of(5000, 1);
    write_file(root / "work/w.tmp", data);
    ASSERT_TRUE(host::move_file((root / "work/w.tmp").string(), (root / "stick/a.z2d").string()).ok);
    EXPECT_EQ(read_file(root / "stick/a.z2d"), data);
    EXPECT_FALSE(fs::exists(root / "work/w.tmp"));

    // The same source name is used again, now with the target taken, so only the existing target
    // can cause the refusal.
    write_file(root / "work/w.tmp", "newer");
    const host::FileStep again = host::move_file((root / "work/w.tmp").string(), (root / "stick/a.z2d").string());
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.error, EEXIST);
    EXPECT_EQ(read_file(root / "stick/a.z2d"), data) << "an earlier upload is never replaced";
    EXPECT_EQ(read_file(root / "work/w.tmp"), "newer") << "the work file keeps what could not be stored";
}

TEST_F(FileMove, AcrossFileSystemsCopiesSyncsAndRemovesTheSource)
{
    if (!mount_stick("1m")) GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN); skipped";
    const std::string data = bytes_of(300000, 2);
    write_file(root / "work/w.tmp", data);
    const host::FileStep step = host::move_file((root / "work/w.tmp").string(), (root / "stick/a.z2d").string());
    ASSERT_TRUE(step.ok) << step.what << ": " << step.error;
    EXPECT_EQ(read_file(root / "stick/a.z2d"), data);
    EXPECT_FALSE(fs::exists(root / "work/w.tmp"));
    EXPECT_EQ(entries(root / "stick"), 1u) << "no temporary left beside the stored file";

    write_file(root / "work/w.tmp", "second");
    // The copy path has to refuse a taken target as well, with the same EEXIST as a rename.
    EXPECT_EQ(host::move_file((root / "work/w.tmp").string(), (root / "stick/a.z2d").string()).error, EEXIST);
    EXPECT_EQ(read_file(root / "stick/a.z2d"), data);
    EXPECT_TRUE(fs::exists(root / "work/w.tmp"));
}

TEST_F(FileMove, ADiskFillingUpDuringTheCopyKeepsTheSourceAndLeavesNothing)
{
    // 64k is 65536 bytes and the file has 200000, so the space runs out partway through the data.
    if (!mount_stick("64k")) GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN); skipped";
    const std::string data = bytes_of(200000, 3);
    write_file(root / "work/w.tmp", data);
    const host::FileStep step = host::move_file((root / "work/w.tmp").string(), (root / "stick/a.z2d").string());
    EXPECT_FALSE(step.ok);
    EXPECT_EQ(step.error, ENOSPC);
    EXPECT_NE(step.what.find("a.z2d"), std::string::npos) << step.what;
    EXPECT_EQ(read_file(root / "work/w.tmp"), data) << "the work file is kept whole";
    EXPECT_EQ(entries(root / "stick"), 0u) << "neither a cut file nor its temporary is left";
}

TEST_F(FileMove, CopyRefusesWhatIsNotARegularFileAndReplacesOnlyWhenAsked)
{
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(::mkfifo((root / "work/fifo").c_str(), 0600), 0);
    // Replacing is allowed here and x does not exist yet, so both errors can only come from the
    // source.
    EXPECT_EQ(host::copy_file((root / "work/fifo").string(), (root / "stick/x").string(), true).error, EINVAL);
    EXPECT_EQ(host::copy_file((root / "work/none").string(), (root / "stick/x").string(), true).error, ENOENT);

    write_file(root / "work/a", "one");
    write_file(root / "stick/x", "old");
    EXPECT_EQ(host::copy_file((root / "work/a").string(), (root / "stick/x").string(), false).error, EEXIST);
    EXPECT_EQ(read_file(root / "stick/x"), "old");
    EXPECT_TRUE(host::copy_file((root / "work/a").string(), (root / "stick/x").string(), true).ok);
    EXPECT_EQ(read_file(root / "stick/x"), "one");
    EXPECT_TRUE(fs::exists(root / "work/a")) << "a copy keeps its source";
}

}  // namespace
