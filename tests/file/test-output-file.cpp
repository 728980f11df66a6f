#include "file/output-file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// A reservation is a hint about the blocks alone: the file grows only with
// what is written, whether it replaces a file or is new.
TEST(OutputFile, AReservedFileHoldsExactlyWhatWasWritten)
{
    const std::string directory = makeScratchDirectory();
    for (const std::string& name : {std::string("new"), std::string("replaced")}) {
        const std::string path = directory + "/" + name;
        if (name == "replaced") {
            writeText(path, "an old picture");
        }
        OutputFile file;
        ASSERT_TRUE(file.open(path.c_str())) << std::strerror(errno);
        file.reserve(size_t{3} << 20);
        ASSERT_TRUE(file.write("picture", 7));
        ASSERT_TRUE(file.commit()) << std::strerror(errno);
        EXPECT_EQ(readFile(path), "picture") << name;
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
    // Descriptors whose numbers hold a 9 or a 0, where a digit test off by
    // one would take the name for a path and rename a picture over the log,
    // and one opened for reading and writing (3<>log), which is writable too.
    std::vector<int> others;
    for (const int number : {9, 10, 19, 90, 109}) {
        if (fcntl(number, F_GETFD) < 0) {
            ASSERT_EQ(dup2(fd, number), number);
            others.push_back(number);
        }
    }
    EXPECT_GE(others.size(), 3u) << "descriptors 9, 10, 19, 90 and 109 are mostly in use already";
    const int readWrite = open(log.c_str(), O_RDWR | O_APPEND);
    ASSERT_GE(readWrite, 0);
    others.push_back(readWrite);
    for (const int number : others) {
        const std::string name = "/dev/fd/" + std::to_string(number);
        writeText(name, name + "\n");
        expected += name + "\n";
        EXPECT_EQ(readFile(log), expected) << name;
        EXPECT_EQ(inodeOf(log), inode) << name << ": the log was replaced";
        EXPECT_EQ(entriesIn(directory), 1u) << name << ": a temporary file was made";
        close(number);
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

// A sysctl switch of the kernel, set for as long as it lives and put back
// after; set is false where it cannot be written (not root, a container).
struct KernelSettingHeld {
    std::string path;
    std::string before;
    bool set = false;
    KernelSettingHeld(std::string file, const std::string& value) : path(std::move(file))
    {
        before = readFile(path);
        if (before.empty()) {
            return;
        }
        std::ofstream out(path);
        out << value << "\n";
        out.close();
        set = out.good() && readFile(path) == value + "\n";
    }
    KernelSettingHeld(const KernelSettingHeld&) = delete;
    KernelSettingHeld& operator=(const KernelSettingHeld&) = delete;
    ~KernelSettingHeld()
    {
        if (!before.empty()) {
            std::ofstream(path) << before;
        }
    }
};

// In a sticky, world-writable directory, another user's link is followed
// only where the kernel's fs.protected_symlinks lets open() follow it: with
// the protection on, a planted link to a private file, or a dangling one to
// a name that does not exist, is refused with open()'s own errno, and
// nothing is replaced or created. The process's own link there is followed
// in either case, and with the protection off every link is.
TEST(OutputFile, LinksTheSystemWouldNotFollowAreRefused)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to plant another user's link";
    }
    const std::string directory = makeScratchDirectory();
    const std::string sticky = directory + "/tmp";
    ASSERT_EQ(mkdir(sticky.c_str(), 0755), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    const std::string thesis = directory + "/thesis.txt";
    const std::string absent = directory + "/absent";
    for (const bool protectedLinks : {true, false}) {
        SCOPED_TRACE(protectedLinks ? "protected" : "unprotected");
        const KernelSettingHeld setting("/proc/sys/fs/protected_symlinks", protectedLinks ? "1" : "0");
        if (!setting.set) {
            GTEST_SKIP() << "cannot set fs.protected_symlinks here";
        }
        std::filesystem::remove(absent);
        writeText(thesis, "my thesis");
        ASSERT_EQ(chmod(thesis.c_str(), 0600), 0);
        for (const std::string name : {"planted.bmp", "dangling.bmp", "mine.bmp"}) {
            std::filesystem::remove(sticky + "/" + name);
        }
        ASSERT_EQ(symlink(thesis.c_str(), (sticky + "/planted.bmp").c_str()), 0);
        ASSERT_EQ(lchown((sticky + "/planted.bmp").c_str(), 65534, 65534), 0);
        ASSERT_EQ(symlink(absent.c_str(), (sticky + "/dangling.bmp").c_str()), 0);
        ASSERT_EQ(lchown((sticky + "/dangling.bmp").c_str(), 65534, 65534), 0);
        for (const std::string name : {"planted.bmp", "dangling.bmp"}) {
            const std::string link = sticky + "/" + name;
            OutputFile file;
            errno = 0;
            const bool opened = file.open(link.c_str());
            const int error = errno;
            // What open() itself would do with the same name.
            const int direct = open(link.c_str(), O_PATH | O_CLOEXEC);
            const int directError = errno;
            if (direct >= 0) {
                close(direct);
            }
            EXPECT_EQ(opened, !protectedLinks) << name;
            if (protectedLinks) {
                EXPECT_EQ(direct, -1) << name;
                EXPECT_EQ(error, EACCES) << name;
                EXPECT_EQ(error, directError) << name;
            }
            file.abandon();
        }
        EXPECT_EQ(readFile(thesis), "my thesis");
        EXPECT_FALSE(fileExists(absent));
        EXPECT_EQ(directoryNames(sticky).size(), 2u) << "no temporary file is left";
        ASSERT_EQ(symlink(thesis.c_str(), (sticky + "/mine.bmp").c_str()), 0);
        writeText(sticky + "/mine.bmp", "replaced through my own link");
        EXPECT_EQ(readFile(thesis), "replaced through my own link");
    }
}

// An access ACL in the system's own encoding: a header, then entries of
// tag, permissions and id, sorted by tag and id.
std::string accessAcl(const std::vector<std::array<uint32_t, 3>>& entries)
{
    std::string acl = {2, 0, 0, 0};
    for (const auto& [tag, perm, id] : entries) {
        const uint32_t fields[] = {tag, perm, id};
        acl += static_cast<char>(fields[0]);
        acl += static_cast<char>(fields[0] >> 8);
        acl += static_cast<char>(fields[1]);
        acl += static_cast<char>(fields[1] >> 8);
        for (int shift = 0; shift < 32; shift += 8) {
            acl += static_cast<char>(fields[2] >> shift);
        }
    }
    return acl;
}

constexpr uint32_t userObject = 0x01, namedUser = 0x02, groupObject = 0x04, namedGroup = 0x08, aclMask = 0x10,
                   others = 0x20, noId = 0xFFFFFFFF;

// A replaced file keeps its access ACL: a named user keeps his entry, and
// the owning group does not gain the mask's rights.
TEST(OutputFile, AReplacedFileKeepsItsAccessAcl)
{
    const std::string path = makeScratchDirectory() + "/shared.bmp";
    writeText(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const std::string acl = accessAcl({{userObject, 6, noId},
                                       {namedUser, 6, 65534},
                                       {groupObject, 4, noId},
                                       {aclMask, 6, noId},
                                       {others, 0, noId}});
    if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "no access ACLs here: " << std::strerror(errno);
    }
    writeText(path, "new");
    EXPECT_EQ(readFile(path), "new");
    std::string got(256, '\0');
    const ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", got.data(), got.size());
    ASSERT_GT(size, 0) << "the ACL was dropped";
    got.resize(static_cast<size_t>(size));
    EXPECT_TRUE(got == acl) << "the ACL changed";
    EXPECT_EQ(permissionsOf(path), 0660u) << "the group bits show the mask, as the ACL has it";
}

// Without its ACL, a file's group gets what its own entry allowed within
// the mask, never the mask itself; the owner's and others' bits stay.
TEST(PermissionsWithoutAcl, TheGroupGetsNoMoreThanItsOwnEntryAllowed)
{
    struct Case {
        std::vector<std::array<uint32_t, 3>> entries;
        mode_t permissions;  // as the file shows them: the group bits are the mask
        mode_t expected;
    };
    const Case cases[] = {
        {{{userObject, 6, noId}, {namedUser, 6, 1000}, {groupObject, 4, noId}, {aclMask, 6, noId}, {others, 0, noId}},
         0660,
         0640},
        {{{userObject, 7, noId}, {groupObject, 7, noId}, {namedGroup, 7, 50}, {aclMask, 5, noId}, {others, 1, noId}},
         0751,
         0751},
        {{{userObject, 6, noId}, {groupObject, 2, noId}, {namedGroup, 6, 50}, {aclMask, 4, noId}, {others, 4, noId}},
         0644,
         0604},
        // A minimal ACL has no mask: the group's entry is the group bits.
        {{{userObject, 6, noId}, {groupObject, 4, noId}, {others, 4, noId}}, 0644, 0644},
    };
    for (const Case& c : cases) {
        const std::string acl = accessAcl(c.entries);
        EXPECT_EQ(permissionsWithoutAcl(acl.data(), acl.size(), c.permissions), c.expected)
            << std::oct << c.permissions;
    }
}

// The targets whose rename would be refused are refused when the file is
// opened, before any work, with the rename's errno; nothing is left behind
// and the old file keeps its bytes. Another user's file in a sticky
// directory needs its owner, the directory's, or root.
TEST(OutputFile, TargetsTheRenameWouldRefuseAreRefusedAtOnce)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "juliaset-sticky-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string sticky = pattern;
    struct Remove {
        std::string path;
        ~Remove() { std::filesystem::remove_all(path); }
    } remove{sticky};
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    const std::string theirs = sticky + "/theirs.bmp";
    writeText(theirs, "their picture");
    ASSERT_EQ(chmod(theirs.c_str(), 0666), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(theirs.c_str(), 12345, 12345), 0);
        ASSERT_EQ(chown(sticky.c_str(), 23456, 23456), 0);
    }
    // Run as a user who owns neither the directory nor the file: nobody, if
    // this is root; otherwise the directory is ours, and the case cannot be
    // made.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to own neither the directory nor the file";
    }
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(100);
        }
        OutputFile file;
        errno = 0;
        const bool opened = file.open(theirs.c_str());
        _exit(opened ? 101 : errno);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Under fs.protected_regular, opening the file as "wb" would already be
    // refused, with its own errno.
    const bool protectedRegular = readFile("/proc/sys/fs/protected_regular").rfind("0", 0) != 0;
    EXPECT_EQ(WEXITSTATUS(status), protectedRegular ? EACCES : EPERM) << "an exit of 101 means it was opened";
    EXPECT_EQ(readFile(theirs), "their picture");
    EXPECT_EQ(directoryNames(sticky).size(), 1u) << "no temporary file is left";
    // As root, the same file is replaced.
    writeText(theirs, "mine now");
    EXPECT_EQ(readFile(theirs), "mine now");
}

// Writes that take fewer bytes than asked, or none for a signal, go on until
// every byte is written, in order; a write that takes no byte and gives no
// error fails rather than being tried forever.
std::string written;
int writeCalls = 0;

TEST(WriteAll, PartialWritesGoOnAndAWriteOfNothingFails)
{
    struct Case {
        ssize_t (*writeSome)(int, const void*, size_t);
        bool succeeds;
    };
    const Case cases[] = {
        {[](int, const void* data, size_t bytes) -> ssize_t {
             ++writeCalls;
             if (writeCalls % 3 == 0) {
                 errno = EINTR;
                 return -1;
             }
             const size_t taken = std::min<size_t>(bytes, 7);
             written.append(static_cast<const char*>(data), taken);
             return static_cast<ssize_t>(taken);
         },
         true},
        {[](int, const void* data, size_t bytes) -> ssize_t {
             if (++writeCalls > 1000) {
                 errno = ENOSPC;  // ends a loop that would try forever
                 return -1;
             }
             if (writeCalls > 2) {
                 return 0;
             }
             written.append(static_cast<const char*>(data), 1);
             return bytes > 0 ? 1 : 0;
         },
         false},
    };
    const std::string text = "a picture of forty-two bytes, more or less";
    for (const Case& c : cases) {
        written.clear();
        writeCalls = 0;
        errno = 0;
        EXPECT_EQ(writeAll(-1, text.data(), text.size(), c.writeSome), c.succeeds);
        if (c.succeeds) {
            EXPECT_EQ(written, text);
        } else {
            EXPECT_EQ(errno, EIO);
            EXPECT_LT(writeCalls, 10) << "it kept trying";
        }
    }
}

// A file system on a loop device whose backing file lives in a tmpfs too
// small for it: the file system takes writes into its cache, and the device
// fails them with an I/O error when they are written back. Skipped where it
// cannot be made (not root, no loop devices, no mkfs.ext4).
struct FailingWriteback {
    std::string root = makeScratchDirectory();
    std::string backing = root + "/backing";
    std::string mounted = root + "/mounted";
    std::string device;
    std::string whyNot;

    FailingWriteback()
    {
        if (geteuid() != 0) {
            whyNot = "needs root, to mount file systems";
            return;
        }
        std::filesystem::create_directory(backing);
        std::filesystem::create_directory(mounted);
        if (std::system(("mount -t tmpfs -o size=6M juliaset-test " + backing).c_str()) != 0) {
            whyNot = "cannot mount a tmpfs";
            return;
        }
        const std::string image = backing + "/image";
        std::FILE* loop = popen(("truncate -s 64M " + image + " && mkfs.ext4 -q -F " + image +
                                 " >/dev/null 2>&1 && losetup -f --show " + image + " 2>/dev/null")
                                    .c_str(),
                                "r");
        char name[128] = {};
        if (loop == nullptr || std::fgets(name, sizeof name, loop) == nullptr) {
            whyNot = "cannot make a file system on a loop device";
        }
        if (loop != nullptr) {
            pclose(loop);
        }
        device = name;
        if (!device.empty() && device.back() == '\n') {
            device.pop_back();
        }
        if (whyNot.empty() && std::system(("mount " + device + " " + mounted).c_str()) != 0) {
            whyNot = "cannot mount the loop device";
        }
    }
    FailingWriteback(const FailingWriteback&) = delete;
    FailingWriteback& operator=(const FailingWriteback&) = delete;
    ~FailingWriteback()
    {
        if (geteuid() != 0) {
            return;
        }
        std::system(("umount " + mounted + " 2>/dev/null").c_str());
        if (!device.empty()) {
            std::system(("losetup -d " + device).c_str());
        }
        std::system(("umount " + backing + " 2>/dev/null").c_str());
    }
};

// A picture whose pages cannot be written back fails before it replaces the
// old one: the sync before the rename reports the device's error, the old
// picture keeps its bytes, and the temporary file is removed.
TEST(OutputFile, AnErrorAtWritebackKeepsTheOldFile)
{
    const FailingWriteback disk;
    if (!disk.whyNot.empty()) {
        GTEST_SKIP() << disk.whyNot;
    }
    const std::string path = disk.mounted + "/picture.bmp";
    writeText(path, "old picture");
    sync();
    const std::vector<std::string> before = directoryNames(disk.mounted);
    const std::string picture(12 << 20, 'p');
    OutputFile file;
    ASSERT_TRUE(file.open(path.c_str())) << std::strerror(errno);
    ASSERT_TRUE(file.write(picture.data(), picture.size())) << "the cache takes the writes";
    errno = 0;
    EXPECT_FALSE(file.commit()) << "the writeback's error was lost";
    EXPECT_NE(errno, 0);
    EXPECT_EQ(readFile(path), "old picture");
    EXPECT_EQ(directoryNames(disk.mounted), before);
}

}  // namespace
