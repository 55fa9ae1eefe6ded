#include "platform/unicode.hpp"

#include <gtest/gtest.h>

namespace quorlex::platform {
namespace {

TEST(LowerCase, FullUnicodeMapping) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"MiXeD 123", "mixed 123"},
      {"ÀÉÎÕÜ Ÿ", "àéîõü ÿ"},
      {"ĀĂĄ ŁŃ", "āăą łń"},
      {"ДОМ Ёж", "дом ёж"},
      {"ǄǅǆǇ", "ǆǆǆǉ"},
      {"İ", "i\u0307"},          // one code point becomes two
      {"ΣΑΣ ΣΑ", "σας σα"},     // final sigma at a word's end
      {"Σ", "σ"},               // alone it is no word end
      {"ΑΣ'Σ.", "ασ'ς."},       // an apostrophe is case-ignorable
      {"\U00010400\U000104B0", "\U00010428\U000104D8"},  // Deseret, Osage
      {"ＡＢ", "ａｂ"},
      {"ß ǰ", "ß ǰ"},           // already lower case
      {"a\xffZ", "a\uFFFDz"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_unicode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quorlex::platform
