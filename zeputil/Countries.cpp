// The country list and its lookups.
#include "zeputil/Countries.h"

#include "zeputil/Native.h"

namespace ZEP {

namespace {

// One table row pairs a two-letter code with its English name. MakeCountries walks the rows in
// table order to fill both maps, so the order of rows is the order in which entries are added.
struct CountryRow {
    // Static literals; a String is made from each only when the maps are built.
    char16_t const* code;
    // Stored through NATIVE, while the code is stored as written. A lookup by name must therefore
    // pass the NATIVE form.
    char16_t const* name;
};

// Alphabetical by English name; South Georgia and South Sandwich Islands share GS.
CountryRow const kCountries[] = {
    {u"AF", u"Afghanistan"},
    {u"AX", u"Aland Islands"},
    {u"AL", u"Albania"},
    {u"DZ", u"Algeria"},
    {u"AS", u"American Samoa"},
    {u"AD", u"Andorra"},
    {u"AO", u"Angola"},
    {u"AI", u"Anguilla"},
    {u"AQ", u"Antarctica"},
    {u"AG", u"Antigua and Barbuda"},
    {u"AR", u"Argentina"},
    {u"AM", u"Armenia"},
    {u"AW", u"Aruba"},
    {u"AU", u"Australia"},
    {u"AT", u"Austria"},
    {u"AZ", u"Azerbaijan"},
    {u"BS", u"Bahamas"},
    {u"BH", u"Bahrain"},
    {u"BD", u"Bangladesh"},
    {u"BB", u"Barbados"},
    {u"BY", u"Belarus"},
    {u"BE", u"Belgium"},
    {u"BZ", u"Belize"},
    {u"BJ", u"Benin"},
    {u"BM", u"Bermuda"},
    {u"BT", u"Bhutan"},
    {u"BO", u"Bolivia"},
    {u"BA", u"Bosnia and Herzegowina"},
    {u"BW", u"Botswana"},
    {u"BV", u"Bouvet Island"},
    {u"BR", u"Brazil"},
    {u"IO", u"British Indian Ocean Territory"},
    {u"BN", u"Brunei"},
    {u"BG", u"Bulgaria"},
    {u"BF", u"Burkina Faso"},
    {u"BI", u"Burundi"},
    {u"KH", u"Cambodia"},
    {u"CM", u"Cameroon"},
    {u"CA", u"Canada"},
    {u"CV", u"Cape Verde"},
    {u"KY", u"Cayman Islands"},
    {u"CF", u"Central African Republic"},
    {u"TD", u"Chad"},
    {u"CL", u"Chile"},
    {u"CN", u"China"},
    {u"CX", u"Christmas Island"},
    {u"CC", u"Cocos Islands"},
    {u"CO", u"Colombia"},
    {u"KM", u"Comoros"},
    {u"CG", u"Congo"},
    {u"CD", u"Congo, the Democratic Republic of the"},
    {u"CK", u"Cook Islands"},
    {u"CR", u"Costa Rica"},
    {u"CI", u"Cote d'Ivoire"},
    {u"HR", u"Croatia"},
    {u"CU", u"Cuba"},
    {u"CY", u"Cyprus"},
    {u"CZ", u"Czech Republic"},
    {u"DK", u"Denmark"},
    {u"DJ", u"Djibouti"},
    {u"DM", u"Dominica"},
    {u"DO", u"Dominican Republic"},
    {u"EC", u"Ecuador"},
    {u"EG", u"Egypt"},
    {u"SV", u"El Salvador"},
    {u"GQ", u"Equatorial Guinea"},
    {u"ER", u"Eritrea"},
    {u"EE", u"Estonia"},
    {u"ET", u"Ethiopia"},
    {u"FK", u"Falkland Islands"},
    {u"FO", u"Faroe Islands"},
    {u"FJ", u"Fiji"},
    {u"FI", u"Finland"},
    {u"FR", u"France"},
    {u"GF", u"French Guiana"},
    {u"PF", u"French Polynesia"},
    {u"TF", u"French Southern Territories"},
    {u"GA", u"Gabon"},
    {u"GM", u"Gambia"},
    {u"GE", u"Georgia"},
    {u"DE", u"Germany"},
    {u"GH", u"Ghana"},
    {u"GI", u"Gibraltar"},
    {u"GR", u"Greece"},
    {u"GL", u"Greenland"},
    {u"GD", u"Grenada"},
    {u"GP", u"Guadeloupe"},
    {u"GU", u"Guam"},
    {u"GT", u"Guatemala"},
    {u"GG", u"Guernsey"},
    {u"GN", u"Guinea"},
    {u"GW", u"Guinea-bissau"},
    {u"GY", u"Guyana"},
    {u"HT", u"Haiti"},
    {u"HM", u"Heard and McDonald Islands"},
    {u"VA", u"Holy See(Vatican City State)"},
    {u"HN", u"Honduras"},
    {u"HK", u"Hong Kong"},
    {u"HU", u"Hungary"},
    {u"IS", u"Iceland"},
    {u"IN", u"India"},
    {u"ID", u"Indonesia"},
    {u"IR", u"Iran"},
    {u"IQ", u"Iraq"},
    {u"IE", u"Ireland"},
    {u"IM", u"Isle Of Man"},
    {u"IL", u"Israel"},
    {u"IT", u"Italy"},
    {u"JM", u"Jamaica"},
    {u"JP", u"Japan"},
    {u"JE", u"Jersey"},
    {u"JO", u"Jordan"},
    {u"KZ", u"Kazakhstan"},
    {u"KE", u"Kenya"},
    {u"KI", u"Kiribati"},
    {u"KP", u"Korea, Democratic People's Republic"},
    {u"KR", u"Korea, Republic of"},
    {u"KW", u"Kuwait"},
    {u"KG", u"Kyrgyzstan"},
    {u"LA", u"Lao People's Democratic Republic"},
    {u"LV", u"Latvia"},
    {u"LB", u"Lebanon"},
    {u"LS", u"Lesotho"},
    {u"LR", u"Liberia"},
    {u"LY", u"Libya"},
    {u"LI", u"Liechtenstein"},
    {u"LT", u"Lithuania"},
    {u"LU", u"Luxembourg"},
    {u"MO", u"Macau"},
    {u"MK", u"Macedonia"},
    {u"MG", u"Madagascar"},
    {u"MW", u"Malawi"},
    {u"MY", u"Malaysia"},
    {u"MV", u"Maldives"},
    {u"ML", u"Mali"},
    {u"MT", u"Malta"},
    {u"MH", u"Marshall Islands"},
    {u"MQ", u"Martinique"},
    {u"MR", u"Mauritania"},
    {u"MU", u"Mauritius"},
    {u"YT", u"Mayotte"},
    {u"MX", u"Mexico"},
    {u"FM", u"Micronesia"},
    {u"MD", u"Moldova"},
    {u"MC", u"Monaco"},
    {u"MN", u"Mongolia"},
    {u"ME", u"Montenegro"},
    {u"MS", u"Montserrat"},
    {u"MA", u"Morocco"},
    {u"MZ", u"Mozambique"},
    {u"MM", u"Myanmar"},
    {u"NA", u"Namibia"},
    {u"NR", u"Nauru"},
    {u"NP", u"Nepal"},
    {u"NL", u"Netherlands"},
    {u"AN", u"Netherlands Antilles"},
    {u"NC", u"New Caledonia"},
    {u"NZ", u"New Zealand"},
    {u"NI", u"Nicaragua"},
    {u"NE", u"Niger"},
    {u"NG", u"Nigeria"},
    {u"NU", u"Niue"},
    {u"NF", u"Norfolk Island"},
    {u"MP", u"Northern Mariana Islands"},
    {u"NO", u"Norway"},
    {u"OM", u"Oman"},
    {u"PK", u"Pakistan"},
    {u"PW", u"Palau"},
    {u"PS", u"Palestinian Territory, Occupied"},
    {u"PA", u"Panama"},
    {u"PG", u"Papua New Guinea"},
    {u"PY", u"Paraguay"},
    {u"PE", u"Peru"},
    {u"PH", u"Philippines"},
    {u"PN", u"Pitcairn"},
    {u"PL", u"Poland"},
    {u"PT", u"Portugal"},
    {u"PR", u"Puerto Rico"},
    {u"QA", u"Qatar"},
    {u"RE", u"Reunion"},
    {u"RO", u"Romania"},
    {u"RU", u"Russian Federation"},
    {u"RW", u"Rwanda"},
    {u"BL", u"Saint Bartelemy"},
    {u"SH", u"Saint Helena"},
    {u"KN", u"Saint Kitts And Nevis"},
    {u"LC", u"Saint Lucia"},
    {u"MF", u"Saint Martin"},
    {u"PM", u"Saint Pierre and Miquelon"},
    {u"VC", u"Saint Vincent and the Grenadines"},
    {u"WS", u"Samoa"},
    {u"SM", u"San Marino"},
    {u"ST", u"Sao Tome and Principe"},
    {u"SA", u"Saudi Arabia"},
    {u"SN", u"Senegal"},
    {u"RS", u"Serbia"},
    {u"SC", u"Seychelles"},
    {u"SL", u"Sierra Leone"},
    {u"SG", u"Singapore"},
    {u"SK", u"Slovakia"},
    {u"SI", u"Slovenia"},
    {u"SB", u"Solomon Islands"},
    {u"SO", u"Somalia"},
    {u"ZA", u"South Africa"},
    {u"GS", u"South Georgia"},
    {u"GS", u"South Sandwich Islands"},
    {u"ES", u"Spain"},
    {u"LK", u"Sri Lanka"},
    {u"SD", u"Sudan"},
    {u"SR", u"Suriname"},
    {u"SJ", u"Svalbard and Jan Mayen Islands"},
    {u"SZ", u"Swaziland"},
    {u"SE", u"Sweden"},
    {u"CH", u"Switzerland"},
    {u"SY", u"Syria"},
    {u"TW", u"Taiwan"},
    {u"TJ", u"Tajikistan"},
    {u"TZ", u"Tanzania"},
    {u"TH", u"Thailand"},
    {u"TL", u"Timor-Leste"},
    {u"TG", u"Togo"},
    {u"TK", u"Tokelau"},
    {u"TO", u"Tonga"},
    {u"TT", u"Trinidad and Tobago"},
    {u"TN", u"Tunisia"},
    {u"TR", u"Turkey"},
    {u"TM", u"Turkmenistan"},
    {u"TC", u"Turks and Caicos Islands"},
    {u"TV", u"Tuvalu"},
    {u"UG", u"Uganda"},
    {u"UA", u"Ukraine"},
    {u"AE", u"United Arab Emirates"},
    {u"GB", u"United Kingdom"},
    {u"US", u"United States"},
    {u"UM", u"United States Minor Outlying Islands"},
    {u"UY", u"Uruguay"},
    {u"UZ", u"Uzbekistan"},
    {u"VU", u"Vanuatu"},
    {u"VE", u"Venezuela"},
    {u"VN", u"Vietnam"},
    {u"VG", u"Virgin Islands (British)"},
    {u"VI", u"Virgin Islands (U.S.)"},
    {u"WF", u"Wallis and Futuna Islands"},
    {u"EH", u"Western Sahara"},
    {u"YE", u"Yemen"},
    {u"YU", u"Yugoslavia"},
    {u"ZM", u"Zambia"},
    {u"ZW", u"Zimbabwe"},
};

// Point at maps the caller owns, and are set only by MakeCountries. Until then every lookup
// returns an empty String. The lookups read through these pointers, so they need the caller's maps
// to stay alive.
Map<String, String>* codeMap = nullptr;
Map<String, String>* nameMap = nullptr;

} // namespace

// Both maps are emptied first, so a second call rebuilds them rather than adding every row again.
// GS appears in two rows, so codeToName receives two Add calls with the same key. Which name a
// later Find on GS gives is decided by Map's Add, not here. The two names differ, so nameToCode
// gets both rows.
void MakeCountries(Map<String, String>& codeToName, Map<String, String>& nameToCode)
{
    // The pointers are set before the fill, so lookups made during the fill see maps that are only
    // partly built.
    codeMap = &codeToName;
    nameMap = &nameToCode;
    codeToName.RemoveAll();
    nameToCode.RemoveAll();
    // Adds every code with its NATIVE name, one Add per row.
    for (auto const& row : kCountries)
        codeToName.Add(String(row.code), NATIVE(row.name));
    // A second pass over the same rows builds the reverse map from NATIVE name to code.
    for (auto const& row : kCountries)
        nameToCode.Add(NATIVE(row.name), String(row.code));
}

String CountryCode(String name)
{
    // Before MakeCountries has run, this returns an empty String.
    if (!nameMap)
        return String();
    // Find returns a negative index when the name is absent, and then an empty String is returned.
    // A caller cannot tell an unknown name apart from maps that were never built.
    int index = nameMap->Find(name);
    return index < 0 ? String() : nameMap->ValueAt(static_cast<size_t>(index));
}

String Country(String code)
{
    // Before MakeCountries has run, this returns an empty String.
    if (!codeMap)
        return String();
    // An unknown code gives an empty String, just as an unbuilt map does.
    int index = codeMap->Find(code);
    return index < 0 ? String() : codeMap->ValueAt(static_cast<size_t>(index));
}

// Builds one HTML option line per entry of nameMap, in nameMap's index order. The visible text is
// the name, which is the key, and the value attribute is the code. Each line starts with four tabs
// and ends with a newline. For example, the row AF, Afghanistan becomes four tabs, then <option
// value="AF">Afghanistan</option>, then a newline.
String CreateLanguageSelectOptions()
{
    String lines;
    // Empty until MakeCountries has set nameMap.
    if (!nameMap)
        return lines;
    for (size_t i = 0; i < nameMap->Size(); ++i) {
        // Name and code are written exactly as stored, with no escaping of any kind.
        lines << tab << tab << tab << tab << u"<option value=\"" << nameMap->ValueAt(i) << u"\">"
              << nameMap->KeyAt(i) << u"</option>" << newline;
    }
    return lines;
}

} // namespace ZEP
