#pragma once
// User-visible texts keep their original wording except for the words that
// name another desktop's own apps, places and keys. This table turns those
// into their Linux counterparts; every such text passes through platformText().

#include <QString>

// The Linux counterpart of one word ("Finder" -> "Files"); the word itself
// when the table has no entry.
QString platformWord(const QString& word);

// Replaces every table word found as a whole word in text.
QString platformText(const QString& text);
