// The list of countries and territories with their two-letter codes, in the interface language.
#pragma once

#include "zepgen/Containers.h"
#include "zepgen/String.h"

namespace ZEP {

// Empties both maps and fills them from the country list, names translated with NATIVE:
// codeToName (code -> name) and nameToCode (name -> code). The lookups below use the maps
// given to the last call; they must still exist.
void MakeCountries(Map<String, String>& codeToName, Map<String, String>& nameToCode);

// The code of a translated name; empty when unknown.
String CountryCode(String name);
// The translated name of a code; empty when unknown.
String Country(String code);
// One line per country in the order of the names: four tabs,
// <option value="CODE">Name</option>, CR LF.
String CreateLanguageSelectOptions();

} // namespace ZEP
