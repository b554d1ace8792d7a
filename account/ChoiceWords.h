// The words the accounts file and glp's options use for the security and
// sign-in choices ("tls", "cram-md5", ...): one table for both.
#pragma once

#include <optional>
#include <string_view>

#include "base/AccountChoices.h"

namespace glp {

// The word of a choice.
std::string_view SecurityWord(TSecurityChoice security);
std::string_view SignInWord(TSignInChoice signIn);

// The choice a word names, case ignored; nothing for an unknown word.
std::optional<TSecurityChoice> SecurityOfWord(std::string_view word);
std::optional<TSignInChoice> SignInOfWord(std::string_view word);

// Every word, for a message about an unknown one: "auto, tls, starttls or
// none".
inline constexpr const char* kSecurityWordList = "auto, tls, starttls or none";
inline constexpr const char* kSignInWordList =
    "auto, password, apop, scram, cram-md5, plain or oauth2";

}  // namespace glp
