#pragma once
// Turns the arguments of framelux-share into files the app can open, in
// order, in one pass:
//   - a path or a local file: URI naming a regular file: that file itself;
//   - such a file in a temporary folder (the sender deletes it after us):
//     a copy in the inbox, when its bytes are an image or a movie;
//   - "-": an image piped on standard input, written to the inbox as PNG.
// A file whose name is not one Framelux opens (an image, a movie or a
// project) is refused here, with the reason, rather than handed over.
// Nothing is ever opened that could block: special files are refused by
// their type before any read.

#include <functional>
#include <string>
#include <vector>

class ShareInbox;

namespace ShareCollector {

constexpr size_t kMaxPipedBytes = size_t(256) << 20;

// What decides where a file stands: the folders the sender's temporary
// files live in, and the user's home, which never counts as temporary.
struct Places {
    std::string home;
    std::vector<std::string> temporary; // canonical
    std::string workingFolder;
    static Places current();
};

// The local path an argument names, or empty: absolute paths as given,
// relative ones against the working folder, file: URIs whose host is empty
// or "localhost" decoded. Any other URI names nothing.
std::string localPath(const std::string& argument, const std::string& workingFolder);

// Whether a canonical path lies in a temporary folder and not in the home
// (a home inside /tmp is still a home).
bool isTemporary(const std::string& canonicalPath, const Places& places);

// The kind of image or movie the first bytes of a file announce, as the
// extension that names it ("png", "jpg", "heic", "tiff", "gif", "mp4",
// "mov"), or empty.
std::string mediaKind(const unsigned char* bytes, size_t size);

// An argument that gave nothing, and why (one plain phrase).
struct Skipped {
    std::string argument;
    std::string name; // what the user knows it by: the file's name
    std::string why;
    std::string line() const; // "argument: why", for standard error
};

// The name the window shows for an argument: its file's last component
// ("Standard input" for "-").
std::string shownName(const std::string& argument, const std::string& workingFolder);

struct Result {
    std::vector<std::string> paths; // in argument order
    std::vector<Skipped> skipped;   // in argument order
};

// Decodes an image and encodes it as PNG (SharedImage::toPng).
using ToPng = std::function<bool(const std::string& bytes, std::string* png, std::string* error)>;

// stdinFd is read for "-" (at most kMaxPipedBytes), its image made a PNG by toPng.
Result collect(const std::vector<std::string>& arguments, ShareInbox& inbox, const Places& places, int stdinFd,
               const ToPng& toPng);

} // namespace ShareCollector
