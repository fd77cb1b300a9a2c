#pragma once
// Binary property-list bytes read into PlistValue trees (libplist). Keys
// keep the order the file lists them in; UIDs and other kinds that coded
// forms never use make the whole read fail.

#include "Support/PropertyList.h"

#include <QByteArray>
#include <optional>

namespace BinaryPlist {

// None when the bytes are not a binary property list of supported values.
std::optional<PlistValue> read(const QByteArray& bytes);

} // namespace BinaryPlist
