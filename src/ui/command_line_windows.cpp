// Qt shows the texts of --help and --version in a message box when the process has no console
// window and no standard handles were handed to it, which is how Wine starts a program from a
// terminal: the box would wait for a click no one gives (or, without a display, vanish unseen).
// The texts go to the standard streams here instead, as from any console program; started from
// a console without them (a window program is given none), the program writes to that console.
// --help-all prints the same text as --help: the window has no Qt options worth listing here.
#include <windows.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "base/console_text.h"
#include "ui/command_line.h"

namespace kiren {

namespace {

[[noreturn]] void PrintAndExit(std::FILE* AStream, const QString& AText, int AStatus) {
  if (::GetStdHandle(STD_OUTPUT_HANDLE) == nullptr && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
  }
  // Static: std::exit destroys it, which gives the console its code page back.
  static const TUtf8Console console;
  const QByteArray bytes = AText.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), AStream);
  std::fflush(AStream);
  std::exit(AStatus);
}

}  // namespace

void ProcessCommandLine(QCommandLineParser& AParser) {
  const QString name = QCoreApplication::applicationName();
  if (!AParser.parse(QCoreApplication::arguments()))
    PrintAndExit(stderr, name + QStringLiteral(": ") + AParser.errorText() + u'\n', EXIT_FAILURE);
  if (AParser.isSet(QStringLiteral("version")))
    PrintAndExit(stdout, name + u' ' + QCoreApplication::applicationVersion() + u'\n',
                 EXIT_SUCCESS);
  if (AParser.isSet(QStringLiteral("help")) || AParser.isSet(QStringLiteral("help-all")))
    PrintAndExit(stdout, AParser.helpText(), EXIT_SUCCESS);
}

}  // namespace kiren
