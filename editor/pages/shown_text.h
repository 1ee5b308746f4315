// From the texts as they stand to what Qt shows: UTF-8 to QString with "\r\n" line breaks
// as "\n", and the caption markers of dialog texts ("%B" bold, "%L" larger bold, "%R"
// red), which are taken off when a dialog is built and set the label's look.
#pragma once

#include <string_view>

#include <QString>

class QLabel;
class QAbstractButton;

namespace tolvan::pages {

QString ShownText(std::string_view text);

// The longest line a field or a list row shows, in UTF-16 units: every real path fits.
inline constexpr qsizetype kLongestShownLine = 4096;
// ShownText of a value from the settings or the desktop (a rule's description, a list, a
// window title), each line cut to kLongestShownLine with "…" after it. No screen shows
// more, and laying out a line of a million characters would stall the window.
QString ShownValue(std::string_view text);

// Sets `text` on the label or button, its marker taken off and applied.
void SetMarkedText(QLabel* label, std::string_view text);
void SetMarkedText(QAbstractButton* button, std::string_view text);

}  // namespace tolvan::pages
