#include "file/output-file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run-program.h"

namespace {

void writeText(const std::string& path, const std::string& text)
{
    OutputFile file;
    ASSERT_TRUE(file.open(path.c_str())) << path << ": " << std::strerror(errno);
    ASSERT_TRUE(file.write(text.data(), text.size()));
    ASSERT_TRUE(file.commit()) << std::strerror(errno);
}

ino_t inodeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

mode_t permissionsOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

size_t entriesIn(const std::string& directory)
{
    const auto entries = std::filesystem::directory_iterator(directory);
    return static_cast<size_t>(std::distance(begin(entries), end(entries)));
}

TEST(OutputFile, AFileThatIsNotCommittedLeavesTheOldOneAsItWas)
{
    const std::string directory = makeScratchDirectory();
    const std::string path = directory + "/picture";
    writeText(path, "old");
    const ino_t inode = inodeOf(path);
    {
        OutputFile file;
        ASSERT_TRUE(file.open(path.c_str()));
        ASSERT_TRUE(file.write("new, and longer", 15));
        EXPECT_EQ(readFile(path), "old") << "the target changes only on commit";
    }  // abandoned
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(inodeOf(path), inode);
    EXPECT_EQ(entriesIn(directory), 1u) << "the temporary file is removed";
}

// Files of several MiB are handed to the disk piece by piece as they grow;
// what arrives is still exactly what was written, and an abandoned file still
// leaves the old one in place.
TEST(OutputFile, LargeFilesWrittenInUnevenPiecesArriveWhole)
{
    const std::string directory = makeScratchDirectory();
    const std::string path = directory + "/picture";
    writeText(path, std::string(7 << 20, 'o'));
    std::string text(5 << 20, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>('a' + (i * 7919 + i / 4093) % 26);
    }
    OutputFile file;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(file.open(path.c_str())) << std::strerror(errno);
        const size_t end = round == 0 ? text.size() : text.size() / 2;
        for (size_t at = 0, piece = 54; at < end; at += piece, piece = piece * 3 + 4097) {
            ASSERT_TRUE(file.write(text.data() + at, std::min(piece, end - at)));
        }
        if (round == 0) {
            ASSERT_TRUE(file.commit()) << std::strerror(errno);
        } else {
            file.abandon();
        }
        EXPECT_EQ(readFile(path), text) << "round " << round;
        EXPECT_EQ(entriesIn(directory), 1u) << "round " << round;
    }
}

TEST(OutputFile, AReplacedFileKeepsItsPermissionsAndANewOneFollowsTheUmask)
{
    const std::string directory = makeScratchDirectory();
    const std::string old = directory + "/old";
    writeText(old, "old");
    ASSERT_EQ(chmod(old.c_str(), 0751), 0);
    writeText(old, "new");
    EXPECT_EQ(readFile(old), "new");
    EXPECT_EQ(permissionsOf(old), 0751u);

    const mode_t previous = umask(027);
    writeText(directory + "/fresh", "fresh");
    umask(previous);
    EXPECT_EQ(permissionsOf(directory + "/fresh"), 0640u);
    EXPECT_EQ(entriesIn(directory), 2u);
}

// Links are followed one by one, relative to the directory of each link:
// the file at the end is replaced, a dangling link's target is created, and
// every link stays.
TEST(OutputFile, LinksAreFollowedToTheFileTheyName)
{
    const std::string directory = makeScratchDirectory();
    std::filesystem::create_directories(directory + "/a/b");
    writeText(directory + "/a/b/target", "old");
    std::filesystem::create_symlink("b/target", directory + "/a/inner");
    std::filesystem::create_symlink("a/inner", directory + "/outer");
    writeText(directory + "/outer", "new");
    EXPECT_EQ(readFile(directory + "/a/b/target"), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(directory + "/outer"));
    EXPECT_TRUE(std::filesystem::is_symlink(directory + "/a/inner"));
    EXPECT_EQ(entriesIn(directory + "/a/b"), 1u);

    std::filesystem::create_symlink(directory + "/a/b/absent", directory + "/dangling");
    writeText(directory + "/dangling", "created");
    EXPECT_TRUE(std::filesystem::is_symlink(directory + "/dangling"));
    EXPECT_EQ(readFile(directory + "/a/b/absent"), "created");

    std::filesystem::create_symlink("loop", directory + "/loop");
    OutputFile file;
    errno = 0;
    EXPECT_FALSE(file.open((directory + "/loop").c_str()));
    EXPECT_EQ(errno, ELOOP);
}

// A FIFO is written in place, and stays.
TEST(OutputFile, ATargetThatIsNotARegularFileIsWrittenInPlace)
{
    const std::string fifo = makeScratchDirectory() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for reading and writing, so that opening it for writing does
    // not wait for a reader.
    const int reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    writeText(fifo, "through");
    char got[16] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 7);
    EXPECT_EQ(std::string(got), "through");
    close(reader);
    struct stat info {};
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(OutputFile, PathsThatCannotBeWrittenFailWithTheReason)
{
    const std::string directory = makeScratchDirectory();
    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {{directory + "/missing/p", ENOENT}, {directory, EISDIR}};
    for (const Case& c : cases) {
        OutputFile file;
        errno = 0;
        EXPECT_FALSE(file.open(c.path.c_str())) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
    EXPECT_EQ(entriesIn(directory), 0u);
}

// A name of one of the process's own descriptors is written to that
// descriptor where it stands: a log opened for appending gets the bytes at
// its end and stays the same file, whatever name leads to the descriptor.
TEST(OutputFile, ADescriptorOfTheProcessIsWrittenWhereItStands)
{
    const std::string directory = makeScratchDirectory();
    const std::string log = directory + "/log";
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "hello\n", 6), 6);
    const ino_t inode = inodeOf(log);
    const std::string number = std::to_string(fd);
    const std::string names[] = {"/dev/fd/" + number, "/proc/self/fd/" + number,
                                 "/proc/" + std::to_string(getpid()) + "/fd/" + number,
                                 "/proc/thread-self/fd/" + number};
    std::string expected = "hello\n";
    for (const std::string& name : names) {
        writeText(name, name + "\n");
        expected += name + "\n";
        EXPECT_EQ(readFile(log), expected) << name;
        EXPECT_EQ(inodeOf(log), inode) << name << ": the log was replaced";
        EXPECT_EQ(entriesIn(directory), 1u) << name << ": a temporary file was made";
    }
    // The descriptor itself stays open and usable.
    EXPECT_EQ(write(fd, "end\n", 4), 4);
    close(fd);
    EXPECT_EQ(readFile(log), expected + "end\n");
}

TEST(OutputFile, ADescriptorThatCannotBeWrittenIsRefused)
{
    const std::string directory = makeScratchDirectory();
    const std::string path = directory + "/input";
    std::FILE* made = std::fopen(path.c_str(), "w");
    ASSERT_NE(made, nullptr);
    std::fputs("kept", made);
    std::fclose(made);
    const int readOnly = open(path.c_str(), O_RDONLY);
    ASSERT_GE(readOnly, 0);
    OutputFile file;
    errno = 0;
    EXPECT_FALSE(file.open(("/dev/fd/" + std::to_string(readOnly)).c_str()));
    EXPECT_EQ(errno, EBADF);
    close(readOnly);
    EXPECT_EQ(readFile(path), "kept");
    EXPECT_EQ(entriesIn(directory), 1u);
}

// A replaced file keeps its owner and group where the process may set them,
// its permission bits but not the set-id ones.
TEST(OutputFile, AReplacedFileKeepsItsOwnerAndGroup)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can make a file owned by another user";
    }
    const std::string path = makeScratchDirectory() + "/theirs";
    writeText(path, "old");
    ASSERT_EQ(chown(path.c_str(), 12345, 23456), 0);
    ASSERT_EQ(chmod(path.c_str(), 06640), 0);
    writeText(path, "new");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 12345u);
    EXPECT_EQ(info.st_gid, 23456u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(path), "new");
}

// The name given gets the new file; another hard link to the old one keeps
// the old content.
TEST(OutputFile, AnotherHardLinkKeepsTheOldContent)
{
    const std::string directory = makeScratchDirectory();
    writeText(directory + "/picture", "old");
    ASSERT_EQ(link((directory + "/picture").c_str(), (directory + "/other").c_str()), 0);
    writeText(directory + "/picture", "new");
    EXPECT_EQ(readFile(directory + "/picture"), "new");
    EXPECT_EQ(readFile(directory + "/other"), "old");
}

}  // namespace
