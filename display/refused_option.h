// The message of a command line whose option getopt_long refused ('?'), as the programs give it.
#pragma once

#include <string>

namespace vyr::display {

// `previous` is optind before the refused option was read; `optopt` getopt's optopt then.
// "invalid option -- 'x'" for a short option, else "unrecognized or ambiguous option '--arg'".
std::string RefusedOptionMessage(int argc, char* const argv[], int previous, int optopt);

}  // namespace vyr::display
