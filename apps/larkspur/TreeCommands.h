#pragma once

#include <string>

struct CommandLine;

// larkspur init --endpoint URL --token TOKEN [--namespace URI] [--force]:
// writes Config.xml and BookmarkTree.xsl (the library's own) into
// the data folder.
int Init(const CommandLine& line);

// larkspur sync: fills the local tree from the newer of the file and the service.
int Sync(const CommandLine& line);

// larkspur push: sends a receipt left by an earlier failed send.
int Push(const CommandLine& line);

// larkspur status: what waits to be sent and which receipts the service refused.
int Status(const CommandLine& line);

// One edit each, saved and sent (exit 3 when saved locally only): add URL, mkdir NAME, rename ID NAME,
// move ID (--parent ID | --root), rm ID.
int Add(const CommandLine& line);
int MakeFolder(const CommandLine& line);
int Rename(const CommandLine& line);
int Move(const CommandLine& line);
int Remove(const CommandLine& line);
