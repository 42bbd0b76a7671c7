#include "page/failure_page.hpp"

#include <initializer_list>

#include "page/shown_address.hpp"

namespace tarno_vesk {

extern const std::string_view FAILURE_PAGE_HTML;

namespace {

std::string_view reason_text(LoadFailure failure) {
    switch (failure) {
        case LoadFailure::name_not_found:
            return "نشانی سرور پیدا نشد. ممکن است اینترنت قطع باشد یا نشانی درست نباشد.";
        case LoadFailure::secure_connection:
            return "ارتباط امن با سرور برقرار نشد. تاریخ و ساعت رایانه را هم بررسی کنید.";
        case LoadFailure::missing_file:
            return "پرونده‌ای که باید باز می‌شد پیدا نشد.";
        case LoadFailure::blocked_port:
            return "این درگاه (پورت) برای امنیت بسته است. سرور را با درگاه دیگری به کار ببرید.";
        case LoadFailure::cannot_show:
            // The formatter miscounts the width of the zero-width non-joiner.
            // clang-format off
            return "این نشانی صفحه‌ای نیست که برنامه بتواند نشان دهد.";
            // clang-format on
        case LoadFailure::unreachable:
            break;
    }
    return "سرور پاسخ نمی‌دهد یا اتصال به آن برقرار نشد.";
}

struct Placeholder {
    std::string_view name;  // as it stands in the page: {{NAME}}
    std::string_view value;
};

// The page with its placeholders filled in one pass, so that nothing in a value (an address
// may hold "{{") is ever taken for a placeholder.
std::string fill(std::string_view page, std::initializer_list<Placeholder> placeholders) {
    std::string out;
    out.reserve(page.size());
    for (std::size_t at = 0; at < page.size();) {
        const std::size_t open = page.find("{{", at);
        out.append(page.substr(at, open - at));
        if (open == std::string_view::npos) break;
        at = open + 2;
        for (const Placeholder& placeholder : placeholders) {
            if (page.substr(open).starts_with(placeholder.name)) {
                out.append(placeholder.value);
                at = open + placeholder.name.size();
                break;
            }
        }
        if (at == open + 2) out += "{{";
    }
    return out;
}

}  // namespace

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string failure_page_html(std::string_view address, LoadFailure failure,
                              std::string_view forget_link) {
    // The address is shown cut short; the retry button takes the whole of it from an
    // attribute, which is never laid out.
    return fill(FAILURE_PAGE_HTML, {{"{{REASON}}", reason_text(failure)},
                                    {"{{SHOWN_ADDRESS}}", escape_html(shown_address(address))},
                                    {"{{ADDRESS}}", escape_html(address)},
                                    {"{{FORGET_HIDDEN}}", forget_link.empty() ? "hidden" : ""},
                                    {"{{FORGET_LINK}}", escape_html(forget_link)}});
}

}  // namespace tarno_vesk
