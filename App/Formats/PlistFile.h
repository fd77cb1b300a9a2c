#pragma once
// Property-list files: the binary form ("bplist00") that our documents are
// written in, and a reader for both the binary and the XML form (the XML
// form through libplist).
//
// The reader treats its input as hostile: every offset, length and count is
// checked against the bytes at hand, nesting is limited (which also ends
// reference cycles), and both the number of values a file may expand to and
// the bytes of text and data they hold are bounded, so damaged or crafted
// files fail quickly with a reason instead of crashing, hanging or
// exhausting memory.

#include "Formats/PropertyList.h"

#include <QByteArray>

namespace PlistFile {

struct Limits {
    int maxDepth = 24;                  // nested arrays and dictionaries
    qsizetype maxValues = 2'000'000;    // values after following references
    // Bytes of decoded strings (two a character) and data after following
    // references, a shared value counted again at each reference to it:
    // at most twice the input's size (every byte of it a character) plus
    // this much. Files written without sharing stay within twice their
    // size; a writer that shares equal keys and strings adds little.
    qint64 maxSharedBytes = qint64(32) << 20;
};

// The binary form: keys in insertion order, every real as a 64-bit real,
// integers in the fewest of 1, 2, 4 or 8 bytes (negative ones in 8), dates
// as seconds since 2001-01-01 00:00:00 UTC.
QByteArray binary(const PlistValue& value);

// Reads a binary or XML property list. Throws PlistDecodeError with the
// reason when the bytes are not a readable property list. Null values,
// sets and UIDs are refused: our documents hold none.
PlistValue read(const QByteArray& bytes, const Limits& limits = {});

} // namespace PlistFile
