/*
 * A text progress display for a build run without a window. Run is given the build's done event:
 * it first waits out the delay, and prints nothing when the build ends within it. Otherwise it
 * prints the caption and polls done every kProgressPollMs. On a terminal it redraws one line with
 * a bouncing bar plus the heading and detail; elsewhere it prints each new heading once on its own
 * line. SetHeading and SetDetail can be called while Run reads, so both strings are read and
 * written only under lock_. FitToColumns cuts the UTF-8 text by terminal cells, not by bytes.
 */
#include "editor/builder/terminal_progress.h"

#include "editor/builder/builder_texts.h"
#include "platform/terminal.h"

namespace tolvan::builder {
namespace {

constexpr unsigned kBarCells = 20;
constexpr unsigned kBlockCells = 5;

// The terminal cells a character takes: 2 for the wide (East Asian) scripts.
unsigned CellsOf(char32_t code) {
  return (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                 (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                 (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                 (code >= 0xFFE0 && code <= 0xFFE6)
             ? 2
             : 1;
}

}  // namespace

// Decodes one UTF-8 sequence at a time and stops before the first character that would overflow
// `columns`, so a wide character is never split. Example with columns 2: for "漢a", 漢 (2 cells)
// makes used 2, then 'a' would make 3, so the result is "漢".
std::string FitToColumns(std::string_view text, unsigned columns) {
  std::string out;
  unsigned used = 0;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is
    // 4; any other byte is taken alone as 1.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                  : (lead >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text ends the output there.
    if (i + length > text.size()) break;
    // The mask keeps the lead byte's payload bits: 0x1F for length 2, 0x0F for 3 and 0x07 for 4.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    // Control characters (a detail naming a file with a newline) never reach the terminal.
    if (code < 0x20 || code == 0x7F) {
      // Each control byte becomes one '?', so it still uses one column of the budget.
      if (used + 1 > columns) break;
      out.push_back('?');
      used += 1;
      i += 1;
      continue;
    }
    unsigned cells = CellsOf(code);
    if (used + cells > columns) break;
    out.append(text.substr(i, length));
    used += cells;
    i += length;
  }
  return out;
}

TerminalProgress::TerminalProgress(std::FILE* out)
    : TerminalProgress(out, platform::IsTerminal(out), platform::TerminalColumns(out)) {}

TerminalProgress::TerminalProgress(std::FILE* out, bool interactive, unsigned columns)
    : out_(out), interactive_(interactive), columns_(columns < 20 ? 20 : columns) {}

void TerminalProgress::SetHeading(std::string_view text) {
  std::lock_guard<std::mutex> hold(lock_);
  heading_.assign(text);
}

void TerminalProgress::SetDetail(std::string_view text) {
  std::lock_guard<std::mutex> hold(lock_);
  detail_.assign(text);
}

// The bar is 20 cells with a 5-cell block that moves over span 15. The tick is taken modulo 30, so
// the block starts at 0..15 and goes back; for example, tick 20 gives step 20 and start 30−20 =
// 10. The text gets what remains after the 23-character bar and one spare column, which is 56
// cells at 80 columns.
std::string TerminalProgress::Line(unsigned tick) {
  std::string bar = "[";
  unsigned span = kBarCells - kBlockCells;
  unsigned step = tick % (2 * span);
  unsigned start = step <= span ? step : 2 * span - step;  // back and forth
  for (unsigned cell = 0; cell < kBarCells; ++cell) {
    bar.push_back(cell >= start && cell < start + kBlockCells ? '=' : ' ');
  }
  bar += "] ";
  std::string text;
  {
    std::lock_guard<std::mutex> hold(lock_);
    text = heading_;
    if (!detail_.empty()) text += "  " + detail_;
  }
  return bar + FitToColumns(text, columns_ - 1 - static_cast<unsigned>(bar.size()));
}

void TerminalProgress::Run(CSyncEvent& cancel, CSyncEvent& done, std::string_view caption,
                           uint32_t delay_ms, bool show_cancel) {
  (void)cancel, (void)show_cancel;
  // A build that sets done within the delay ends the display with nothing printed.
  if (delay_ms > 0 && done.Wait(delay_ms) == 1) return;
  if (out_ == nullptr) {
    // With no stream, Run still returns only once the build is done.
    done.Wait(kWaitInfinite);
    return;
  }
  std::fprintf(out_, "%s\n", std::string(caption).c_str());
  std::fflush(out_);
  std::string last_heading;
  unsigned tick = 0;
  while (done.Wait(kProgressPollMs) != 1) {
    if (interactive_) {
      // Carriage return plus erase-line rewrites the same terminal line on every poll.
      std::fprintf(out_, "\r\033[K%s", Line(tick++).c_str());
    } else {
      std::string heading;
      {
        std::lock_guard<std::mutex> hold(lock_);
        heading = heading_;
      }
      if (heading != last_heading) {
        // Without a terminal only heading changes are logged, so a log is not flooded with one
        // line per poll or per detail.
        std::fprintf(out_, "%s\n", FitToColumns(heading, 200).c_str());
        last_heading = heading;
      }
    }
    std::fflush(out_);
  }
  // The last line ends with a newline, so later output starts on a fresh line.
  if (interactive_) std::fprintf(out_, "\r\033[K%s\n", Line(tick).c_str());
  std::fflush(out_);
}

}  // namespace tolvan::builder
