/*
 * Builds the HTML of the failure page from one template by swapping its placeholders for Persian
 * sentences and escaped addresses. failure_page_html asks failure_case for the case, takes the
 * reason from the engine's failure and the advice from the case, and hides the retry button and
 * the forget line when they do not apply. other_site_failure_page_html fills the same placeholders
 * with fixed advice and both controls hidden. fill does the substitution in one pass, and
 * escape_html treats every address before it goes in.
 */
#include "page/failure_page.hpp"

#include <initializer_list>

#include "page/shown_address.hpp"

namespace tarno_vesk {

extern const std::string_view FAILURE_PAGE_HTML;

namespace {

struct Placeholder {
    std::string_view name;  // as it stands in the page: {{NAME}}
    std::string_view value;
};

// The page with its placeholders filled in one pass, so that nothing in a value (an address
// may hold "{{") is ever taken for a placeholder.
std::string fill(std::string_view page, std::initializer_list<Placeholder> placeholders) {
    // Only the template is scanned, never the output, so no value is searched for placeholders.
    // For example, page "a{{X}}b" with {{X}} mapped to "{{Y}}" gives "a{{Y}}b".
    std::string out;
    out.reserve(page.size());
    for (std::size_t at = 0; at < page.size();) {
        const std::size_t open = page.find("{{", at);
        // When no "{{" is left, open is npos, so substr takes the rest of the page before the loop
        // stops.
        out.append(page.substr(at, open - at));
        if (open == std::string_view::npos) break;
        // Names include their braces, so each match is tested from open itself, and the first
        // listed name that matches wins.
        at = open + 2;
        for (const Placeholder& placeholder : placeholders) {
            if (page.substr(open).starts_with(placeholder.name)) {
                out.append(placeholder.value);
                at = open + placeholder.name.size();
                break;
            }
        }
        // If at is unchanged, no name matched: the braces are copied as they stand and the scan
        // goes on after them, so "{{Z" stays as text.
        if (at == open + 2) out += "{{";
    }
    return out;
}

}  // namespace

// Both quote marks are escaped, as well as &, < and >, because the address and the forget link are
// also written into attribute values.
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

// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
std::string_view failure_reason_text(LoadFailure failure) {
    // unreachable, and any value not listed, fall through to the general sentence after the
    // switch.
    switch (failure) {
        case LoadFailure::refused:
            return "سرور اتصال را نپذیرفت.";
        case LoadFailure::timed_out:
            return "سرور در ۳۰ ثانیه پاسخی نداد.";
        case LoadFailure::name_not_found:
            return "نشانی سرور پیدا نشد.";
        case LoadFailure::secure_connection:
            return "ارتباط امن با سرور برقرار نشد.";
        case LoadFailure::missing_file:
            return "پرونده‌ای که باید باز می‌شد پیدا نشد.";
        case LoadFailure::blocked_port:
            return "این درگاه (پورت) برای امنیت بسته است. سرور را با درگاه دیگری به کار ببرید.";
        case LoadFailure::cannot_show:
            return "این نشانی صفحه‌ای نیست که برنامه بتواند نشان دهد.";
        case LoadFailure::unreachable:
            break;
    }
    return "سرور پاسخ نمی‌دهد یا اتصال به آن برقرار نشد.";
}

std::string_view failure_advice_text(FailureCase failure_case) {
    // internet is the case that falls through to the closing sentence.
    switch (failure_case) {
        case FailureCase::no_network:
            return "این رایانه به هیچ شبکه‌ای وصل نیست. کابل شبکه یا وای‌فای را بررسی کنید؛ "
                   "برنامه همین که شبکه وصل شود دوباره تلاش می‌کند.";
        case FailureCase::this_computer:
            return "سرور فروشگاه روی همین رایانه است و پاسخ نمی‌دهد. برنامهٔ سرور را اجرا کنید، "
                   "یا رایانه را یک بار خاموش و روشن کنید.";
        case FailureCase::local_network:
            return "سرور فروشگاه در شبکهٔ داخلی فروشگاه است و پاسخ نمی‌دهد. روشن بودن رایانهٔ "
                   "سرور و وصل بودن آن به شبکه را بررسی کنید.";
        case FailureCase::secure_connection:
            return "تاریخ و ساعت این رایانه را بررسی کنید. اگر درست است، با پشتیبانی تماس بگیرید.";
        case FailureCase::missing_file:
            return "ببینید پرونده جابه‌جا یا پاک نشده باشد، یا با پشتیبانی تماس بگیرید.";
        case FailureCase::cannot_work:
            return "با این نشانی برنامه هرگز باز نمی‌شود و تلاش دوباره فایده‌ای ندارد. نشانی "
                   "درست را از پشتیبانی بپرسید.";
        case FailureCase::internet:
            break;
    }
    return "سرور در اینترنت است و پاسخ نمی‌دهد. اتصال اینترنت فروشگاه را بررسی کنید؛ اگر "
           "اینترنت وصل است، با پشتیبانی تماس بگیرید.";
}

std::string_view other_site_failure_advice_text() {
    return "این نشانی از سایت دیگری است، نه از برنامه. با «بازگشت به برنامه» در بالای پنجره "
           "به برنامه برگردید.";
}
// clang-format on

std::string failure_page_html(std::string_view address, LoadFailure failure,
                              std::string_view forget_link, bool network_available) {
    // The case decides both the advice and whether retrying is offered; only cannot_work hides the
    // retry button.
    const FailureCase failure_case_now = failure_case(address, failure, network_available);
    const bool retry = retry_helps(failure_case_now);
    // The address is shown cut short; the retry button takes the whole of it from an
    // attribute, which is never laid out.
    return fill(FAILURE_PAGE_HTML, {{"{{HEADING}}", APPLICATION_FAILURE_HEADING},
                                    {"{{REASON}}", failure_reason_text(failure)},
                                    {"{{ADVICE}}", failure_advice_text(failure_case_now)},
                                    {"{{SHOWN_ADDRESS}}", escape_html(shown_address(address))},
                                    {"{{ADDRESS}}", escape_html(address)},
                                    {"{{RETRY_HIDDEN}}", retry ? "" : "hidden"},
                                    {"{{FORGET_HIDDEN}}", forget_link.empty() ? "hidden" : ""},
                                    {"{{FORGET_LINK}}", escape_html(forget_link)}});
}

std::string other_site_failure_page_html(std::string_view address, LoadFailure failure) {
    // Fills the same eight placeholders as failure_page_html. Here retry and forget are always
    // hidden and the forget link is empty, whatever the failure.
    return fill(FAILURE_PAGE_HTML, {{"{{HEADING}}", OTHER_SITE_FAILURE_HEADING},
                                    {"{{REASON}}", failure_reason_text(failure)},
                                    {"{{ADVICE}}", other_site_failure_advice_text()},
                                    {"{{SHOWN_ADDRESS}}", escape_html(shown_address(address))},
                                    {"{{ADDRESS}}", escape_html(address)},
                                    {"{{RETRY_HIDDEN}}", "hidden"},
                                    {"{{FORGET_HIDDEN}}", "hidden"},
                                    {"{{FORGET_LINK}}", ""}});
}

}  // namespace tarno_vesk
