#include "shell/dropped_file_rules.hpp"

#include "text/persian_digits.hpp"
#include "text/unicode.hpp"

namespace tarno_vesk {

bool dropped_file_fits(std::uint64_t taken, std::uint64_t size) {
    // Compared by what is left, so that no size can wrap the sum around.
    return taken <= MAX_DROPPED_BYTES && size <= MAX_DROPPED_BYTES - taken;
}

RefusedDropWords refused_drop_words(const std::vector<std::string>& names) {
    const std::string limit = persian_number(MAX_DROPPED_BYTES >> 20) + " مگابایت";
    std::string listed;
    for (const std::string& name : names) {
        if (!listed.empty()) listed += "، ";
        listed += first_strong_isolate(name);
    }
    // The formatter miscounts the width of the zero-width non-joiner.
    // clang-format off
    const bool one = names.size() == 1;
    return {(one ? std::string() : persian_number(names.size()) + " ") + "پرونده به صفحه داده نشد",
            listed + (one ? " بزرگ‌تر از آن است" : " بزرگ‌تر از آن‌اند") +
                " که به صفحه داده شود؛ هر بار رها کردن روی هم تا " + limit +
                " به صفحه می‌رسد."};
    // clang-format on
}

}  // namespace tarno_vesk
