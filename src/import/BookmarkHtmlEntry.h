#pragma once

#include "import/BookmarkEntry.h"

// The entries of a browser's bookmark file are those of every other reader.
using BookmarkHtmlEntry = BookmarkEntry;
