// juliaset: draws the Julia set of z -> z^2 + c by the escape-time method and
// saves it as a 24-bit BMP file.

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include <unistd.h>

#include "cli/arguments.h"
#include "cli/clock.h"
#include "escape/escape.h"
#include "file/interruption.h"
#include "file/output-file.h"
#include "cli/progress.h"
#include "picture/matrix.h"
#include "file/bmp.h"

namespace {

// The largest side whose BMP file, rowSize x size + 54 bytes, stays below 2^31.
constexpr int32_t largestSize = 26754;

// The report on standard output: the first failure to write it, if any, is
// kept for one error line at the end, once the picture is complete.
int reportError = 0;

void flushReport()
{
    if (std::fflush(stdout) != 0 && reportError == 0) {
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::printf(
            "Syntax: <Program> <Value of C (real)> <Value of C(complex part)> <ImageFileName> "
            "<ColorSchema> <x-offset> <y-offset> <size>\n");
        std::printf(" ColorSchema: <R|G|B> = 2 | 4 | 8  i.e. value of 10 is Purple\n");
        std::printf("              add 1 to use single color, otherwise multicolor\n");
        return 1;
    }

    installInterruptionHandlers();

    RunParameters parameters = convertArguments(argv);

    // A negative size would give a broken file, and a size whose file cannot be
    // stored in the BMP's 32-bit fields would give a corrupt one: refuse both
    // before anything is printed or allocated.
    // The argument is quoted as it was typed: the value it converts to may be
    // the low 32 bits of a saturated conversion, which the user never wrote.
    if (parameters.size < 0 || parameters.size > largestSize) {
        std::fprintf(stderr, "Error: size %s is out of range, it must be between 0 and %d\n", argv[7],
                     largestSize);
        return 1;
    }

    const bool schemaWasZero = parameters.colorSchema == 0;
    const ColorMode mode = resolveColorMode(parameters.colorSchema);
    if (schemaWasZero) {
        std::printf("Error: colorSchema 0 does not make sense, I will use 14 instead\n");
    }

    std::printf("Julia-Menge %f + %fi into file %s\n", parameters.cReal, parameters.cImag,
                parameters.imageFileName);
    // A log of a run that is interrupted keeps what was printed so far.
    flushReport();

    // Every large buffer of the run is obtained before the computation, so a
    // run that cannot have its memory fails at once, not after the work.
    const int32_t size = parameters.size;
    Matrix matrix;
    if (!createMatrixForView(matrix, parameters, mode)) {
        complain("Error: can't allocate memory for the %d x %d matrix\n", size, size);
        return 1;
    }
    EscapeMemory escapeMemory;
    if (size >= 1 && !createEscapeMemory(escapeMemory, size)) {
        complain("Error: can't allocate memory for the %d x %d computation\n", size, size);
        return 1;
    }
    // The picture is coloured and written a few rows at a time through this
    // buffer: it never exists whole.
    BmpWriteBuffer writeBuffer;
    std::unique_ptr<ColourTable> colourTable;
    if (!createBmpWriteBuffer(writeBuffer, size, size) || !createColourTable(colourTable)) {
        complain("Error: can't allocate memory for the %d x %d picture\n", size, size);
        return 1;
    }
    // The picture's file, or its temporary file, is made now: a target that
    // cannot be written fails the run before the computation, not after it.
    OutputFile pictureFile;
    if (!pictureFile.open(parameters.imageFileName)) {
        const int error = errno;
        complain("Error: can't write picture file %s: %s\n", parameters.imageFileName, std::strerror(error));
        return 1;
    }

    timespec start{};
    timespec end{};
    // Long renders show a progress line, but only to a person at a terminal:
    // files, pipes and scripts see exactly the same bytes as without it.
    ProgressLine progressLine{};
    const ProgressHook progress{reportProgress, &progressLine};
    const bool showProgress = isatty(STDERR_FILENO) == 1;
    clock_gettime(CLOCK_REALTIME, &start);
    Statistics statistics;
    if (size >= 1) {
        if (showProgress) {
            startProgress(progressLine, stderr);
            eraseOnInterruption(&progressLine.shown, STDERR_FILENO);
        }
        statistics = computeMatrix(parameters, mode, matrix, escapeMemory, showProgress ? &progress : nullptr);
    }
    clock_gettime(CLOCK_REALTIME, &end);
    if (showProgress) {
        endProgress(progressLine);
        eraseOnInterruption(nullptr, -1);
    }

    std::printf("Time: %fs Max iterations %d - unlimited recursion: %d\n", secondsBetween(start, end),
                statistics.maxIterations, statistics.unlimitedRecursion);

    // The report goes out before the picture: a picture written to standard
    // output's own descriptor then follows the report, in order.
    flushReport();

    int status = 0;
    if (!writeMatrixBmp(pictureFile, matrix, size, statistics.maxIterations, mode, writeBuffer, *colourTable)) {
        const int error = errno;
        complain("Error: can't write picture file %s: %s\n", parameters.imageFileName, std::strerror(error));
        status = 1;
    }
    flushReport();
    if (reportError != 0) {
        std::fprintf(stderr, "Error: can't write the report to standard output: %s\n", std::strerror(reportError));
        status = 1;
    }
    return status;
}
