/*
 * Keeps a copy of the name, with null stored as an empty string.
 */
#include "tonaria/options/OptionName.h"

namespace tonaria {

OptionName::OptionName(const char* name, int index) : name_(name ? name : ""), index_(index) {}

void OptionName::setName(const char* name) { name_ = name ? name : ""; }

}  // namespace tonaria
