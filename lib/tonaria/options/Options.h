#ifndef TONARIA_OPTIONS_OPTIONS_H
#define TONARIA_OPTIONS_OPTIONS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tonaria/options/OptionName.h"
#include "tonaria/options/OptionRecord.h"

namespace tonaria {

// Command-line options declared by compact definition strings such as
// "t|tempo|default-tempo=d:60.0" (names, '=', type letter s/i/f/d/b/c,
// optional ':' default), a scan of the argument vector, and typed queries
// by any name or alias. Malformed definitions, unknown options and missing
// values are fatal.
class Options {
public:
    Options() = default;
    // Stores the argument vector (not copied) without scanning it.
    Options(int argc, char** argv);

    // Registers one option; the description documents it and is not kept.
    void define(const char* definition, const char* description = "");

    void setOptions(int argc, char** argv);
    void process(int argc, char** argv, int errorCheck = 1, int suppressListing = 0);
    void process(int errorCheck = 1, int suppressListing = 0);

    // Plain argument i; 0 is the command.
    const char* getArg(int i) const;
    // Plain arguments after the command.
    int getArgCount() const;
    // Argument 0, or "" before any scan.
    const char* getCommand() const;
    // The stored vector joined by blanks ("" while none is stored).
    const char* getCommandLine();

    bool getBoolean(const char* name);
    // "UNKNOWN OPTION" for an undefined name.
    const char* getString(const char* name);
    double getDouble(const char* name);
    float getFloat(const char* name);
    int getInt(const char* name);
    // The type letter; char(0xFF) for an undefined name.
    char getType(const char* name);
    void setModified(const char* name, const char* value);

    char getFlag() const { return flagChar; }
    void setFlag(char flag) { flagChar = flag; }
    int hasSkippedOption() const { return skippedOption; }

    // Every definition string, in definition order, one per line.
    void printOptionList() const;
    // Registry index of a name, or -1 (an unknown name is fatal when
    // error checking is on; "options" lists the definitions).
    int getRegIndex(const char* name);

    // Forgets the definitions, given values, arguments and command line.
    void reset();

private:
    enum class Form { Long, Short, Bundle };

    int optionStep(int i);
    std::string optionListText() const;

    int errorCheck = 1;
    int argc = -1;
    char** argv = nullptr;  // borrowed from the caller
    std::optional<std::string> commandLine;
    char flagChar = '-';
    std::vector<std::string> arguments;
    std::vector<OptionRecord> registry;
    std::vector<OptionName> nameList;
    int namesSorted = 0;
    int suppressListing = 0;
    int skippedOption = 0;

    // Scan state kept between option arguments.
    int position = 0;
    bool bundleContinues = false;
};

}  // namespace tonaria

#endif
