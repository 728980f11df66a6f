// The command line, through the built binary: exit status, messages and file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run-program.h"

namespace {

const std::string usage =
    "Syntax: <Program> <Value of C (real)> <Value of C(complex part)> <ImageFileName> <ColorSchema> "
    "<x-offset> <y-offset> <size>\n"
    " ColorSchema: <R|G|B> = 2 | 4 | 8  i.e. value of 10 is Purple\n"
    "              add 1 to use single color, otherwise multicolor\n";

const std::regex statisticsLine(R"(Time: -?[0-9]+\.[0-9]{6}s Max iterations ([0-9]+) - unlimited recursion: ([01])\n)");

uint32_t le32(const std::string& file, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<uint8_t>(file.at(offset + static_cast<size_t>(i)));
    }
    return value;
}

// A file's inode flags (append-only, immutable) set while it lives, and
// cleared again, so that the scratch directory can be removed. held is false
// where they cannot be set: without root, or on a file system without them.
struct FileFlagsHeld {
    std::string path;
    int added = 0;
    bool held = false;
    FileFlagsHeld(std::string file, int flags) : path(std::move(file)), added(flags) { held = change(true); }
    FileFlagsHeld(FileFlagsHeld&& other) noexcept : path(std::move(other.path)), added(other.added), held(other.held)
    {
        other.held = false;
    }
    FileFlagsHeld(const FileFlagsHeld&) = delete;
    FileFlagsHeld& operator=(const FileFlagsHeld&) = delete;
    FileFlagsHeld& operator=(FileFlagsHeld&&) = delete;
    ~FileFlagsHeld()
    {
        if (held) {
            change(false);
        }
    }

private:
    // The other flags (such as ext4's extents) stay as they are.
    bool change(bool add)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int flags = 0;
        bool changed = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = add ? flags | added : flags & ~added;
        changed = changed && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0) {
            close(fd);
        }
        return changed;
    }
};

// Splits the output into lines, each with its newline.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const size_t stop = end == std::string::npos ? text.size() : end + 1;
        result.push_back(text.substr(start, stop - start));
        start = stop;
    }
    return result;
}

TEST(CommandLine, WrongArgumentCountPrintsUsage)
{
    const std::string directory = makeScratchDirectory();
    const std::string path = directory + "/u.bmp";
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-0.8", "0.156", path, "11", "0", "0"},
        {"-0.8", "0.156", path, "11", "0", "0", "8", "extra"},
    };
    for (const auto& arguments : cases) {
        const ProgramResult r = runJuliaset(arguments);
        EXPECT_EQ(r.status, 1) << arguments.size();
        EXPECT_EQ(r.out, usage) << arguments.size();
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(fileExists(path));
    }
}

// A lone --help or -h prints the usage lines and then the help, a lone
// --version the version, on standard output, with status 0. One argument
// that is neither is a wrong argument count.
TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput)
{
    const ProgramResult help = runJuliaset({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_GT(help.out.size(), usage.size() + 500);
    EXPECT_EQ(help.out.substr(0, usage.size()), usage);
    const ProgramResult shortHelp = runJuliaset({"-h"});
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.out, help.out);
    const ProgramResult version = runJuliaset({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("juliaset ") + JULIASET_VERSION + "\n");
    EXPECT_EQ(version.err, "");
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--HELP"}, {"-v"}, {"--help", "--version"}, {"-h", "x"}, {"-"}}) {
        const ProgramResult r = runJuliaset(arguments);
        EXPECT_EQ(r.status, 1) << arguments[0];
        EXPECT_EQ(r.out, usage) << arguments[0];
        EXPECT_EQ(r.err, "") << arguments[0];
    }
}

// Answering a request touches no file: the folder it runs in stays empty.
TEST(CommandLine, HelpAndVersionTouchNoFile)
{
    const std::string directory = makeScratchDirectory();
    RunOptions inTheFolder;
    inTheFolder.workingDirectory = directory;
    for (const char* request : {"--help", "-h", "--version"}) {
        EXPECT_EQ(runJuliaset({request}, inTheFolder).status, 0) << request;
    }
    EXPECT_TRUE(directoryNames(directory).empty());
}

// A help that does not reach its reader is a failure, said on standard error.
TEST(CommandLine, AHelpThatCannotBeWrittenFails)
{
    for (const char* request : {"--help", "--version"}) {
        const ProgramResult r = runJuliaset({request}, standardOutputTo("/dev/full"));
        EXPECT_EQ(r.status, 1) << request;
        EXPECT_EQ(r.err, "Error: can't write to standard output: No space left on device\n") << request;
    }
}

// The help's size range is the one the program keeps.
TEST(CommandLine, TheHelpsSizeRangeIsTheProgramsRange)
{
    const std::string help = runJuliaset({"--help"}).out;
    std::smatch range;
    ASSERT_TRUE(std::regex_search(help, range, std::regex(R"(pixels, 0 to ([0-9]+))")));
    const std::string largest = range[1];
    const std::string beyond = std::to_string(std::stol(largest) + 1);
    const ProgramResult r = runJuliaset({"-0.8", "0.156", makeScratchDirectory() + "/r.bmp", "11", "0", "0", beyond});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: size " + beyond + " is out of range, it must be between 0 and " + largest + "\n");
}

// The help's example runs do what it says: a file, and a picture on standard
// output that carries it alone, the report on standard error; schema 11 is
// purple, red and blue at the same level, no green.
TEST(CommandLine, TheHelpsExamplesRunAsItSays)
{
    const std::string help = runJuliaset({"--help"}).out;
    const std::string directory = makeScratchDirectory();
    int runs = 0;
    for (const std::string& line : lines(help)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word != "juliaset") {
            continue;
        }
        std::vector<std::string> arguments;
        while (arguments.size() < 7 && words >> word && word != "&&" && word != "|") {
            arguments.push_back(word);
        }
        if (arguments.size() != 7 || arguments[0][0] == '<') {
            continue;
        }
        ++runs;
        const bool toStandardOutput = arguments[2] == "-";
        if (!toStandardOutput) {
            arguments[2] = directory + "/" + arguments[2];
        }
        const ProgramResult r = runJuliaset(arguments);
        ASSERT_EQ(r.status, 0) << line << r.err;
        const std::string picture = toStandardOutput ? r.out : readFile(arguments[2]);
        const int32_t size = std::stoi(arguments[6]);
        ASSERT_EQ(picture.size(), 54u + static_cast<size_t>((3 * size + 3) / 4 * 4 * size)) << line;
        EXPECT_EQ(picture.substr(0, 2), "BM") << line;
        EXPECT_EQ((toStandardOutput ? r.err : r.out).substr(0, 12), "Julia-Menge ") << line;
        if (arguments[3] == "11") {
            bool coloured = false;
            const size_t rowSize = static_cast<size_t>((3 * size + 3) / 4 * 4);
            for (size_t pixel = 54; pixel + 2 < picture.size();
                 pixel += (pixel - 54) % rowSize + 3 >= 3 * static_cast<size_t>(size) ? rowSize - (pixel - 54) % rowSize : 3) {
                EXPECT_EQ(picture[pixel + 1], 0) << line << ": green at byte " << pixel;
                EXPECT_EQ(picture[pixel], picture[pixel + 2]) << line << ": blue and red differ at byte " << pixel;
                coloured = coloured || picture[pixel] != 0;
                if (::testing::Test::HasFailure()) {
                    return;
                }
            }
            EXPECT_TRUE(coloured) << line;
        }
    }
    EXPECT_EQ(runs, 2);
}

TEST(CommandLine, RunPrintsBannerAndStatisticsAndWritesThePicture)
{
    const std::string path = makeScratchDirectory() + "/run.bmp";
    const ProgramResult r = runJuliaset({"0", "0", path, "15", "0", "0", "2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 2u) << r.out;
    EXPECT_EQ(out[0], "Julia-Menge 0.000000 + 0.000000i into file " + path + "\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(out[1], match, statisticsLine)) << out[1];
    EXPECT_EQ(match[1], "2");
    EXPECT_EQ(match[2], "1");
    // The 2 x 2 example: the top-left pixel (254, 254, 254) is stored in the
    // second stored row, as blue, green, red.
    const std::string file = readFile(path);
    ASSERT_EQ(file.size(), 70u);
    const std::string expected("\0\0\0\0\0\0\0\0\xFE\xFE\xFE\0\0\0\0\0", 16);
    EXPECT_EQ(file.substr(54), expected);
}

TEST(CommandLine, BannerShowsNegativeImaginaryPartAfterThePlus)
{
    const std::string path = makeScratchDirectory() + "/neg.bmp";
    const ProgramResult r = runJuliaset({"-0.8", "-0.156", path, "11", "0", "0", "4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines(r.out).at(0), "Julia-Menge -0.800000 + -0.156000i into file " + path + "\n");
}

TEST(CommandLine, ColorSchemaZeroIsComplainedAboutBeforeTheBanner)
{
    const std::string path = makeScratchDirectory() + "/zero.bmp";
    const ProgramResult r = runJuliaset({"0", "0", path, "0", "0", "0", "2"});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    EXPECT_EQ(out[0], "Error: colorSchema 0 does not make sense, I will use 14 instead\n");
    EXPECT_EQ(out[1].rfind("Julia-Menge ", 0), 0u);
    // Multi colour: count 2 = maxIterations gives colour 16777214, (254, 255, 255).
    const std::string file = readFile(path);
    ASSERT_EQ(file.size(), 70u);
    EXPECT_EQ(file.substr(62, 3), "\xFF\xFF\xFE");
}

TEST(CommandLine, LenientConversions)
{
    struct Case {
        std::vector<std::string> numbers;  // cReal, cImag, schema, xOffset, yOffset, size
        std::string banner;                // the numbers part of the banner
        uint32_t width;
    };
    const std::vector<Case> cases = {
        {{"  -0.5xyz", "1e-1", "11", "0", "0", "12abc"}, "-0.500000 + 0.100000i", 12},
        {{"abc", "0x1p-2", "15", "0", "0", "abc"}, "0.000000 + 0.250000i", 0},
        {{"0", "0", "15", "0", "0", "4294967298"}, "0.000000 + 0.000000i", 2},  // 2^32 + 2
        {{"inf", "-infinity", "15", "0", "0", " +3"}, "inf + -infi", 3},
    };
    for (const Case& c : cases) {
        const std::string path = makeScratchDirectory() + "/lenient.bmp";
        const ProgramResult r = runJuliaset(
            {c.numbers[0], c.numbers[1], path, c.numbers[2], c.numbers[3], c.numbers[4], c.numbers[5]});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines(r.out).at(0), "Julia-Menge " + c.banner + " into file " + path + "\n");
        const std::string file = readFile(path);
        ASSERT_GE(file.size(), 54u);
        EXPECT_EQ(le32(file, 18), c.width) << c.numbers[5];
    }
}

TEST(CommandLine, SchemaKeepsTheLow32BitsOfTheSaturatedValue)
{
    // Size 1 with c = 0 has the one point (-1, -1), count 2 = maxIterations.
    struct Case {
        std::string schema;
        std::string storedPixel;  // blue, green, red
    };
    const Case cases[] = {
        {"99999999999999999999", "\xFE\xFE\xFE"},        // 2^63 - 1: low bits -1, grey
        {"4294967297", std::string("\0\0\0", 3)},         // 2^32 + 1 is 1: no channel
        {"4294967307", std::string("\xFE\0\xFE", 3)},                   // 2^32 + 11 is 11: red and blue
        {"-9223372036854775809", "\xFF\xFF\xFE"},        // -2^63: low bits 0, so 14, multi colour
    };
    for (const Case& c : cases) {
        const std::string path = makeScratchDirectory() + "/sat.bmp";
        const ProgramResult r = runJuliaset({"0", "0", path, c.schema, "0", "0", "1"});
        EXPECT_EQ(r.status, 0);
        const std::string file = readFile(path);
        ASSERT_EQ(file.size(), 58u);
        EXPECT_EQ(file.substr(54, 3), c.storedPixel) << c.schema;
    }
}

TEST(CommandLine, SizeZeroWritesAHeaderOnlyPicture)
{
    const std::string path = makeScratchDirectory() + "/zero.bmp";
    const ProgramResult r = runJuliaset({"-0.8", "0.156", path, "11", "0", "0", "0"});
    EXPECT_EQ(r.status, 0);
    std::smatch match;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_TRUE(std::regex_match(out[1], match, statisticsLine)) << out[1];
    EXPECT_EQ(match[1], "1");
    EXPECT_EQ(match[2], "0");
    const std::string file = readFile(path);
    ASSERT_EQ(file.size(), 54u);
    EXPECT_EQ(le32(file, 2), 54u);
    EXPECT_EQ(le32(file, 18), 0u);
    EXPECT_EQ(le32(file, 22), 0u);
}

TEST(CommandLine, SizesOutOfRangeAreRefused)
{
    // 26754 is the largest side whose file stays below 2^31 bytes.
    for (const std::string size : {"-1", "-3", "26755", "2147483647", "4294967295"}) {
        const std::string path = makeScratchDirectory() + "/refused.bmp";
        const ProgramResult r = runJuliaset({"-0.8", "0.156", path, "0", "0", "0", size});
        EXPECT_EQ(r.status, 1) << size;
        EXPECT_EQ(r.out, "") << size;
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find("between 0 and 26754"), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(path)) << size;
    }
}

TEST(CommandLine, WriteFailuresAreReportedWithExitStatusOne)
{
    const std::string directory = makeScratchDirectory();
    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {{directory + "/missing/p.bmp", "No such file or directory"},
                               {directory, "Is a directory"}};
    if (fileExists("/dev/full")) {
        cases.push_back({"/dev/full", "No space left on device"});
    }
    for (const Case& c : cases) {
        // On /dev/full, size 64 fails while the rows are written, size 2 only
        // when the file is closed: after the computation, so the statistics
        // come first. A target that cannot be opened fails before it.
        const size_t reportLines = c.path == "/dev/full" ? 2 : 1;
        for (const char* size : {"64", "2"}) {
            const ProgramResult r = runJuliaset({"-0.8", "0.156", c.path, "11", "0", "0", size});
            EXPECT_EQ(r.status, 1) << c.path << " size " << size;
            EXPECT_EQ(r.err, "Error: can't write picture file " + c.path + ": " + c.reason + "\n");
            EXPECT_EQ(lines(r.out).size(), reportLines) << r.out;
        }
    }
    EXPECT_FALSE(fileExists(directory + "/missing"));
}

// Runs the program, and ends it if it has not ended within a minute; a run
// that does end by then is the one the test wants to see.
ProgramResult runForAMinuteAtMost(const std::vector<std::string>& arguments, const RunOptions& options = {})
{
    RunningProgram program = startJuliaset(arguments, options);
    for (int i = 0; i < 6000; ++i) {
        if (hasEnded(program.pid)) {
            return finishJuliaset(program);
        }
        usleep(10000);
    }
    kill(program.pid, SIGKILL);
    ProgramResult r = finishJuliaset(program);
    r.status = -2;  // still running after a minute
    return r;
}

// A target that cannot be written fails the run before the computation, at
// once: the view here would compute for many minutes on any machine.
TEST(CommandLine, ATargetThatCannotBeWrittenFailsBeforeTheComputation)
{
    const std::string directory = makeScratchDirectory();
    ASSERT_EQ(mkdir((directory + "/locked").c_str(), 0555), 0);
    const std::string tooLong = directory + "/" + std::string(300, 'x') + ".bmp";
    std::string deep = directory;
    while (deep.size() < 4200) {
        deep += "/" + std::string(200, 'd');
    }
    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {{"/nonexistent/x.bmp", "No such file or directory"},
                               {directory, "Is a directory"},
                               {tooLong, "File name too long"},
                               {deep + "/x.bmp", "File name too long"}};
    cases.push_back({"", "No such file or directory"});
    // Root may write in a directory without write permission.
    if (geteuid() != 0) {
        cases.push_back({directory + "/locked/x.bmp", "Permission denied"});
    }
    // Files and a directory the rename could not replace or leave: refused
    // at once, not after the work. Setting the flags needs root, and a file
    // system that keeps them.
    std::vector<FileFlagsHeld> flagged;
    if (geteuid() == 0) {
        ASSERT_EQ(mkdir((directory + "/appendOnly").c_str(), 0755), 0);
        for (const std::string name : {"/appendOnly.bmp", "/immutable.bmp", "/appendOnly/old.bmp"}) {
            ASSERT_EQ(runJuliaset({"-0.8", "0.156", directory + name, "11", "0", "0", "20"}).status, 0);
        }
        flagged.emplace_back(directory + "/appendOnly.bmp", FS_APPEND_FL);
        flagged.emplace_back(directory + "/immutable.bmp", FS_IMMUTABLE_FL);
        flagged.emplace_back(directory + "/appendOnly", FS_APPEND_FL);
        if (flagged[0].held && flagged[1].held && flagged[2].held) {
            cases.push_back({directory + "/appendOnly.bmp", "Operation not permitted"});
            cases.push_back({directory + "/immutable.bmp", "Operation not permitted"});
            cases.push_back({directory + "/appendOnly/old.bmp", "Operation not permitted"});
            cases.push_back({directory + "/appendOnly/new.bmp", "Operation not permitted"});
        }
    }
    for (const Case& c : cases) {
        const ProgramResult r = runForAMinuteAtMost({"0.2500000000001", "0", c.path, "10", "0", "0", "1000"});
        EXPECT_EQ(r.status, 1) << c.path.substr(0, 80) << (r.status == -2 ? ": it computed first" : "");
        EXPECT_EQ(r.out, "Julia-Menge 0.250000 + 0.000000i into file " + c.path + "\n") << "the banner alone";
        EXPECT_EQ(r.err, "Error: can't write picture file " + c.path + ": " + c.reason + "\n");
    }
    EXPECT_EQ(directoryNames(directory).size(), geteuid() == 0 ? 4u : 1u)
        << "nothing is left but the locked directory and the flagged files";
    if (geteuid() == 0) {
        EXPECT_EQ(directoryNames(directory + "/appendOnly").size(), 1u) << "no temporary file is left";
    }
}

// Renaming over a file needs only the directory's permission; a file the
// user may not write is refused all the same, and left as it was.
TEST(CommandLine, AFileTheUserMayNotWriteIsRefused)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run the program as another user";
    }
    if (programForUser(65534).empty()) {
        // Only a temporary directory out of the user's reach excuses it.
        ASSERT_FALSE(userCanReach(65534, std::filesystem::temp_directory_path()))
            << "no copy of the program that user 65534 can run";
        GTEST_SKIP() << "user 65534 cannot reach the temporary directory " << std::filesystem::temp_directory_path();
    }
    const std::string directory = makeScratchDirectory();
    std::filesystem::permissions(std::filesystem::path(directory).parent_path(),
                                 std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec);
    ASSERT_EQ(chmod(directory.c_str(), 0777), 0);
    const std::string path = directory + "/root.bmp";
    ASSERT_EQ(runJuliaset({"-0.8", "0.156", path, "11", "0", "0", "20"}).status, 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const std::string old = readFile(path);
    RunOptions nobody;
    nobody.user = 65534;
    const ProgramResult r = runForAMinuteAtMost({"0.2500000000001", "0", path, "10", "0", "0", "1000"}, nobody);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "Error: can't write picture file " + path + ": Permission denied\n");
    EXPECT_TRUE(readFile(path) == old);
    EXPECT_EQ(directoryNames(directory).size(), 1u);
    // The same user may replace a file it may write.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    EXPECT_EQ(runJuliaset({"-0.8", "0.156", path, "11", "0", "0", "30"}, nobody).status, 0);
    EXPECT_EQ(readFile(path).size(), 54u + 92u * 30u);
}

// The picture of the view (its file name left empty) as a run writes it to
// plain.bmp in the directory.
void pictureInAFile(std::vector<std::string> view, const std::string& directory, std::string& picture)
{
    view[2] = directory + "/plain.bmp";
    ASSERT_EQ(runJuliaset(view).status, 0);
    picture = readFile(view[2]);
}

// A name of one of the program's own descriptors gets the picture through
// that descriptor. Standard output appended to a log: the log keeps what it
// held and gets the report and then the picture, and stays the same file.
// A picture that goes to standard output, under any of its names, is all
// that standard output carries, so that it pipes into another program; the
// report, the colour-schema complaint included, goes to standard error.
// Standard output's file is written where it stands, never replaced.
TEST(CommandLine, APictureToStandardOutputIsAllThatStandardOutputCarries)
{
    const std::string directory = makeScratchDirectory();
    const std::vector<std::string> view = {"-0.8", "0.156", "", "0", "0", "0", "120"};
    std::string picture;
    ASSERT_NO_FATAL_FAILURE(pictureInAFile(view, directory, picture));
    const std::string log = directory + "/log.txt";
    for (const std::string name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        {
            std::FILE* made = std::fopen(log.c_str(), "w");
            ASSERT_NE(made, nullptr);
            std::fputs("earlier\n", made);
            std::fclose(made);
        }
        struct stat before {};
        ASSERT_EQ(stat(log.c_str(), &before), 0);
        std::vector<std::string> toStandardOutput = view;
        toStandardOutput[2] = name;
        RunOptions options = standardOutputTo(log);
        options.appendStandardOutput = true;
        const ProgramResult r = runJuliaset(toStandardOutput, options);
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_TRUE(readFile(log) == "earlier\n" + picture) << name << ": the log holds the picture alone";
        const std::vector<std::string> report = lines(r.err);
        ASSERT_EQ(report.size(), 3u) << name << ": " << r.err;
        EXPECT_EQ(report[0], "Error: colorSchema 0 does not make sense, I will use 14 instead\n");
        EXPECT_EQ(report[1], "Julia-Menge -0.800000 + 0.156000i into file " + name + "\n");
        EXPECT_TRUE(std::regex_match(report[2], statisticsLine)) << report[2];
        struct stat after {};
        ASSERT_EQ(stat(log.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << name << ": the log was replaced";
        EXPECT_EQ(directoryNames(directory).size(), 2u) << name;
    }
}

// Through a pipe, the picture reaches the program at the other end as the
// picture of a file; a picture that cannot be written to standard output is
// one failure with one line, as the report is not on the same stream.
TEST(CommandLine, APictureOnStandardOutputPipesAndFailsWithOneLine)
{
    const std::string directory = makeScratchDirectory();
    const std::vector<std::string> view = {"-0.8", "0.156", "", "11", "0", "0", "150"};
    std::string picture;
    ASSERT_NO_FATAL_FAILURE(pictureInAFile(view, directory, picture));
    std::vector<std::string> toStandardOutput = view;
    toStandardOutput[2] = "-";
    const ProgramResult piped = runJuliaset(toStandardOutput);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == picture) << piped.out.size() << " bytes";
    EXPECT_EQ(lines(piped.err).size(), 2u) << piped.err;

    if (!fileExists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this machine";
    }
    toStandardOutput[2] = "/dev/stdout";
    const ProgramResult full = runJuliaset(toStandardOutput, standardOutputTo("/dev/full"));
    EXPECT_EQ(full.status, 1);
    const std::vector<std::string> said = lines(full.err);
    ASSERT_EQ(said.size(), 3u) << full.err;
    EXPECT_EQ(said[2], "Error: can't write picture file /dev/stdout: No space left on device\n");
}

// Other targets keep the report on standard output, byte for byte: a name
// that is not a descriptor of the process's own, or a descriptor that is
// not standard output, even one that shares its file.
TEST(CommandLine, OtherTargetsKeepTheReportOnStandardOutput)
{
    const std::string directory = makeScratchDirectory();
    for (const std::string& name : std::vector<std::string>{directory + "/-", "/dev/fd/3"}) {
        std::vector<std::string> arguments = {"-0.8", "0.156", name, "11", "0", "0", "40"};
        RunOptions options;
        const int log = open((directory + "/three").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(log, 0);
        options.descriptors = {{log, 3}};
        const ProgramResult r = runJuliaset(arguments, options);
        close(log);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(r.err, "") << name;
        const std::vector<std::string> report = lines(r.out);
        ASSERT_EQ(report.size(), 2u) << name << ": " << r.out;
        EXPECT_EQ(report[0], "Julia-Menge -0.800000 + 0.156000i into file " + name + "\n");
    }
    EXPECT_EQ(readFile(directory + "/three").size(), 54u + 120u * 40u);
    EXPECT_EQ(readFile(directory + "/-").size(), 54u + 120u * 40u);
}

// With standard output closed, no file of the program takes its descriptor:
// the picture, to a file or a FIFO, is the picture alone, and the report
// that could not be written fails the run, as it would on a closed stream.
TEST(CommandLine, AClosedStandardOutputGetsNoFileOfTheProgram)
{
    const std::string directory = makeScratchDirectory();
    const std::vector<std::string> view = {"-0.8", "0.156", "", "11", "0", "0", "100"};
    std::string picture;
    ASSERT_NO_FATAL_FAILURE(pictureInAFile(view, directory, picture));
    RunOptions closed;
    closed.closedDescriptors = {STDOUT_FILENO};

    std::vector<std::string> toFile = view;
    toFile[2] = directory + "/keep.bmp";
    ASSERT_EQ(runJuliaset(toFile).status, 0);
    const ProgramResult r = runJuliaset(toFile, closed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: can't write the report to standard output: Bad file descriptor\n");
    EXPECT_TRUE(readFile(toFile[2]) == picture) << "the picture holds the picture alone";

    const std::string fifo = directory + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::vector<std::string> toFifo = view;
    toFifo[2] = fifo;
    RunningProgram program = startJuliaset(toFifo, closed);
    std::string got;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(reader, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 && hasEnded(program.pid)) {
            break;
        } else {
            usleep(1000);
        }
    }
    close(reader);
    const ProgramResult throughFifo = finishJuliaset(program);
    EXPECT_EQ(throughFifo.status, 1) << throughFifo.err;
    EXPECT_TRUE(got == picture) << got.size() << " bytes through the FIFO";
}

// A file mounted over the name (a container's `-v file:file`) cannot be
// renamed over: refused at once, and the file keeps its bytes.
TEST(CommandLine, ABindMountedFileIsRefusedBeforeTheComputation)
{
    const std::string directory = makeScratchDirectory();
    const std::string source = directory + "/source.bmp";
    const std::string target = directory + "/target.bmp";
    for (const std::string& path : {source, target}) {
        ASSERT_EQ(runJuliaset({"-0.8", "0.156", path, "11", "0", "0", "20"}).status, 0);
    }
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount a file here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{target};
    const std::string before = readFile(target);
    const ProgramResult r = runForAMinuteAtMost({"0.2500000000001", "0", target, "10", "0", "0", "1000"});
    EXPECT_EQ(r.status, 1) << (r.status == -2 ? "it computed first" : "");
    EXPECT_EQ(r.err, "Error: can't write picture file " + target + ": Device or resource busy\n");
    EXPECT_TRUE(readFile(target) == before);
    EXPECT_EQ(directoryNames(directory).size(), 2u) << "no temporary file is left";
}

// The recipe that pipes a picture into another program: the picture on
// descriptor 3, the report away from the pipe.
TEST(CommandLine, APictureThroughAPipeIsThePictureOfAFile)
{
    const std::string directory = makeScratchDirectory();
    const std::vector<std::string> view = {"-0.12", "0.75", "", "10", "0", "0", "200"};
    std::string picture;
    ASSERT_NO_FATAL_FAILURE(pictureInAFile(view, directory, picture));
    for (const std::string name : {"/dev/fd/3", "/proc/self/fd/3"}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        std::vector<std::string> toPipe = view;
        toPipe[2] = name;
        RunOptions options = standardOutputTo("/dev/null");
        options.descriptors = {{ends[1], 3}};
        RunningProgram program = startJuliaset(toPipe, options);
        close(ends[1]);
        const std::string got = readToEnd(ends[0]);
        close(ends[0]);
        const ProgramResult r = finishJuliaset(program);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_TRUE(got == picture) << name << ": " << got.size() << " bytes";
    }
}

// Nothing large lives on the stack: a 32 KiB stack is enough for every kind
// of run, its colouring included.
TEST(CommandLine, ASmallStackIsEnough)
{
#if defined(JULIASET_SANITIZED)
    GTEST_SKIP() << "the sanitizers keep their own records on the stack";
#endif
    if (programIsEmulated) {
        GTEST_SKIP() << "the emulator itself needs more stack";
    }
    const std::string directory = makeScratchDirectory();
    RunOptions small;
    small.stackLimit = 32 * 1024;
    // The view's picture as usual, then as many times on the small stack: the
    // same file each time.
    const auto sameOnTheSmallStack = [&](std::vector<std::string> view, int runs) {
        view[2] = directory + "/usual.bmp";
        ASSERT_EQ(runJuliaset(view).status, 0);
        const std::string usual = readFile(view[2]);
        view[2] = directory + "/small.bmp";
        const std::string name = view[0] + " " + view[3] + " " + view[6];
        for (int run = 0; run < runs; ++run) {
            const ProgramResult r = runJuliaset(view, small);
            ASSERT_EQ(r.status, 0) << name << ": signal " << r.signal << " " << r.err;
            EXPECT_TRUE(readFile(view[2]) == usual) << name;
        }
    };
    const std::vector<std::vector<std::string>> views = {
        {"-0.8", "0.156", "", "10", "0", "0", "100"},  {"-0.8", "0.156", "", "11", "0", "0", "100"},
        {"-1", "0", "", "10", "0", "0", "300"},        {"0.25", "0", "", "10", "0", "0", "64"},
        {"-0.12", "0.75", "", "15", "0.2", "0", "500"}};
    for (const std::vector<std::string>& view : views) {
        sameOnTheSmallStack(view, 5);
    }
    // Views large enough for the certificates' attempts: a parabolic basin
    // (balls, and a shadowed attempt at the fixed point of multiplier 1) and
    // the basin of c = -3/4 (balls near a cycle of multiplier -1). Each once.
    for (const std::vector<std::string>& view : {std::vector<std::string>{"0.25", "0", "", "10", "0", "0", "200"},
                                                 std::vector<std::string>{"-0.75", "0", "", "10", "0", "0", "400"}}) {
        sameOnTheSmallStack(view, 1);
    }
}

// The directory of the test process's own memory control group, cgroup v1
// or v2, where a group for a child can be made; empty when there is none.
std::string ownMemoryGroup()
{
    const std::string groups = readFile("/proc/self/cgroup");
    std::istringstream lines(groups);
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find(':');
        const size_t second = line.find(':', first + 1);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        const std::string v1 = "/sys/fs/cgroup/memory" + group;
        if ((","+ controllers + ",").find(",memory,") != std::string::npos && fileExists(v1 + "/memory.limit_in_bytes")) {
            return v1;
        }
        if (line.rfind("0::", 0) == 0) {
            for (const std::string root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
                const std::string v2 = root + group;
                if (readFile(v2 + "/cgroup.subtree_control").find("memory") != std::string::npos) {
                    return v2;
                }
            }
        }
    }
    return "";
}

// Under a memory limit of its control group, a run that cannot fit fails
// at once with the memory message, rather than being killed by the system
// while its memory is populated; a run that fits is as always.
TEST(CommandLine, AMemoryGroupLimitIsARefusalNotAKill)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to make a memory control group";
    }
    const std::string parent = ownMemoryGroup();
    if (parent.empty()) {
        GTEST_SKIP() << "no memory control group to make a group in";
    }
    const std::string group = parent + "/juliaset-test-" + std::to_string(getpid());
    if (mkdir(group.c_str(), 0755) != 0) {
        GTEST_SKIP() << "cannot make a memory control group: " << std::strerror(errno);
    }
    const bool v1 = fileExists(group + "/memory.limit_in_bytes");
    {
        std::FILE* limit = std::fopen((group + (v1 ? "/memory.limit_in_bytes" : "/memory.max")).c_str(), "w");
        ASSERT_NE(limit, nullptr);
        std::fputs("67108864", limit);  // 64 MiB
        ASSERT_EQ(std::fclose(limit), 0);
    }
    RunOptions limited;
    limited.controlGroup = group;
    const std::string directory = makeScratchDirectory();
    // 8000 x 8000 counts take 256 MB.
    const ProgramResult big = runJuliaset({"-0.8", "0.156", directory + "/big.bmp", "11", "0", "0", "8000"}, limited);
    const ProgramResult fits = runJuliaset({"-0.8", "0.156", directory + "/fits.bmp", "11", "0", "0", "500"}, limited);
    rmdir(group.c_str());
    EXPECT_EQ(big.signal, 0) << "killed by signal " << big.signal;
    EXPECT_EQ(big.status, 1);
    EXPECT_EQ(big.err, "Error: can't allocate memory for the 8000 x 8000 matrix\n");
    EXPECT_EQ(lines(big.out).size(), 1u) << "nothing is computed";
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_EQ(directoryNames(directory), std::vector<std::string>{"fits.bmp"});
}

// The size is quoted as it was typed, not as the 32 bits it converts to.
TEST(CommandLine, TheSizeMessageQuotesTheArgument)
{
    for (const std::string size : {"9223372036854775807", "-1", "26755", "4294967295", "  99999abc"}) {
        const ProgramResult r = runJuliaset({"-0.8", "0.156", makeScratchDirectory() + "/x.bmp", "11", "0", "0", size});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: size " + size + " is out of range, it must be between 0 and 26754\n");
    }
}

// A limit on the address space can only be tested where the program alone
// takes it: sanitizers and emulators reserve far more.
bool addressSpaceLimitsWork()
{
#if defined(JULIASET_SANITIZED)
    return false;
#else
    return !programIsEmulated;
#endif
}

// Just above what the matrix alone takes, the rest of a run (the engine's
// memory, the file's buffer, the process itself) does not fit: each such
// limit must refuse the run with the memory message before it touches its
// memory, never let the system kill it, and a limit with room enough must
// render. The limits are the ones at which runs were once killed.
TEST(CommandLine, EveryMemoryGroupLimitNearARunsNeedRefusesOrRenders)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to make a memory control group";
    }
    if (!addressSpaceLimitsWork()) {
        GTEST_SKIP() << "sanitizers and emulators take far more memory than the run";
    }
    const std::string parent = ownMemoryGroup();
    if (parent.empty()) {
        GTEST_SKIP() << "no memory control group to make a group in";
    }
    struct Case {
        std::vector<std::string> view;  // the file name is filled in
        std::vector<uint64_t> refusing;  // limits in MB (10^6 bytes)
        uint64_t rendering;             // 0: not rendered (its file would take 1.2 GB)
    };
    const Case cases[] = {
        {{"5", "5", "", "10", "0", "0", "8000"}, {256, 258, 260, 262, 264}, 280},
        {{"5", "5", "", "11", "0", "0", "20000"}, {801, 805, 810, 815}, 0},
        {{"0.25", "0", "", "10", "0", "0", "1000"}, {5, 6}, 16},
    };
    const std::string group = parent + "/juliaset-test-" + std::to_string(getpid());
    if (mkdir(group.c_str(), 0755) != 0) {
        GTEST_SKIP() << "cannot make a memory control group: " << std::strerror(errno);
    }
    const bool v1 = fileExists(group + "/memory.limit_in_bytes");
    const auto setLimit = [&](uint64_t megabytes) {
        std::FILE* limit = std::fopen((group + (v1 ? "/memory.limit_in_bytes" : "/memory.max")).c_str(), "w");
        ASSERT_NE(limit, nullptr);
        std::fprintf(limit, "%llu", static_cast<unsigned long long>(megabytes * 1000000));
        ASSERT_EQ(std::fclose(limit), 0);
    };
    RunOptions limited;
    limited.controlGroup = group;
    const std::string directory = makeScratchDirectory();
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.view;
        arguments[2] = directory + "/limited.bmp";
        const std::string size = c.view[6];
        for (const uint64_t megabytes : c.refusing) {
            setLimit(megabytes);
            const ProgramResult r = runJuliaset(arguments, limited);
            EXPECT_EQ(r.signal, 0) << size << " at " << megabytes << " MB: killed";
            EXPECT_EQ(r.status, 1) << size << " at " << megabytes << " MB";
            EXPECT_EQ(r.err, "Error: can't allocate memory for the " + size + " x " + size + " matrix\n")
                << size << " at " << megabytes << " MB";
            EXPECT_FALSE(fileExists(arguments[2]));
        }
        if (c.rendering != 0) {
            setLimit(c.rendering);
            const ProgramResult r = runJuliaset(arguments, limited);
            EXPECT_EQ(r.status, 0) << size << " at " << c.rendering << " MB: signal " << r.signal << " " << r.err;
            EXPECT_TRUE(fileExists(arguments[2])) << size;
            std::remove(arguments[2].c_str());
        }
    }
    rmdir(group.c_str());
}

TEST(CommandLine, MemoryThatCannotBeHadIsReportedBeforeComputing)
{
    if (!addressSpaceLimitsWork()) {
        GTEST_SKIP() << "sanitizers and emulators reserve more address space than the limit allows";
    }
    // Size 8000: the matrix takes 256 MB, and the picture is written a few
    // rows at a time, so 4.3 bytes a point (275 MB) are enough for the whole
    // run. 100 MB leave no room for the matrix, and the run fails before the
    // computation: no statistics line.
    const std::string path = makeScratchDirectory() + "/memory.bmp";
    const std::vector<std::string> arguments = {"-0.8", "0.156", path, "11", "5", "5", "8000"};
    const ProgramResult r = runJuliaset(arguments, addressSpaceLimited(100u << 20));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "Error: can't allocate memory for the 8000 x 8000 matrix\n");
    EXPECT_EQ(r.out, "Julia-Menge -0.800000 + 0.156000i into file " + path + "\n");
    EXPECT_FALSE(fileExists(path));

    const uint64_t enough = 43 * uint64_t{8000} * 8000 / 10;
    const ProgramResult fits = runJuliaset(arguments, addressSpaceLimited(enough));
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_EQ(readFile(path).size(), 54u + 3u * 8000u * 8000u);
}

// Single-colour counts take 16 bits and multi-colour ones 32: at size 8000 a
// limit of 3 bytes a point leaves room for the first matrix (128 MB) and the
// rest of the run, but not for the second (256 MB), which is refused before
// anything is computed.
TEST(CommandLine, SingleColourCountsTakeHalfTheMemory)
{
    if (!addressSpaceLimitsWork()) {
        GTEST_SKIP() << "sanitizers and emulators reserve more address space than the limit allows";
    }
    const std::string directory = makeScratchDirectory();
    const uint64_t limit = 3 * uint64_t{8000} * 8000;
    const ProgramResult single =
        runJuliaset({"-0.8", "0.156", directory + "/single.bmp", "11", "5", "5", "8000"}, addressSpaceLimited(limit));
    EXPECT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(readFile(directory + "/single.bmp").size(), 54u + 3u * 8000u * 8000u);
    const ProgramResult multi =
        runJuliaset({"-0.8", "0.156", directory + "/multi.bmp", "10", "5", "5", "8000"}, addressSpaceLimited(limit));
    EXPECT_EQ(multi.status, 1);
    EXPECT_EQ(multi.err, "Error: can't allocate memory for the 8000 x 8000 matrix\n");
    EXPECT_FALSE(fileExists(directory + "/multi.bmp"));
}

// Limits from far too little to plenty, in coarse steps and then in fine ones
// below the first that sufficed: at every level the run either renders the
// picture exactly, or fails at once with one line and nothing computed. A
// buffer obtained after the computation, or a computation that makes do
// without its working memory, shows as a failure after the statistics line.
TEST(CommandLine, EveryAddressSpaceLimitRendersOrFailsBeforeComputing)
{
    if (!addressSpaceLimitsWork()) {
        GTEST_SKIP() << "sanitizers and emulators reserve more address space than the limit allows";
    }
    const std::string directory = makeScratchDirectory();
    const std::vector<std::string> view = {"-0.8", "0.156", "", "10", "0", "0", "1500"};
    std::vector<std::string> arguments = view;
    arguments[2] = directory + "/reference.bmp";
    ASSERT_EQ(runJuliaset(arguments).status, 0);
    const std::string reference = readFile(arguments[2]);

    int rendered = 0;
    int refused = 0;
    auto tryLimit = [&](uint64_t limit) {
        arguments[2] = directory + "/limited.bmp";
        const ProgramResult r = runJuliaset(arguments, addressSpaceLimited(limit));
        if (r.status == 0) {
            ++rendered;
            EXPECT_EQ(r.err, "") << limit;
            EXPECT_TRUE(readFile(arguments[2]) == reference) << "limit " << limit;
            std::remove(arguments[2].c_str());
            return true;
        }
        ++refused;
        EXPECT_EQ(r.status, 1) << "limit " << limit << ", signal " << r.signal;
        EXPECT_EQ(lines(r.err).size(), 1u) << "limit " << limit << ": " << r.err;
        EXPECT_NE(r.err.find("can't allocate memory"), std::string::npos) << r.err;
        EXPECT_EQ(lines(r.out).size(), 1u) << "limit " << limit << ": the run computed before failing";
        EXPECT_FALSE(fileExists(arguments[2])) << limit;
        return false;
    };
    constexpr uint64_t megabyte = 1u << 20;
    // The least the program needs to start at all: a size 0 run.
    uint64_t least = megabyte;
    while (least < 256 * megabyte &&
           runJuliaset({"0", "0", directory + "/empty.bmp", "10", "0", "0", "0"}, addressSpaceLimited(least))
                   .status != 0) {
        least += megabyte;
    }
    uint64_t enough = 0;
    for (uint64_t limit = least; limit <= least + 256 * megabyte; limit += 4 * megabyte) {
        if (tryLimit(limit)) {
            enough = limit;
            break;
        }
    }
    ASSERT_NE(enough, 0u) << "256 MB never sufficed";
    for (uint64_t limit = std::max(least, enough - 4 * megabyte); limit < enough; limit += megabyte / 8) {
        tryLimit(limit);
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(rendered, 0);
}

// The least address-space limit, to a page, under which the run succeeds:
// found by halving the range from no memory at all to 1 GiB. Every limit
// tried on the way is given to check (with the run's result) before it counts.
uint64_t leastLimitThatRuns(const std::vector<std::string>& arguments,
                            const std::function<void(uint64_t limit, const ProgramResult& r)>& check)
{
    constexpr uint64_t page = 4096;
    uint64_t failing = 0;
    uint64_t running = uint64_t{1} << 30;
    EXPECT_EQ(runJuliaset(arguments, addressSpaceLimited(running)).status, 0) << "1 GiB must suffice";
    while (running - failing > page) {
        const uint64_t limit = (failing + running) / 2 / page * page;
        const ProgramResult r = runJuliaset(arguments, addressSpaceLimited(limit));
        check(limit, r);
        (r.status == 0 ? running : failing) = limit;
    }
    return running;
}

// The least address-space limit under which a run of size 0 succeeds, its
// picture in the directory.
uint64_t leastLimitOfARunOfNothing(const std::string& directory)
{
    return leastLimitThatRuns({"0", "0", directory + "/empty.bmp", "10", "0", "0", "0"},
                              [](uint64_t, const ProgramResult&) {});
}

// A page short of what a run needs, the last piece of its memory cannot be
// had: the run must still fail before the computation, as it does at every
// limit between the least a run of nothing needs and the least this one needs.
// A buffer obtained after the computation would fail after the statistics.
// The matrix of size 700 is below 2 MiB, so it is mapped without the extra
// huge page that aligning a larger one reserves for a moment: the most
// address space the run holds at once is then what it holds at the end, and
// the large piece a page short denies is the last one obtained.
TEST(CommandLine, APageShortOfItsMemoryARunFailsBeforeComputing)
{
    if (!addressSpaceLimitsWork()) {
        GTEST_SKIP() << "sanitizers and emulators reserve more address space than the limit allows";
    }
    const std::string directory = makeScratchDirectory();
    const uint64_t least = leastLimitOfARunOfNothing(directory);
    const std::string path = directory + "/limited.bmp";
    int refusals = 0;
    const uint64_t needed = leastLimitThatRuns(
        {"-0.8", "0.156", path, "11", "0", "0", "700"}, [&](uint64_t limit, const ProgramResult& r) {
            if (r.status == 0 || limit < least) {
                std::remove(path.c_str());
                return;
            }
            ++refusals;
            EXPECT_EQ(r.status, 1) << "limit " << limit << ", signal " << r.signal;
            EXPECT_EQ(lines(r.err).size(), 1u) << "limit " << limit << ": " << r.err;
            EXPECT_NE(r.err.find("can't allocate memory"), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("Time: "), std::string::npos) << "limit " << limit << ": computed before failing";
            EXPECT_FALSE(fileExists(path)) << limit;
        });
    EXPECT_GT(needed, least);
    EXPECT_GT(refusals, 0);
    const ProgramResult r = runJuliaset({"-0.8", "0.156", path, "11", "0", "0", "700"},
                                        addressSpaceLimited(needed - 4096));
    EXPECT_EQ(r.status, 1) << "a page short";
    EXPECT_EQ(r.out.find("Time: "), std::string::npos) << "a page short: computed before failing";
}

// Just below the least address space in which a run of nothing succeeds, the
// program still starts, but the C++ library's own first allocations fail
// (resolving the picture's name, say), and the exception that reports such a
// failure needs memory too. Every limit there must end in status 1 with one
// memory line, never in an abort; below them the dynamic loader itself
// cannot start the program (status 127), which no program can help.
TEST(CommandLine, TheLibrarysOwnAllocationsFailWithOneLineNotAnAbort)
{
    if (!addressSpaceLimitsWork()) {
        GTEST_SKIP() << "sanitizers and emulators reserve more address space than the limit allows";
    }
    const std::string directory = makeScratchDirectory();
    const std::string path = directory + "/limited.bmp";
    const std::vector<std::string> arguments = {"0.25", "0", path, "10", "0", "0", "1000"};
    const uint64_t least = leastLimitOfARunOfNothing(directory);
    constexpr uint64_t page = 4096;
    int started = 0;
    for (uint64_t limit = least - 256 * page; limit < least + 16 * page; limit += page) {
        const ProgramResult r = runJuliaset(arguments, addressSpaceLimited(limit));
        if (r.status == 127) {
            continue;  // the loader could not map the program
        }
        ++started;
        EXPECT_EQ(r.signal, 0) << "limit " << limit << ": " << r.err;
        EXPECT_EQ(r.status, 1) << "limit " << limit << ": " << r.err;
        EXPECT_EQ(lines(r.err).size(), 1u) << "limit " << limit << ": " << r.err;
        EXPECT_NE(r.err.find("can't allocate memory"), std::string::npos) << "limit " << limit << ": " << r.err;
        EXPECT_FALSE(fileExists(path)) << limit;
    }
    EXPECT_GT(started, 0) << "no limit below " << least << " let the program start";
}

// The centre's real part is the fourth number, its imaginary part the fifth:
// the one pixel of a size 1 run lies at (xOffset - 1, yOffset - 1), here 0 - i,
// which escapes after 2 iterations, or -1 + 0i, which takes 135.
TEST(CommandLine, TheOffsetsPlaceTheRealAndTheImaginaryCentre)
{
    struct Case {
        std::string xOffset, yOffset, maxIterations;
    };
    const Case cases[] = {{"1", "0", "2"}, {"0", "1", "135"}};
    for (const Case& c : cases) {
        const ProgramResult r = runJuliaset({"-0.8", "0.156", makeScratchDirectory() + "/o.bmp", "15", c.xOffset,
                                             c.yOffset, "1"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::smatch match;
        const std::vector<std::string> out = lines(r.out);
        ASSERT_EQ(out.size(), 2u) << r.out;
        ASSERT_TRUE(std::regex_match(out[1], match, statisticsLine)) << out[1];
        EXPECT_EQ(match[1], c.maxIterations) << c.xOffset << " " << c.yOffset;
    }
}

TEST(CommandLine, FileSizeLimitIsAnOrdinaryWriteFailure)
{
    const std::string directory = makeScratchDirectory();
    const std::string path = directory + "/limited.bmp";
    // A 400 x 400 picture takes 480,054 bytes.
    const ProgramResult r =
        runJuliaset({"-0.8", "0.156", path, "11", "0", "0", "400"}, fileSizeLimited(100000));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: can't write picture file " + path + ": File too large\n");
    EXPECT_EQ(lines(r.out).size(), 2u);
    EXPECT_TRUE(std::filesystem::is_empty(directory)) << "no partial or temporary file is left";
}

TEST(CommandLine, AReportThatCannotBeWrittenIsAFailureButThePictureIsComplete)
{
    if (!fileExists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this machine";
    }
    const std::string directory = makeScratchDirectory();
    const ProgramResult normal = runJuliaset({"-0.8", "0.156", directory + "/normal.bmp", "11", "0", "0", "64"});
    ASSERT_EQ(normal.status, 0);
    const std::string path = directory + "/full.bmp";
    const ProgramResult r =
        runJuliaset({"-0.8", "0.156", path, "11", "0", "0", "64"}, standardOutputTo("/dev/full"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: can't write the report to standard output: No space left on device\n");
    EXPECT_TRUE(readFile(path) == readFile(directory + "/normal.bmp"));
}

// What the directory holds: each name with its inode, and a symlink's target.
std::map<std::string, std::string> listing(const std::string& directory)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        struct stat info {};
        lstat(entry.path().c_str(), &info);
        std::string what = std::to_string(info.st_ino);
        if (entry.is_symlink()) {
            what += " -> " + std::filesystem::read_symlink(entry.path()).string();
        }
        entries[entry.path().filename().string()] = what;
    }
    return entries;
}

// A full file system fails the run and leaves everything as it was: an old
// picture keeps its bytes and its inode, a symlink to it stays a symlink, and
// no new or temporary file is left.
TEST(CommandLine, AFullFileSystemLeavesTheOldPictureAsItWas)
{
    const std::string mountPoint = makeScratchDirectory();
    if (mount("juliaset-test", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};

    const std::string old = mountPoint + "/old.bmp";
    ASSERT_EQ(runJuliaset({"-0.8", "0.156", old, "11", "0", "0", "200"}).status, 0);
    const std::string oldBytes = readFile(old);
    ASSERT_EQ(symlink("old.bmp", (mountPoint + "/link.bmp").c_str()), 0);
    // 300 x 300 takes 270,054 bytes: more than the file system holds.
    for (const std::string name : {"old.bmp", "link.bmp", "new.bmp"}) {
        const auto before = listing(mountPoint);
        const std::string path = mountPoint + "/" + name;
        const ProgramResult r = runJuliaset({"-0.8", "0.156", path, "15", "0", "0", "300"});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, "Error: can't write picture file " + path + ": No space left on device\n");
        EXPECT_EQ(lines(r.out).size(), 2u);
        EXPECT_EQ(listing(mountPoint), before) << name;
        EXPECT_TRUE(readFile(old) == oldBytes) << name;
    }
}

// With room enough, a picture written through a symlink replaces the file the
// link points to, keeps its permission bits, and the link stays.
TEST(CommandLine, APictureReplacesTheFileALinkPointsTo)
{
    const std::string directory = makeScratchDirectory();
    std::filesystem::create_directory(directory + "/pictures");
    const std::string target = directory + "/pictures/julia.bmp";
    ASSERT_EQ(runJuliaset({"-0.8", "0.156", target, "11", "0", "0", "20"}).status, 0);
    ASSERT_EQ(chmod(target.c_str(), 0604), 0);
    ASSERT_EQ(symlink("pictures/julia.bmp", (directory + "/link.bmp").c_str()), 0);
    const std::string path = directory + "/link.bmp";
    const ProgramResult r = runJuliaset({"-0.8", "0.156", path, "11", "0", "0", "30"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(readFile(target).size(), 54u + 92u * 30u);
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(listing(directory + "/pictures").size(), 1u) << "no temporary file is left";
}

}  // namespace
