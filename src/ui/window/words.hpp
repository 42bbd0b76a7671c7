// Words the program's own widgets share, so that the same action reads the same everywhere.
#pragma once

namespace tarno_vesk {

inline constexpr const char* CANCEL_WORD = "لغو";
inline constexpr const char* CLOSE_WORD = "بستن";
inline constexpr const char* OPEN_WORD = "باز کردن";
inline constexpr const char* SHOW_IN_FOLDER_WORD = "نمایش در پوشه";

}  // namespace tarno_vesk
