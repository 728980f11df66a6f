/*
 * Forks a child that becomes the juliaset binary and reports its exit status or signal with
 * everything it printed. Output goes to temporary files instead of pipes, so the parent can wait
 * first and read afterwards without the child blocking on a full pipe. The scratch directories
 * share one root per test process, made on first use and removed when static objects are
 * destroyed.
 */
#include "run-program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string slurp(int fd)
{
    std::string text;
    // The child wrote through a duplicate of this descriptor and so moved the shared offset to the
    // end; without the seek nothing would be read.
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

struct ScratchRoot {
    std::filesystem::path path;
    ~ScratchRoot()
    {
        // With an error_code remove_all reports failure without throwing, which would terminate
        // the program inside a destructor.
        std::error_code ignored;
        if (!path.empty()) {
            std::filesystem::remove_all(path, ignored);
        }
    }
};

ScratchRoot scratchRoot;

}  // namespace

ProgramResult runJuliaset(const std::vector<std::string>& arguments, uint64_t addressSpaceLimit)
{
    FILE* outFile = std::tmpfile();
    FILE* errFile = std::tmpfile();
    ProgramResult result;
    const pid_t child = fork();
    if (child == 0) {
        dup2(fileno(outFile), STDOUT_FILENO);
        dup2(fileno(errFile), STDERR_FILENO);
        const int nullInput = open("/dev/null", O_RDONLY);
        dup2(nullInput, STDIN_FILENO);
        // Set after the fork, so the limit binds the child and survives exec while the test
        // process keeps its own.
        if (addressSpaceLimit != 0) {
            const rlimit limit{addressSpaceLimit, addressSpaceLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        std::vector<char*> argv;
        std::string program = JULIASET_BINARY;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. Unlike exit, _exit skips static destructors, so the child
        // cannot delete the parent's scratch root.
        _exit(127);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    if (WIFEXITED(wstatus)) {
        result.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        result.signal = WTERMSIG(wstatus);
    }
    result.out = slurp(fileno(outFile));
    result.err = slurp(fileno(errFile));
    std::fclose(outFile);
    std::fclose(errFile);
    return result;
}

std::string makeScratchDirectory()
{
    if (scratchRoot.path.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "juliaset-test-XXXXXX").string();
        scratchRoot.path = mkdtemp(pattern.data());
    }
    static int counter = 0;
    const std::filesystem::path directory = scratchRoot.path / std::to_string(++counter);
    std::filesystem::create_directory(directory);
    return directory.string();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}
