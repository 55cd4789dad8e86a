// What the inspector's tests check the programs by: a snapshot of a tree, and JSON validity.
#pragma once

#include <string>

namespace vyr::inspector::testing {

// Everything below a Linux directory as text: per entry its relative path, type, mode, last-
// write time (nanoseconds), extended attributes with their values, and a file's bytes. Two
// equal snapshots mean nothing below the directory changed.
std::string SnapshotTree(const std::string& root);

// True when `text` is one valid JSON document (RFC 8259), strings holding valid UTF-8.
bool IsValidJson(const std::string& text);

}  // namespace vyr::inspector::testing
