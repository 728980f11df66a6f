/*
 * Recognises a command line that asks for information instead of a picture, and prints the answer.
 * The request is first classified from the arguments, then answered on standard output, where the
 * help text is printed after the same usage lines that can also be printed alone. The printing
 * functions ignore write errors; the answering function checks the stream once at the end and
 * turns a failure into the exit status.
 */
#include "cli/help.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef JULIASET_VERSION
#error "JULIASET_VERSION, the project's version, is defined by the build"
#endif

namespace {

// After the usage lines: a short, correct account of the arguments. The usage
// lines stay as every version has printed them, the colour-schema line's
// "10 is Purple" included (10 is multi colour: purple is 11); the text below
// says it right.
constexpr const char* helpText =
    "\n"
    "Draws the Julia set of z -> z^2 + c by the escape-time method and saves it\n"
    "as an uncompressed 24-bit BMP file.\n"
    "\n"
    "  juliaset <c real> <c imaginary> <file> <colour schema> <x centre> <y centre> <size>\n"
    "\n"
    "  c real, c imaginary  the constant c\n"
    "  file                 the BMP file to write; an existing file is replaced\n"
    "  colour schema        a whole number: odd for single colour, even for multi colour\n"
    "  x centre, y centre   the centre of the view, which is always 2 units wide\n"
    "  size                 the side of the square picture in pixels, 0 to 26754\n"
    "\n"
    "Numbers are read leniently: the longest numeric prefix counts (12abc is 12),\n"
    "text without a number is 0, and the decimal separator is always a point.\n"
    "\n"
    "Colour schemas:\n"
    "  odd   single colour: a grey level in the channels whose bits are set,\n"
    "        2 red, 4 green, 8 blue; 11 is purple (red and blue), 15 grey, 3 red\n"
    "  even  multi colour: the bits of each count dealt out to red, green and\n"
    "        blue in turn, as 10 draws it; the channel bits play no part\n"
    "  0     is replaced by 14, with a complaint\n"
    "10 is multi colour, and 11 purple, whatever the usage line above says.\n"
    "\n"
    "The report (the banner and the Time line) goes to standard output, or to\n"
    "standard error when the picture goes to standard output (file - or\n"
    "/dev/stdout), which then carries the picture alone.\n"
    "\n"
    "Exit status:\n"
    "  0  the picture and the report were written\n"
    "  1  a wrong number of arguments (these usage lines, on standard output);\n"
    "     or, with one line on standard error: a size out of range, memory that\n"
    "     could not be had, a picture or a report that could not be written\n"
    "  A run ended by a signal removes its temporary file and ends by that\n"
    "  signal (130 in the shell for Ctrl-C).\n"
    "\n"
    "A PNG, with ImageMagick's convert:\n"
    "  juliaset -0.8 0.156 julia.bmp 11 0 0 600 && convert julia.bmp julia.png\n"
    "  juliaset -0.8 0.156 - 11 0 0 600 | convert bmp:- julia.png\n"
    "\n"
    "  juliaset --help, -h   this help\n"
    "  juliaset --version    the version\n"
    "More in man juliaset.\n";

}  // namespace

InformationRequest informationRequest(int argc, char* const* argv)
{
    // argc counts the program name too, so 2 means exactly one argument.
    if (argc != 2) {
        return InformationRequest::none;
    }
    // The match is exact and case-sensitive: --Help or --help=x is no request.
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        return InformationRequest::help;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        return InformationRequest::version;
    }
    return InformationRequest::none;
}

void printUsage(std::FILE* out)
{
    std::fprintf(out,
                 "Syntax: <Program> <Value of C (real)> <Value of C(complex part)> <ImageFileName> "
                 "<ColorSchema> <x-offset> <y-offset> <size>\n");
    std::fprintf(out, " ColorSchema: <R|G|B> = 2 | 4 | 8  i.e. value of 10 is Purple\n");
    std::fprintf(out, "              add 1 to use single color, otherwise multicolor\n");
}

void printHelp(std::FILE* out)
{
    printUsage(out);
    // Written with fputs, not as a format string, so a percent sign added to the text would print
    // as it stands.
    std::fputs(helpText, out);
}

void printVersion(std::FILE* out)
{
    // JULIASET_VERSION must expand to a string, as it fills the %s.
    std::fprintf(out, "juliaset %s\n", JULIASET_VERSION);
}

int answerInformationRequest(InformationRequest request)
{
    // Cleared so that an error left by some earlier call is not reported as the cause of a failed
    // write.
    errno = 0;
    if (request == InformationRequest::help) {
        printHelp(stdout);
    } else {
        // Every request other than help lands here, none included, so the caller must sort out
        // none beforehand.
        printVersion(stdout);
    }
    // A help that never reached its reader is a failure, not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        // Output may sit in the stream's buffer, so a full disc may show only at the flush; the
        // stream's error flag also catches a write that failed earlier. If neither left a reason
        // in errno, EIO stands in, so the message never reports success as the error.
        const int error = errno != 0 ? errno : EIO;
        std::fprintf(stderr, "Error: can't write to standard output: %s\n", std::strerror(error));
        return 1;
    }
    return 0;
}
