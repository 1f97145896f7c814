/*
 * Parses a command line against options that the program defines by short strings. Each definition
 * adds one record to the registry, and each of its names adds an entry to the name list that
 * points to the record's position. process walks the argument vector, stores option values in
 * their records through optionStep and collects the remaining arguments. The getters then find the
 * record by name and read the given value or the default. Options have to be defined before
 * process runs, since a name without a record counts as unknown.
 */
#include "tonaria/options/Options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "tonaria/foundation/Fatal.h"

namespace tonaria {

namespace {

// The cast matters: isspace is undefined for negative values, which a plain char can have.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool isNameSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '|'; }

// strcmp compares bytes as unsigned, as string_view does in getRegIndex. The sort and the search
// must agree on the order.
bool nameLess(const OptionName& a, const OptionName& b)
{
    return std::strcmp(a.getName(), b.getName()) < 0;
}

}  // namespace

// Only stores the vector; nothing is parsed until process is called.
Options::Options(int argc, char** argv) { setOptions(argc, argv); }

// Drops the definitions and results. The stored argument vector and the two switches of process
// stay as they are.
void Options::reset()
{
    registry.clear();
    nameList.clear();
    namesSorted = 0;
    arguments.clear();
    commandLine.reset();
}

// A definition is a list of names, '=', a type letter and, optionally, ':' with a default.
// "n|number=i:4" defines the names n and number for one integer option with default "4".
void Options::define(const char* definition, const char* /*description*/)
{
    // New names are appended at the end of the list, so the next lookup has to sort it again.
    namesSorted = 0;
    const std::string text = definition ? definition : "";
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        fatal(Stream::Output, "Error: no \"=\" in option definition: ", text);
    }

    // The position the record will have once it is pushed at the end. The names carry this number,
    // so nothing may be added to the registry in between.
    const int index = static_cast<int>(registry.size());
    OptionRecord record(text.c_str(), 's', "", nullptr);

    // The names before the '='; they join the name list only once the
    // whole definition has been accepted, so a bad one registers nothing.
    std::vector<std::string> names;
    size_t i = 0;
    while (i < equals) {
        // Runs of separators count as one, so "a | b" gives just the names a and b.
        while (i < equals && isNameSeparator(text[i])) {
            i++;
        }
        size_t start = i;
        while (i < equals && !isNameSeparator(text[i])) {
            i++;
        }
        if (i > start) {
            names.push_back(text.substr(start, i - start));
        }
    }
    if (names.empty()) {
        fatal(Stream::Output, "Error: must specify an option name in definition: ", text);
    }
    for (size_t n = 0; n < names.size(); n++) {
        const std::string& name = names[n];
        for (const OptionName& known : nameList) {
            if (name == known.getName()) {
                fatal(Stream::Error, "option name \"", name, "\" from definition: ", text,
                      "\nis already defined in definition: ",
                      registry[static_cast<size_t>(known.getIndex())].getDefinition());
            }
        }
        // Names of this definition are not in the name list yet, so a repeat such as "a|a=b" has
        // to be looked for separately.
        for (size_t m = 0; m < n; m++) {
            if (names[m] == name) {
                fatal(Stream::Error, "option name \"", name, "\" from definition: ", text,
                      "\nis already defined in definition: ", text);
            }
        }
    }

    size_t p = equals + 1;
    while (p < text.size() && isSpace(text[p])) {
        p++;
    }
    const char letter =
        p < text.size() ? static_cast<char>(std::tolower(static_cast<unsigned char>(text[p]))) : '\0';
    // strchr also finds the terminating null, so a missing letter has to be tested for first.
    if (letter == '\0' || std::strchr("sifdbc", letter) == nullptr) {
        // A definition that ends at the '=' has no letter to show.
        const std::string shown = p < text.size() ? std::string(1, text[p]) : std::string();
        fatal(Stream::Output, "Error: unknown option type '", shown, "' in defintion: ", text);
    }
    record.setType(letter);
    p++;

    while (p < text.size() && isSpace(text[p])) {
        p++;
    }
    if (p < text.size()) {
        // After the type letter only blanks or a ':' may follow.
        if (text[p] != ':') {
            fatal(Stream::Output, "Unknown error in definition: ", text);
        }
        p++;
        while (p < text.size() && isSpace(text[p])) {
            p++;
        }
        // With nothing after the ':', the default stays the empty string set at the start.
        if (p < text.size()) {
            // Trailing blanks belong to the default.
            record.setDefault(text.c_str() + p);
        }
    }

    for (std::string& name : names) {
        nameList.emplace_back(name.c_str(), index);
    }
    registry.push_back(std::move(record));
}

// Keeps the pointer, not a copy: the vector must stay alive as long as process or getCommandLine
// may read it.
void Options::setOptions(int argc, char** argv)
{
    this->argc = argc;
    this->argv = argv;
}

void Options::process(int argc, char** argv, int errorCheck, int suppressListing)
{
    setOptions(argc, argv);
    process(errorCheck, suppressListing);
}

void Options::process(int errorCheck, int suppressListing)
{
    // With errorCheck off, unknown options are skipped instead of being fatal. With
    // suppressListing on, the name "options" no longer brings up the list of definitions.
    this->errorCheck = errorCheck ? 1 : 0;
    this->suppressListing = suppressListing ? 1 : 0;

    arguments.clear();
    // The command takes index 0, even if it is empty, so that plain arguments count from 1.
    arguments.emplace_back(argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : "");

    int i = 1;
    // These two carry the place within a bundle of letters from one optionStep call to the next.
    position = 0;
    bundleContinues = false;
    while (i < argc) {
        const char* a = argv[i];
        const bool flagAlone = a[0] == flagChar && a[1] == '\0';
        const bool flagTwice = a[0] == flagChar && a[1] == flagChar && a[2] == '\0';
        if (a[0] == flagChar && !flagAlone && !flagTwice) {
            int next = optionStep(i);
            // The same index comes back while the bundle has letters left, and the state must then
            // survive. Any other index means a new argument, which starts afresh.
            if (next != i) {
                position = 0;
                bundleContinues = false;
            }
            i = next;
        } else if (flagAlone || flagTwice) {
            // "-" or "--" makes the one argument after it plain, whatever
            // its form. A "-" with nothing after it is itself plain: the
            // usual name of standard input.
            if (i + 1 < argc) {
                arguments.emplace_back(argv[i + 1]);
            } else if (flagAlone) {
                arguments.emplace_back(a);
            }
            i += 2;
        } else {
            arguments.emplace_back(a);
            i++;
        }
    }
}

// Reads one option at argument i and returns the index to go on from. For "-abc5" with a and b
// boolean and c an integer, the first call sets a and returns i, the second sets b and returns i,
// and the third stores "5" for c and returns i + 1.
int Options::optionStep(int i)
{
    const char* a = argv[i];
    const Form form = bundleContinues ? Form::Bundle : (a[1] == flagChar ? Form::Long : Form::Short);
    int& p = position;
    std::string name;
    int reg = -1;
    bool isBoolean = false;

    switch (form) {
    case Form::Long: {
        const char* start = a + 2;
        const char* end = std::strchr(start, '=');
        name = end ? std::string(start, end) : std::string(start);
        // The offset of the character after the name. For "--size=10" it is 6, the '=', and
        // stepping over it leaves p at the value "10".
        p = 2 + static_cast<int>(name.size());
        reg = getRegIndex(name.c_str());
        isBoolean = reg >= 0 && registry[static_cast<size_t>(reg)].getType() == 'b';
        if (reg >= 0 && a[p] == '=') {
            if (isBoolean) {
                fatal(Stream::Output, "Error: boolean variable cannot have any options: ", name);
            }
            p++;
        }
        break;
    }
    case Form::Short:
        name = std::string(1, a[1]);
        p = 1;
        reg = getRegIndex(name.c_str());
        isBoolean = reg >= 0 && registry[static_cast<size_t>(reg)].getType() == 'b';
        // A value starts right after the letter, as in "-t90". For a boolean p stays on the
        // letter, so that the character after it can be checked for more options.
        if (reg >= 0 && !isBoolean) {
            p = 2;
        }
        break;
    case Form::Bundle:
        p++;
        name = std::string(1, a[p]);
        reg = getRegIndex(name.c_str());
        isBoolean = reg >= 0 && registry[static_cast<size_t>(reg)].getType() == 'b';
        if (reg >= 0 && !isBoolean) {
            // An option with a value ends the bundle, since the rest of the argument is that
            // value.
            bundleContinues = false;
            p++;
        }
        break;
    }

    // Reached only when getRegIndex lets an unknown name pass. The whole argument is skipped,
    // including any letters left in a bundle.
    if (reg < 0) {
        skippedOption = 1;
        p = 0;
        return i + 1;
    }

    if (a[p] == '\0' && !isBoolean) {
        // The value is the whole next argument, whatever its form ("-t -90").
        i++;
        p = 0;
    }

    if (form == Form::Long) {
        bundleContinues = false;
    } else if (isBoolean) {
        // Only a boolean can be followed by further letters. It never moves i forward, so the next
        // call still reads the same argument.
        bundleContinues = a[p + 1] != '\0';
    }

    // Only an option that looked for its value in the next argument can get here.
    if (i >= argc) {
        fatal(Stream::Output, "Error: last option requires a parameter");
    }

    // For a boolean the stored text is just the rest of the argument and has no meaning; that a
    // value is present is what getBoolean tests.
    registry[static_cast<size_t>(reg)].setModified(argv[i] + p);
    return bundleContinues ? i : i + 1;
}

const char* Options::getArg(int i) const
{
    if (i < 0 || i >= static_cast<int>(arguments.size())) {
        fatal(Stream::Output, "Error: argument ", i, " does not exist.");
    }
    return arguments[static_cast<size_t>(i)].c_str();
}

// The command is not counted, so the plain arguments are 1 up to this number.
int Options::getArgCount() const { return static_cast<int>(arguments.size()) - 1; }

const char* Options::getCommand() const
{
    return arguments.empty() ? "" : arguments.front().c_str();
}

const char* Options::getCommandLine()
{
    if (commandLine) {
        return commandLine->c_str();
    }
    if (argc < 0 || argv == nullptr) {
        // Nothing stored yet; do not cache, a vector may follow.
        return "";
    }
    // Arguments are joined by single blanks without quoting, so one that contains blanks cannot be
    // told from several.
    std::string joined;
    for (int i = 0; i < argc; i++) {
        if (i > 0) {
            joined += ' ';
        }
        if (argv[i] != nullptr) {
            joined += argv[i];
        }
    }
    commandLine = std::move(joined);
    return commandLine->c_str();
}

bool Options::getBoolean(const char* name)
{
    int reg = getRegIndex(name);
    // True if the option was given, whatever its type or value; the default plays no part.
    return reg >= 0 && registry[static_cast<size_t>(reg)].isModified();
}

const char* Options::getString(const char* name)
{
    int reg = getRegIndex(name);
    // Reached only with error checks off or for a suppressed "options". The numeric getters read
    // this text as 0.
    if (reg < 0) {
        return "UNKNOWN OPTION";
    }
    return registry[static_cast<size_t>(reg)].getOption();
}

double Options::getDouble(const char* name) { return std::strtod(getString(name), nullptr); }

float Options::getFloat(const char* name) { return static_cast<float>(getDouble(name)); }

int Options::getInt(const char* name)
{
    // Base 0 takes the base from the prefix: "0x10" is 16 and "010" is 8.
    return static_cast<int>(std::strtol(getString(name), nullptr, 0));
}

char Options::getType(const char* name)
{
    int reg = getRegIndex(name);
    if (reg < 0) {
        // Compare with the same cast, as a plain char may be signed and then holds -1 here.
        return static_cast<char>(0xFF);
    }
    return registry[static_cast<size_t>(reg)].getType();
}

void Options::setModified(const char* name, const char* value)
{
    int reg = getRegIndex(name);
    if (reg >= 0) {
        // A null value removes the given one, so the default applies again.
        registry[static_cast<size_t>(reg)].setModified(value);
    }
}

std::string Options::optionListText() const
{
    std::string text;
    for (size_t i = 0; i < registry.size(); i++) {
        if (i > 0) {
            text += '\n';
        }
        const char* definition = registry[i].getDefinition();
        text += definition ? definition : "";
    }
    return text;
}

void Options::printOptionList() const
{
    for (const OptionRecord& record : registry) {
        std::cout << (record.getDefinition() ? record.getDefinition() : "") << '\n';
    }
}

// Finds the registry position of a name, or -1. The list is sorted on the first lookup after a
// change, which is why the getters that call this are not const.
int Options::getRegIndex(const char* name)
{
    const std::string_view key = name ? name : "";
    // Comes before the search, so a suppressed "options" is unknown even if the program defines
    // it, and raises no error.
    if (suppressListing && key == "options") {
        return -1;
    }
    if (!namesSorted) {
        std::sort(nameList.begin(), nameList.end(), nameLess);
        namesSorted = 1;
    }
    auto it = std::lower_bound(nameList.begin(), nameList.end(), key,
                               [](const OptionName& entry, std::string_view k) {
                                   return std::string_view(entry.getName()) < k;
                               });
    if (it != nameList.end() && key == it->getName()) {
        return it->getIndex();
    }
    // The program's own "options" would have been found above. Otherwise the name asks for the
    // list of definitions, which goes out through fatal.
    if (key == "options") {
        fatal(Stream::Output, optionListText());
    }
    // The message lists the known definitions below the unknown name. With checks off, callers get
    // -1 and treat the option as absent.
    if (errorCheck) {
        std::string message = "Error: unknown option \"" + std::string(key) + "\".";
        if (!registry.empty()) {
            message += '\n';
            message += optionListText();
        }
        fatal(Stream::Output, message);
    }
    return -1;
}

}  // namespace tonaria
