#ifndef TONARIA_TESTS_OPTIONS_OPTIONSTESTSUPPORT_H
#define TONARIA_TESTS_OPTIONS_OPTIONSTESTSUPPORT_H

#include <initializer_list>
#include <string>
#include <vector>

namespace tonaria::testing_support {

// An argument vector that stays valid as long as the object lives, as the
// option scanner borrows it.
class ArgVector {
public:
    ArgVector(std::initializer_list<const char*> args) : ArgVector(std::vector<const char*>(args)) {}
    explicit ArgVector(const std::vector<const char*>& args)
    {
        for (const char* a : args) {
            texts.emplace_back(a);
        }
        for (std::string& t : texts) {
            pointers.push_back(t.data());
        }
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts.size()); }
    char** argv() { return pointers.data(); }

private:
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

}  // namespace tonaria::testing_support

#endif
