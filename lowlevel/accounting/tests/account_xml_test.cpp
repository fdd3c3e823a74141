/*
 * Checks the XML side of accounting: escaping text values, and deciding whether a caller's
 * fragment may be placed inside an account record. One table of fragments serves two tests. The
 * first compares the library's check with the expected verdicts, the second has xmllint judge the
 * same fragments inside a complete account file, so the two readers cannot drift apart unnoticed.
 */
#include <gtest/gtest.h>

#include <string>

#include "accounting/account_file.h"
#include "accounting/account_xml.h"
#include "qln_test_root.h"
#include "test_util.h"

using namespace qln::lowlevel;

// Each bad byte becomes its own question mark, so the two bytes C0 AF give two. The literal
// "a\xFF" "b" is split because b is a hex digit and would otherwise be read as part of the escape.
TEST(AccountingXml, EscapesEveryMarkupCharacterAndBadBytes) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"<&'\">", "&lt;&amp;&apos;&quot;&gt;"},
      {"J\xC3\xBCrgen", "J\xC3\xBCrgen"},         // UTF-8 stays
      {"a\xFF" "b", "a?b"},                       // not UTF-8
      {"a\xC0\xAF", "a??"},                       // overlong form
      {"tab\tok\x01no", "tab\tok?no"},            // control character XML forbids
      {"\xE2\x82", "??"},                         // cut sequence
  };
  for (const auto& c : cases) EXPECT_EQ(XmlEscape(c.in), c.out) << c.in;
}

struct FragmentCase {
  const char* text;
  bool valid;
};

// Fragments are judged as the content of an element, so plain text, nothing at all or several
// elements side by side are valid. "</xml><xml>" has as many end tags as start tags but is
// refused, since it would close an element it did not open.
const FragmentCase kFragments[] = {
    {"", true},
    {"just text", true},
    {"<a/>", true},
    {"<a x='1' y=\"2\">t</a><b/>", true},
    {"<job id='7'><pages>3</pages></job>", true},
    {"<![CDATA[a & b < c]]>", true},
    {"<!-- note -->", true},
    {"&amp;&lt;&#65;&#x41;", true},
    {"<t>J\xC3\xBCrgen</t>", true},
    {"<a>", false},
    {"</a>", false},
    {"<a></b>", false},
    {"</xml><xml>", false},
    {"x</xml><evil>", false},
    {"&foo;", false},
    {"a & b", false},
    {"&#0;", false},
    {"<a x='1' x='2'/>", false},
    {"<1a/>", false},
    {"<!DOCTYPE x>", false},
    {"<?xml version='1.0'?>", false},
    {"a]]>b", false},
    {"<a x='<'/>", false},
    {"\xFF", false},
    {"a\x01", false},
    {"<!-- a -- b -->", false},
    {"<a x=1/>", false},
};

TEST(AccountingXml, FragmentCheckTable) {
  for (const auto& c : kFragments) EXPECT_EQ(IsWellFormedXmlContent(c.text), c.valid) << c.text;
}

TEST(AccountingXml, ValidXmlTreatsNullAndEmptyAsValidAndUnterminatedAsNot) {
  EXPECT_TRUE(ValidXML(nullptr));
  EXPECT_TRUE(ValidXML(""));
  std::string huge(kMaxXmlTextLength + 10, 'a');
  EXPECT_TRUE(ValidXML(huge.substr(0, 100).c_str()));
  // Characters up to the limit and no terminator in reach: refused.
  std::string noEnd(kMaxXmlTextLength, 'a');
  noEnd.push_back('\0');
  EXPECT_TRUE(ValidXML(noEnd.c_str() + 1));  // one short of the limit: fine
  EXPECT_FALSE(ValidXML(huge.c_str()));
}

// What the check accepts, a strict reader accepts inside an account file; what
// it refuses, the strict reader refuses too.
TEST(AccountingXml, CheckAgreesWithXmllint) {
  if (!HaveXmllint()) GTEST_SKIP() << "xmllint not installed";
  plat::testing::TempRoot root;
  const std::filesystem::path file = root.sub("fragment.xml");
  for (const auto& c : kFragments) {
    // The wrapping log element makes the fragment element content; bare text such as "just text"
    // would not be a document by itself.
    WriteWholeFile(file, std::string(kAccountFileHead) + "<log name='t'>" + c.text + "</log>\r\n" + kAccountClosingTag);
    EXPECT_EQ(XmllintAccepts(file), c.valid) << c.text;
  }
}
