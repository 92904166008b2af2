// Texts from outside the program (the reader's answers, journal rows, a server's messages)
// made safe for where they are shown: a terminal, a JSON string.
#pragma once

#include <string>
#include <string_view>

namespace kiren {

// What TerminalText does with a line feed.
enum class TLineBreaks {
  Escape,  // shown as \x0A: a field stays on its line
  Keep,    // kept (CR LF too): the lines of a text the program put together
};

// AText as it may reach a terminal: control characters cannot move the cursor, clear the
// screen or set the title. C0 controls (tab and line feed included, unless ALineBreaks keeps
// line breaks) and DEL become \xNN of their byte, C1 controls (U+0080..U+009F) \xNN of their code
// point, and bytes that are not well-formed UTF-8 \xNN of the byte; everything else, a
// backslash included, stays as it is.
std::string TerminalText(std::string_view AText, TLineBreaks ALineBreaks = TLineBreaks::Escape);

// AText as a JSON string literal with its quotes: quotes and backslashes escaped, control
// characters (C0, DEL, C1) as \n, \r, \t or \u00xx, so the text stays harmless on a terminal
// too; bytes that are not well-formed UTF-8 become U+FFFD (JSON text is UTF-8).
std::string JsonString(std::string_view AText);

}  // namespace kiren
