// The inspector shows what compare/ reads of a store and finds against the live drives, with
// display/'s text and JSON helpers: within the inspector their names stand unqualified.
#pragma once

namespace vyr::compare {}
namespace vyr::display {}

namespace vyr::inspector {
using namespace vyr::compare;
using namespace vyr::display;
}  // namespace vyr::inspector
