// The terminal a program writes its progress to: whether a stream is one, and how wide.
#pragma once

#include <cstdio>

namespace tolvan::platform {

bool IsTerminal(std::FILE* stream);
// Columns of the terminal behind `stream`; `fallback` when unknown.
unsigned TerminalColumns(std::FILE* stream, unsigned fallback = 80);

}  // namespace tolvan::platform
