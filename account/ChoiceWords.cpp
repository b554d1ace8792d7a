#include "account/ChoiceWords.h"

#include <array>
#include <utility>

#include "base/SysUtils.h"

namespace glp {
namespace {

// In the order of the word lists.
constexpr std::array<std::pair<TSecurityChoice, std::string_view>, 4> kSecurityWords = {{
    {TSecurityChoice::Automatic, "auto"},
    {TSecurityChoice::ImplicitTLS, "tls"},
    {TSecurityChoice::STARTTLS, "starttls"},
    {TSecurityChoice::None, "none"},
}};

constexpr std::array<std::pair<TSignInChoice, std::string_view>, 7> kSignInWords = {{
    {TSignInChoice::Automatic, "auto"},
    {TSignInChoice::Password, "password"},
    {TSignInChoice::APOP, "apop"},
    {TSignInChoice::SCRAM, "scram"},
    {TSignInChoice::CramMD5, "cram-md5"},
    {TSignInChoice::Plain, "plain"},
    {TSignInChoice::OAuth2, "oauth2"},
}};

template <typename Choice, size_t N>
std::string_view WordOf(const std::array<std::pair<Choice, std::string_view>, N>& words,
                        Choice choice) {
    for (const auto& [each, word] : words)
        if (each == choice) return word;
    return words[0].second;
}

template <typename Choice, size_t N>
std::optional<Choice> ChoiceOf(const std::array<std::pair<Choice, std::string_view>, N>& words,
                               std::string_view word) {
    for (const auto& [choice, each] : words)
        if (SameText(each, word)) return choice;
    return std::nullopt;
}

}  // namespace

std::string_view SecurityWord(TSecurityChoice security) {
    return WordOf(kSecurityWords, security);
}

std::string_view SignInWord(TSignInChoice signIn) {
    return WordOf(kSignInWords, signIn);
}

std::optional<TSecurityChoice> SecurityOfWord(std::string_view word) {
    return ChoiceOf(kSecurityWords, word);
}

std::optional<TSignInChoice> SignInOfWord(std::string_view word) {
    return ChoiceOf(kSignInWords, word);
}

}  // namespace glp
