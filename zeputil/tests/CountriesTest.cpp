/*
 * Checks the country tables. Before MakeCountries fills the two maps, the option list is empty.
 * Afterwards both maps hold 248 entries, and the earlier "Old" entry is gone. Lookups by name and
 * by code work in both directions. The option list runs from Afghanistan to Zimbabwe, one CR LF
 * line per country.
 */
#include "zeputil/Countries.h"

#include <gtest/gtest.h>

using ZEP::Map;
using ZEP::String;

namespace {

TEST(Countries, LookupsAndOptionLines)
{
    EXPECT_EQ(ZEP::CreateLanguageSelectOptions(), u"") << "no maps yet";
    Map<String, String> codes("codes"), names("names");
    names.Add(u"Old", u"XX");
    ZEP::MakeCountries(codes, names);
    EXPECT_EQ(codes.Size(), 248u);
    EXPECT_EQ(names.Size(), 248u);
    EXPECT_EQ(ZEP::CountryCode(u"Anguilla"), u"AI");
    EXPECT_EQ(ZEP::CountryCode(u"Old"), u"");
    EXPECT_EQ(ZEP::Country(u"NL"), u"Netherlands");
    EXPECT_EQ(ZEP::Country(u"ZZ"), u"");
    EXPECT_EQ(ZEP::CountryCode(u"South Sandwich Islands"), u"GS");
    String gs = ZEP::Country(u"GS");
    // Two names both map to GS, so the lookup from code to name may give either one.
    EXPECT_TRUE(gs == u"South Georgia" || gs == u"South Sandwich Islands");

    String options = ZEP::CreateLanguageSelectOptions();
    String first(u"\t\t\t\t<option value=\"AF\">Afghanistan</option>\r\n");
    String last(u"\t\t\t\t<option value=\"ZW\">Zimbabwe</option>\r\n");
    EXPECT_EQ(options.Left(first.Len()), first);
    EXPECT_EQ(options.Right(last.Len()), last);
    EXPECT_GE(options.Find(String(u"<option value=\"CI\">Cote d'Ivoire</option>")), 0);
    // Each option line ends in a single \n, so counting \n counts options, one per country.
    int lines = 0;
    for (size_t i = 0; i < options.Len(); ++i)
        lines += options[i] == u'\n';
    EXPECT_EQ(lines, 248);
}

} // namespace
