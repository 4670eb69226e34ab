#pragma once

#include "xml/Node.h"

#include <string>
#include <vector>

namespace xml {
class Document;
}

// Static helpers shared by the library and its host: where files live, new
// identifiers, versions, starting programs, links and element paths.
class BUtil
{
public:
    BUtil() = default;

    // The data folder, ending with "/": the folder of the loaded core library
    // unless SetWrenfoldPath moved it. Every data file of the library lives here.
    static std::string GetWrenfoldPath();
    // The folder of the loaded core library, ending with "/", wherever the
    // data folder was moved: programs and files installed with the library
    // (SetupUtil, the shipped BookmarkTree.xsl) are found here.
    static std::string GetLibraryPath();
    // Moves the data folder (a trailing "/" is added when missing); an empty
    // text restores the library's own folder. Meant to be called before first use.
    static void SetWrenfoldPath(std::string folder);

    // The per-user folder: the XDG data home followed by "Wrenfold/". Neither
    // created nor tested. Throws BException when no home can be determined.
    static std::string GetUserFolderPath();

    // A new identifier: 36 upper-case hexadecimal characters in 8-4-4-4-12 groups.
    static std::string CreateGUID();

    // "major.minor.build" packed as (major*1000+minor)*1000+build; -1 for "".
    static int Version2Int(const std::string& version);
    // The library's version as "major.minor.build".
    static std::string GetLocalVersion();

    // Starts `program` with `arguments` (no shell is involved, nothing is
    // re-split); with `wait` set, waits until it ends. Without it, returns at
    // once and a detached waiter collects the program's exit, so it never
    // stays behind as a zombie. Returns non-zero when the program was started.
    static int CreateProcessW(const std::string& program, const std::vector<std::string>& arguments, int wait);

    // Removes a leading "URL=" and puts "http://" in front of a link that does
    // not start with "http://", "https://" or "ms-help://".
    static std::string PrepareLink(std::string link);

    // The element at the end of `path` ("//Root/A/B"), creating the missing
    // steps below the existing root. Returns an empty node for an empty path.
    // Throws BException when an element cannot be created.
    static xml::Node CreateNode(xml::Document* doc, std::string path);

    // Reports `userVersion` to the service (UpdateUserVersion) and returns the
    // service's current version text ("" when it sends none). Throws
    // BConfigException without a token and the service error handler's
    // HRException "Unable to get User Info" for a failed call. Defined with
    // the user account in the service client.
    static std::string GetServiceVersion(const std::string& userVersion);
};
