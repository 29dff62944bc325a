// The service registry and the helpers every window shares.
#include "Services.h"

namespace ui {

namespace {

// Every accessor below goes through here, so a slot left null ends in an exception such as "No
// clipboard service is installed" instead of a null reference.
template <class T>
T& Installed(T* service, const char* name) {
    if (service == nullptr) throw vcl::Exception(std::string("No ") + name + " service is installed");
    return *service;
}

// The separator of a date or time pattern: its first character that is no pattern letter.
char SeparatorOf(const std::string& pattern, char fallback) {
    // "yyyy-MM-dd" gives '-' and "HH:mm:ss" gives ':'. An empty pattern, or one of ASCII letters
    // alone, gives the fallback.
    for (char c : pattern) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) return c;
    }
    return fallback;
}

}  // namespace

TServices& Services() {
    // Built on the first call and shared from then on; its service pointers stay null until
    // someone assigns them.
    static TServices services;
    return services;
}

IMessageService& Messages() { return Installed(Services().Messages, "message"); }
IDialogService& Dialogs() { return Installed(Services().Dialogs, "dialog"); }
IPrinterService& Printers() { return Installed(Services().Printers, "printer"); }
IClipboardService& Clipboard() { return Installed(Services().Clipboard, "clipboard"); }
IShellService& Shell() { return Installed(Services().Shell, "shell"); }
IProgramService& Programs() { return Installed(Services().Programs, "program start"); }
IHelpService& Help() { return Installed(Services().Help, "help"); }
IClockService& Clock() { return Installed(Services().Clock, "clock"); }
ILocaleService& Locale() { return Installed(Services().Locale, "locale"); }
IModalRunner& Modal() { return Installed(Services().Modal, "modal form"); }

void ShowMessage(const std::string& text) {
    Messages().Ask({Services().Title, text, MessageButtons::Ok, MessageAnswer::Ok});
}

void ShowError(const std::string& caption, const std::string& text) {
    Messages().Ask({caption, text, MessageButtons::Ok, MessageAnswer::Ok});
}

void ApplyLocale(ILocaleService& locale, vcl::TFormatSettings& settings) {
    // The decimal separator is copied first because the thousands check compares against the new
    // value. With a decimal ',' and a thousands ',' the latter becomes '.'.
    settings.DecimalSeparator = locale.DecimalSeparator();
    // One character cannot separate both thousands and decimals: "1,234" would read back
    // as a fraction.
    if (settings.ThousandSeparator == settings.DecimalSeparator)
        settings.ThousandSeparator = settings.DecimalSeparator == ',' ? '.' : ',';
    settings.ShortDateFormat = locale.ShortDateFormat();
    settings.LongTimeFormat = locale.LongTimeFormat();
    // Both separators are cut from the formats just copied, so these lines must follow them; the
    // present separator stays when a format has none.
    settings.DateSeparator = SeparatorOf(settings.ShortDateFormat, settings.DateSeparator);
    settings.TimeSeparator = SeparatorOf(settings.LongTimeFormat, settings.TimeSeparator);
}

// The old set is saved in the initializer, before the body overwrites it. Nested scopes must
// therefore end in reverse order, or an outer set comes back too early.
TServicesScope::TServicesScope(const TServices& services) : previous_(Services()) { Services() = services; }

TServicesScope::~TServicesScope() { Services() = previous_; }

}  // namespace ui
