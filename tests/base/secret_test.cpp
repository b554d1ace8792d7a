#include "base/Secret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <type_traits>

using namespace glp;
using namespace std::string_literals;

namespace {

template <class T>
concept Streamable = requires(std::ostream& out, const T& value) {
    out << value;
};

// What the type must refuse at compile time: copies, printing and a silent
// conversion from a plain string.
static_assert(!std::is_copy_constructible_v<Secret>);
static_assert(!std::is_copy_assignable_v<Secret>);
static_assert(std::is_nothrow_move_constructible_v<Secret>);
static_assert(!Streamable<Secret>);
static_assert(!std::is_convertible_v<std::string, Secret>);
static_assert(!std::is_convertible_v<const char*, Secret>);
static_assert(!std::is_convertible_v<Secret, std::string>);

bool AllZero(const char* data, size_t size) {
    return std::all_of(data, data + size, [](char c) { return c == '\0'; });
}

}  // namespace

TEST(Secret, HoldsItsBytesWithANulAfterThemWhileItGrows) {
    Secret secret;
    EXPECT_TRUE(secret.Empty());
    EXPECT_STREQ(secret.RevealCString(), "");
    std::string expected;
    // Past several growths of the buffer, with a NUL inside the bytes.
    for (int i = 0; i < 40; ++i) {
        const std::string piece = "p" + std::to_string(i) + (i == 7 ? "\0"s : ""s);
        secret.Append(piece);
        expected += piece;
        ASSERT_EQ(secret.Reveal(), expected);
        ASSERT_EQ(secret.RevealCString()[secret.Size()], '\0');
    }
    EXPECT_EQ(Secret(std::string_view("\0a", 2)).Size(), 2u);
}

TEST(Secret, MovingLeavesTheSourceEmptyAndCopyingIsExplicit) {
    Secret first("hunter2");
    Secret second(std::move(first));
    EXPECT_TRUE(first.Empty());  // NOLINT(bugprone-use-after-move): the contract
    EXPECT_EQ(second.Reveal(), "hunter2");
    Secret third;
    third = std::move(second);
    EXPECT_TRUE(second.Empty());  // NOLINT(bugprone-use-after-move)
    Secret copy = third.Copy();
    third.Clear();
    EXPECT_TRUE(third.Empty());
    EXPECT_EQ(copy.Reveal(), "hunter2");
}

TEST(Secret, TakingOverAStringWipesItsWholeBuffer) {
    // Short strings keep their bytes inside the object, long ones on the
    // heap: both are wiped, including what lies past a shrunk end.
    for (const std::string& text : {"short"s, std::string(200, 'x')}) {
        SCOPED_TRACE(text.size());
        std::string source = text + "tail";
        source.resize(text.size());
        const char* data = source.data();
        const size_t capacity = source.capacity();
        Secret secret(std::move(source));
        EXPECT_EQ(secret.Reveal(), text);
        EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move)
        EXPECT_TRUE(AllZero(data, capacity));
    }
    std::string buffer = "token";
    WipeSecret(buffer);
    EXPECT_TRUE(buffer.empty());
    EXPECT_TRUE(AllZero(buffer.data(), buffer.capacity()));
}

TEST(Secret, FindsForbiddenCharactersWithoutACopy) {
    const std::string_view lineBreaks("\r\n\0", 3);
    EXPECT_FALSE(Secret("plain").Contains(lineBreaks));
    EXPECT_TRUE(Secret("a\rb").Contains(lineBreaks));
    EXPECT_TRUE(Secret("a\0b"s).Contains(lineBreaks));
}
