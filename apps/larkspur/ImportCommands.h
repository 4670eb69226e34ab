#pragma once

struct CommandLine;

// larkspur import-favorites DIR: imports a Favorites folder of shortcut files
// into the local tree and saves it.
int ImportFavorites(const CommandLine& line);

// larkspur import-html FILE: imports a browser's bookmark file into the local
// tree and saves it.
int ImportHtml(const CommandLine& line);

// larkspur import FILE: imports any bookmark file a browser keeps (recognised
// by its content) into the local tree and saves it; what the tree already
// holds is not added again.
int ImportAny(const CommandLine& line);

// larkspur export-html FILE: writes the local tree as a browser bookmark file.
int ExportHtml(const CommandLine& line);

// larkspur export-xbel FILE: writes the local tree as an XBEL file.
int ExportXbel(const CommandLine& line);
