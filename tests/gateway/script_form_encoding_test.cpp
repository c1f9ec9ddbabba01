#include "net/form_encoding.h"

#include <gtest/gtest.h>

namespace quillex {
namespace {

TEST(FormEncoding, ValuesAreEncodedByteForByte)
{
    struct Row {
        std::string value;
        std::string encoded;
    };
    const Row rows[] = {
        {"a b&c", "a+b%26c"},
        {"x-y.z_w", "x%2Dy.z_w"},
        {"50%", "50%25"},
        {"AZaz09", "AZaz09"},
        // These stay as they are ...
        {"!#$'()*,.@[]^_{|}~\"`", "!#$'()*,.@[]^_{|}~\"`"},
        // ... these are written in percent form.
        {"&+-/:;<=>?\\%", "%26%2B%2D%2F%3A%3B%3C%3D%3E%3F%5C%25"},
        {std::string("\x00\x1F\x7F", 3), "%00%1F%7F"},
        {"\x80\xE4\xFF", "%80%E4%FF"},
        {"\r\n.\r\n", "%0D%0A.%0D%0A"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(formEncode(row.value), row.encoded) << row.value;
}

TEST(FormEncoding, EveryByteIsOneOfThreeForms)
{
    for (int b = 0; b < 256; ++b) {
        const std::string encoded = formEncode(std::string(1, static_cast<char>(b)));
        if (b == ' ')
            EXPECT_EQ(encoded, "+");
        else if (encoded.size() == 1)
            EXPECT_TRUE(b > 0x20 && b < 0x7F) << b;
        else
            EXPECT_EQ(std::stoi(encoded.substr(1), nullptr, 16), b) << encoded;
    }
}

TEST(FormEncoding, ProgramTextUsesTheCodePageElseUtf8)
{
    struct Row {
        const char* utf8;
        const char* encoded;
    };
    const Row rows[] = {
        {"\xC3\xA4", "%E4"},     // ä
        {"\xE2\x82\xAC", "%80"}, // €
        {"s\xC3\xA4tze \xE2\x82\xAC", "s%E4tze+%80"},
        {"\xC3\xA4\xD0\x96", "%C3%A4%D0%96"}, // ä with a Cyrillic letter: all of it UTF-8
    };
    for (const auto& row : rows) {
        UrlEncodedForm form;
        form.addText("V", row.utf8);
        EXPECT_EQ(form.body(), std::string("V=") + row.encoded) << row.utf8;
    }
    // Bytes from a mail program are not text: 0xE4 stays 0xE4, and an
    // invalid UTF-8 sequence is not reinterpreted.
    UrlEncodedForm form;
    form.addBytes("V", "\xE4\xC3\xA4");
    EXPECT_EQ(form.body(), "V=%E4%C3%A4");
}

TEST(FormEncoding, FieldsKeepFirstOrderAndEmptyValuesDisappear)
{
    UrlEncodedForm form;
    form.addText("A", "1");
    form.addText("B", "2");
    form.addText("EMPTY", "");
    form.addText("C", "3");
    form.addText("A", "one"); // replaced where it stands
    EXPECT_EQ(form.body(), "A=one&B=2&C=3");
    form.addText("B", ""); // an empty value removes the field
    EXPECT_EQ(form.body(), "A=one&C=3");
    form.addText("B", "again"); // and adding it again puts it at the end
    EXPECT_EQ(form.body(), "A=one&C=3&B=again");

    UrlEncodedForm none;
    none.addText("X", "");
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.body(), "");
}

} // namespace
} // namespace quillex
