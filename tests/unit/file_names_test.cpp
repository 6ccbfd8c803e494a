// Unit tests of the file names' passage between UTF-16 (Windows' arguments
// and file system) and the UTF-8 that qorn keeps: every UTF-16 name comes
// back unchanged, lone surrogates included, and bytes that are no UTF-8
// read as U+FFFD one by one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input.h"

namespace qorn {
namespace {

struct Spelling {
    std::u16string utf16;
    std::string utf8;
};

TEST(FileNames, EachNameHasOneSpellingInEachForm) {
    const std::vector<Spelling> table = {
        {u"", ""},
        {u"todo-backup.txt", "todo-backup.txt"},
        {u"\u007F\u0080", "\x7F\xC2\x80"},                      // the ends of one and two bytes
        {u"\u00F1and\u00FA.txt", "\xC3\xB1" "and\xC3\xBA.txt"},  // ñandú.txt
        {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},              // the ends of two and three bytes
        {u"\u65E5\u672C.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},  // 日本.txt
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {u"\U0001F33D.txt", "\xF0\x9F\x8C\xBD.txt"},   // a surrogate pair: four bytes
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},           // the last code point
        {std::u16string{char16_t{0xD800}, u'x'}, "\xED\xA0\x80x"},  // a high surrogate alone
        {std::u16string{u'x', char16_t{0xDFFF}}, "x\xED\xBF\xBF"},  // a low surrogate alone
        {std::u16string{char16_t{0xDC00}, char16_t{0xD800}}, "\xED\xB0\x80\xED\xA0\x80"},  // a pair reversed
    };
    for (const Spelling& s : table) {
        EXPECT_EQ(utf8_from_utf16(s.utf16), s.utf8);
        EXPECT_EQ(utf16_from_utf8(s.utf8), s.utf16) << s.utf8;
    }
}

TEST(FileNames, BytesThatAreNoUtf8ReadAsReplacementsOneByOne) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const std::vector<Case> table = {
        {"\x80" "a", u"\uFFFDa"},              // a continuation byte without a lead
        {"\xC3", u"\uFFFD"},                   // cut short at the end
        {"\xE6\x97" "a", u"\uFFFD\uFFFDa"},    // cut short before a plain byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},         // an overlong slash
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xFF" "b", u"\uFFFDb"},
    };
    for (const Case& c : table) EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.utf8;
}

}  // namespace
}  // namespace qorn
