// Environment expansion of template paths: every %NAME% whose NAME is a variable of the
// environment becomes its value; an unknown name, an empty name ("%%") and a lone percent
// sign stay as written. One pass over the text, each byte looked at once or twice, so a
// text of any length or any number of percent signs expands in linear time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

// The value of a variable, or nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The editor process's own environment.
std::optional<std::string> ProcessEnvironment(std::string_view name);

std::string ExpandEnvironmentText(std::string_view text,
                                  const EnvironmentLookup& lookup = ProcessEnvironment);

}  // namespace tolvan
