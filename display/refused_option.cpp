/*
 * Words the error for a refused option, naming the letter of a short option and the whole argument
 * otherwise.
 */
#include "display/refused_option.h"

namespace vyr::display {

std::string RefusedOptionMessage(int argc, char* const argv[], int previous, int optopt) {
  // Past the last argument the text is empty.
  const std::string arg = previous < argc ? argv[previous] : "";
  if (optopt != 0 && optopt < 256 && arg.rfind("--", 0) != 0) {
    return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
  }
  return "unrecognized or ambiguous option '" + arg + "'";
}

}  // namespace vyr::display
