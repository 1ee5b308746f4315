// The editor's texts are UTF-8 views written once in the *_texts.h headers; Q turns one into
// the QString a widget shows.
#pragma once

#include <QString>
#include <string_view>

namespace tolvan {

inline QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace tolvan
