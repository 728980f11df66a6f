// juliaset: draws the Julia set of z -> z^2 + c by the escape-time method and
// saves it as a 24-bit BMP file.

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "cli/arguments.h"
#include "cli/clock.h"
#include "cli/help.h"
#include "escape/escape.h"
#include "file/bmp.h"
#include "file/interruption.h"
#include "file/output-file.h"
#include "file/standard-descriptors.h"
#include "memory/allocation-failure.h"
#include "picture/colour.h"
#include "picture/matrix.h"
#include "run/compute-matrix.h"
#include "run/picture-file.h"
#include "run/run-memory.h"

namespace {

// The largest side whose BMP file, rowSize x size + 54 bytes, stays below 2^31.
constexpr int32_t largestSize = 26754;

// The report: the banner, the Time line and the colour-schema complaint. It
// goes to standard output, or to standard error when the picture itself goes
// to standard output, which then carries the picture alone. The first
// failure to write it to standard output, if any, is kept for one error line
// at the end, once the picture is complete.
std::FILE* report = stdout;
int reportError = 0;

void flushReport()
{
    if (std::fflush(report) != 0 && report == stdout && reportError == 0) {
        reportError = errno != 0 ? errno : EIO;
    }
}

// One error line on standard error, after everything already printed on
// standard output.
[[gnu::format(printf, 1, 2)]] void complain(const char* format, ...)
{
    flushReport();
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

// A negative size would give a broken file, and a size whose file cannot be
// stored in the BMP's 32-bit fields would give a corrupt one: both are refused
// before anything is printed or allocated.
// The argument is quoted as it was typed: the value it converts to may be the
// low 32 bits of a saturated conversion, which the user never wrote.
bool sizeIsInRange(int32_t size, const char* typed)
{
    if (size < 0 || size > largestSize) {
        std::fprintf(stderr, "Error: size %s is out of range, it must be between 0 and %d\n", typed, largestSize);
        return false;
    }
    return true;
}

// Every large buffer of the run, obtained before the computation, so that a
// run that cannot have its memory fails at once, not after the work.
struct RunMemory {
    Matrix matrix;
    EscapeMemory escape;
    // The picture is coloured and written a few rows at a time through this
    // buffer: it never exists whole.
    BmpWriteBuffer writeBuffer;
    std::unique_ptr<ColourTable> colourTable;
};

bool obtainRunMemory(RunMemory& memory, const RunParameters& parameters, const ColorMode& mode)
{
    const int32_t size = parameters.size;
    // All that the run will touch is counted before any of it is: a memory
    // limit of the run's control group then refuses the run here, where
    // touching the pages would have had it killed.
    if (!runMemoryFitsUnderLimit(parameters, mode) || !createMatrixForView(memory.matrix, parameters, mode)) {
        complain("Error: can't allocate memory for the %d x %d matrix\n", size, size);
        return false;
    }
    if (size >= 1 && !createEscapeMemory(memory.escape, size)) {
        complain("Error: can't allocate memory for the %d x %d computation\n", size, size);
        return false;
    }
    if (!createBmpWriteBuffer(memory.writeBuffer, size, size) || !createColourTable(memory.colourTable)) {
        complain("Error: can't allocate memory for the %d x %d picture\n", size, size);
        return false;
    }
    return true;
}

void complainPictureFile(const char* imageFileName)
{
    const int error = errno;
    complain("Error: can't write picture file %s: %s\n", imageFileName, std::strerror(error));
}

// The picture's file, or its temporary file, is made before the computation:
// a target that cannot be written fails the run at once, not after the work.
bool openPicture(OutputFile& pictureFile, const char* imageFileName)
{
    if (!pictureFile.open(imageFileName)) {
        complainPictureFile(imageFileName);
        return false;
    }
    return true;
}

// The computation between two readings of the real-time clock, and its line
// of the report. A size below 1 computes nothing. Long renders show a
// progress line on standard error, but only to a person at a terminal.
Statistics computeTimed(const RunParameters& parameters, const ColorMode& mode, RunMemory& memory)
{
    const Clock clock = realTimeClock();
    const timespec start = clock.read(clock.context);
    Statistics statistics;
    if (parameters.size >= 1) {
        statistics = computeMatrixWithProgress(parameters, mode, memory.matrix, memory.escape, stderr);
    }
    const timespec end = clock.read(clock.context);
    std::fprintf(report, "Time: %fs Max iterations %d - unlimited recursion: %d\n", secondsBetween(start, end),
                statistics.maxIterations, statistics.unlimitedRecursion);
    return statistics;
}

// The report's last word: a report that could not be written fails the run,
// though the picture is complete.
int reportStatus(int status)
{
    flushReport();
    if (reportError != 0) {
        std::fprintf(stderr, "Error: can't write the report to standard output: %s\n", std::strerror(reportError));
        return 1;
    }
    return status;
}

}  // namespace

static int runProgram(int argc, char** argv)
{
    openStandardDescriptors();
    if (const InformationRequest request = informationRequest(argc, argv); request != InformationRequest::none) {
        return answerInformationRequest(request);
    }
    if (argc != 8) {
        printUsage(stdout);
        return 1;
    }
    installInterruptionHandlers();
    RunParameters parameters = convertArguments(argv);
    if (!sizeIsInRange(parameters.size, argv[7])) {
        return 1;
    }
    if (namesStandardOutput(parameters.imageFileName)) {
        report = stderr;
    }
    replaceColorSchemaZero(parameters, report);
    const ColorMode mode = resolveColorMode(parameters.colorSchema);
    std::fprintf(report, "Julia-Menge %f + %fi into file %s\n", parameters.cReal, parameters.cImag,
                parameters.imageFileName);
    // A log of a run that is interrupted keeps what was printed so far.
    flushReport();

    RunMemory memory;
    OutputFile pictureFile;
    if (!obtainRunMemory(memory, parameters, mode) || !openPicture(pictureFile, parameters.imageFileName)) {
        return 1;
    }
    const Statistics statistics = computeTimed(parameters, mode, memory);
    // The report goes out before the picture: a picture written to another
    // name of standard output's file (a log on descriptor 3, say) then
    // follows the report, in order.
    flushReport();
    int status = 0;
    if (!writeMatrixBmp(pictureFile, memory.matrix, statistics.maxIterations, mode, memory.writeBuffer,
                        *memory.colourTable)) {
        complainPictureFile(parameters.imageFileName);
        status = 1;
    }
    return reportStatus(status);
}

// An allocation of the C++ library that fails (a name being resolved, say)
// throws: the run then fails with one line, and the stack unwound on the way
// has removed what the run had made, its temporary file among it.
int main(int argc, char** argv)
{
    keepRoomToReportAllocationFailures();
    try {
        return runProgram(argc, argv);
    } catch (const std::bad_alloc&) {
        complain("Error: can't allocate memory\n");
        return 1;
    }
}
