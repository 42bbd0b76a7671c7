// The rules of downloads that need no window: where files go, what they are called, how a
// taken name is numbered, and the words for sizes and problems.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarno_vesk {

// The longest file name Linux file systems take, in bytes.
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 255;
// What a download is called when nothing usable is left of the name it came with.
inline constexpr const char* DEFAULT_DOWNLOAD_NAME = "بارگیری";

// The download folder: `xdg_download` (the XDG download directory as GLib reports it) when it
// is an absolute path other than the home folder itself, else "Downloads" in `home`.
std::string download_folder_from(const std::optional<std::string>& xdg_download,
                                 std::string_view home);

// A name the page or server suggested, made safe to create in the download folder: only the
// part after the last '/' or '\', invalid UTF-8 replaced, control characters become spaces,
// the characters that reorder text (embeddings, overrides, isolates) are dropped, white space
// trimmed, leading dots removed (no hidden files), at most 255 bytes (cut on a character
// boundary, the extension kept). An empty result becomes DEFAULT_DOWNLOAD_NAME.
std::string safe_download_name(std::string_view suggested);

// A name split before its extension: "report.xlsx" is "report" + ".xlsx", "x.tar.gz" is "x" +
// ".tar.gz". An extension is 1 to 15 ASCII letters or digits after a dot that does not start
// the name; "README", ".profile" and "نامهٔ آقای ب. رضایی" have none.
struct NameParts {
    std::string stem;
    std::string extension;  // with its dot, or empty
};
NameParts split_extension(std::string_view name);

// The name to try for the n-th time: `name` itself for 0, "stem (n).ext" after that, cut on a
// character boundary to fit in 255 bytes with the extension and the number kept.
std::string numbered_name(std::string_view name, unsigned n);

// Whether a body that ended with `received` bytes is whole: when the server announced its
// length (`announced` > 0) and sent it unencoded, all of it must have come.
bool body_complete(std::uint64_t announced, bool content_encoded, std::uint64_t received);

// A byte count in Persian words and digits: "۵۱۲ بایت", "۱٫۵ مگابایت".
std::string size_in_persian(std::uint64_t bytes);

}  // namespace tarno_vesk
