/*
 * Hands the arguments to QCommandLineParser::process, which prints its texts and exits itself.
 */
#include <QCommandLineParser>
#include <QCoreApplication>

#include "ui/command_line.h"

namespace kiren {

void ProcessCommandLine(QCommandLineParser& AParser) {
  AParser.process(QCoreApplication::arguments());
}

}  // namespace kiren
