// Course scripts written for a test into a folder laid out as the reader expects:
// Modules/Module<number>/script.txt, with include files in Modules/<language>Includes/.
#pragma once

#include "zepspeech/course/ScriptParser.h"

#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"

#include <filesystem>
#include <string>

namespace coursetest {

// The first two lines of a script that passes every check of a French course.
inline std::string const kHead = "LANGUAGE French\nVERSION 3\n";

class CourseScriptFolder {
public:
    CourseScriptFolder() { std::filesystem::create_directories(folder.Path("Modules/FrenchIncludes")); }

    // Writes the script of the module and gives its path.
    std::string Script(std::string const& text, int moduleNumber = 1005)
    {
        std::string dir = folder.Path("Modules/Module" + std::to_string(moduleNumber));
        std::filesystem::create_directories(dir);
        return folder.Write("Modules/Module" + std::to_string(moduleNumber) + "/script.txt", text);
    }
    void Include(std::string const& name, std::string const& text)
    {
        folder.Write("Modules/FrenchIncludes/" + name, text);
    }
    // The error text of checking the script ("" when it passes).
    std::string Check(std::string const& text)
    {
        ZEP::ScriptParser reader;
        return testsupport::ErrorText(reader.CheckingParse(testsupport::ZPath(Script(text))));
    }

    testsupport::TempFolder folder{"course-scripts"};
};

} // namespace coursetest
