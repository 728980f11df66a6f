// What the program says about itself: the usage lines, the help and the
// version.
#pragma once

#include <cstdio>

// What a command line of one argument asks for instead of a picture.
enum class InformationRequest {
    none,     // not a request: the command line is judged by its count
    help,     // --help or -h
    version,  // --version
};

// The request that the command line (argc, argv as main gets them) makes:
// only a lone --help, -h or --version is one. Anything else, such as
// --help with more arguments, is not.
InformationRequest informationRequest(int argc, char* const* argv);

// The three usage lines, as every wrong argument count prints them.
void printUsage(std::FILE* out);

// The usage lines followed by what the arguments mean, the colour schemas,
// the exit statuses and how to make a PNG.
void printHelp(std::FILE* out);

// One line: the program's name and its version.
void printVersion(std::FILE* out);

// Answers the request on standard output. Returns the exit status: 0, or 1
// with one error line on standard error when standard output could not take
// the answer (a full disc, a closed descriptor).
int answerInformationRequest(InformationRequest request);
