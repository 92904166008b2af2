// Processing kiren-setup's command line, as QCommandLineParser::process does: --help,
// --help-all and --version print their text and end the program, an unknown option prints the
// error and ends it with status 1. How the texts reach the user differs per system
// (command_line_<system>.cpp).
#pragma once

class QCommandLineParser;

namespace kiren {

void ProcessCommandLine(QCommandLineParser& AParser);

}  // namespace kiren
