// Environment variables as the start-up rules see them, for tables of cases.
#pragma once

#include <string>
#include <utility>

#include "platform/environment.hpp"

namespace tarno_vesk::test {

// Set to a text. (A helper rather than braces: GCC 12 at -O3 warns, wrongly, that strings
// built in place inside arrays of cases may be used uninitialised.)
inline platform::EnvValue set_to(std::string text) {
    return {platform::EnvState::text, std::move(text)};
}
// Set to bytes that are not UTF-8.
inline const platform::EnvValue NOT_UNICODE{platform::EnvState::not_unicode, {}};
inline const platform::EnvValue UNSET{};

}  // namespace tarno_vesk::test
